// Every file of the data folder goes through one door: while the folder the program works in is
// not in its place (moved away, a link planted at its name) nothing is read or written there or
// through the link, nothing is made at its name, and the user is told once, not once per file. A
// copy of the folder put back in its place (or bind-mounted over its name) is the same folder:
// used, and nothing told.

#include "end_of_connection_fixture.h"
#include "test_fileio_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/DataFolderGuard.h"
#include "platform/Paths.h"
#include "settings/LogFiles.h"
#include "support/StoredConnection.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// What stands at the data folder's name when a file of it is used; the folder itself is at
// `aside` in the first two.
enum class Place { Gone, LinkPlanted, BackAsACopy, BindMountOfACopy };

const char* placeName(Place p) {
    switch (p) {
    case Place::Gone: return "Gone";
    case Place::LinkPlanted: return "LinkPlanted";
    case Place::BackAsACopy: return "BackAsACopy";
    case Place::BindMountOfACopy: return "BindMountOfACopy";
    }
    return "";
}

// A use of one data file: true when it did what it was asked.
struct FileUse {
    const char* name;
    const char* file; // the file it reads or writes, in the folder
    bool lost; // refused, it is what the run lost (a read, a command refused at its open, or a line of a
               // log, is not)
    std::function<bool(TestFileIO& io, TIniEntries& ini)> use;
};

const std::vector<FileUse>& fileUses() {
    static const std::vector<FileUse> uses = {
        {"StoreAConnection", "C032005.dat", true,
         [](TestFileIO& io, TIniEntries&) { return StoreConnection(io, {"Anna", "16032005", 7200}); }},
        {"ReadThePeriod", "C032005.dat", false,
         [](TestFileIO& io, TIniEntries&) {
             TPeriodCounts counts{};
             TPeriodSums sums{};
             io.InvalidateCaches();
             return io.LoadPeriodEntries("Anna", 3, 2005, counts, sums, false);
         }},
        {"AddAUser", "KM-User.dat", false,
         [](TestFileIO& io, TIniEntries&) { return io.AddUser(2005, "Bernd", "", 0, DefaultRights()); }},
        {"MakeAYearFile", "USR2006.dat", false,
         [](TestFileIO& io, TIniEntries&) {
             io.CreateYearFile(2006, "Anna", 1, DefaultRights(), "");
             return fs::exists(io.GetDataPath() + "USR2006.dat");
         }},
        {"AddAConnectionDefault", "ConnDef.dat", true,
         [](TestFileIO& io, TIniEntries&) {
             TConnectionDefault record{};
             record[0] = 3;
             return io.AddConnectionDefault(record) >= 0;
         }},
        {"SaveTheCategories", "Cats.dat", true, [](TestFileIO& io, TIniEntries&) { return io.SaveCategories(); }},
        {"SaveTheProgramsOfAConnection", "ConnApps.dat", true,
         [](TestFileIO& io, TIniEntries&) {
             return io.SaveConnectionApps(TConnectionSpecificApps{"DSL", {{"/usr/bin/mail", "", 1, true, 1}}});
         }},
        {"SaveTheProviderEntries", "Provider.dat", true,
         [](TestFileIO& io, TIniEntries&) {
             TUserProviderList none;
             return io.SaveUserProviders(none);
         }},
        {"WriteTheConnectionLog", "Connects.log", false,
         [](TestFileIO& io, TIniEntries& ini) {
             ini.LOGCONNECTIONS = true;
             TDiagnosticLogs logs(io);
             logs.OpenConnectsLog();
             ConnectionLogView c;
             c.UserName = "Anna";
             logs.WriteConnectsLog(c);
             logs.CloseConnectsLog();
             std::error_code ec;
             return fs::file_size(io.GetDataPath() + LogFileName(LogKind::Connects), ec) > 0 && !ec;
         }},
    };
    return uses;
}

// Every file of a folder with its bytes (a link as what it says).
std::map<std::string, std::string> filesWithBytes(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        std::string bytes;
        if (e.is_symlink())
            bytes = "-> " + fs::read_symlink(e.path(), ec).string();
        else if (e.is_regular_file())
            bytes = *paths::readFile(e.path());
        out[fs::relative(e.path(), folder).string()] = bytes;
    }
    return out;
}

