/*
 * Checks the decisions of the program's start as plain functions: values go in, a choice or a text
 * comes out, and no window or Qt application is needed. Most tests walk a table of cases, so a new
 * rule usually means a new row. An empty optional stands for "nothing to say" or "nothing found",
 * depending on the function. The user choice is the largest table, because there the order of the
 * rules matters as much as the rules themselves.
 */
#include <gtest/gtest.h>

#include "shell/main/StartUpRules.h"

using namespace kalmora;

TEST(StartUpRules, ShortDatesGetFourDigitYears) {
    EXPECT_EQ(FourDigitYearDateFormat("dd.MM.yy"), "dd.MM.yyyy");
    EXPECT_EQ(FourDigitYearDateFormat("dd.MM.yyyy"), "dd.MM.yyyy");
    // The year is widened wherever it stands, a four-digit year is left alone, and a format
    // without a year stays as it is.
    EXPECT_EQ(FourDigitYearDateFormat("yy-MM-dd"), "yyyy-MM-dd");
    EXPECT_EQ(FourDigitYearDateFormat("d.M."), "d.M.");
}

TEST(StartUpRules, AClockBefore1996StopsWithTheYearNamed) {
    auto text = ClockYearMessage(1995);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Im Jahre 1995 existierte Kalmora noch gar nicht!"), std::string::npos);
    EXPECT_FALSE(ClockYearMessage(1996));
}

TEST(StartUpRules, FirstStartPicksOneTariffFile) {
    // The rows fix the preference: a "1U1" file beats "abc" in any letter case and is returned as
    // listed, "ini" beats "1u1" wherever it stands in the list, and "t04" beats "t02". No files
    // give no pick.
    struct Case {
        std::vector<std::string> listed;
        std::optional<std::string> picked;
    } cases[] = {
        {{}, std::nullopt},
        {{"Phone.abc", "PHONE.1U1"}, "PHONE.1U1"},
        {{"Phone.1u1", "Phone.ini", "Phone.zzz"}, "Phone.ini"},
        {{"Phone.abc", "Phone.t02", "Phone.t04"}, "Phone.t04"},
    };
    for (const auto& c : cases) EXPECT_EQ(PickFirstTariffFile(c.listed), c.picked);
}

TEST(StartUpRules, ChristmasIconsOnTheThreeDaysOnly) {
    // The second picture returns as the fourth, so a repeating run swings back through the middle
    // instead of jumping from the third to the first.
    const std::vector<std::string> christmas = {"Z1", "Z2", "Z3", "Z2"};
    const std::vector<std::string> usual = {"MAINICON", "TELMID", "TELUP", "TELMID"};
    // The days on either side of the three mark the limits, and 25 June shows that the month
    // counts too.
    struct Case {
        int month, day;
        bool isChristmas;
    } cases[] = {{12, 23, false}, {12, 24, true}, {12, 25, true}, {12, 26, true}, {12, 27, false}, {6, 25, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MainTrayIconFrames(c.month, c.day), c.isChristmas ? christmas : usual) << c.month << "/" << c.day;
    EXPECT_EQ(IsdnTrayIconFrames(1).front(), "ZGISDN");
    EXPECT_EQ(IsdnTrayIconFrames(0).back(), "ZRISDN3");
}

TEST(StartUpRules, UserChoice) {
    // The flag beside each name says whether that user has a password.
    const std::vector<UserEntry> anna = {{"Anna", false}};
    const std::vector<UserEntry> two = {{"Anna", false}, {"Admin", true}};
    const std::vector<UserEntry> locked = {{"Anna", true}, {"Admin", true}};
    // Fields left out of a row keep their defaults. The rows show the order: a known command-line
    // user, then the log-on name, then the last user, and otherwise the first listed user is
    // preselected. Take "Bert" on the command line with "anna" as last user: Bert is unknown,
    // "anna" matches Anna in any case, she has no password, so she is chosen and fromCommandLine
    // stays false. A match by log-on name needs no password, even for Admin.
    struct Case {
        const char* name;
        UserChoiceInput in;
        std::string user, preselected;
        bool needLogin, fromCommandLine;
    } cases[] = {
        {"single user without password", {anna}, "Anna", "", false, false},
        {"single user with password logs on", {{{"Anna", true}}}, "", "Anna", true, false},
        {"command line, no password", {two, std::string("ANNA")}, "Anna", "", false, true},
        // "/User:Admin" only preselects: Admin has a password.
        {"command line, password", {two, std::string("admin")}, "", "Admin", true, true},
        {"unknown command-line user falls through", {two, std::string("Bert")}, "", "Anna", true, false},
        {"unknown command-line user, last user", {two, std::string("Bert"), true, "anna"}, "Anna", "", false, false},
        {"last user with password only preselects", {two, std::nullopt, true, "Admin"}, "", "Admin", true, false},
        {"last user off", {two, std::nullopt, false, "Anna"}, "", "Anna", true, false},
        {"log-on name chooses", {locked, std::nullopt, false, "", true, "admin"}, "Admin", "", false, false},
        {"log-on name beats the last user", {locked, std::nullopt, true, "Anna", true, "Admin"}, "Admin", "", false, false},
        {"command line beats the log-on name", {locked, std::string("Anna"), false, "", true, "Admin"}, "", "Anna", true, true},
        {"nobody matches", {locked}, "", "Anna", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserChoice out = ChooseUser(c.in);
        EXPECT_EQ(out.user, c.user);
        EXPECT_EQ(out.needLogin, c.needLogin);
        EXPECT_EQ(out.fromCommandLine, c.fromCommandLine);
        // The preselected name only matters when the log-on window will open, so rows without a
        // log-on do not check it.
        if (c.needLogin) {
            EXPECT_EQ(out.preselected, c.preselected);
        }
    }
}

// The currency question names what the desktop has; the C locale's empty or generic symbol reads
// as none, not as an empty pair of quotes.
TEST(StartUpRules, CurrencyQuestionNamesTheSymbolOrItsAbsence) {
    const std::string named = "Kalmora 3.75 hat festgestellt, dass als Währungssymbol \"$\" eingestellt ist. "
                              "Soll Kalmora 3.75 als Währungssymbol EUR einstellen?";
    const std::string none = "Kalmora 3.75 hat festgestellt, dass kein Währungssymbol eingestellt ist. "
                             "Soll Kalmora 3.75 als Währungssymbol EUR einstellen?";
    // No question is asked for the euro in its three spellings or for the Swiss franc in its two;
    // "$" is named in the question, and a lone blank counts as no symbol.
    const struct {
        const char* symbol;
        std::optional<std::string> question;
    } cases[] = {
        {"EUR", std::nullopt}, {"eur", std::nullopt}, {"€", std::nullopt}, {"SFr", std::nullopt},
        {"CHF", std::nullopt}, {"$", named},         {"", none},          {" ", none},
        {"¤", none},
    };
    // The brackets keep an empty symbol and a blank apart in a failure message.
    for (const auto& c : cases) EXPECT_EQ(CurrencyQuestion(c.symbol), c.question) << "[" << c.symbol << "]";
}
