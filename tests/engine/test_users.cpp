// The user store: the user list, the year files, their repairs, the older list, the
// 200-user limit, deleting a user, passwords and rights, completion markers.

#include "test_fileio_fixture.h"

#include "platform/Cp1252.h"

#include <numeric>

namespace kalmora::test {
namespace {

// Both overloads keep the order of the records, so comparing their results also checks the order
// in the file.
std::vector<std::string> names(const std::vector<TUserRecord>& recs) {
    std::vector<std::string> out;
    for (const auto& r : recs) out.push_back(User(r).Name());
    return out;
}
std::vector<std::string> names(const std::vector<TUserYearRecord>& recs) {
    std::vector<std::string> out;
    for (const auto& r : recs) out.push_back(Year(r).Name());
    return out;
}

using Names = std::vector<std::string>;

TEST_F(FileIOTest, FirstLoadAsksForTheFirstUserAndMakesHimAdministrator) {
    bool wasForced = false;
    // io calls this when it needs a first user, and forced tells the window that one is required.
    // The spaces after the name are there to show that they are cut off before it is stored.
    io->AskNewUser = [&](std::string& name, std::string& pw, bool forced) {
        wasForced = forced;
        name = "Anna  ";
        pw = "Geheim";
        return true;
    };
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_TRUE(wasForced);
    auto list = userList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(User(list[0]).Name(), "Anna");
    EXPECT_EQ(User(list[0]).Admin(), 1);
    EXPECT_EQ(User(list[0]).Rights(), DefaultRights());
    // The field must hold a hash and not the typed text. The two password checks below show that
    // the comparison still respects upper and lower case.
    EXPECT_EQ(password::KindOf(User(list[0]).PasswordField()), password::Kind::Hashed);
    EXPECT_EQ(names(yearFile(2005)), Names{"Anna"});
    EXPECT_EQ(io->GetUserCount(), 1);
    EXPECT_TRUE(io->CheckUserPassword("Anna", "Geheim"));
    EXPECT_FALSE(io->CheckUserPassword("Anna", "geheim"));
}

// The first user's window ended unanswered (the session or the machine ends under it): nobody
// chose a name or a password, so no user is made, and the next load asks again.
TEST_F(FileIOTest, AFirstUserWindowEndedUnansweredMakesNoUser) {
    int asked = 0;
    bool answer = false;
    io->AskNewUser = [&](std::string& name, std::string& pw, bool) {
        ++asked;
        // Name and password are filled in even when the answer is false, so the test shows that
        // the return value alone decides whether a user is made. The answer is captured by
        // reference, which lets the second load succeed without a new callback.
        name = "Anna";
        pw = "Geheim";
        return answer;
    };
    EXPECT_FALSE(io->LoadUsers(3, 2005));
    EXPECT_TRUE(userList().empty());
    EXPECT_EQ(asked, 1);
    answer = true;
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(names(userList()), Names{"Anna"});
}

TEST_F(FileIOTest, AnOlderUserListIsConverted) {
    std::ifstream in(std::string(KALMORA_TEST_DATA) + "/oldusers_fixture.dat", std::ios::binary);
    writeAll("KM-User.dat", std::string(std::istreambuf_iterator<char>(in), {}));
    // Guards the test data itself: a fixture that could not be read would give an empty file and
    // make the checks below meaningless.
    ASSERT_EQ(std::filesystem::file_size(file("KM-User.dat")), 394u);
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    auto list = userList();
    // The conversion rewrites the file in place, in the current record size.
    ASSERT_EQ(std::filesystem::file_size(file("KM-User.dat")), 2 * UserRecordSize);
    EXPECT_EQ(names(list), (Names{"Anna", "Bernd"}));
    // The marker and the old value survive the conversion. The passwords do not: each user ends up
    // with an empty one and, as the loop below checks, as administrator with every right.
    EXPECT_EQ(User(list[0]).CompletionMarker(), CompletionMarkerOf(2, 2004));
    EXPECT_EQ(User(list[0]).OldValue(), 77);
    for (const auto& u : list) {
        EXPECT_EQ(User(u).PasswordField(), "");
        EXPECT_EQ(User(u).Admin(), 1);
        for (int r = 0; r < RightsCount; ++r) EXPECT_NE(User(u).Right(r), 0);
    }
    EXPECT_EQ(names(yearFile(2005)), (Names{"Anna", "Bernd"}));
    EXPECT_TRUE(io->CheckUserPassword("Bernd", ""));
}

TEST_F(FileIOTest, TheListHoldsAtMostTwoHundredUsers) {
    Names many;
    // With 199 users in the list, Anna is the 200th and still fits, while Bernd would be the
    // 201st.
    for (int i = 0; i < 199; ++i) many.push_back("Nutzer" + std::to_string(i));
    writeUsers(many);
    EXPECT_TRUE(io->AddUser(2005, "Anna", "", 0, DefaultRights()));
    EXPECT_EQ(userList().size(), 200u);
    // Adding one user gives the year file a record for everybody in the list, not just for Anna.
    EXPECT_EQ(yearFile(2005).size(), 200u);

    messages.expect("Diese Anwendung kann \"nur\" 200 Nutzer verwalten!");
    EXPECT_FALSE(io->AddUser(2005, "Bernd", "", 0, DefaultRights()));
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    // An existing name in other case: not added, no message.
    EXPECT_FALSE(io->AddUser(2005, "ANNA", "", 0, DefaultRights()));
    // Neither refused call may have written anything. The list is loaded again below to confirm
    // this from the file.
    EXPECT_EQ(userList().size(), 200u);
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_FALSE(io->UserExists("Bernd"));
    EXPECT_TRUE(io->UserExists("anna"));
}

TEST_F(FileIOTest, RepairDropsDuplicatesAndEmptyRecordsAndRestoresUsersOfTheYearFile) {
    // The list: Anna, an empty record, ANNA (duplicate in other case), Bernd.
    writeUsers({"Anna", "", "ANNA", "Bernd"});
    // The year file names Carl, whom the list does not hold, and Anna.
    writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{NewYearRecord("Carl"), NewYearRecord("Anna")}));
    // Taking Carl back is announced; dropping the empty record and the duplicate is not, so this
    // is the one message expected.
    messages.expect("Der Nutzer \"Carl\" wurde aus der Jahresdatei wieder aufgenommen");
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_TRUE(messages.done());
    auto list = userList();
    // The first spelling of a duplicate wins, and Carl is appended after the users already there.
    // He comes back as administrator with the default rights and no password.
    EXPECT_EQ(names(list), (Names{"Anna", "Bernd", "Carl"}));
    EXPECT_EQ(User(list[2]).Admin(), 1);
    EXPECT_EQ(User(list[2]).Rights(), DefaultRights());
    EXPECT_EQ(User(list[2]).PasswordField(), "");
    // The year file keeps its own order, with the missing Bernd added at the end. The two files
    // therefore differ in order, and ListUserNames follows the year file.
    EXPECT_EQ(names(yearFile(2005)), (Names{"Carl", "Anna", "Bernd"}));
    std::vector<std::string> cached;
    io->ListUserNames(3, 2005, &cached);
    EXPECT_EQ(cached, (Names{"Carl", "Anna", "Bernd"}));
    // The argument goes in and comes out: the typed name is replaced by the stored spelling.
    std::string found = "bernd";
    EXPECT_TRUE(io->FindUserName(3, 2005, found));
    EXPECT_EQ(found, "Bernd");
}

