// The program's own folders are used only when they are the user's alone, and a file the program
// writes is opened so that nothing planted at its name is written through, while what the user
// set up on purpose (a link of the user's, a folder shared with the group) keeps working.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/FileModes.h"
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
    bool used;     // the usual folder is used; else the configuration folder is refused and the
                   // runtime folder is "run" in the state folder
    unsigned mode; // the mode of the folder used (through a link: of its target)
};

// Which folder the configuration and the runtime folder are: the usual one when it is the user's
// (through a link of the user's too), closed to others without adding a right; otherwise the
// configuration folder is refused with a German message naming the folder and its owner, and the
// runtime folder is "run" in the state folder, the same at every start.
TEST(PrivatePaths, TheConfigurationAndRuntimeFoldersAreTheUsersAlone) {
    auto folder = [](unsigned mode) {
        return [mode](const fs::path& dir, const fs::path&) {
            fs::create_directories(dir);
            return ::chmod(dir.c_str(), mode) == 0;
        };
    };
    const std::vector<FolderCase> cases = {
        {"missing: made 0700", [](const fs::path&, const fs::path&) { return true; }, true, 0700},
        {"the user's, open to everyone: closed", folder(0777), true, 0700},
        {"the user's, 0755: closed", folder(0755), true, 0700},
        {"the user's, 0500: stays read-only", folder(0500), true, 0500},
        {"another user's",
         [](const fs::path& dir, const fs::path&) {
             fs::create_directories(dir);
             ::chmod(dir.c_str(), 0777);
             return test::GiveAway(dir);
         },
         false, 0},
        {"a link of the user's to a folder of the user's (a dotfile manager's)",
         [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0755);
             fs::create_directory_symlink(elsewhere, dir);
             return true;
         },
         true, 0700},
        {"a link to a folder of another user",
         [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0777);
             fs::create_directory_symlink(elsewhere, dir);
             return test::GiveAway(elsewhere);
         },
         false, 0},
        {"a file",
         [](const fs::path& dir, const fs::path&) {
             std::ofstream(dir) << "no folder";
             return true;
         },
         false, 0},
    };
    struct Which {
        const char* name;
        std::function<fs::path(const test::TempDirs&)> usual;
        std::function<fs::path()> get;
    };
    const std::vector<Which> folders = {
        {"configuration", [](const test::TempDirs& d) { return d.config; },
         [] { return paths::configDir(); }},
        {"runtime", [](const test::TempDirs& d) { return d.runtime / "kalmora"; },
         [] { return paths::runtimeDir(); }},
    };
    for (const Which& w : folders) {
        for (const FolderCase& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            test::TempDirs dirs;
            const fs::path usual = w.usual(dirs), elsewhere = dirs.root / "elsewhere";
            fs::remove_all(usual);
            if (!c.prepare(usual, elsewhere)) {
                std::cout << "skipped (another user's folder needs the superuser): " << w.name << ": "
                          << c.what << "\n";
                continue;
            }
            const unsigned elsewhereBefore = stateOf(elsewhere).mode;
            if (!c.used && std::string(w.name) == "configuration") {
                try {
                    paths::configDir();
                    ADD_FAILURE() << "used";
                } catch (const std::runtime_error& e) {
                    const std::string told = e.what();
                    EXPECT_NE(told.find("Der Konfigurationsordner kann nicht verwendet werden"),
                              std::string::npos)
                        << told;
                    EXPECT_NE(told.find(usual.string()), std::string::npos) << told;
                    if (stateOf(usual).link && fs::exists(elsewhere)) {
                        EXPECT_NE(told.find(elsewhere.string()), std::string::npos) << told;
                    }
                    if (std::string(c.what).find("another user") != std::string::npos) {
                        EXPECT_NE(told.find("nobody"), std::string::npos) << told;
                    }
                    EXPECT_NE(told.find("wird nicht gestartet"), std::string::npos) << told;
                }
                // Nothing of the program's is made elsewhere.
                EXPECT_FALSE(fs::exists(dirs.state / "kalmora" / "config"));
                EXPECT_EQ(stateOf(elsewhere).mode, elsewhereBefore);
                continue;
            }
            const fs::path got = w.get();
            EXPECT_EQ(got, c.used ? usual : paths::stateDir() / "run");
            EXPECT_EQ(w.get(), got) << "the same folder at every call";
            const fs::path real = fs::canonical(got);
            const FolderState s = stateOf(real);
            EXPECT_EQ(s.mode, c.used ? c.mode : 0700u);
            EXPECT_TRUE(s.ours);
            if (!c.used) {
                // What is not the user's is left as it was.
                EXPECT_EQ(stateOf(elsewhere).mode, elsewhereBefore);
            }
        }
    }
}