// This process in a mount namespace of its own (the machine's mounts untouched); false where the
// system does not allow it (not the superuser).
bool ownMountNamespace() {
    static const bool own = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

class DataFolderDoor : public FileIOTest, public ::testing::WithParamInterface<std::tuple<FileUse, Place>> {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        // What a data folder in use holds: a user with a stored connection, the side files.
        writeUsers({"Anna"});
        ASSERT_TRUE(StoreConnection(*io, {"Anna", "15032005", 3600}));
        ASSERT_TRUE(io->SaveCategories());
        THelpToolsClass::HoldDataFolder(data.string());
        aside = dirs.root / "aside";
        elsewhere = dirs.root / "elsewhere";
    }
    void TearDown() override {
        if (mounted) ::umount2(data.c_str(), MNT_DETACH);
        THelpToolsClass::ReleaseDataFolder();
        FileIOTest::TearDown();
    }
    fs::path aside, elsewhere;
    bool mounted = false;
};

void PrintTo(const FileUse& u, std::ostream* os) { *os << u.name; }

TEST_P(DataFolderDoor, NothingIsUsedOutsideTheFolderAndTheUserIsToldOnce) {
    const auto& [use, place] = GetParam();
    if (place == Place::BindMountOfACopy && !ownMountNamespace())
        GTEST_SKIP() << "bind mounts need the superuser and a mount namespace of the test's own";
    fs::rename(data, aside);
    const auto before = filesWithBytes(aside);
    switch (place) {
    case Place::Gone: break;
    case Place::LinkPlanted:
        // Behind the link a folder with the same files: a read through it would succeed.
        fs::copy(aside, elsewhere, fs::copy_options::recursive);
        fs::create_directory_symlink(elsewhere, data);
        break;
    case Place::BackAsACopy: fs::copy(aside, data, fs::copy_options::recursive); break;
    case Place::BindMountOfACopy:
        fs::copy(aside, elsewhere, fs::copy_options::recursive);
        fs::create_directory(data);
        ASSERT_EQ(::mount(elsewhere.c_str(), data.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        mounted = true;
        break;
    }
    const auto behindTheLink = place == Place::LinkPlanted ? filesWithBytes(elsewhere) : decltype(before){};
    const bool inPlace = place == Place::BackAsACopy || place == Place::BindMountOfACopy;
    if (!inPlace) messages.expect("Der Datenordner „" + data.string() + "“ ist nicht mehr vorhanden");

    const bool done = use.use(*io, ini);
    // Once, however many files are asked for.
    use.use(*io, ini);
    io->LoadCategories();
    EXPECT_TRUE(messages.done()) << "the absence was not told";
    if (!inPlace) {
        ASSERT_EQ(messages.shown.size(), 1u) << messages.shown.back().text;
        EXPECT_EQ(messages.shown[0].caption, "Datenordner nicht vorhanden");
        EXPECT_FALSE(done) << "used while not in its place";
        EXPECT_FALSE(shell.terminateRequested);
        EXPECT_EQ(io->DataFolderLost(), use.lost);
    } else {
        EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
        EXPECT_TRUE(done) << "the folder back in its place was not used";
        EXPECT_FALSE(io->DataFolderLost());
        EXPECT_TRUE(fs::exists(data / use.file));
    }
    EXPECT_EQ(filesWithBytes(aside), before) << "the folder moved away was changed";
    if (place == Place::Gone) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(data))) << "a data folder made anew";
    }
    if (place == Place::LinkPlanted) {
        EXPECT_EQ(filesWithBytes(elsewhere), behindTheLink) << "written through the planted link";
        EXPECT_FALSE(fs::exists(elsewhere / use.file) && !behindTheLink.count(use.file)) << "made behind the link";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DataFolderDoor,
                         ::testing::Combine(::testing::ValuesIn(fileUses()),
                                            ::testing::Values(Place::Gone, Place::LinkPlanted, Place::BackAsACopy,
                                                              Place::BindMountOfACopy)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    placeName(std::get<1>(info.param));
                         });

