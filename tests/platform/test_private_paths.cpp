// The program's own folders are used only when they are the user's alone, and a file the program
// writes is opened so that nothing planted at its name is written through.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

struct FolderState {
    unsigned mode = 0;
    bool ours = false;
    bool link = false;
};

FolderState stateOf(const fs::path& p) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return {};
    return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid == ::getuid(), S_ISLNK(st.st_mode)};
}

struct FolderCase {
    const char* what;
    // Prepares the usual folder `dir` (its parent exists); false: the case cannot be made here.
    std::function<bool(const fs::path& dir, const fs::path& elsewhere)> prepare;
    bool used;  // the usual folder is used; else the program's own private folder
};

// Which folder the configuration and the runtime folder are, when the usual one is in doubt:
// the usual one when it is (or can be made) a real folder of the user's with mode 0700, else a
// private folder of the program's own in the state folder.
TEST(PrivatePaths, TheConfigurationAndRuntimeFoldersAreTheUsersAlone) {
    const std::vector<FolderCase> cases = {
        {"missing: made 0700", [](const fs::path&, const fs::path&) { return true; }, true},
        {"the user's, open to everyone: closed",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir);
             return ::chmod(dir.c_str(), 0777) == 0;
         },
         true},
        {"another user's",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir);
             ::chmod(dir.c_str(), 0777);
             // Only the superuser can give a folder away.
             return ::getuid() == 0 && ::chown(dir.c_str(), 4711, 4711) == 0;
         },
         false},
        {"a link to a folder elsewhere",
         [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0777);
             fs::create_directory_symlink(elsewhere, dir);
             return true;
         },
         false},
        {"a file",
         [](const fs::path& dir, const fs::path&) {
             std::ofstream(dir) << "no folder";
             return true;
         },
         false},
    };
    struct Which {
        const char* name;
        std::function<fs::path(const test::TempDirs&)> usual;
        std::function<fs::path()> get;
        const char* own; // the program's own folder in the state folder
    };
    const std::vector<Which> folders = {
        {"configuration", [](const test::TempDirs& d) { return d.config; }, [] { return paths::configDir(); },
         "config"},
        {"runtime", [](const test::TempDirs& d) { return d.runtime / "kalmora"; }, [] { return paths::runtimeDir(); },
         "run"},
    };
    for (const Which& w : folders) {
        for (const FolderCase& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            test::TempDirs dirs;
            const fs::path usual = w.usual(dirs);
            fs::remove_all(usual);
            if (!c.prepare(usual, dirs.root / "elsewhere")) {
                std::cout << "skipped: " << w.name << ": " << c.what << "\n";
                continue;
            }
            const fs::path got = w.get();
            EXPECT_EQ(got, c.used ? usual : paths::stateDir() / w.own);
            const FolderState s = stateOf(got);
            EXPECT_EQ(s.mode, 0700u);
            EXPECT_TRUE(s.ours);
            EXPECT_FALSE(s.link);
            if (!c.used) {
                // What is not the user's is left as it was.
                EXPECT_NE(stateOf(dirs.root / "elsewhere").mode, 0700u);
            }
        }
    }
}

struct OpenCase {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& victim)> plant;
    int error;          // the open fails with this error; 0: it opens
};

// A file the program writes is opened without following a link at its name, never blocks on a
// FIFO planted there, is created 0600 whatever the umask, and an existing one is the user's
// alone once it is open; what a link points to keeps its bytes and mode.
TEST(PrivatePaths, AnOwnFileIsOpenedThroughNoLinkAndIsTheUsersAlone) {
    const mode_t oldMask = ::umask(022);
    const std::vector<OpenCase> cases = {
        {"new", [](const fs::path&, const fs::path&) {}, 0},
        {"an older version's file, readable by everyone",
         [](const fs::path& file, const fs::path&) {
             std::ofstream(file) << "old";
             ::chmod(file.c_str(), 0644);
         },
         0},
        {"a link to another file", [](const fs::path& file, const fs::path& victim) { fs::create_symlink(victim, file); },
         ELOOP},
        {"a link to nowhere",
         [](const fs::path& file, const fs::path& victim) { fs::create_symlink(victim.string() + ".neu", file); },
         ELOOP},
        {"a FIFO", [](const fs::path& file, const fs::path&) { ::mkfifo(file.c_str(), 0666); }, -1},
    };
    for (const int flags : {O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC}) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            test::TempDirs dirs;
            const fs::path file = dirs.data / "Connects.log", victim = dirs.root / "victim";
            std::ofstream(victim) << "someone else's";
            ::chmod(victim.c_str(), 0644);
            c.plant(file, victim);
            const int fd = paths::openOwnFile(file, flags);
            if (c.error == 0) {
                ASSERT_GE(fd, 0);
                EXPECT_EQ(stateOf(file).mode, 0600u);
                ::close(fd);
            } else {
                EXPECT_LT(fd, 0);
                if (c.error > 0) {
                    EXPECT_EQ(fd, -c.error);
                }
                if (fd >= 0) ::close(fd);
            }
            EXPECT_EQ(paths::readFile(victim), "someone else's");
            EXPECT_EQ(stateOf(victim).mode, 0644u);
            EXPECT_FALSE(fs::exists(victim.string() + ".neu"));
        }
    }
    ::umask(oldMask);
}

// A read-only file is made writable and a file is made private without ever changing what a
// link at the name points to.
TEST(PrivatePaths, ModesAreChangedOnTheNameItselfNeverThroughALink) {
    test::TempDirs dirs;
    const fs::path victim = dirs.root / "victim", own = dirs.data / "KM-User.dat", link = dirs.data / "USR2026.dat";
    std::ofstream(victim) << "x";
    std::ofstream(own) << "x";
    fs::create_symlink(victim, link);
    ::chmod(victim.c_str(), 0444);
    ::chmod(own.c_str(), 0444);
    EXPECT_TRUE(paths::makeOwnerWritable(own));
    EXPECT_EQ(stateOf(own).mode, 0644u);
    EXPECT_TRUE(paths::makeOwnerWritable(link)); // nothing of its own to make writable
    EXPECT_TRUE(paths::makePrivate(own));
    EXPECT_EQ(stateOf(own).mode, 0600u);
    EXPECT_FALSE(paths::makePrivate(link));
    EXPECT_EQ(stateOf(victim).mode, 0444u);
    EXPECT_TRUE(paths::makeOwnerWritable(dirs.data / "missing.dat"));
}

} // namespace
