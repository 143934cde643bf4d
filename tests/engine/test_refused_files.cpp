// Data files the program does not use and files it does not own: a refused file is told once and
// ends nothing; what it stops names it again; and what the user put behind a link of the user's
// stays, empty or not.

#include "test_fileio_fixture.h"

#include <sys/stat.h>

#include "platform/Paths.h"
#include "support/StoredConnection.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// Stores a connection of Anna on `date` (ddmmyyyy) through the file layer.
bool storeOn(TFileIO& io, const std::string& date) { return StoreConnection(io, {"Anna", date, 3600}); }

// A folder at a data file's name is refused as a planted link is: told once, with the file and
// the reason, nothing read or written there and nothing ended; the folder stays.
TEST_F(FileIOTest, AFolderAtADataFilesNameIsRefusedOnce) {
    writeUsers({"Anna"});
    fs::create_directory(file("C032005.dat"));
    messages.expect("Die Datei „" + file("C032005.dat").string() + "“ wird nicht verwendet: an ihrer Stelle steht "
                    "ein Ordner");
    EXPECT_FALSE(storeOn(*io, "15032005"));
    ASSERT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.back().caption, "Zugriffsfehler");
    EXPECT_FALSE(shell.terminateRequested) << "a refused file ends nothing";
    EXPECT_FALSE(storeOn(*io, "16032005")) << "told once";
    TPeriodCounts counts{};
    TPeriodSums sums{};
    EXPECT_FALSE(io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false));
    EXPECT_NE(io->Refusal.find("an ihrer Stelle steht ein Ordner"), std::string::npos) << io->Refusal;
    EXPECT_TRUE(fs::is_directory(file("C032005.dat")));
    EXPECT_FALSE(shell.terminateRequested);
}

// A user list that is refused (a link of the user's that leads nowhere; another user's file)
// stores no new user, and the place where a user is added says why, naming the file, each time.
TEST_F(FileIOTest, AUserWhoCannotBeAddedToARefusedListIsToldWhy) {
    writeUsers({"Anna"});
    fs::remove(file("KM-User.dat"));
    fs::create_symlink(dirs.root / "Sync" / "KM-User.dat", file("KM-User.dat"));
    const std::string refused = "Die Datei „" + file("KM-User.dat").string() + "“ wird nicht verwendet: sie verweist auf";
    messages.expect(refused); // told once, as at the start
    messages.expect("Der Nutzer \"Bernd\" kann nicht angelegt werden und erscheint nicht in der Anmeldeliste. " + refused);
    EXPECT_FALSE(io->AddUser(2005, "Bernd", "", 0, DefaultRights()));
    messages.expect("Der Nutzer \"Carl\" kann nicht angelegt werden und erscheint nicht in der Anmeldeliste. " + refused);
    EXPECT_FALSE(io->AddUser(2005, "Carl", "", 0, DefaultRights()));
    EXPECT_EQ(messages.shown.back().caption, "Nutzer anlegen");
    EXPECT_FALSE(fs::exists(dirs.root / "Sync")) << "nothing created where the link points";
    EXPECT_FALSE(shell.terminateRequested);
}

// The program deletes an empty period file it left in the data folder, never a file of the user's
// behind a link of the user's (a synced folder), empty or not: neither one the user put behind a
// link that led nowhere before, nor one the link led to from the start.
TEST_F(FileIOTest, AnEmptyFileBehindALinkOfTheUsersStays) {
    writeUsers({"Anna"});
    const fs::path synced = dirs.root / "Sync";
    fs::create_directories(synced);
    ::chmod(synced.c_str(), 0700);
    TPeriodCounts counts{};
    TPeriodSums sums{};

    // Led nowhere: refused once; then the user puts an empty file there.
    fs::create_symlink(synced / "C032005.dat", file("C032005.dat"));
    messages.expect("wird nicht verwendet: sie verweist auf");
    EXPECT_FALSE(io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false));
    ASSERT_TRUE(messages.done());
    std::ofstream(synced / "C032005.dat").flush();
    ::chmod((synced / "C032005.dat").c_str(), 0600);
    io->InvalidateCaches();
    EXPECT_TRUE(io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false));
    EXPECT_TRUE(fs::exists(synced / "C032005.dat")) << "the user's empty file";
    EXPECT_TRUE(fs::is_symlink(file("C032005.dat")));

    // Led to an empty file of the user's from the start, and read as the view of another month.
    std::ofstream(synced / "C042005.dat").flush();
    fs::create_symlink(synced / "C042005.dat", file("C042005.dat"));
    io->InvalidateCaches();
    EXPECT_TRUE(io->LoadPeriodEntries("Anna", 4, 2005, counts, sums, false));
    EXPECT_TRUE(fs::exists(synced / "C042005.dat"));
    EXPECT_TRUE(fs::is_symlink(file("C042005.dat")));

    // A month without a file: the file made for the reading is the program's, and goes again.
    io->InvalidateCaches();
    EXPECT_TRUE(io->LoadPeriodEntries("Anna", 5, 2005, counts, sums, false));
    EXPECT_FALSE(fs::exists(file("C052005.dat")));
}

} // namespace
} // namespace kalmora::test
