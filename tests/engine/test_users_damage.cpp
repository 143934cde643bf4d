// The user list under damage: the layout told by the size, a cut last record, an append
// that stops half-way on a full disk, names that Windows-1252 cannot hold, and the mode of
// the list across rewrites.

#include "test_fileio_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <random>

#include "platform/Cp1252.h"
#include "support/FileSizeLimit.h"

namespace kalmora::test {
namespace {

std::vector<std::string> listNames(const std::vector<TUserRecord>& recs) {
    std::vector<std::string> out;
    for (const auto& r : recs) out.push_back(User(r).Name());
    return out;
}

std::vector<std::filesystem::path> copiesAside(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with("KM-User.dat.defekt-")) out.push_back(e.path());
    return out;
}

std::vector<std::filesystem::path> copiesAsideOf(const std::filesystem::path& dir, const std::string& name) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with(name + ".defekt-")) out.push_back(e.path());
    return out;
}

// Bytes of no meaning, the same in every run.
std::string randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

// A data folder as new for the next case: no files, nothing cached, nothing told.
template <typename Messages>
void freshDataFolder(const std::filesystem::path& data, TFileIO& io, Messages& messages) {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    io.InvalidateCaches();
    messages.shown.clear();
}

// A user asked for is "Erik" with a password.
void answerNewUserWithErik(TFileIO& io) {
    io.AskNewUser = [](std::string& name, std::string& pw, bool) {
        name = "Erik";
        pw = "geheim";
        return true;
    };
}

unsigned modeOf(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(FileIOTest, TheSizeOfTheUserListTellsItsLayout) {
    struct Case {
        const char* what;
        std::size_t users;     // whole 506-byte records of Anna, Bernd, ...
        std::size_t tail;      // bytes of a cut record after them
        bool old;              // written in the older 197-byte layout instead
        std::vector<std::string> expected;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"two whole records", 2, 0, false, {"Anna", "Bernd"}, false},
        {"a cut third record", 2, 300, false, {"Anna", "Bernd"}, true},
        {"a cut record of 197 bytes", 1, 197, false, {"Anna"}, true},
        {"a cut record of 394 bytes", 2, 394, false, {"Anna", "Bernd"}, true},
        {"the older layout", 2, 0, true, {"Anna", "Bernd"}, false},
    };
    const std::vector<std::string> all = {"Anna", "Bernd", "Carl"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        io->InvalidateCaches();
        std::string bytes;
        for (std::size_t i = 0; i < c.users; ++i) {
            if (c.old) {
                TOldUserRecord r{};
                const std::string n = all[i];
                std::copy(n.begin(), n.end(), r.begin());
                bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
            } else {
                auto r = NewUserRecord(all[i], password::FieldFor("pw"), 0, DefaultRights());
                bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
            }
        }
        auto cut = NewUserRecord(all[c.users], "", 1, DefaultRights());
        bytes.append(reinterpret_cast<const char*>(cut.data()), c.tail);
        writeAll("KM-User.dat", bytes);
        if (c.setAside)
            messages.expect(c.expected.size() == 1
                                ? std::string("entfernt. Der eine vollständige Eintrag wurde übernommen.")
                                : "entfernt. Die " + std::to_string(c.expected.size()) +
                                      " vollständigen Einträge wurden übernommen.");

        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_EQ(listNames(userList()), c.expected);
        EXPECT_EQ(std::filesystem::file_size(file("KM-User.dat")), c.expected.size() * UserRecordSize);
        const auto aside = copiesAside(data);
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            std::ifstream in(aside[0], std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
            // The whole records keep their passwords and rights: nobody became an
            // administrator without a password.
            EXPECT_FALSE(io->IsUserAdmin("Anna"));
            EXPECT_FALSE(io->CheckUserPassword("Anna", ""));
            EXPECT_TRUE(io->CheckUserPassword("Anna", "pw"));
        }
        EXPECT_TRUE(messages.done());
    }
}