struct OpenCase {
    const char* what;
    // Plants at `file` (the data folder `dir`); false: the case cannot be made here.
    std::function<bool(const fs::path& file, const fs::path& own, const fs::path& victim)> plant;
    int error;          // the open fails with this error; 0: it opens, -1: it fails somehow
    const char* opened; // the file that is opened and written: "file" or "own"
    unsigned mode;      // its mode afterwards
};

// A file the program reads or writes is opened at its name or, through a link of the user's, at
// a file of the user's in a folder of the user's (a synced folder); never through any other link
// (another user's, dangling, to another user's file), never blocking on a FIFO planted there. A
// new file is created 0600 whatever the umask; an existing one opened for writing loses the
// rights of others, and those of the group unless its folder lets the group in. What a refused
// link points to keeps its bytes and mode.
TEST(PrivatePaths, AnOwnFileIsOpenedThroughNoLinkButTheUsersOwn) {
    const mode_t oldMask = ::umask(022);
    auto ownFile = [](const fs::path& p, unsigned mode) {
        std::ofstream(p) << "old";
        ::chmod(p.c_str(), mode);
    };
    const std::vector<OpenCase> cases = {
        {"new", [](const fs::path&, const fs::path&, const fs::path&) { return true; }, 0, "file", 0600},
        {"an older version's file, readable by everyone, in a folder of the program's",
         [&](const fs::path& file, const fs::path&, const fs::path&) {
             ::chmod(file.parent_path().c_str(), 0700);
             ownFile(file, 0644);
             return true;
         },
         0, "file", 0600},
        {"a file readable by everyone, in a folder everyone may read",
         [&](const fs::path& file, const fs::path&, const fs::path&) {
             ::chmod(file.parent_path().c_str(), 0755);
             ownFile(file, 0644);
             return true;
         },
         0, "file", 0600},
        {"a file of a folder shared with the group",
         [&](const fs::path& file, const fs::path&, const fs::path&) {
             ::chmod(file.parent_path().c_str(), 0770);
             ownFile(file, 0664);
             return true;
         },
         0, "file", 0660},
        {"a link of the user's to a file of the user's",
         [&](const fs::path& file, const fs::path& own, const fs::path&) {
             ::chmod(own.parent_path().c_str(), 0700);
             ownFile(own, 0644);
             fs::create_symlink(own, file);
             return true;
         },
         0, "own", 0600},
        {"a link to another user's file",
         [](const fs::path& file, const fs::path&, const fs::path& victim) {
             fs::create_symlink(victim, file);
             return test::GiveAway(victim);
         },
         ELOOP, "", 0},
        {"a link another user planted, to a file of the user's",
         [&](const fs::path& file, const fs::path& own, const fs::path&) {
             ownFile(own, 0644);
             fs::create_symlink(own, file);
             return test::GiveAway(file);
         },
         ELOOP, "", 0},
        {"a link to a file of the user's in another user's folder",
         [&](const fs::path& file, const fs::path&, const fs::path& victim) {
             const fs::path inside = victim.parent_path() / "fremd" / "eigen.dat";
             fs::create_directories(inside.parent_path());
             ownFile(inside, 0644);
             fs::create_symlink(inside, file);
             return test::GiveAway(inside.parent_path());
         },
         ELOOP, "", 0},
        {"a dangling link",
         [](const fs::path& file, const fs::path& own, const fs::path&) {
             fs::create_symlink(own.string() + ".neu", file);
             return true;
         },
         ELOOP, "", 0},
        {"a FIFO",
         [](const fs::path& file, const fs::path&, const fs::path&) {
             return ::mkfifo(file.c_str(), 0666) == 0;
         },
         -1, "", 0},
        // Its own cause, which the user is told ("an Stelle der Datei steht ein Ordner").
        {"a folder in the file's place",
         [](const fs::path& file, const fs::path&, const fs::path&) { return fs::create_directory(file); },
         EISDIR, "", 0},
    };
    for (const int flags :
         {O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC, O_RDONLY}) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            test::TempDirs dirs;
            const fs::path file = dirs.data / "Connects.log", victim = dirs.root / "victim",
                           own = dirs.root / "Sync" / "Connects.log";
            fs::create_directories(own.parent_path());
            std::ofstream(victim) << "someone else's";
            ::chmod(victim.c_str(), 0644);
            if (!c.plant(file, own, victim)) {
                std::cout << "skipped (another user's file needs the superuser): " << c.what << "\n";
                continue;
            }
            const bool reading = flags == O_RDONLY;
            const int fd = paths::openOwnFile(file, flags);
            if (c.error == 0 && !(reading && std::string(c.what) == "new")) {
                ASSERT_GE(fd, 0);
                const fs::path opened = std::string(c.opened) == "own" ? own : file;
                struct stat st {};
                ASSERT_EQ(::fstat(fd, &st), 0);
                struct stat named {};
                ASSERT_EQ(::stat(opened.c_str(), &named), 0);
                EXPECT_EQ(st.st_ino, named.st_ino) << "the file opened";
                if (!reading) {
                    EXPECT_EQ(stateOf(opened).mode, c.mode);
                }
                if (opened == own) {
                    EXPECT_TRUE(stateOf(file).link) << "the link stays";
                }
                ::close(fd);
            } else if (c.error != 0) {
                EXPECT_LT(fd, 0);
                if (c.error > 0) {
                    EXPECT_EQ(fd, -c.error);
                }
                if (fd >= 0) ::close(fd);
            }
            EXPECT_EQ(paths::readFile(victim), "someone else's");
            EXPECT_EQ(stateOf(victim).mode, 0644u);
            EXPECT_FALSE(fs::exists(own.string() + ".neu"));
        }
    }
    ::umask(oldMask);
}

