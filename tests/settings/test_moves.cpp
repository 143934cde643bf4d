/*
 * Moves data files between real temporary folders and compares what lies in each folder
 * afterwards. The first test checks the name rules that tell period, year and tariff files from
 * others; the later ones go through THelpToolsClass, which picks the files of a source folder, or
 * call moveFileReplacing for a single file. The default data folder is the source when a caller
 * names only a target. Where contents are compared as whole maps, a file too many fails as surely
 * as a missing one.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

// A missing file becomes a text that no test writes, so a comparison fails with a readable value
// instead of reading an empty optional.
std::string readAll(const fs::path& p) { return paths::readFile(p).value_or("<missing>"); }

// Every file of a folder with its content, by name.
class MovesTest : public ::testing::Test {
protected:
    MovesTest() {
        home = paths::defaultDataDir();
        fs::create_directories(home);
    }
    kalmora::test::TempDirs dirs;
    TIniEntries ini;
    CoreServices services;
    THelpToolsClass h{ini, services};
    fs::path home;
};

} // namespace

// A period name is C, a month from 01 to 12, a four-digit year and .dat; a year name is USR, a
// year and .dat, both in any case. C132005 and C002005 fail on the month, C010000 and USR0000 on
// the zero year, C0120051 on its extra digit. A tariff name is Phone. with an ending: an empty
// ending, a slash, a space or a byte outside ASCII rules it out.
TEST(DataFileNames, OnlyExactPeriodAndYearNamesMatch) {
    struct {
        const char* name;
        bool period, year, tariff;
    } cases[] = {
        {"C012005.dat", true, false, false},  {"c122005.DAT", true, false, false}, {"C132005.dat", false, false, false},
        {"C002005.dat", false, false, false}, {"C010000.dat", false, false, false}, {"Cxyz.dat", false, false, false},
        {"Cats.dat", false, false, false},    {"C0120051.dat", false, false, false}, {"ConnTempEx.dat", false, false, false},
        {"USR2005.dat", false, true, false},  {"usr2005.dat", false, true, false}, {"USR0000.dat", false, false, false},
        {"USR20051.dat", false, false, false}, {"Phone.tkm", false, false, true},  {"PHONE.", false, false, false},
        {"Phones.dat", false, false, false},  {"Phone.../x", false, false, false}, {"Phone.t k", false, false, false},
        {"Phone.t\xC3\xA9", false, false, false}, {"Phone.\xE9", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datafiles::isPeriodFileName(c.name), c.period) << c.name;
        EXPECT_EQ(datafiles::isYearFileName(c.name), c.year) << c.name;
        EXPECT_EQ(datafiles::isTariffFileName(c.name), c.tariff) << c.name;
    }
}

TEST_F(MovesTest, MovesDataFilesAndTouchesNothingElse) {
    fs::path target = dirs.root / "new" / "data";
    paths::writeFileAtomic(home / "C012005.dat", "period 1");
    paths::writeFileAtomic(home / "C022005.dat", "");          // empty period file: deleted
    paths::writeFileAtomic(home / "Cxyz.dat", "");             // no period file name: left alone
    paths::writeFileAtomic(home / "ConnTempEx.dat", "templates");
    paths::writeFileAtomic(home / "Cats.dat", "categories");    // named file: moved once
    paths::writeFileAtomic(home / "connDEF.dat", "defaults");   // named files are found in any case
    paths::writeFileAtomic(home / "USR2005.dat", "year");
    paths::writeFileAtomic(home / "USR2004.dat", "");
    paths::writeFileAtomic(home / "Phone.tkm", "tariff");
    paths::writeFileAtomic(home / "Phone.abc", "");            // empty tariff file: left for the tariff check
    paths::writeFileAtomic(home / "Vermittla.log", "log");
    paths::writeFileAtomic(home / "Connects.log", "connections");

    EXPECT_TRUE(h.MoveDataFilesToDataPath(target.string()));

    // C022005.dat and USR2004.dat are in neither map, because an empty period or year file is
    // deleted, not moved. Of the two logs only Connects.log goes along.
    EXPECT_EQ(test::FileContents(target), (std::map<std::string, std::string>{{"C012005.dat", "period 1"},
                                                                     {"Cats.dat", "categories"},
                                                                     {"connDEF.dat", "defaults"},
                                                                     {"Connects.log", "connections"},
                                                                     {"USR2005.dat", "year"},
                                                                     {"Phone.tkm", "tariff"}}));
    EXPECT_EQ(test::FileContents(home), (std::map<std::string, std::string>{{"Cxyz.dat", ""},
                                                                   {"ConnTempEx.dat", "templates"},
                                                                   {"Phone.abc", ""},
                                                                   {"Vermittla.log", "log"}}));
    EXPECT_TRUE(fs::is_directory(home)); // the default data folder itself stays
}

TEST_F(MovesTest, ReplacesFilesOfTheSameNameAndRemovesAnEmptiedSource) {
    fs::path source = dirs.root / "old", target = dirs.root / "new";
    fs::create_directories(source);
    fs::create_directories(target);
    paths::writeFileAtomic(source / "Cats.dat", "new categories");
    paths::writeFileAtomic(source / "C032006.dat", "march");
    // The old file differs from the new one only in case. It is replaced all the same, and the
    // spelling already in the target stays: Cats.dat arrives as cats.dat.
    paths::writeFileAtomic(target / "cats.dat", "old categories");
    paths::writeFileAtomic(target / "Other.txt", "keep");
    EXPECT_TRUE(h.MoveDataFiles(source.string() + "/", target.string()));
    EXPECT_EQ(test::FileContents(target), (std::map<std::string, std::string>{
                                    {"cats.dat", "new categories"}, {"C032006.dat", "march"}, {"Other.txt", "keep"}}));
    // Both files have left, so the empty source folder goes too, unlike the default data folder.
    EXPECT_FALSE(fs::exists(source));
}

TEST_F(MovesTest, SameFolderWrittenDifferentlyDoesNothing) {
    fs::path dir = dirs.root / "d";
    fs::create_directories(dir / "sub");
    paths::writeFileAtomic(dir / "C012005.dat", "x");
    paths::writeFileAtomic(dir / "C022005.dat", "");
    fs::create_directory_symlink(dir, dirs.root / "link");
    // The first target leads back to dir through sub and .., the second through a symbolic link.
    // Comparing the path texts would miss both.
    EXPECT_TRUE(h.MoveDataFiles(dir.string(), (dir / "sub" / ".." / "").string()));
    EXPECT_TRUE(h.MoveDataFiles(dir.string(), (dirs.root / "link").string()));
    // An empty source stands for the default data folder. No file was put there, and a move that
    // finds nothing returns false, so true here comes from both folders being the same.
    EXPECT_TRUE(h.MoveDataFiles("", home.string()));
    // A real move would have deleted this empty period file, so its survival shows that nothing
    // was touched.
    EXPECT_TRUE(fs::exists(dir / "C022005.dat"));
    EXPECT_EQ(readAll(dir / "C012005.dat"), "x");
}

TEST_F(MovesTest, AFailingMoveLosesNothing) {
    fs::path source = dirs.root / "old", target = dirs.root / "new";
    fs::create_directories(source);
    paths::writeFileAtomic(source / "C012005.dat", "january");
    paths::writeFileAtomic(source / "C022005.dat", "february");
    // Something in the target blocks the first file's place.
    fs::create_directories(target / "C012005.dat" / "inner");
    // One file that gets across is enough for true; the blocked one stays in the source with its
    // content.
    EXPECT_TRUE(h.MoveDataFiles(source.string(), target.string()));
    EXPECT_EQ(readAll(source / "C012005.dat"), "january");
    EXPECT_EQ(readAll(target / "C022005.dat"), "february");
    EXPECT_TRUE(fs::is_directory(source)); // not empty, so not removed

    // Nothing to move at all, or a target that cannot be made: false, and the source intact.
    fs::path empty = dirs.root / "empty";
    fs::create_directories(empty);
    EXPECT_FALSE(h.MoveDataFiles(empty.string(), target.string()));
    // A folder cannot be made below a plain file, so creating the target fails.
    paths::writeFileAtomic(dirs.root / "plainfile", "");
    EXPECT_FALSE(h.MoveDataFiles(source.string(), (dirs.root / "plainfile" / "sub").string()));
    // A path with a drive letter is refused, although Linux would accept it as an ordinary
    // relative name.
    EXPECT_FALSE(h.MoveDataFiles(source.string(), "C:\\Kalmora"));
    EXPECT_EQ(readAll(source / "C012005.dat"), "january");
}

TEST_F(MovesTest, CopyAcrossFileSystemsReplacesOnlyOnceTheCopyIsComplete) {
    fs::path from = dirs.root / "a.dat", to = dirs.root / "sub" / "a.dat";
    fs::create_directories(to.parent_path());
    paths::writeFileAtomic(from, std::string(200000, 'x'));
    paths::writeFileAtomic(to, "old");
    // Group read is set on purpose: a rename would keep it, while the copy ends up with owner read
    // and write alone.
    fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Both paths lie under the same temporary root, where a plain rename could do, so the last
    // argument asks for the copying way.
    ASSERT_TRUE(datafiles::moveFileReplacing(from, to, true));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readAll(to), std::string(200000, 'x'));
    // The copy of a data file is the user's alone.
    EXPECT_EQ(fs::status(to).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // no temporary file left beside it
    EXPECT_EQ(test::FileContents(to.parent_path()).size(), 1u);

    // A source that cannot be read leaves the target as it was.
    EXPECT_FALSE(datafiles::moveFileReplacing(dirs.root / "missing", to, true));
    EXPECT_EQ(readAll(to), std::string(200000, 'x'));
    EXPECT_EQ(test::FileContents(to.parent_path()).size(), 1u);
}