TEST_F(FileIOTest, AYearFileWithAPartialRecordIsRepairedNotMisaligned) {
    writeUsers({"Anna", "Bernd"});
    auto anna = NewYearRecord("Anna");
    // The count marks Anna's record, so the last check can tell whether it was kept or made anew.
    Year(anna).SetEntryCount(3, 4);
    writeAll("USR2005.dat", join(std::vector<TUserYearRecord>{anna}) + std::string(100, 'x'));
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    auto year = yearFile(2005);
    // The 100 stray bytes have to go before Bernd's record is appended. Left in place, they would
    // shift it off the record boundary, and every later read of it would be wrong.
    EXPECT_EQ(std::filesystem::file_size(file("USR2005.dat")), 2 * UserYearRecordSize);
    EXPECT_EQ(names(year), (Names{"Anna", "Bernd"}));
    EXPECT_EQ(Year(year[0]).EntryCount(3), 4);
}

TEST_F(FileIOTest, DeletingAUserRewritesTheListAndEveryYearFileAndKeepsTheOthers) {
    for (bool createBak : {false, true}) {
        SCOPED_TRACE(createBak);
        ini.CREATEBAK = createBak;
        // The directory is emptied for each pass, and the caches go with it, since the files are
        // then written again directly.
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        io->InvalidateCaches();
        std::vector<TUserRecord> users = {NewUserRecord("Anna", "a", 1, DefaultRights()),
                                          NewUserRecord("Bernd", "", 0, DefaultRights()),
                                          NewUserRecord("Carl", "c", 0, TUserRights{})};
        writeAll("KM-User.dat", join(users));
        for (int y : {2004, 2005}) {
            std::vector<TUserYearRecord> recs;
            for (const char* n : {"Anna", "Bernd", "Carl"}) {
                auto r = NewYearRecord(n);
                // The values depend on the year and the first letter, so no two records are alike:
                // Anna's count for 2004 is 4 + 65 = 69. A mix-up of records or years would show in
                // the comparison of whole records below.
                Year(r).SetEntryCount(2, y - 2000 + n[0]);
                Year(r).SetBudget(5, 12.5 * n[0]);
                recs.push_back(r);
            }
            writeAll("USR" + std::to_string(y) + ".dat", join(recs));
        }
        auto before2004 = yearFile(2004), before2005 = yearFile(2005);
        // The list names 2006, which has no file yet. Deleting a user goes through every listed
        // year, and the file of 2006 exists afterwards.
        io->YearList = {2004, 2005, 2006};

        // The trailing space must not keep the name from matching.
        ASSERT_TRUE(io->DeleteUser(3, 2005, "Bernd "));
        EXPECT_EQ(userList(), (std::vector<TUserRecord>{users[0], users[2]}));
        EXPECT_EQ(yearFile(2004), (std::vector<TUserYearRecord>{before2004[0], before2004[2]}));
        EXPECT_EQ(yearFile(2005), (std::vector<TUserYearRecord>{before2005[0], before2005[2]}));
        EXPECT_TRUE(std::filesystem::exists(file("USR2006.dat")));
        EXPECT_EQ(std::filesystem::exists(file("KM-User.bak")), createBak);
        EXPECT_EQ(std::filesystem::exists(file("USR2005.bak")), createBak);
        if (createBak) {
            // The backup holds the list as it was before the deletion, Bernd included.
            EXPECT_EQ(records<UserRecordSize>("KM-User.bak"), users);
        }
        EXPECT_FALSE(io->UserExists("Bernd"));
        EXPECT_EQ(io->GetUserCount(), 2);
    }
}

