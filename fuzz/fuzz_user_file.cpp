// Feeds arbitrary bytes as the user list "KM-User.dat" (of either record size) and asks the
// file layer for the users, their rights and passwords, and logs on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DataFolderFuzz.h"

using namespace kalmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::WriteSeed("users", fuzz::SeedUserList());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::DataFolderIO env;
    fuzz::ClearDataFolder();
    fuzz::WriteFile(fuzz::DataFolder() / "KM-User.dat", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::WriteFile(fuzz::DataFolder() / "USR2005.dat", fuzz::SeedYearFile());
    TFileIO& io = *env.io;
    if (!io.LoadUsers(3, 2005)) return 0;
    std::vector<std::string> names;
    io.GetUserNames(names);
    const int n = io.GetUserCount();
    for (int i = 0; i < n; ++i) {
        const std::string name = io.GetUserNameByIndex(i);
        (void)io.GetUserPasswordByIndex(i);
        (void)io.GetUserRights(name);
        (void)io.IsUserAdmin(name);
        (void)io.UserHasRight(name, 3);
        (void)io.CheckUserPassword(name, "geheim");
    }
    (void)io.GetFirstUserName();
    (void)io.UserExists(fuzz::kUserA);
    (void)io.CheckUserPassword(fuzz::kUserA, "geheim");
    return 0;
}
