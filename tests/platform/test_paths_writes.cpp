// Whole-file replacement: the mode a replacement gets, and the temporaries that an
// interrupted write leaves and the next start removes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/Fakes.h"
#include "support/FileModes.h"
#include "support/KilledChild.h"
#include "support/OldFiles.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

TEST(PathsWrites, AReplacementKeepsTheModeAndANewFileFollowsTheUmask) {
    test::TempDirs dirs;
    const test::ScopedUmask mask(077);
    EXPECT_EQ(paths::currentUmask(), 077u);
    struct Case {
        const char* what;
        int before;          // mode of the file replaced; -1: no file
        unsigned mode;       // asked for
        paths::ModeRule rule;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {"new file, umask 077", -1, 0666, paths::ModeRule::Keep, 0600},
        {"kept 0600", 0600, 0666, paths::ModeRule::Keep, 0600},
        {"kept 0644", 0644, 0666, paths::ModeRule::Keep, 0644},
        {"kept 0640", 0640, 0666, paths::ModeRule::Keep, 0640},
        {"a private file is never widened", 0644, 0600, paths::ModeRule::Keep, 0600},
        {"exact", 0600, 0644, paths::ModeRule::Exact, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = dirs.data / "KM-User.dat";
        fs::remove(f);
        if (c.before >= 0) {
            std::ofstream(f) << "old";
            ::chmod(f.c_str(), static_cast<mode_t>(c.before));
        }
        ASSERT_TRUE(paths::writeFileAtomic(f, "new", c.mode, c.rule));
        EXPECT_EQ(test::ModeOf(f), c.expected);
        EXPECT_EQ(paths::readFile(f), "new");
    }
}

TEST(PathsWrites, TemporariesAreToldByTheirNames) {
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case& c : std::vector<Case>{{".KM-User.dat.a1B2c3", true},
                                           {".C032005.dat.sort-Zz09aa", true},
                                           {".Kalmora.crash.xYz123", true},
                                           {".settings.ini.000000", true},
                                           {"KM-User.dat", false},
                                           {"C032005.dat", false},
                                           {".hidden", false},
                                           {".KM-User.dat.a1B2c", false},   // five characters
                                           {".KM-User.dat.a1B2c!", false},  // not of mkstemp
                                           {".KM-User.dat-a1B2c3", false},  // no dot before
                                           {".noext.a1B2c3", false},        // no file name with extension
                                           {"KM-User.dat.a1B2c3", false},   // no leading dot
                                           {"KM-User.dat.defekt-1700000000", false}}) {
        EXPECT_EQ(paths::isInterruptedWrite(c.name), c.temporary) << c.name;
    }
}

// A child process replaces a file and is killed with SIGKILL while it writes; the next start
// removes what it left and the old file is intact.
TEST(PathsWrites, AWriteKilledHalfWayLeavesTheOldFileAndATemporaryThatIsRemoved) {
    test::TempDirs dirs;
    const fs::path f = dirs.data / "Cats.dat";
    std::ofstream(f) << "old contents";
    std::ofstream(dirs.data / ".profile") << "not ours";
    ASSERT_TRUE(test::RunUntilKilled([&](int report) {
        paths::replaceFileAtomic(f, [&](int fd) {
            paths::writeAll(fd, "half of the new");
            test::Report(report); // the temporary holds data now
            for (;;) ::pause();
            return true;
        });
    }));

    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(dirs.data)) temporaries += paths::isInterruptedWrite(e.path().filename().string());
    EXPECT_EQ(temporaries, 1);
    EXPECT_EQ(paths::readFile(f), "old contents");
    const auto any = [](std::string_view) { return true; };
    // Just left, it might still be written by another instance: it stays until it is old.
    EXPECT_EQ(paths::removeInterruptedWrites(dirs.data, any), 0);
    test::MakeTemporariesOld(dirs.data);
    EXPECT_EQ(paths::removeInterruptedWrites(dirs.data, any), 1);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dirs.data)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".profile", "Cats.dat"}));
}

TEST(PathsWrites, ADamagedFileIsCopiedAsideWithoutOverwritingAnEarlierCopy) {
    test::TempDirs dirs;
    test::FixedClock at;
    at.t = LocalDateTime{2026, 3, 5, 9, 7, 3, 0};
    setClock(&at);
    const fs::path f = dirs.data / "Cats.dat";
    std::ofstream(f) << "first";
    const fs::path a = paths::copyAside(f);
    std::ofstream(f, std::ios::trunc) << "second";
    const fs::path b = paths::copyAside(f);
    setClock(nullptr);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Named with the local date and time, a second copy of the same second numbered.
    EXPECT_EQ(a.filename(), "Cats.dat.defekt-20260305-090703");
    EXPECT_EQ(b.filename(), "Cats.dat.defekt-20260305-090703-1");
    EXPECT_EQ(paths::readFile(a), "first");
    EXPECT_EQ(paths::readFile(b), "second");
    EXPECT_FALSE(paths::isInterruptedWrite(a.filename().string()));
    EXPECT_TRUE(paths::copyAside(dirs.data / "missing.dat").empty());
}

} // namespace