TEST_F(FileIOTest, PasswordsOfTheThreeKindsAndTheUpgradeAtTheFirstLogOn) {
    // One user for each kind of password field: empty, older plain text in Windows-1252, and a
    // hash.
    std::vector<TUserRecord> users = {NewUserRecord("Anna", "", 0, DefaultRights()),
                                      NewUserRecord("Bernd", cp1252::fromUtf8("Grüße"), 0, DefaultRights()),
                                      NewUserRecord("Carl", password::FieldFor("Carl1"), 0, DefaultRights())};
    writeAll("KM-User.dat", join(users));
    struct Case {
        const char* user;
        const char* typed;
        bool ok;
    };
    // An empty password is right for Anna, whose field is empty, but wrong for a user who does not
    // exist. For Bernd the case of the first letter already makes the difference.
    for (Case k : {Case{"Anna", "", true}, Case{"Anna", "x", false}, Case{"Bernd", "grüße", false},
                   Case{"Carl", "carl1", false}, Case{"Carl", "Carl1", true}, Case{"Nobody", "", false}})
        EXPECT_EQ(io->CheckUserPassword(k.user, k.typed), k.ok) << k.user << " " << k.typed;
    // A failed try leaves the older field as it is; the first success replaces it by its hash.
    EXPECT_EQ(User(userList()[1]).PasswordField(), cp1252::fromUtf8("Grüße"));
    // The typed text is UTF-8 while the stored field is Windows-1252, so both must be brought to
    // one encoding before they are compared.
    EXPECT_TRUE(io->CheckUserPassword("Bernd", "Grüße"));
    auto field = User(userList()[1]).PasswordField();
    EXPECT_EQ(password::KindOf(field), password::Kind::Hashed);
    // This returns the stored field, by now the hash, and not the password that was typed.
    EXPECT_EQ(io->GetUserPassword("Bernd"), field);
    EXPECT_TRUE(io->CheckUserPassword("Bernd", "Grüße"));
    EXPECT_EQ(userList()[2], users[2]) << "other users untouched";

    // Writing a user's record hashes a new password and empties the field for none.
    ASSERT_TRUE(io->UpdateUserRecord("Carl", "neu", 1, TUserRights{}));
    EXPECT_TRUE(io->CheckUserPassword("Carl", "neu"));
    EXPECT_TRUE(io->IsUserAdmin("carl"));
    // An empty text removes the password. It is not taken as a request to leave the old one in
    // place.
    ASSERT_TRUE(io->UpdateUserRecord("Carl", "", 0, TUserRights{}));
    EXPECT_EQ(User(userList()[2]).PasswordField(), "");
    EXPECT_FALSE(io->UpdateUserRecord("Nobody", "x", 0, TUserRights{}));
}