// A user that only a year file still names comes back into the list as an administrator
// without a password: the one message about the damage names each such user, once the list is read.
TEST_F(FileIOTest, TheDamageMessageNamesTheUsersReAddedAsAdministratorsWithoutAPassword) {
    struct Case {
        const char* what;
        std::vector<std::string> whole; // whole records of the list (with the password "pw")
        bool cutCarl;                   // a cut record of Carl after them
        bool noList;                    // no list at all: the first user is asked for
        std::vector<std::string> inYearFile;
        std::vector<std::string> told; // parts of the one message, in order; empty: no message
        std::vector<std::string> reAdded;
    };
    const std::vector<Case> cases = {
        {"a cut record of a user the year file names", {"Anna", "Bernd"}, true, false, {"Anna", "Bernd", "Carl"},
         {"der letzte Eintrag war unvollständig", "Der Nutzer \"Carl\" wurde aus der Jahresdatei wieder aufgenommen, "
                                                  "als Administrator ohne Kennwort."},
         {"Carl"}},
        {"a whole list that lacks two users of the year file", {"Anna"}, false, false, {"Carl", "Anna", "Dora"},
         {"es fehlten Nutzer, die in", "USR2005.dat",
          "Die Nutzer \"Carl\", \"Dora\" wurden aus der Jahresdatei wieder aufgenommen, als Administratoren ohne "
          "Kennwort."},
         {"Carl", "Dora"}},
        {"no list beside a year file", {}, false, true, {"Carl", "Dora"},
         {"es fehlten Nutzer", "Die Nutzer \"Carl\", \"Dora\" wurden"}, {"Carl", "Dora"}},
        {"a cut record the year file does not name", {"Anna", "Bernd"}, true, false, {"Anna", "Bernd"},
         {"der letzte Eintrag war unvollständig"}, {}},
        {"a whole list and its year file", {"Anna", "Bernd"}, false, false, {"Anna", "Bernd"}, {}, {}},
    };
    answerNewUserWithErik(*io);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDataFolder(data, *io, messages);
        std::string bytes;
        for (const auto& n : c.whole) {
            auto r = NewUserRecord(n, password::FieldFor("pw"), 0, DefaultRights());
            bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
        }
        if (c.cutCarl) {
            auto cut = NewUserRecord("Carl", password::FieldFor("pw"), 0, DefaultRights());
            bytes.append(reinterpret_cast<const char*>(cut.data()), 300);
        }
        if (!c.noList) writeAll("KM-User.dat", bytes);
        std::vector<TUserYearRecord> year;
        for (const auto& n : c.inYearFile) year.push_back(NewYearRecord(n));
        writeAll("USR2005.dat", join(year));
        if (!c.told.empty()) messages.expect(c.told.front());

        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_TRUE(messages.done());
        ASSERT_EQ(messages.shown.size(), c.told.empty() ? 0u : 1u);
        if (!c.told.empty()) {
            const auto& m = messages.shown.front();
            EXPECT_EQ(m.kind, mkWarnung);
            EXPECT_EQ(m.caption, "Nutzerliste beschädigt");
            std::size_t at = 0;
            for (const auto& part : c.told) {
                at = m.text.find(part, at);
                EXPECT_NE(at, std::string::npos) << part << "\nin: " << m.text;
            }
            for (const auto& n : c.whole)
                EXPECT_EQ(m.text.find("\"" + n + "\""), std::string::npos) << n << " kept its record";
        }
        for (const auto& n : c.reAdded) {
            EXPECT_TRUE(io->IsUserAdmin(n)) << n;
            EXPECT_TRUE(io->CheckUserPassword(n, "")) << n;
        }
        for (const auto& n : c.whole) EXPECT_FALSE(io->IsUserAdmin(n)) << n;
    }
}