// A whole-file replacement through a link of the user's replaces the link's target (the link
// stays); a refused name is not written at all. A replaced file keeps its group.
TEST(PrivatePaths, AReplacementGoesToTheTargetOfTheUsersOwnLink) {
    test::TempDirs dirs;
    const fs::path own = dirs.root / "Sync" / "ConnDef.dat", link = dirs.data / "ConnDef.dat";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "old";
    fs::create_symlink(own, link);
    ASSERT_TRUE(paths::writeFileAtomic(link, "new"));
    EXPECT_TRUE(stateOf(link).link);
    EXPECT_EQ(paths::readFile(own), "new");

    const fs::path dangling = dirs.data / "Cats.dat";
    fs::create_symlink(dirs.root / "nowhere.dat", dangling);
    EXPECT_FALSE(paths::writeFileAtomic(dangling, "new"));
    EXPECT_TRUE(stateOf(dangling).link);
    EXPECT_FALSE(fs::exists(dirs.root / "nowhere.dat"));

    if (!test::CanGiveAway()) {
        std::cout << "skipped (a group of another user needs the superuser): the replaced file's group\n";
        return;
    }
    const fs::path shared = dirs.data / "Provider.dat";
    std::ofstream(shared) << "old";
    ::chmod(dirs.data.c_str(), 0770);
    ::chmod(shared.c_str(), 0664);
    ASSERT_EQ(::chown(shared.c_str(), ::getuid(), test::kOtherUser), 0);
    ASSERT_TRUE(paths::writeFileAtomic(shared, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, test::kOtherUser);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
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

// A folder the user shares with its group on purpose (it lets the group in further than everyone
// else) gives the group its rights in the program's files there, whatever the umask and however the
// file is written: read where the group may enter, read and write where it may write. Others get
// nothing; a folder everyone may enter or write (0755, 1777) shares nothing with a group. The
// folder itself keeps its mode.
TEST(PrivatePaths, AFolderSharedWithTheGroupGivesItsRightsToTheProgramsFiles) {
    struct Folder {
        unsigned mode;
        unsigned file; // the mode of every file of the program's afterwards
    };
    const Folder folders[] = {
        {02770, 0660}, {0770, 0660}, {02775, 0660}, {0750, 0640}, {0710, 0640},
        {0755, 0600},  {0700, 0600}, {01777, 0600}, {0777, 0600},
    };
    struct Route {
        const char* what;
        std::function<void(const fs::path& file)> write;
    };
    auto existing = [](const fs::path& file, unsigned mode) {
        std::ofstream(file) << "old";
        ::chmod(file.c_str(), mode);
    };
    const std::vector<Route> routes = {
        {"a new file opened for appending",
         [](const fs::path& f) { ::close(paths::openOwnFile(f, O_WRONLY | O_CREAT | O_APPEND)); }},
        {"a new file opened for reading and writing", [](const fs::path& f) { ::close(paths::openOwnFile(f, O_RDWR | O_CREAT)); }},
        {"a new file written whole", [](const fs::path& f) { ASSERT_TRUE(paths::writeFileAtomic(f, "new")); }},
        {"a file of the user's alone, opened for writing",
         [&](const fs::path& f) {
             existing(f, 0600);
             ::close(paths::openOwnFile(f, O_RDWR));
         }},
        {"a file open to everyone, replaced whole",
         [&](const fs::path& f) {
             existing(f, 0666);
             ASSERT_TRUE(paths::writeFileAtomic(f, "new"));
         }},
        {"an older version's file, put right at the start",
         [&](const fs::path& f) {
             existing(f, 0644);
             paths::makeOwnFilePrivate(f);
         }},
    };
    for (const mode_t mask : {022, 027, 007}) {
        const test::ScopedUmask umask(mask);
        for (const Folder& folder : folders) {
            for (const Route& route : routes) {
                SCOPED_TRACE("umask " + std::to_string(mask) + ", folder " + std::to_string(folder.mode) + ": " +
                             route.what);
                test::TempDirs dirs;
                const fs::path shared = dirs.root / "Gemeinsam", file = shared / "C122026.dat";
                fs::create_directories(shared);
                ::chmod(shared.c_str(), folder.mode);
                route.write(file);
                EXPECT_EQ(stateOf(file).mode, folder.file);
                EXPECT_EQ(stateOf(shared).mode, folder.mode);
                EXPECT_EQ(paths::groupShare(shared), folder.file & 070);
            }
        }
    }
}

// A new file in a folder shared with a group that is not the user's own group (no set-group-id to
// hand it down) belongs to the folder's group, so the group's rights reach the partner; a file
// that is replaced keeps its group.
TEST(PrivatePaths, ANewFileInAFolderSharedWithTheGroupBelongsToTheFoldersGroup) {
    if (!test::CanGiveAway()) {
        GTEST_SKIP() << "a folder of another group needs the superuser";
    }
    test::TempDirs dirs;
    const fs::path shared = dirs.root / "Gemeinsam";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), ::getuid(), test::kOtherUser), 0);
    ::chmod(shared.c_str(), 0770);
    auto groupOf = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
    };
    ::close(paths::openOwnFile(shared / "C122026.dat", O_RDWR | O_CREAT));
    ASSERT_TRUE(paths::writeFileAtomic(shared / "Cats.dat", "new"));
    for (const char* name : {"C122026.dat", "Cats.dat"}) {
        EXPECT_EQ(groupOf(shared / name), test::kOtherUser) << name;
        EXPECT_EQ(stateOf(shared / name).mode, 0660u) << name;
    }
    std::ofstream(shared / "ConnDef.dat") << "old";
    ASSERT_EQ(::chown((shared / "ConnDef.dat").c_str(), ::getuid(), ::getgid()), 0);
    ASSERT_TRUE(paths::writeFileAtomic(shared / "ConnDef.dat", "new"));
    EXPECT_EQ(groupOf(shared / "ConnDef.dat"), ::getgid()) << "a replaced file keeps its group";
}

