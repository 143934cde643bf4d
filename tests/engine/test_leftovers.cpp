// The temporaries of writes that a crash interrupted: a sort of a period file killed half-way
// leaves one beside the period file; the next start removes it, and it is never read as data.

#include "test_fileio_fixture.h"

#include "platform/Paths.h"
#include "support/KilledChild.h"

namespace kalmora::test {
namespace {

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FileIOTest, ASortKilledHalfWayLeavesATemporaryThatTheNextStartRemoves) {
    writeUsers({"Anna"});
    for (int day = 9; day >= 1; --day) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = "0" + std::to_string(day) + "032005";
        v.start = 3600;
        v.end = 3700;
        v.charge = day;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->AddEntry(v, counts, sums));
    }
    const std::string before = readAll("C032005.dat");

    for (int step : {2, 3}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(RunUntilKilled([&](int report) {
            io->ResetEntryCache(true);
            io->sortStep = [&](int s) {
                if (s != step) return;
                Report(report);
                for (;;) ::pause();
            };
            io->SortPeriodEntries("Anna", 3, 2005, false);
        }));

        int temporaries = 0;
        for (const auto& n : namesIn(data)) temporaries += paths::isInterruptedWrite(n);
        EXPECT_EQ(temporaries, 1);
        EXPECT_EQ(readAll("C032005.dat"), before);

        // The next start.
        io = std::make_unique<TestFileIO>(ini, services);
        EXPECT_EQ(io->RemoveInterruptedWrites(), 1);
        for (const auto& n : namesIn(data)) EXPECT_FALSE(paths::isInterruptedWrite(n)) << n;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false));
        std::vector<TFileRecordClass*> list;
        ASSERT_TRUE(io->GetPeriodEntries("Anna", 3, 2005, list));
        EXPECT_EQ(list.size(), 9u);
    }
}

TEST_F(FileIOTest, TheStartRemovesOnlyTemporariesOfOurWrites) {
    const std::vector<std::string> temporaries = {".KM-User.dat.Ab12Cd", ".C032005.dat.sort-x9Y8z7", ".Cats.dat.000aaa"};
    const std::vector<std::string> kept = {"KM-User.dat", ".directory", "C032005.dat", "Cats.dat.defekt-1700000000",
                                           ".C032005.dat.sort-x9Y8z"};
    for (const auto& n : temporaries) writeAll(n, "partial");
    for (const auto& n : kept) writeAll(n, "data");
    std::filesystem::create_directories(data / ".USR2005.dat.Qq11Qq"); // a folder: left alone
    EXPECT_EQ(io->RemoveInterruptedWrites(), 3);
    auto expected = kept;
    expected.push_back(".USR2005.dat.Qq11Qq");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(data), expected);
}

} // namespace
} // namespace kalmora::test