// A year file is believed as far as it reads right: what it holds after its users makes no user
// (only a record that reads right names one, and only a name of Windows-1252 letters), the end is
// copied aside and cut, and the start tells it in one message of a bounded size.
TEST_F(FileIOTest, AYearFileLongerThanItsRecordsInventsNoUsers) {
    struct Case {
        const char* what;
        std::string appended;
        std::vector<std::string> told; // parts of the one message, in order
        std::vector<std::string> added;
    };
    const TUserYearRecord carl = NewYearRecord("Carl");
    const std::vector<Case> cases = {
        {"one whole record of random bytes", randomBytes(UserYearRecordSize, 1),
         {"Der letzte Eintrag der Jahresdatei", "USR2005.dat war unlesbar oder leer", "USR2005.dat.defekt-"},
         {}},
        {"a megabyte of random bytes", randomBytes(1 << 20, 2),
         {"Die letzten 1095 Einträge der Jahresdatei", "sie wurden entfernt", "USR2005.dat.defekt-"}, {}},
        {"a megabyte of zeros", std::string(1 << 20, '\0'),
         {"Die letzten 1095 Einträge der Jahresdatei", "sie wurden entfernt", "USR2005.dat.defekt-"}, {}},
        {"one record that reads right", std::string(reinterpret_cast<const char*>(carl.data()), carl.size()),
         {"es fehlten Nutzer, die in", "Der Nutzer \"Carl\" wurde aus der Jahresdatei wieder aufgenommen"},
         {"Carl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDataFolder(data, *io, messages);
        std::vector<TUserRecord> list;
        for (const char* n : {"Anna", "Bernd"}) list.push_back(NewUserRecord(n, password::FieldFor("pw"), 0, DefaultRights()));
        writeAll("KM-User.dat", join(list));
        const std::string users = join(std::vector<TUserYearRecord>{NewYearRecord("Anna"), NewYearRecord("Bernd")});
        writeAll("USR2005.dat", users + c.appended);
        messages.expect(c.told.front());

        const auto before = std::chrono::steady_clock::now();
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        std::cout << c.what << ": the users read in " << took.count() << " ms" << std::endl;

        std::vector<std::string> expected = {"Anna", "Bernd"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(listNames(userList()), expected);
        std::vector<std::string> cached;
        io->ListUserNames(3, 2005, &cached);
        EXPECT_EQ(cached, expected);
        ASSERT_EQ(messages.shown.size(), 1u);
        const auto& m = messages.shown.front();
        EXPECT_EQ(m.kind, mkWarnung);
        EXPECT_LT(m.text.size(), 600u) << m.text;
        std::size_t at = 0;
        for (const auto& part : c.told) {
            at = m.text.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\nin: " << m.text;
        }
        // The users that were there keep their passwords and rights.
        EXPECT_FALSE(io->IsUserAdmin("Anna"));
        EXPECT_TRUE(io->CheckUserPassword("Bernd", "pw"));
        for (const auto& n : c.added) EXPECT_TRUE(io->IsUserAdmin(n) && io->CheckUserPassword(n, "")) << n;
        // The year file holds its users' records; what was cut away lies beside it, as it was.
        EXPECT_EQ(yearFile(2005).size(), expected.size());
        EXPECT_EQ(readAll("USR2005.dat").substr(0, users.size()), users);
        const auto aside = copiesAsideOf(data, "USR2005.dat");
        if (c.added.empty()) {
            ASSERT_EQ(aside.size(), 1u);
            std::ifstream in(aside[0], std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), users + c.appended);
        } else {
            EXPECT_TRUE(aside.empty());
        }
        // Read again: nothing more to tell.
        io->InvalidateCaches();
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(copiesAsideOf(data, "USR2005.dat").size(), aside.size());
    }
}

// A record in the middle of a year file that does not read right names nobody: its name becomes
// no user, and the user of that name gets a record of its own that the writers find.
TEST_F(FileIOTest, AYearRecordThatDoesNotReadRightIsNobodys) {
    struct Case {
        const char* what;
        std::function<void(TUserYearRecord&)> spoil;
        bool user;
    };
    const std::vector<Case> cases = {
        {"a negative entry count", [](TUserYearRecord& r) { Year(r).SetEntryCount(4, -3); }, false},
        {"a negative serial", [](TUserYearRecord& r) { Year(r).SetLastSerial(12, -1); }, false},
        {"a control character in the name", [](TUserYearRecord& r) { r[2] = '\n'; }, false},
        {"a byte Windows-1252 does not define", [](TUserYearRecord& r) { r[1] = 0x81; }, false},
        {"a name without its end", [](TUserYearRecord& r) { std::fill_n(r.begin(), 129, 'x'); }, false},
        {"a negative balance", [](TUserYearRecord& r) { Year(r).SetCityPlusValue(2, -50); }, true},
        {"letters of Windows-1252", [](TUserYearRecord& r) { Year(r).SetName("Jürgen Groß €"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDataFolder(data, *io, messages);
        TUserYearRecord odd = NewYearRecord("Xaver");
        c.spoil(odd);
        const std::string oddName = Year(std::as_const(odd)).Name();
        writeUsers({"Anna"});
        writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{odd, NewYearRecord("Anna")}));
        if (c.user) messages.expect("wieder aufgenommen");
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(io->UserExists(oddName), c.user);
        EXPECT_EQ(listNames(userList()).size(), c.user ? 2u : 1u);
    }
    // A user whose record does not read right gets a new one, which the counts go to.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    io->InvalidateCaches();
    messages.shown.clear();
    TUserYearRecord spoilt = NewYearRecord("Anna");
    Year(spoilt).SetEntryCount(3, -7);
    writeUsers({"Anna", "Bernd"});
    writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{spoilt, NewYearRecord("Bernd")}));
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    ConnectionValues v;
    v.userName = "Anna";
    v.date = "01.03.2005";
    v.start = 600;
    v.end = 660;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(io->AddEntry(v, counts, sums));
    const auto records = yearFile(2005);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Year(records[0]).EntryCount(3), -7) << "the spoilt record stays as it was";
    EXPECT_EQ(Year(records[2]).Name(), "Anna");
    EXPECT_EQ(Year(records[2]).EntryCount(3), 1);
    EXPECT_TRUE(messages.shown.empty());
}

