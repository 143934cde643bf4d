// What an older version left readable by everyone in a data folder is the user's alone after the
// start: the default data folder (the program's own) with everything in it; in a folder the user
// chose elsewhere only the program's own files, the folder and the others' files as they were.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "support/FileModes.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

TEST(PrivateDataFolder, TheProgramsOwnFileNames) {
    for (const char* own : {"KM-User.dat", "km-user.DAT", "ConnDef.dat", "Cats.dat", "Provider.dat", "ConnApps.dat",
                            "ConnWarns.dat", "Ignore.dat", "Connects.log", "TAPI.log", "RAS.log", "COM.log", "CAPI.log",
                            "Vermittla.log", "C032026.dat", "USR2026.dat", "Phone.tst", "PHONE.ARC", "C032026.bak",
                            "USR2026.bak", "KM-User.bak", "Kalmora.err", "kalmoradbg.dat", "kalmora.ini",
                            "KM-DUMMY.dat", "ConnDef.dat.defekt-20260305-090703", "Cats.dat.defekt-20260305-090703-1"})
        EXPECT_TRUE(datafiles::isOwnDataFileName(own)) << own;
    for (const char* foreign : {"Bericht.docx", "config.yaml", "C132026.dat", "C032026.txt", "USR.dat", "Phone.",
                                "Notizen.bak", "Rechnung.pdf", ".directory", "Cats.dat.orig", "desktop.ini",
                                "Thumbs.db", ".defekt-20260305-090703"})
        EXPECT_FALSE(datafiles::isOwnDataFileName(foreign)) << foreign;
}

// The start takes from the program's own files what an older version left open: in the default
// data folder (closed itself) and in a folder the user chose the rights of others; the group has
// what a folder the user shares with it gives (a folder two users of one group share keeps working
// for both, a reader group keeps reading), nothing in any other folder. A file that is not the
// program's keeps its mode in any data folder.
TEST(PrivateDataFolder, AnOlderVersionsFilesAreTheUsersAloneAfterTheStart) {
    struct Case {
        const char* what;
        bool defaultFolder;
        unsigned folderMode; // before the start
        unsigned fileMode;   // of every file before the start
        unsigned folderAfter, ownAfter;
    };
    const Case cases[] = {
        {"the default data folder", true, 0755, 0644, 0700, 0600},
        {"a folder the user chose", false, 0755, 0644, 0755, 0600},
        {"a folder the user chose, closed to the group", false, 0700, 0644, 0700, 0600},
        {"a folder shared with the group", false, 02770, 0664, 02770, 0660},
        {"a folder shared with a reader group", false, 0750, 0640, 0750, 0640},
        {"a folder shared with a reader group, files of an older version", false, 0750, 0664, 0750, 0640},
        {"the default data folder shared with the group", true, 02770, 0660, 02770, 0660},
        {"the default data folder shared with the group and open to everyone", true, 02775, 0664, 02770, 0660},
        {"the default data folder shared with a reader group", true, 0750, 0640, 0750, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDirs dirs;
        const fs::path folder = dirs.data / "Kalmora", victim = dirs.root / "victim";
        fs::create_directories(folder);
        std::ofstream(victim) << "someone else's";
        ::chmod(victim.c_str(), 0644);
        // name → the mode it has after the start
        const std::map<std::string, unsigned> files = {
            {"KM-User.dat", c.ownAfter}, {"C032026.dat", c.ownAfter},
            {"USR2026.dat", c.ownAfter}, {"Connects.log", c.ownAfter},
            {"Phone.tst", c.ownAfter},   {"C032026.bak", c.ownAfter},
            {"Notizen.txt", c.fileMode}, {".Bericht.docx.backup", c.fileMode},
        };
        for (const auto& [name, mode] : files) {
            std::ofstream(folder / name) << name;
            ::chmod((folder / name).c_str(), c.fileMode);
        }
        fs::create_symlink(victim, folder / "RAS.log");
        ::chmod(folder.c_str(), c.folderMode);

        datafiles::makeDataFolderPrivate(folder, c.defaultFolder);
        EXPECT_EQ(test::ModeOf(folder), c.folderAfter);
        for (const auto& [name, mode] : files) EXPECT_EQ(test::ModeOf(folder / name), mode) << name;
        EXPECT_EQ(test::ModeOf(victim), 0644u) << "a link is not followed";
    }
}

} // namespace
