// Feeds arbitrary bytes as the period file "C032005.dat" of a user list of two users: loads
// the entries of each user, fills the connection list, looks entries up and sorts the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DataFolderFuzz.h"

using namespace kalmora;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::WriteSeed("period", fuzz::SeedPeriodFile());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::DataFolderIO env;
    fuzz::ClearDataFolder();
    fuzz::WriteFile(fuzz::DataFolder() / "KM-User.dat", fuzz::SeedUserList());
    fuzz::WriteFile(fuzz::DataFolder() / "USR2005.dat", fuzz::SeedYearFile());
    fuzz::WriteFile(fuzz::DataFolder() / "C032005.dat", std::string_view(reinterpret_cast<const char*>(data), size));
    TFileIO& io = *env.io;
    for (const char* user : {fuzz::kUserA, fuzz::kUserB}) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        TGridContent grid;
        if (!io.LoadPeriodIntoGrid(user, 3, 2005, grid, counts, sums, true)) continue;
        std::vector<TFileRecordClass*> list;
        (void)io.GetPeriodEntries(user, 3, 2005, list);
        TConnectionRecord record{};
        (void)io.GetEntry(user, "10032005", 1, record);
        (void)io.EntryExists(user, "11032005", 3600 * 9);
    }
    // The sort rewrites the file; what it writes must load again.
    if ((size & 7) == 0 && io.SortPeriodEntries(fuzz::kUserA, 3, 2005, false)) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        io.ResetEntryCache(true);
        (void)io.LoadPeriodEntries(fuzz::kUserA, 3, 2005, counts, sums, true);
    }
    return 0;
}