// A box that names the users a year file brought back names a few of them and counts the rest.
TEST_F(FileIOTest, TheBoxNamesAFewOfManyUsersBroughtBack) {
    writeUsers({"Anna"});
    std::vector<TUserYearRecord> year = {NewYearRecord("Anna")};
    for (int i = 0; i < 199; ++i)
        year.push_back(NewYearRecord("Nutzer mit einem sehr langen Namen, der nicht endet, Nummer " + std::to_string(i)));
    writeAll("USR2005.dat", join(year));
    messages.expect("und 194 weitere wurden aus der Jahresdatei wieder aufgenommen");
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown.front().text;
    EXPECT_LT(text.size(), 800u) << text;
    EXPECT_NE(text.find("\"Nutzer mit einem sehr langen Namen, der…\""), std::string::npos) << text;
    EXPECT_EQ(io->GetUserCount(), 200);
}

// A user list of records that do not read right is copied aside and rewritten with the users
// that do; the message counts the users kept.
TEST_F(FileIOTest, AUserListOfJunkIsToldAndRepaired) {
    struct Case {
        const char* what;
        std::vector<std::string> users; // whole records with the password "pw" before the junk
        std::string junk;
        std::vector<std::string> told;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"one record of random bytes", {}, randomBytes(UserRecordSize, 3),
         {"ein Eintrag war unlesbar; er wurde entfernt. Es war kein lesbarer Eintrag vorhanden."}, {"Erik"}},
        {"ten megabytes of zeros after two users", {"Anna", "Bernd"}, std::string(10'000'000, '\0'),
         {"der letzte Eintrag war unvollständig und 19762 Einträge waren leer oder doppelt; sie wurden entfernt. "
          "Die 2 lesbaren Einträge wurden übernommen."},
         {"Anna", "Bernd"}},
        {"forty records of random bytes after two users", {"Anna", "Bernd"}, randomBytes(40 * UserRecordSize, 4),
         {"40 Einträge waren unlesbar; sie wurden entfernt. Die 2 lesbaren Einträge wurden übernommen."},
         {"Anna", "Bernd"}},
    };
    answerNewUserWithErik(*io);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshDataFolder(data, *io, messages);
        std::vector<TUserRecord> list;
        for (const auto& n : c.users) list.push_back(NewUserRecord(n, password::FieldFor("pw"), 0, DefaultRights()));
        const std::string bytes = join(list) + c.junk;
        writeAll("KM-User.dat", bytes);
        messages.expect(c.told.front());

        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_EQ(listNames(userList()), c.kept);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown.front().caption, "Nutzerliste beschädigt");
        EXPECT_LT(messages.shown.front().text.size(), 600u);
        const auto aside = copiesAside(data);
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        for (const auto& n : c.users) {
            EXPECT_FALSE(io->IsUserAdmin(n));
            EXPECT_TRUE(io->CheckUserPassword(n, "pw"));
        }
        io->InvalidateCaches();
        ASSERT_TRUE(io->LoadUsers(3, 2005));
        EXPECT_EQ(messages.shown.size(), 1u) << "told once";
    }
}