// Gone, then back: used again at once and told once that it is back; a second absence is told
// again; the run lost nothing while only reads were refused.
TEST_F(FileIOTest, AFolderBackInItsPlaceIsUsedAgainAndASecondAbsenceIsToldAgain) {
    writeUsers({"Anna"});
    ASSERT_TRUE(StoreConnection(*io, {"Anna", "15032005", 3600}));
    THelpToolsClass::HoldDataFolder(data.string());
    const struct Released {
        ~Released() { THelpToolsClass::ReleaseDataFolder(); }
    } released;
    const fs::path aside = dirs.root / "aside";
    TPeriodCounts counts{};
    TPeriodSums sums{};
    const auto read = [&] {
        io->InvalidateCaches();
        return io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false);
    };

    fs::rename(data, aside);
    messages.expect("ist nicht mehr vorhanden");
    EXPECT_FALSE(read());
    EXPECT_FALSE(read());
    fs::rename(aside, data);
    messages.expect("ist wieder an seinem Platz");
    EXPECT_TRUE(read());
    EXPECT_TRUE(StoreConnection(*io, {"Anna", "16032005", 7200}));
    EXPECT_FALSE(io->DataFolderLost()) << "only reads were refused";

    fs::rename(data, aside);
    messages.expect("ist nicht mehr vorhanden");
    EXPECT_FALSE(StoreConnection(*io, {"Anna", "17032005", 7200}));
    EXPECT_TRUE(io->DataFolderLost()) << "a connection could not be stored";
    fs::rename(aside, data);
    messages.expect("ist wieder an seinem Platz");
    EXPECT_TRUE(read());
    EXPECT_EQ(messages.shown.size(), 4u);
    // Only the second absence cost a connection: the folder back says it is stored at the next start.
    const std::string later = "speichert Kalmora beim nächsten Programmstart";
    EXPECT_EQ(messages.shown[1].text.find(later), std::string::npos) << messages.shown[1].text;
    EXPECT_NE(messages.shown[3].text.find(later), std::string::npos) << messages.shown[3].text;
    EXPECT_EQ(periodFile("C032005.dat").size(), 2u) << "both stored connections, once each";
}

// A store refused while the folder is away, the folder back before the store's message is
// answered: the store is still one the absence cost (the run says so at its end), however the
// folder stands once the store is through.
TEST_F(FileIOTest, AStoreRefusedWhileTheFolderWasAwayCountsAsLostWhenItIsBackByItsEnd) {
    writeUsers({"Anna"});
    THelpToolsClass::HoldDataFolder(data.string());
    const struct Released {
        ~Released() { THelpToolsClass::ReleaseDataFolder(); }
    } released;
    const fs::path aside = dirs.root / "aside";
    fs::rename(data, aside);
    messages.whileShown = [&](const auto&) {
        if (!fs::exists(data)) fs::rename(aside, data);
    };
    messages.expect("ist nicht mehr vorhanden");
    EXPECT_FALSE(StoreConnection(*io, {"Anna", "17032005", 7200}));
    EXPECT_TRUE(fs::exists(data));
    EXPECT_TRUE(io->DataFolderLost()) << "the refused connection counts as lost";
    EXPECT_TRUE(periodFile("C032005.dat").empty());
}

// The running connection's store refused while the folder is away stays open; once the folder is
// back the housekeeping's try stores it in this run. The folder back promises no later store, and
// the run has lost nothing; before that try it had.
TEST_F(EndOfConnectionTest, AConnectionRefusedWhileTheFolderWasAwayIsStoredOnceItIsBack) {
    THelpToolsClass::HoldDataFolder(data.string());
    const struct Released {
        ~Released() { THelpToolsClass::ReleaseDataFolder(); }
    } released;
    const fs::path aside = dirs.root / "aside";
    Start("15032005", "10:00:00");
    MeterUntil("10:02:30", "10:02:30");
    fs::rename(data, aside);
    messages.expect("ist nicht mehr vorhanden");
    End();
    ASSERT_TRUE(messages.done());
    EXPECT_TRUE(engine->StoreOpen()) << "the refused store is not kept open";
    EXPECT_TRUE(engine->DataFolderLost()) << "the refused connection is not stored yet";

    fs::rename(aside, data);
    messages.expect("ist wieder an seinem Platz");
    EXPECT_TRUE(engine->CompleteOpenStore());
    ASSERT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.back().caption, "Datenordner wieder vorhanden");
    EXPECT_EQ(messages.shown.back().text.find("nächsten Programmstart"), std::string::npos)
        << "a later store promised for a connection stored now: " << messages.shown.back().text;
    EXPECT_EQ(Summary(3).first, 1) << "not stored once the folder was back";
    EXPECT_FALSE(engine->StoreOpen());
    EXPECT_FALSE(engine->DataFolderLost()) << "the connection stored meanwhile counts as lost";
}

} // namespace
} // namespace kalmora::test
