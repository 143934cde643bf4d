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

// A replacement staged on one thread and finished on another: until it is finished the file
// reads as staged; the last replacement asked for wins, whichever way it was asked; a finish
// that fails leaves the file as it was and says so.
TEST(PathsWrites, AStagedReplacementReadsAsStagedAndTheLastOneAskedForWins) {
    test::TempDirs dirs;
    const fs::path file = dirs.root / "Provider.dat";
    ASSERT_TRUE(paths::writeFileAtomic(file, "old"));
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dirs.root))
            if (paths::isInterruptedWrite(e.path().filename().string())) ++n;
        return n;
    };
    auto onDisk = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Staged, then finished.
    auto first = paths::stageReplacement(file, "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(paths::readFile(file).value_or(""), "first");
    EXPECT_EQ(paths::readOwnFile(file).value_or(""), "first");
    EXPECT_EQ(onDisk(), "old");
    EXPECT_TRUE(paths::finishReplacement(*first));
    EXPECT_EQ(onDisk(), "first");
    EXPECT_EQ(temporaries(), 0);

    struct Row {
        const char* what;
        std::function<void()> later; // the replacement asked for after `a` was staged
        const char* expected;
    };
    const Row rows[] = {
        {"a later staged one, finished after",
         [&] {
             auto b = paths::stageReplacement(file, "staged later");
             ASSERT_TRUE(b);
             EXPECT_EQ(paths::readFile(file).value_or(""), "staged later");
             EXPECT_TRUE(paths::finishReplacement(*b));
         },
         "staged later"},
        {"one made at once", [&] { ASSERT_TRUE(paths::writeFileAtomic(file, "at once")); }, "at once"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto a = paths::stageReplacement(file, "earlier");
        ASSERT_TRUE(a);
        row.later();
        // The earlier one's finish comes last and changes nothing.
        EXPECT_TRUE(paths::finishReplacement(*a));
        EXPECT_EQ(onDisk(), row.expected);
        EXPECT_EQ(paths::readFile(file).value_or(""), row.expected);
        EXPECT_EQ(temporaries(), 0);
    }

    // A temporary gone before its finish: the file stays as it was, the failure is told.
    auto lost = paths::stageReplacement(file, "lost");
    ASSERT_TRUE(lost);
    fs::remove(lost->temp);
    errno = 0;
    EXPECT_FALSE(paths::finishReplacement(*lost));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(paths::readFile(file).value_or(""), "at once");
    // Its words say what happened: the folder is there, the new content was not.
    EXPECT_EQ(paths::writeFailureReason(file, ENOENT),
              "die neue Fassung von „" + file.filename().string() +
                  "“ war verschwunden, bevor Kalmora sie an ihre Stelle setzen konnte");
    // A folder that is not there is named as such.
    EXPECT_EQ(paths::writeFailureReason(dirs.root / "gone" / "Provider.dat", ENOENT), "der Ordner ist nicht vorhanden");

    // A refused name stages nothing.
    fs::create_symlink(dirs.root / "elsewhere", dirs.root / "planted");
    EXPECT_FALSE(paths::stageReplacement(dirs.root / "planted", "x"));
}