TEST_F(FileIOTest, AnAppendThatStopsHalfWayIsCutBackAndReported) {
    writeUsers({"Anna", "Bernd"});
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    const std::string before = readAll("KM-User.dat");
    messages.expect("konnte nicht in");
    {
        // Room for 100 bytes of the new record.
        FileSizeLimit full(before.size() + 100);
        EXPECT_FALSE(io->AddUser(2005, "Carl", "", 0, DefaultRights()));
    }
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    EXPECT_EQ(readAll("KM-User.dat"), before);
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_FALSE(io->UserExists("Carl"));
    EXPECT_EQ(io->GetUserCount(), 2);
    // With room again the user is added.
    EXPECT_TRUE(io->AddUser(2005, "Carl", "", 0, DefaultRights()));
    EXPECT_EQ(listNames(userList()), (std::vector<std::string>{"Anna", "Bernd", "Carl"}));
}

// A full disk while the first user is made: every way a start-up reads the users meets the same
// empty list, and each would store the user again. The user is told once; once a user could
// be stored, a full disk later is told again.
TEST_F(FileIOTest, AFullDiskAtTheFirstUserIsToldOnce) {
    int asked = 0;
    io->AskNewUser = [&asked](std::string& name, std::string&, bool) {
        ++asked;
        name = "Default";
        return true;
    };
    const auto told = [this] {
        int n = 0;
        for (const auto& m : messages.shown) n += m.text.find("Ist der Datenträger voll?") != std::string::npos ? 1 : 0;
        return n;
    };
    messages.expect("Der Nutzer Default konnte nicht in");
    {
        FileSizeLimit full(100);
        // What the start-up does to find its user.
        EXPECT_FALSE(io->LoadUsers(3, 2005));
        std::vector<std::string> names;
        io->ListUserNames(3, 2005, &names);
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(io->AddUser(2005, "Default", "", 1, DefaultRights()));
        EXPECT_EQ(io->GetUserPassword("Default"), "");
        EXPECT_FALSE(io->UserExists("Default"));
        EXPECT_EQ(io->GetUserCount(), 0);
    }
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(std::filesystem::file_size(file("KM-User.dat")), 0u) << "no partial record";
    EXPECT_EQ(asked, 1) << "the first user is asked for once";

    // Room again: the user is stored; a full disk afterwards is a new cause, told again.
    EXPECT_TRUE(io->AddUser(2005, "Default", "", 1, DefaultRights()));
    messages.expect("Der Nutzer Bernd konnte nicht in");
    {
        FileSizeLimit full(std::filesystem::file_size(file("KM-User.dat")) + 100);
        EXPECT_FALSE(io->AddUser(2005, "Bernd", "", 0, DefaultRights()));
        EXPECT_FALSE(io->AddUser(2005, "Carl", "", 0, DefaultRights()));
    }
    EXPECT_EQ(told(), 2);
}

TEST_F(FileIOTest, ANameThatWindows1252CannotHoldIsRefused) {
    writeUsers({"Anna"});
    struct Case {
        std::string name;
        bool stored;
    };
    for (const Case& c : std::vector<Case>{{"Юрий", false},
                                           {"Zoë 😀", false},
                                           {std::string("Bad\xff", 4), false},
                                           {"Jürgen Groß", true},
                                           {"Zoë €", true}}) {
        SCOPED_TRACE(c.name);
        if (!c.stored) messages.expect("enthält Zeichen, die nicht gespeichert werden können");
        EXPECT_EQ(io->AddUser(2005, c.name, "", 0, DefaultRights()), c.stored);
        EXPECT_EQ(io->UserExists(c.name), c.stored);
    }
    for (const auto& r : userList()) EXPECT_EQ(User(r).Name().find('?'), std::string::npos);
}

TEST_F(FileIOTest, RewritesKeepTheUserListTheUsersAlone) {
    struct Umask {
        mode_t old = ::umask(077);
        ~Umask() { ::umask(old); }
    } mask;
    writeUsers({"Anna", "Bernd", "Carl"});
    ::chmod(file("KM-User.dat").c_str(), 0600);
    io->YearList = {2005};
    ASSERT_TRUE(io->DeleteUser(3, 2005, "Bernd"));
    EXPECT_EQ(modeOf(file("KM-User.dat")), 0600u);
    // A new year file follows the umask.
    EXPECT_EQ(modeOf(file("USR2005.dat")), 0600u);
    // A list that others could read is the user's alone after the rewrite.
    ::chmod(file("KM-User.dat").c_str(), 0640);
    ASSERT_TRUE(io->DeleteUser(3, 2005, "Carl"));
    EXPECT_EQ(modeOf(file("KM-User.dat")), 0600u);
}

} // namespace
} // namespace kalmora::test
