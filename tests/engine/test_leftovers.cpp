// The temporaries of writes that a crash interrupted: a sort of a period file killed half-way
// leaves one beside the period file; the next start removes it, and it is never read as data.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "test_fileio_fixture.h"

#include "platform/Paths.h"
#include "support/KilledChild.h"
#include "support/OldFiles.h"

namespace kalmora::test {
namespace {

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Anna's connections of 9 March back to 1 March 2005, in that order: a sort has work to do.
void storeNineDaysBackwards(TestFileIO& io) {
    for (int day = 9; day >= 1; --day) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = "0" + std::to_string(day) + "032005";
        v.start = 3600;
        v.end = 3700;
        v.charge = day;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(io.AddEntry(v, counts, sums));
    }
}

TEST_F(FileIOTest, ASortKilledHalfWayLeavesATemporaryThatTheNextStartRemoves) {
    writeUsers({"Anna"});
    storeNineDaysBackwards(*io);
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

        // The next start, a while later.
        MakeTemporariesOld(data);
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

// CREATEBAK says whether the program makes backup copies, nothing more. Without it a sort makes
// no ".bak" and the start deletes none: a ".bak" that is there is a backup copy (made while
// CREATEBAK was on, or by another installation sharing the folder) and stays. With it, a sort
// killed after the sorted file took its place leaves the ".bak" as the copy of the file as it was.
TEST_F(FileIOTest, BackupCopiesStayWithoutCreateBakAndASortKilledAfterItsRenameLeavesOne) {
    namespace fs = std::filesystem;
    writeUsers({"Anna"});
    storeNineDaysBackwards(*io);
    const fs::path bak = data / "C032005.bak";
    writeAll("C032005.bak", "eine Sicherungskopie");
    MakeOld(bak);
    for (bool createBak : {false, true}) {
        SCOPED_TRACE(createBak ? "with CREATEBAK" : "without CREATEBAK");
        ini.CREATEBAK = createBak;
        const std::string before = readAll("C032005.dat");
        ASSERT_TRUE(RunUntilKilled([&](int report) {
            io->ResetEntryCache(true);
            io->sortStep = [&](int s) {
                if (s != 4) return;
                Report(report);
                for (;;) ::pause();
            };
            io->SortPeriodEntries("Anna", 3, 2005, false);
        }));
        io = std::make_unique<TestFileIO>(ini, services);
        io->RemoveInterruptedWrites();
        io->RemoveSortLeftovers();
        ASSERT_TRUE(fs::exists(bak));
        EXPECT_FALSE(fs::equivalent(bak, data / "C032005.dat"));
        EXPECT_EQ(readAll("C032005.bak"), createBak ? before : "eine Sicherungskopie");
        MakeOld(bak);
    }
}

// The data folder may be a folder the user shares with other programs and other computers,
// and a second instance may be writing into it: the start removes only temporaries of the
// program's own files that nobody has written for a while. The state folder is the program's own:
// what a killed run left there goes at once, unless another instance is alive (its run's lock
// held), which may be writing there right now.
TEST_F(FileIOTest, TheStartRemovesOnlyOldTemporariesOfOurOwnFiles) {
    namespace fs = std::filesystem;
    const fs::path state = paths::stateDir();
    struct Case {
        const char* name;
        bool inState;   // in the state folder, else in the data folder
        bool old;       // nobody has written it for longer than the sweep waits
        bool removed;
    };
    const std::vector<Case> cases = {
        {".KM-User.dat.Ab12Cd", false, true, true},
        {".C032005.dat.sort-x9Y8z7", false, true, true},
        {".Cats.dat.000aaa", false, true, true},
        {".USR2005.dat.Zz99Yy", false, true, true},
        {".Connects.log.Lg12Lg", false, true, true},
        {".Phone.t02.Ph12Ph", false, true, true},
        {".KM-User.dat.Yy77Zz", false, false, false},        // a write under way, maybe another instance's
        {".C042005.dat.sort-q1w2e3", false, false, false},   // a sort under way
        {".Bericht.docx.backup", false, true, false},        // another program's
        {".config.yaml.old123", false, true, false},
        {".Rechnung.pdf.a1b2c3", false, true, false},
        {"KM-User.dat", false, true, false},
        {".directory", false, true, false},
        {"C032005.dat", false, true, false},
        {"Cats.dat.defekt-1700000000", false, true, false},
        {".C032005.dat.sort-x9Y8z", false, true, false},     // five characters: not of mkstemp
        {".Kalmora.crash.Cr12Cr", true, true, true},
        {".Kalmora.crash.Cr34Cr", true, false, true},        // young, but no other run is alive
        {".Anything.else.Xx12Xx", true, true, true},         // the program's own folder
    };
    for (const auto& c : cases) {
        const fs::path p = (c.inState ? state : data) / c.name;
        std::ofstream(p) << "partial";
        MakeOld(p, c.old ? kOldEnough : std::chrono::seconds(30));
    }
    fs::create_directories(data / ".USR2005.dat.Qq11Qq"); // a folder: left alone
    MakeOld(data / ".USR2005.dat.Qq11Qq");
    int expected = 0;
    for (const auto& c : cases) expected += c.removed;
    EXPECT_EQ(io->RemoveInterruptedWrites(), expected);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists((c.inState ? state : data) / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(data / ".USR2005.dat.Qq11Qq"));

    // Another instance is alive: in the state folder too, only what nobody has written lately goes.
    const fs::path otherRun = state / "Kalmora.run.4711.lock";
    std::ofstream(otherRun) << "";
    const int held = ::open(otherRun.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::ofstream(state / ".Kalmora.bookings.Bk12Bk") << "partial";
    MakeOld(state / ".Kalmora.bookings.Bk12Bk", kOldEnough);
    std::ofstream(state / ".Kalmora.bookings.Bk34Bk") << "partial";
    MakeOld(state / ".Kalmora.bookings.Bk34Bk", std::chrono::seconds(30));
    EXPECT_EQ(io->RemoveInterruptedWrites(), 1);
    EXPECT_FALSE(fs::exists(state / ".Kalmora.bookings.Bk12Bk"));
    EXPECT_TRUE(fs::exists(state / ".Kalmora.bookings.Bk34Bk")) << "another instance's write under way";
    ::close(held);
}

} // namespace
} // namespace kalmora::test