TEST_F(FileIOTest, RightsOfAdministratorsAndUnknownUsers) {
    TUserRights some{};
    some[4] = 1;
    writeAll("KM-User.dat", join(std::vector<TUserRecord>{NewUserRecord("Admin", "", 1, TUserRights{}),
                                                          NewUserRecord("Eva", "", 0, some)}));
    // The record stores no right at all; being administrator is enough to have each of them.
    for (int r = 0; r < RightsCount; ++r) EXPECT_TRUE(io->UserHasRight("ADMIN", r));
    EXPECT_TRUE(io->UserHasRight("eva", 4));
    EXPECT_FALSE(io->UserHasRight("Eva", 5));
    EXPECT_FALSE(io->UserHasRight("Eva", 30));
    EXPECT_FALSE(io->UserHasRight("Nobody", 4));
    // For an unknown name this returns the default set, whereas UserHasRight has just refused him.
    // Whoever changes one of the two must not assume that they agree.
    EXPECT_EQ(io->GetUserRights("Nobody"), DefaultRights());
    EXPECT_EQ(io->GetUserRights("EVA"), some);
    EXPECT_FALSE(io->IsUserAdmin("Nobody"));
    EXPECT_EQ(io->GetUserNameByIndex(1), "Eva");
    // Indexes start at 0, and one past the end gives an empty name instead of an error.
    EXPECT_EQ(io->GetUserNameByIndex(2), "");
    EXPECT_EQ(io->GetFirstUserName(), "Admin");
}

