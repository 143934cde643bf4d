// Feeds arbitrary bytes as the year summary "USR2005.dat" of a user list of two users, and
// reads the users of the year, their budgets, completion flags and CityPlus balances.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DataFolderFuzz.h"

using namespace kalmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::WriteSeed("year", fuzz::SeedYearFile());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::DataFolderIO env;
    fuzz::ClearDataFolder();
    fuzz::WriteFile(fuzz::DataFolder() / "KM-User.dat", fuzz::SeedUserList());
    fuzz::WriteFile(fuzz::DataFolder() / "USR2005.dat", std::string_view(reinterpret_cast<const char*>(data), size));
    TFileIO& io = *env.io;
    if (!io.LoadUsers(3, 2005)) return 0;
    std::vector<std::string> names;
    io.ListUserNames(3, 2005, &names);
    names.push_back(fuzz::kUserA);
    (void)io.GetFirstUserNameOfYear(3, 2005);
    for (const auto& name : names) {
        std::array<double, 12> budgets{}, used{};
        (void)io.GetBudgets(3, 2005, name, budgets, used);
        std::array<std::uint8_t, 13> flags{};
        io.GetCompletionFlags(3, 2005, name, flags);
        std::int32_t marker = 0;
        (void)io.GetPeriodCompleted(3, 2005, name, marker);
        (void)io.GetCityPlusValue(3, 2005, name);
    }
    std::string found = fuzz::kUserB;
    (void)io.FindUserName(3, 2005, found);
    return 0;
}
