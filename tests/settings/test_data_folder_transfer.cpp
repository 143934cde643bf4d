// Moving and copying the whole data folder: which files go, and that a failure loses nothing.

#include <gtest/gtest.h>

#include <map>

#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDirs.h"

using namespace kalmora;
using datafiles::FolderTransfer;
namespace fs = std::filesystem;

namespace {

// Parts of the German messages. The first is expected after a copy as well as a move, the second
// when the old folder stays in use.
const char* kMoved = "Es wird empfohlen Kalmora zu beenden";
const char* kKept = "Der bestehende Datenordner wird beibehalten, da keine Daten kopiert werden konnten!";

// The old folder and the home folder exist from the start. The new one is two levels below the
// root and is not made, so the transfer has to create both levels.
class DataFolderTransferTest : public ::testing::Test {
protected:
    DataFolderTransferTest() {
        oldDir = dirs.root / "alt";
        newDir = dirs.root / "neu" / "daten";
        home = dirs.root / "home";
        fs::create_directories(oldDir);
        fs::create_directories(home);
    }
    // A failed ASSERT leaves this helper but not the calling test, and needs a function returning
    // void.
    void put(const fs::path& dir, const std::string& name, const std::string& data) {
        ASSERT_TRUE(paths::writeFileAtomic(dir / name, data));
    }
    // Passes home as the folder that must outlive a move. An empty copy function leaves the
    // copying to the transfer itself.
    FolderTransfer transfer(const fs::path& from, const fs::path& to, bool move, const datafiles::FileCopy& copy = {}) {
        return datafiles::transferDataFolder(from, to, move, home, messages, copy);
    }
    void fresh() {
        fs::remove_all(oldDir);
        fs::remove_all(newDir);
        fs::create_directories(oldDir);
    }
    test::TempDirs dirs;
    test::ScriptedMessages messages;
    fs::path oldDir, newDir, home;
};

} // namespace

TEST_F(DataFolderTransferTest, TakesTheDataFilesAndDeletesOnlyEmptyOnes) {
    for (bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "copy");
        fresh();
        // Names match without regard to letter case: cats.DAT is taken as well. The map is also
        // the exact content expected in the new folder.
        const std::map<std::string, std::string> data{
            {"ConnDef.dat", "defaults"}, {"cats.DAT", "categories"}, {"Connects.log", "log"},
            {"C022006.dat", "february"}, {"USR2006.dat", "year"},    {"Phone.tkm", "tariff"}};
        for (const auto& [name, bytes] : data) put(oldDir, name, bytes);
        put(oldDir, "C012006.dat", "");     // an empty period file: deleted
        put(oldDir, "USR2005.dat", "");     // an empty year file: deleted
        put(oldDir, "Phone.abc", "");       // an empty compiled tariff: deleted
        put(oldDir, "C1.dat", "");          // no period file: stays
        put(oldDir, "ConnTempEx.dat", "x"); // not a data file of the folder: stays

        // Two files stay behind, so a move cannot remove the old folder and says so before the
        // closing message.
        if (move) messages.expect("Der Ordner " + oldDir.string() + " konnte nicht entfernt werden");
        messages.expect(kMoved);
        EXPECT_EQ(transfer(oldDir, newDir, move), FolderTransfer::Transferred);
        EXPECT_TRUE(messages.done());

        EXPECT_EQ(test::FileContents(newDir), data);
        std::map<std::string, std::string> left{{"C1.dat", ""}, {"ConnTempEx.dat", "x"}};
        // A copy keeps the six originals, yet still deletes the three empty files; eight files are
        // left.
        if (!move) left.insert(data.begin(), data.end());
        EXPECT_EQ(test::FileContents(oldDir), left);
    }
}

TEST_F(DataFolderTransferTest, AnEmptiedFolderGoesButTheKeptOneStays) {
    put(oldDir, "C032006.dat", "march");
    messages.expect(kMoved);
    EXPECT_EQ(transfer(oldDir, newDir, true), FolderTransfer::Transferred);
    EXPECT_FALSE(fs::exists(oldDir));
    EXPECT_EQ(test::FileContents(newDir), (std::map<std::string, std::string>{{"C032006.dat", "march"}}));

    // A chain of moves takes the same file through home and back. Home is emptied but stays, while
    // the old folder, removed by the first move, is created again.
    messages.expect(kMoved);
    EXPECT_EQ(transfer(newDir, home, true), FolderTransfer::Transferred);
    messages.expect(kMoved);
    EXPECT_EQ(transfer(home, oldDir, true), FolderTransfer::Transferred);
    EXPECT_TRUE(fs::is_directory(home)); // never removed
    EXPECT_EQ(test::FileContents(oldDir), (std::map<std::string, std::string>{{"C032006.dat", "march"}}));
    EXPECT_TRUE(messages.done());
}