// Another user's regular file at a data file's name (planted where others may write, to read what
// the program writes into it) is refused as a planted link is: neither read nor written, its bytes
// and mode kept. Only in a folder the user shares with its group is a file of that group used (the
// partner's new month file). A folder at a file's name is refused as well.
TEST(PrivatePaths, AnotherUsersFileIsUsedOnlyInAFolderSharedWithItsGroup) {
    if (!test::CanGiveAway()) {
        GTEST_SKIP() << "another user's file needs the superuser";
    }
    struct Case {
        const char* what;
        unsigned folderMode;
        bool folderOfTheGroup; // the folder belongs to the other user's group
        gid_t fileGroup;
        bool used;
    };
    const Case cases[] = {
        {"a folder everyone may write, with the sticky bit", 01777, false, test::kOtherUser, false},
        {"a folder everyone may write", 0777, false, test::kOtherUser, false},
        {"a folder of the user's alone", 0700, false, test::kOtherUser, false},
        {"a folder shared with the file's group", 02770, true, test::kOtherUser, true},
        {"a folder shared with a reader group, a file of that group", 0750, true, test::kOtherUser, true},
        {"a folder shared with a group, a file of another group", 02770, true, 0, false},
        {"a folder open to everyone (no sharing with the group)", 0777, true, test::kOtherUser, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDirs dirs;
        const fs::path folder = dirs.root / "Daten", file = folder / "C032026.dat";
        fs::create_directories(folder);
        if (c.folderOfTheGroup) {
            ASSERT_EQ(::chown(folder.c_str(), ::getuid(), test::kOtherUser), 0);
        }
        ::chmod(folder.c_str(), c.folderMode);
        std::ofstream(file) << "planted";
        ASSERT_EQ(::chown(file.c_str(), test::kOtherUser, c.fileGroup), 0);
        ::chmod(file.c_str(), 0666);

        std::string why;
        const auto target = paths::writeTarget(file, &why);
        EXPECT_EQ(target.has_value(), c.used);
        for (const int flags : {O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_APPEND}) {
            const int fd = paths::openOwnFile(file, flags);
            EXPECT_EQ(fd >= 0, c.used) << "flags " << flags;
            if (fd >= 0) ::close(fd);
        }
        if (!c.used) {
            EXPECT_NE(why.find("gehört dem Benutzer"), std::string::npos) << why;
            EXPECT_FALSE(paths::readOwnFile(file).has_value());
            EXPECT_FALSE(paths::writeFileAtomic(file, "written"));
            EXPECT_EQ(paths::readFile(file), "planted");
            EXPECT_EQ(stateOf(file).mode, 0666u) << "not the user's to change";
        } else {
            EXPECT_EQ(paths::readOwnFile(file), "planted");
        }
    }

    test::TempDirs dirs;
    const fs::path folderAtName = dirs.data / "C042026.dat";
    fs::create_directories(folderAtName);
    std::string why;
    EXPECT_FALSE(paths::writeTarget(folderAtName, &why).has_value());
    EXPECT_NE(why.find("Ordner"), std::string::npos) << why;
    EXPECT_LT(paths::openOwnFile(folderAtName, O_RDWR | O_CREAT), 0);
    EXPECT_FALSE(paths::writeFileAtomic(folderAtName, "new"));
    EXPECT_TRUE(fs::is_directory(folderAtName));
}

// What the user is told of a failed open names its cause; only a file another program holds asks
// whether another program is using it.
TEST(PrivatePaths, AFailedOpenNamesItsCause) {
    struct Case {
        int err;
        const char* told;
    };
    const Case cases[] = {
        {EACCES, "Fehler beim Öffnen von /d/C032026.dat: keine Berechtigung für diese Datei."},
        {EPERM, "Fehler beim Öffnen von /d/C032026.dat: keine Berechtigung für diese Datei."},
        {EISDIR, "Fehler beim Öffnen von /d/C032026.dat: an ihrer Stelle steht ein Ordner."},
        {ENOSPC, "Fehler beim Öffnen von /d/C032026.dat: auf dem Datenträger ist kein Platz mehr frei."},
        {EROFS, "Fehler beim Öffnen von /d/C032026.dat: der Datenträger ist schreibgeschützt."},
        {EBUSY, "Fehler beim Öffnen von /d/C032026.dat. Greift gerade eine andere Anwendung darauf zu?"},
        {ETXTBSY, "Fehler beim Öffnen von /d/C032026.dat. Greift gerade eine andere Anwendung darauf zu?"},
    };
    for (const Case& c : cases) EXPECT_EQ(paths::openFailureText("/d/C032026.dat", c.err), c.told) << c.err;
}

// What a network drive or a file system of a program (FUSE) answers is told in words as any other
// cause, at an open and at a write, never as a bare system error.
TEST(PrivatePaths, ANetworkDrivesAnswerIsToldInWords) {
    struct Case {
        int err;
        const char* why;
    };
    const Case cases[] = {
        {ESTALE, "die Datei auf dem Netzlaufwerk ist nicht mehr gültig"},
        {ENOTCONN, "das Laufwerk ist nicht mehr verbunden"},
        {EINVAL, "das Laufwerk weist diesen Zugriff auf die Datei als ungültig zurück"},
        {ENOLCK, "die Datei kann auf diesem Laufwerk nicht gesperrt werden"},
        {EOPNOTSUPP, "das Laufwerk unterstützt diesen Zugriff auf die Datei nicht"},
        {ENXIO, "das Gerät der Datei ist nicht erreichbar"},
        {EOVERFLOW, "die Datei ist zu groß, um sie zu lesen"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::writeFailureReason(c.err), c.why) << c.err;
        EXPECT_EQ(paths::openFailureText("/d/C032026.dat", c.err),
                  std::string("Fehler beim Öffnen von /d/C032026.dat: ") + c.why + ".")
            << c.err;
    }
}

} // namespace