TEST_F(FileIOTest, TheCompletionMarkerKeepsTheLatestCompletedPeriod) {
    writeUsers({"Anna"});
    std::array<std::uint8_t, 13> flags{};
    // Passes a full set of 13 flags in which only one is set, and no budgets. The stored flags are
    // replaced as a whole, so completing one period this way clears those completed before in the
    // same year.
    auto complete = [&](int period, int year) {
        flags.fill(0);
        flags[static_cast<std::size_t>(period)] = 1;
        ASSERT_TRUE(io->WriteBudgets(period, year, "anna", nullptr, nullptr, &flags));
    };
    complete(11, 2007);
    EXPECT_EQ(User(userList()[0]).CompletionMarker(), CompletionMarkerOf(11, 2007));
    complete(2, 2008);
    complete(5, 2007);
    // The marker holds the period times 65536 plus the year. As a plain number, 11/2007 (722903)
    // is greater than 2/2008 (133080), so the later one has to be found by year first and then by
    // period. Period 5 of 2007, written last, is older and must not replace it.
    EXPECT_EQ(User(userList()[0]).CompletionMarker(), 2 * 65536 + 2008);
    std::int32_t marker = 0;
    EXPECT_EQ(io->GetPeriodCompleted(5, 2007, "Anna", marker), 1);
    // The marker belongs to the user and not to the period asked for, so a query for 5/2007 still
    // returns 2/2008.
    EXPECT_EQ(marker, 2 * 65536 + 2008);
    EXPECT_EQ(Year(yearFile(2007)[0]).Completed(11), 0) << "the flags given replace the stored ones";
    EXPECT_EQ(Year(yearFile(2007)[0]).Completed(5), 1);

    std::array<double, 12> budgets{}, used{};
    budgets[0] = 50;
    used[0] = 12.5;
    ASSERT_TRUE(io->WriteBudgets(1, 2008, "Anna", &budgets, &used, nullptr));
    std::array<double, 12> b{}, u{};
    // The result 0 means that a record was found whose period is not completed; a completed one
    // gives 1 and a missing record -1.
    EXPECT_EQ(io->GetBudgets(1, 2008, "ANNA", b, u), 0);
    EXPECT_EQ(b[0], 50);
    EXPECT_EQ(u[0], 12.5);
    EXPECT_EQ(Year(yearFile(2008)[0]).Budget(1), 50);

    // Part of the message is enough for expect() to match.
    messages.expect("Budgetinformationen für Nutzer Nobody aufgetreten.");
    EXPECT_FALSE(io->WriteBudgets(1, 2008, "Nobody", &budgets, nullptr, nullptr));
    EXPECT_EQ(io->GetPeriodCompleted(1, 2008, "Nobody", marker), 1);
    EXPECT_EQ(io->GetCityPlusValue(1, 2008, "Anna"), -1);
}

// An open that stays denied ends the program through the message box, which names the cause, with
// an exit status that says it failed: only a file another program holds asks whether one does, and
// only there is the open tried once more after a second (a denial does not clear by waiting).
TEST_F(FileIOTest, AnOpenThatStaysDeniedEndsTheProgramThroughTheMessageBox) {
    writeUsers({"Anna"});
    const std::string list = (data / "KM-User.dat").string();
    struct Case {
        int err;
        std::string told;
        int waited;
    };
    const Case cases[] = {
        {EACCES,
         "Fehler beim Öffnen von " + list + ": keine Berechtigung für diese Datei.\r"
         "Anwendung kann nicht fortgesetzt werden!",
         0},
        {EPERM,
         "Fehler beim Öffnen von " + list + ": keine Berechtigung für diese Datei.\r"
         "Anwendung kann nicht fortgesetzt werden!",
         0},
        {EBUSY,
         "Fehler beim Öffnen von " + list + ". Greift gerade eine andere Anwendung darauf zu?\r"
         "Anwendung kann nicht fortgesetzt werden!",
         1000},
        {ETXTBSY,
         "Fehler beim Öffnen von " + list + ". Greift gerade eine andere Anwendung darauf zu?\r"
         "Anwendung kann nicht fortgesetzt werden!",
         1000},
    };
    // The shell's count of ended connections is not reset between the cases, so the expected value
    // grows by one with each.
    int ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        sleeper.waits.clear();
        messages.shown.clear();
        shell.terminateRequested = false;
        // While this is set, a further failed open says nothing, so a value left from the case
        // before would suppress the message under test.
        io->EndingOnAccessError = false; // each case a run of its own
        // The hook returns the error number for the user list and 0, meaning no failure, for every
        // other path.
        io->failOpen = [&c](const std::string& path, int) { return path.ends_with("KM-User.dat") ? c.err : 0; };
        messages.expect("Fehler beim Öffnen von ");
        EXPECT_FALSE(io->LoadUsers(3, 2005));
        // The waits are added up, so the check holds however the second is divided into single
        // sleeps.
        EXPECT_EQ(std::accumulate(sleeper.waits.begin(), sleeper.waits.end(), 0), c.waited);
        // Exactly one message, also in the cases that try the open twice.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Zugriffsfehler");
        EXPECT_EQ(messages.shown[0].kind, mkFehler);
        EXPECT_EQ(messages.shown[0].text, c.told);
        EXPECT_EQ(shell.connectionsEnded, ++ended);
        EXPECT_TRUE(shell.terminateRequested);
        EXPECT_EQ(shell.exitCode, 1) << "the exit status says the program failed";
    }
}