TEST_F(DataFolderTransferTest, TheSameFolderInAnotherSpellingIsLeftAlone) {
    // An empty period file would be deleted by a transfer, so it serves as a sign that none began.
    put(oldDir, "C012006.dat", "");
    put(oldDir, "C022006.dat", "february");
    fs::create_directories(oldDir / "sub");
    fs::create_directory_symlink(oldDir, dirs.root / "link");
    // A trailing slash, a detour through a subfolder and a symbolic link lead to one directory
    // here. Comparing the path texts would miss that, and a move would then work on its own
    // source.
    for (const fs::path& other : {fs::path(oldDir.string() + "/"), oldDir / "sub" / "..", dirs.root / "link"}) {
        EXPECT_EQ(transfer(oldDir, other, true), FolderTransfer::SameFolder) << other;
        EXPECT_EQ(transfer(other, oldDir, true), FolderTransfer::SameFolder) << other;
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(fs::exists(oldDir / "C012006.dat")); // nothing ran, not even the clean-up
    EXPECT_EQ(paths::readFile(oldDir / "C022006.dat").value_or(""), "february");

    // Letter case counts: another case is another folder.
    const fs::path upper = dirs.root / "ALT";
    messages.expect(kMoved);
    EXPECT_EQ(transfer(oldDir, upper, false), FolderTransfer::Transferred);
    EXPECT_EQ(paths::readFile(upper / "C022006.dat").value_or(""), "february");
}

TEST_F(DataFolderTransferTest, AFailedCopyKeepsEveryFileAndTheOldFolder) {
    // Positions count from 1, and copies is raised before the comparison, so 0 means that this
    // fault does not occur.
    struct Case {
        const char* what;
        bool move;
        int failAt;    // the copy of this file fails
        int corruptAt; // the copy of this file comes out with a wrong byte
        const char* message;
    } cases[] = {
        {"move, third copy fails", true, 3, 0, "konnte nicht nach"},
        {"copy, third copy fails", false, 3, 0, "entweder ist die Datei geöffnet"},
        {"move, second copy differs", true, 0, 2, "verschoben werden!"},
        {"move, first copy fails", true, 1, 0, "verschoben werden!"},
    };
    const std::map<std::string, std::string> old{{"ConnDef.dat", "defaults"},
                                                 {"C012006.dat", "january"},
                                                 {"C022006.dat", "february"},
                                                 {"USR2006.dat", "year"},
                                                 {"USR2005.dat", ""}};
    // The older January file brings up the overwrite question and must have its old bytes again
    // after the failure; the foreign file must not be touched.
    const std::map<std::string, std::string> before{{"C012006.dat", "older january"}, {"Fremd.txt", "foreign"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fs::create_directories(newDir);
        for (const auto& [name, bytes] : old) put(oldDir, name, bytes);
        for (const auto& [name, bytes] : before) put(newDir, name, bytes);
        int copies = 0;
        auto copy = [&](const fs::path& from, const fs::path& to) {
            ++copies;
            if (copies == c.failAt) return false;
            std::string bytes = paths::readFile(from).value_or("");
            // Changes the lowest bit of the first byte and still reports success, so the fault
            // shows only when the copy is compared with its source.
            if (copies == c.corruptAt) bytes[0] ^= 1;
            return paths::writeFileAtomic(to, bytes);
        };

        messages.expect("bereits Datendateien", mrYes);
        messages.expect(c.message);
        messages.expect(kKept);
        EXPECT_EQ(transfer(oldDir, newDir, c.move, copy), FolderTransfer::Failed);
        EXPECT_TRUE(messages.done());
        // The transfer stops at the first bad file. One of the two positions is 0, so the larger
        // is the number of calls expected: 3, 3, 2 and 1.
        EXPECT_EQ(copies, std::max(c.failAt, c.corruptAt));

        // The empty USR2005.dat must still be there too: a failed transfer does not clean up.
        EXPECT_EQ(test::FileContents(oldDir), old);
        EXPECT_EQ(test::FileContents(newDir), before); // no copy and no temporary left behind
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(newDir)) ++entries;
        EXPECT_EQ(entries, before.size());
    }
}

TEST_F(DataFolderTransferTest, ExistingDataIsOverwrittenOnlyAfterYes) {
    put(oldDir, "C012006.dat", "new january");
    fs::create_directories(newDir);
    // Differs from the name in the old folder only in letter case, yet counts as the same data
    // file and raises the question.
    put(newDir, "c012006.DAT", "old january");

    messages.expect("Möchten Sie diese Dateien wirklich überschreiben?", mrNo);
    EXPECT_EQ(transfer(oldDir, newDir, true), FolderTransfer::Declined);
    EXPECT_EQ(test::FileContents(oldDir), (std::map<std::string, std::string>{{"C012006.dat", "new january"}}));
    EXPECT_EQ(test::FileContents(newDir), (std::map<std::string, std::string>{{"c012006.DAT", "old january"}}));

    messages.expect("bereits Datendateien", mrYes);
    messages.expect(kMoved);
    EXPECT_EQ(transfer(oldDir, newDir, true), FolderTransfer::Transferred);
    // The file of the other spelling is replaced, not doubled.
    EXPECT_EQ(test::FileContents(newDir), (std::map<std::string, std::string>{{"c012006.DAT", "new january"}}));
    EXPECT_FALSE(fs::exists(oldDir));
    EXPECT_TRUE(messages.done());
}

TEST_F(DataFolderTransferTest, NothingToTakeOrNoPlaceToPutIt) {
    // A new folder that cannot be made: under a plain file, or not a Linux path at all.
    put(dirs.root, "datei", "");
    put(oldDir, "C012006.dat", "january");
    // Nothing can be created below a plain file. The second path would be an ordinary relative
    // name on Linux, where a backslash is a normal character, so it must be refused by its form.
    for (const fs::path& bad : {dirs.root / "datei" / "sub", fs::path("C:\\Kalmora")}) {
        messages.expect("Konnte neuen Datenordner nicht erstellen! Der alte Datenordner wird beibehalten!");
        EXPECT_EQ(transfer(oldDir, bad, true), FolderTransfer::NotCreated) << bad;
    }
    // An old folder without data; its empty files stay with it.
    const fs::path empty = dirs.root / "leer";
    fs::create_directories(empty);
    put(empty, "C022006.dat", "");
    // With nothing to copy the result is Failed, not Transferred, and the empty file is not
    // cleaned away.
    messages.expect(kKept);
    EXPECT_EQ(transfer(empty, newDir, true), FolderTransfer::Failed);
    EXPECT_TRUE(fs::exists(empty / "C022006.dat"));
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(paths::readFile(oldDir / "C012006.dat").value_or(""), "january");
}
