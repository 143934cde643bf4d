// The data folder in use is known by its name and by what stands there, not by its inode: a copy
// put back in its place is the same folder; a name that is missing, no folder, a link that was
// not there when the folder was held, or a folder of another user is not. Every file function
// asks, on every thread: nothing is read, made or written in it meanwhile, nor through a link.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"
#include "support/TempDirs.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class HeldDataFolder : public ::testing::Test {
public: // the rows below change the folders
    void SetUp() override {
        folder = dirs.data / "Kalmora";
        fs::create_directory(folder);
        std::ofstream(folder / "KM-User.dat") << "users";
        aside = dirs.root / "aside";
        elsewhere = dirs.root / "elsewhere";
        fs::create_directory(elsewhere);
    }
    void TearDown() override { paths::releaseDataFolder(); }
    void hold(const fs::path& name) { paths::holdDataFolder(name); }
    bool gone() { return paths::lookAtDataFolder().gone; }

    TempDirs dirs;
    fs::path folder, aside, elsewhere;
};

// What may stand at the name, and whether the held folder is in its place then.
TEST_F(HeldDataFolder, IsKnownByWhatStandsAtItsName) {
    struct Row {
        const char* what;
        std::function<void(HeldDataFolder&)> make;
        bool gone;
        bool superuserOnly = false;
    };
    const std::vector<Row> rows = {
        {"the folder itself", [](HeldDataFolder&) {}, false},
        {"moved away", [](HeldDataFolder& t) { fs::rename(t.folder, t.aside); }, true},
        {"a copy of it (a backup restored, a sync tool's swap)",
         [](HeldDataFolder& t) {
             fs::rename(t.folder, t.aside);
             fs::copy(t.aside, t.folder, fs::copy_options::recursive);
         },
         false},
        {"a link planted at its name",
         [](HeldDataFolder& t) {
             fs::rename(t.folder, t.aside);
             fs::create_directory_symlink(t.elsewhere, t.folder);
         },
         true},
        {"a link planted to the folder itself",
         [](HeldDataFolder& t) {
             fs::rename(t.folder, t.aside);
             fs::create_directory_symlink(t.aside, t.folder);
         },
         true},
        {"a file",
         [](HeldDataFolder& t) {
             fs::rename(t.folder, t.aside);
             std::ofstream(t.folder) << "x";
         },
         true},
        {"a folder of another user",
         [](HeldDataFolder& t) {
             fs::rename(t.folder, t.aside);
             fs::create_directory(t.folder);
             ASSERT_EQ(::chown(t.folder.c_str(), 65534, 65534), 0);
         },
         true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.superuserOnly && ::geteuid() != 0) continue;
        fs::remove_all(folder);
        fs::remove_all(aside);
        fs::create_directory(folder);
        hold(folder);
        ASSERT_FALSE(gone());
        row.make(*this);
        EXPECT_EQ(gone(), row.gone);
        paths::releaseDataFolder();
    }
}

// A link of the user's at the name when the folder was held is the user's set-up: it stays the
// folder while it says the same, and the folder itself put there in its place is too.
TEST_F(HeldDataFolder, TheUsersOwnLinkIsTheFolderWhileItSaysTheSame) {
    const fs::path name = dirs.root / "Synced";
    fs::create_directory_symlink(folder, name);
    hold(name);
    EXPECT_FALSE(gone());
    fs::remove(name);
    fs::create_directory_symlink(elsewhere, name);
    EXPECT_TRUE(gone()) << "a link that says something else";
    fs::remove(name);
    fs::create_directory_symlink(folder, name);
    EXPECT_FALSE(gone()) << "the same link again";
    fs::remove(name);
    fs::rename(folder, name);
    EXPECT_FALSE(gone()) << "the folder itself at its name";
}