TEST_F(FileIOTest, AUserListThatCannotBeReadIsNeitherAppendedToNorRewritten) {
    writeUsers({"Anna", "Bernd"});
    ASSERT_TRUE(io->LoadUsers(3, 2005));
    // Taken after a successful load, so any difference later comes from the calls that fail.
    const auto before = readAll("KM-User.dat");
    // Every descriptor of the list is open for writing only: its records cannot be read.
    io->openInstead = [](const std::string& path, int) {
        // The open itself succeeds here and only reading from the descriptor fails, a different
        // path from the refused opens in the test above. A -1 leaves other files to the normal
        // open.
        return path.ends_with("KM-User.dat") ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    };
    messages.expect("Fehler beim Öffnen von ");
    EXPECT_FALSE(io->AddUser(2005, "Carl", "", 0, DefaultRights()));
    EXPECT_EQ(readAll("KM-User.dat"), before) << "Carl must not overwrite Anna";
    // The program ends on the access error told: the next failed open says nothing more.
    EXPECT_FALSE(io->DeleteUser(3, 2005, "Bernd"));
    // A deletion that took the unreadable list for an empty one would write it back without Anna.
    EXPECT_EQ(readAll("KM-User.dat"), before) << "Anna must not be lost";
    EXPECT_TRUE(shell.terminateRequested);
}

TEST_F(FileIOTest, AFileLockedForHalfASecondIsOpenedAfterTheWait) {
    writeUsers({"Anna"});
    clk.tick = 0;
    io->failOpen = [&](const std::string& path, int) {
        // The file counts as busy until the tick reaches 500. The single wait of 1000 ms carries
        // the clock past that, so the second try succeeds and the program goes on.
        return path.ends_with("KM-User.dat") && clk.tick < 500 ? EBUSY : 0;
    };
    EXPECT_TRUE(io->LoadUsers(3, 2005));
    EXPECT_EQ(std::accumulate(sleeper.waits.begin(), sleeper.waits.end(), 0), 1000) << "one wait of 1000 ms";
    EXPECT_FALSE(shell.terminateRequested);
    EXPECT_EQ(io->GetUserCount(), 1);
}

TEST_F(FileIOTest, CityPlusBalancesForOneOrEveryUser) {
    writeUsers({"Anna", "Bernd"});
    EXPECT_EQ(io->GetCityPlusValue(4, 2005, "Anna"), -1) << "never set";
    ASSERT_TRUE(io->SetCityPlusValue(4, 2005, "anna", 1200));
    // The name was given as "anna" and still reaches Anna's record; Bernd's keeps -1 while the
    // setting is off.
    EXPECT_EQ(Year(yearFile(2005)[0]).CityPlusValue(4), 1200);
    EXPECT_EQ(Year(yearFile(2005)[1]).CityPlusValue(4), -1);
    ini.CityPlus.CITYPLUSFORALLUSERS = true;
    ASSERT_TRUE(io->SetCityPlusValue(4, 2005, "Anna", 300));
    // The setting is read at the time of the call, so switching it on is enough for the next write
    // to reach Bernd as well.
    EXPECT_EQ(Year(yearFile(2005)[1]).CityPlusValue(4), 300);
    EXPECT_EQ(io->GetCityPlusValue(4, 2005, "Bernd"), 300);
    messages.expect("CityPlus - Informationen für Nutzer Nobody");
    // An unknown user is refused even while the setting covers all users; the name has to exist
    // before anything is written for the others.
    EXPECT_FALSE(io->SetCityPlusValue(4, 2005, "Nobody", 1));
}

} // namespace
} // namespace kalmora::test