// Each absence is one spell, however many looks find it; a write refused counts, a read does not.
TEST_F(HeldDataFolder, CountsEachAbsenceOnceAndTheWritesItRefused) {
    hold(folder);
    const auto start = paths::lookAtDataFolder();
    fs::rename(folder, aside);
    EXPECT_TRUE(paths::dataFolderRefuses(folder / "KM-User.dat", false));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(paths::dataFolderRefuses(folder / "C122026.dat", false));
    EXPECT_FALSE(paths::dataFolderRefuses(dirs.root / "elsewhere" / "x", true)) << "outside the folder";
    EXPECT_EQ(paths::lookAtDataFolder().spells, start.spells + 1);
    EXPECT_EQ(paths::lookAtDataFolder().writesRefused, 0u);
    EXPECT_TRUE(paths::dataFolderRefuses(folder / "KM-User.dat", true));
    EXPECT_EQ(paths::lookAtDataFolder().writesRefused, 1u);
    fs::rename(aside, folder);
    EXPECT_FALSE(paths::dataFolderRefuses(folder / "KM-User.dat", true));
    fs::rename(folder, aside);
    EXPECT_EQ(paths::lookAtDataFolder().spells, start.spells + 2) << "a second absence";
}

// Through the file functions themselves: with a link planted at the name, nothing is read, made
// or written behind it, and no folder is made at a missing name.
TEST_F(HeldDataFolder, NoFileFunctionUsesWhatStandsInItsPlace) {
    hold(folder);
    fs::rename(folder, aside);
    std::ofstream(elsewhere / "KM-User.dat") << "someone else's";
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_FALSE(paths::readFile(folder / "KM-User.dat"));
    EXPECT_FALSE(paths::readOwnFile(folder / "KM-User.dat"));
    EXPECT_FALSE(paths::findFileNoCase(folder, "km-user.dat"));
    EXPECT_EQ(paths::openOwnFile(folder / "ConnDef.dat", O_WRONLY | O_CREAT), -ENOENT);
    EXPECT_FALSE(paths::writeFileAtomic(folder / "KM-User.dat", "mine"));
    EXPECT_FALSE(paths::openOwnStream(folder / "Connects.log", true));
    EXPECT_FALSE(paths::copyFileReplacing(folder / "KM-User.dat", folder / "KM-User.bak"));
    EXPECT_FALSE(paths::stageReplacement(folder / "Provider.dat", std::string("x")));
    EXPECT_FALSE(paths::stageCopy(aside / "KM-User.dat", folder / "KM-User.bak"));
    EXPECT_TRUE(paths::copyAside(folder / "KM-User.dat").empty());
    EXPECT_EQ(fs::directory_iterator(elsewhere)->path().filename(), "KM-User.dat");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_EQ(*paths::readFile(elsewhere / "KM-User.dat"), "someone else's");

    fs::remove(folder);
    EXPECT_FALSE(paths::createPrivateFolder(folder));
    EXPECT_FALSE(fs::exists(folder)) << "a data folder made anew";
}

// The disk's thread asks too: a replacement staged while the folder was in place is not put
// into what stands at its name once the thread gets to it, nor read as staged.
TEST_F(HeldDataFolder, TheDisksThreadPutsNothingInItsPlace) {
    hold(folder);
    const auto staged = paths::stageReplacement(folder / "Provider.dat", std::string("new"));
    ASSERT_TRUE(staged);
    fs::rename(folder, aside);
    fs::create_directory_symlink(elsewhere, folder);
    bool finished = true;
    int cause = 0;
    std::thread disk([&] {
        finished = paths::finishReplacement(*staged);
        cause = errno;
    });
    disk.join();
    EXPECT_FALSE(finished);
    EXPECT_EQ(cause, ENOENT);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "put through the planted link";
    EXPECT_FALSE(fs::exists(aside / "Provider.dat")) << "put into the folder moved away";
    fs::remove(folder);
    fs::rename(aside, folder);
    EXPECT_FALSE(paths::readFile(folder / "Provider.dat")) << "still read as staged";
}

} // namespace
} // namespace kalmora::test
