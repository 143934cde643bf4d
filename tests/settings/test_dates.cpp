/*
 * Checks the date arithmetic and the search for the billing period a date belongs to. The helper
 * tables describe a year as twelve periods with day and month boundaries, and a test puts one of
 * them into the settings before it asks for a date; the lookup reads the table from there. A date
 * that fits no period is reported, a default result is handed back and the end of the program is
 * requested, which the fake services record. Calendar conversions are compared with the standard
 * library and with fixed values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDirs.h"

using namespace kalmora;
using kalmora::test::RecordingShell;
using kalmora::test::ScriptedMessages;

namespace {

// Gives day and month as four digits, with leading zeros: dm(5, 1) is 0501. The buffer has room to
// spare for the closing null.
std::string dm(int day, int month) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d%02d", day, month);
    return b;
}

// Period n from the 15th of month `from` to the 14th of month `to`.
TPeriodEntry mid(int from, int to) { return {dm(15, from), dm(14, to)}; }

// February ends on the 29th whatever the year; the lookup brings that down to the 28th where
// needed. The other lengths come from 2001. Period n is at index n - 1.
std::vector<TPeriodEntry> calendarMonths() {
    std::vector<TPeriodEntry> t;
    for (int m = 1; m <= 12; ++m) t.push_back({dm(1, m), dm(m == 2 ? 29 : THelpToolsClass::DaysInMonth(2001, m), m)});
    return t;
}
// Period 1 = 1512-1401, period n = 15.(n-1) to 14.n.
std::vector<TPeriodEntry> fromMidDecember() {
    std::vector<TPeriodEntry> t{mid(12, 1)};
    for (int n = 2; n <= 12; ++n) t.push_back(mid(n - 1, n));
    return t;
}
// Period n = 15.n to 14.(n+1); period 12 = 1512-1401.
std::vector<TPeriodEntry> fromMidJanuary() {
    std::vector<TPeriodEntry> t;
    for (int n = 1; n <= 11; ++n) t.push_back(mid(n, n + 1));
    t.push_back(mid(12, 1));
    return t;
}
// Period 1 = 1502-1403, period n = 15.(n+1) to 14.(n+2), period 11 = 1512-1401, period 12 = 1501-1402.
std::vector<TPeriodEntry> fromMidFebruary() {
    std::vector<TPeriodEntry> t;
    for (int n = 1; n <= 10; ++n) t.push_back(mid(n + 1, n + 2));
    t.push_back(mid(12, 1));
    t.push_back(mid(1, 2));
    return t;
}
// Period 11 runs over the year end, and nothing else holds December.
std::vector<TPeriodEntry> periodElevenOverYearEnd() {
    std::vector<TPeriodEntry> t;
    for (int n = 1; n <= 10; ++n) t.push_back(mid(n, n + 1));
    t.push_back(mid(12, 1));
    // Period 12 is 1511-1412 and ends the day before period 11 begins, so 20 December lies in
    // period 11 alone.
    t.push_back(mid(11, 12));
    return t;
}
// Period 1 holds two months over the year end, starting in November: 1511-1401.
std::vector<TPeriodEntry> periodOneFromNovember() {
    std::vector<TPeriodEntry> t{mid(11, 1)};
    for (int n = 2; n <= 10; ++n) t.push_back(mid(n - 1, n));
    t.push_back({"1510", "2410"});
    t.push_back({"2510", "1411"});
    return t;
}
// Period 3 starts on 29 February: in other years that is the 28th, which period 2 already holds.
std::vector<TPeriodEntry> periodThreeFromLeapDay() {
    std::vector<TPeriodEntry> t = calendarMonths();
    t[1] = {"0102", "2802"};
    t[2] = {"2902", "3103"};
    return t;
}

// Starts with calendar months. Tests replace the table between calls on one object, so the lookup
// must not keep a copy of it from earlier.
class DatesTest : public ::testing::Test {
protected:
    DatesTest() {
        h.Services.messages = &messages;
        h.Services.shell = &shell;
        ini.Periods = calendarMonths();
    }
    kalmora::test::TempDirs dirs;
    TIniEntries ini;
    ScriptedMessages messages;
    RecordingShell shell;
    CoreServices services;
    THelpToolsClass h{ini, services};
};

struct PeriodCase {
    const char* table;
    const char* date;
    int period, year;
};

std::vector<TPeriodEntry> tableNamed(const std::string& name) {
    if (name == "calendar") return calendarMonths();
    if (name == "midDecember") return fromMidDecember();
    if (name == "midJanuary") return fromMidJanuary();
    if (name == "midFebruary") return fromMidFebruary();
    if (name == "novemberOverYearEnd") return periodOneFromNovember();
    if (name == "leapDayStart") return periodThreeFromLeapDay();
    // An unknown name fails the test but still returns, with an empty table, because this failure
    // macro is not fatal.
    ADD_FAILURE() << "no table " << name;
    return {};
}

} // namespace

TEST_F(DatesTest, PeriodOfDateTable) {
    // A period 1 over the year end counts to the year it ends in, a period 12 to the year it
    // starts in: 20.12.2005 is period 1 of 2006 under midDecember but period 12 of 2005 under
    // midJanuary. Where two periods hold a day, as on 28.02.2005 under leapDayStart, the answer is
    // period 2, not 3.
    const PeriodCase cases[] = {
        // calendar months, February ending on the 29th
        {"calendar", "15.01.2005", 1, 2005},
        {"calendar", "29.02.2004", 2, 2004},
        {"calendar", "28.02.2005", 2, 2005},
        {"calendar", "01.03.2005", 3, 2005},
        {"calendar", "01.03.2004", 3, 2004},
        {"calendar", "31.12.2005", 12, 2005},
        {"calendar", "01.01.2006", 1, 2006},
        {"calendar", "31012005", 1, 2005}, // without separators
        // period 1 over the year end
        {"midDecember", "14.12.2005", 12, 2005},
        {"midDecember", "15.12.2005", 1, 2006},
        {"midDecember", "20.12.2005", 1, 2006},
        {"midDecember", "31.12.2005", 1, 2006},
        {"midDecember", "14.01.2006", 1, 2006},
        {"midDecember", "15.01.2006", 2, 2006},
        {"midDecember", "14.02.2008", 2, 2008},
        {"midDecember", "29.02.2008", 3, 2008},
        // period 12 over the year end
        {"midJanuary", "20.12.2005", 12, 2005},
        {"midJanuary", "10.01.2006", 12, 2005},
        {"midJanuary", "14.01.2006", 12, 2005},
        {"midJanuary", "15.01.2006", 1, 2006},
        {"midJanuary", "14.12.2005", 11, 2005},
        // period 1 starting in February belongs to the next billing year
        {"midFebruary", "20.02.2005", 1, 2006},
        {"midFebruary", "14.03.2005", 1, 2006},
        {"midFebruary", "20.03.2005", 2, 2005},
        {"midFebruary", "20.01.2006", 12, 2006},
        // period 1 from November over the year end: December is part of it, as November is
        {"novemberOverYearEnd", "14.11.2005", 12, 2005},
        {"novemberOverYearEnd", "15.11.2005", 1, 2006},
        {"novemberOverYearEnd", "20.11.2005", 1, 2006},
        {"novemberOverYearEnd", "20.12.2005", 1, 2006},
        {"novemberOverYearEnd", "31.12.2005", 1, 2006},
        {"novemberOverYearEnd", "14.01.2006", 1, 2006},
        {"novemberOverYearEnd", "15.01.2006", 2, 2006},
        // a period starting on 29 February
        {"leapDayStart", "28.02.2005", 2, 2005},
        {"leapDayStart", "28.02.2008", 2, 2008},
        {"leapDayStart", "29.02.2008", 3, 2008},
        {"leapDayStart", "01.03.2005", 3, 2005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.date);
        ini.Periods = tableNamed(c.table);
        std::int32_t period = 0, year = 0;
        h.GetPeriodOfDate(c.date, period, year);
        EXPECT_EQ(period, c.period);
        EXPECT_EQ(year, c.year);
        std::uint16_t p16 = 0, y16 = 0;
        h.GetPeriodOfDateW(c.date, p16, y16);
        EXPECT_EQ(p16, c.period);
        EXPECT_EQ(y16, c.year);
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(shell.terminateRequested);
    EXPECT_FALSE(h.PeriodTableFaulty);
}

TEST_F(DatesTest, EveryDayOfTwoYearsFindsItsPeriodWithoutComplaint) {
    // The midFebruary table is left out, since 20 December, for one, matches none of its periods.
    for (const char* table : {"calendar", "midDecember", "midJanuary", "novemberOverYearEnd", "leapDayStart"}) {
        ini.Periods = tableNamed(table);
        // Two years, so that both a common year and the leap year 2008 are walked through, with
        // the days running by Julian day number.
        for (int jd = THelpToolsClass::DateToJulianDay(2007, 1, 1); jd <= THelpToolsClass::DateToJulianDay(2008, 12, 31);
             ++jd) {
            std::uint16_t y = 0, m = 0, d = 0;
            THelpToolsClass::JulianDayToDate(jd, y, m, d);
            std::string date = THelpToolsClass::IntToStr2(d) + THelpToolsClass::IntToStr2(m) + std::to_string(y);
            std::int32_t period = 0, year = 0;
            h.GetPeriodOfDate(date, period, year);
            // The day lies between the first and last day of the period it was given.
            int jStart = 0, jEnd = 0;
            // Start and end go through the same parsing: 20.12.2007 under midDecember is period 1
            // of 2008, so the bounds are 15.12.2007 and 14.01.2008. Without separators the text
            // has the day at 0, the month at 2 and the year from 4 on.
            for (auto [text, out] : {std::pair{h.GetPeriodStartDate(period, year), &jStart},
                                     std::pair{h.GetPeriodEndDate(period, year), &jEnd}}) {
                std::string s = h.RemoveDateSeparators(text);
                *out = THelpToolsClass::DateToJulianDay(std::stoi(s.substr(4)), std::stoi(s.substr(2, 2)),
                                                        std::stoi(s.substr(0, 2)));
            }
            // Ends the test at the first wrong day instead of reporting hundreds.
            ASSERT_LE(jStart, jd) << table << " " << date;
            ASSERT_LE(jd, jEnd) << table << " " << date;
        }
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(shell.terminateRequested);
}

TEST_F(DatesTest, DateNoPeriodHoldsEndsTheProgramButKeepsTheCrashFile) {
    // Period 11 runs over the year end; such a period never matches.
    for (auto table : {fromMidFebruary(), periodElevenOverYearEnd()}) {
        ini.Periods = table;
        messages.shown.clear();
        shell.terminateRequested = false;
        messages.expect("Folgendes Datum konnte nicht zugeordnet werden: 20122005");
        std::int32_t period = 0, year = 0;
        h.GetPeriodOfDate("20.12.2005", period, year);
        EXPECT_EQ(period, 12); // the calendar month
        EXPECT_EQ(year, 2005);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Kalmora wird beendet");
        EXPECT_EQ(messages.shown[0].kind, mkFehler);
        EXPECT_TRUE(shell.terminateRequested);
        EXPECT_EQ(shell.connectionsEnded, 0);
        EXPECT_TRUE(h.PeriodTableFaulty);
    }
}

TEST_F(DatesTest, UnreadableDateGivesPeriodOneOf1996) {
    // The message shows the text after the separators were removed. With no month to fall back on,
    // the result is fixed at period 1 of 1996.
    messages.expect("Folgendes Datum konnte nicht zugeordnet werden: abcdefgh");
    std::int32_t period = 0, year = 0;
    h.GetPeriodOfDate("ab.cd.efgh", period, year);
    EXPECT_EQ(period, 1);
    EXPECT_EQ(year, 1996);
    EXPECT_TRUE(shell.terminateRequested);
}

TEST_F(DatesTest, InvalidBoundaryIsReportedAsInternalError) {
    // 31 February exists in no year, and unlike 29 February it is not mended. The message shows
    // the boundary with the year of the date asked for; the search still finds period 3.
    ini.Periods[1] = {"3102", "2902"};
    messages.expect("Fehler bei Kodierung von \"31022005\"");
    std::int32_t period = 0, year = 0;
    h.GetPeriodOfDate("15.03.2005", period, year);
    EXPECT_EQ(period, 3);
    EXPECT_EQ(messages.shown.at(0).caption, "Interner Fehler");
}

TEST_F(DatesTest, PeriodStartAndEnd) {
    ini.Periods = fromMidDecember();
    // Period 1 of 2006 begins in the year before, while period 12 of 2005 under fromMidJanuary
    // ends in the year after.
    EXPECT_EQ(h.GetPeriodStartDate(1, 2006), "15.12.2005");
    EXPECT_EQ(h.GetPeriodEndDate(1, 2006), "14.01.2006");
    EXPECT_EQ(h.GetPeriodStartDate(12, 2005), "15.11.2005");
    EXPECT_EQ(h.GetPeriodEndDate(12, 2005), "14.12.2005");
    // Number 13 has no entry in the table and gives 1 January of the year asked for.
    EXPECT_EQ(h.GetPeriodStartDate(13, 2005), "01.01.2005");
    ini.Periods = fromMidJanuary();
    EXPECT_EQ(h.GetPeriodStartDate(12, 2005), "15.12.2005");
    EXPECT_EQ(h.GetPeriodEndDate(12, 2005), "14.01.2006");
    ini.Periods = calendarMonths();
    EXPECT_EQ(h.GetPeriodEndDate(2, 2005), "28.02.2005");
    EXPECT_EQ(h.GetPeriodEndDate(2, 2004), "29.02.2004");
    EXPECT_EQ(h.GetPeriodEndDate(12, 2005), "31.12.2005");
}

TEST_F(DatesTest, DataFileNamesAndMonthRanges) {
    EXPECT_EQ(h.GetConnectionFileName("15.01.2005"), h.GetDataPath() + "C012005.dat");
    EXPECT_EQ(h.GetConnectionFileName("24.12.2005"), h.GetDataPath() + "C122005.dat");
    EXPECT_EQ(h.GetUserFileName(2005), h.GetDataPath() + "USR2005.dat");
    EXPECT_EQ(h.MonthRangeText(1), "0101-3101");
    EXPECT_EQ(h.MonthRangeText(2), "0102-2902");
    EXPECT_EQ(h.MonthRangeText(11), "0111-3011");
}

TEST_F(DatesTest, MonthsBetweenStepsOverTheYearEndAndStaysBounded) {
    EXPECT_EQ(h.MonthsBetween("15.01.2005", "20.01.2005"), 0);
    // Counts changes of month, not elapsed days: the 17 days from 15 January to 1 February give 1.
    // An end before the start gives 0 instead of counting on.
    EXPECT_EQ(h.MonthsBetween("15.01.2005", "01.02.2005"), 1);
    EXPECT_EQ(h.MonthsBetween("15.11.2005", "15.02.2006"), 3);
    EXPECT_EQ(h.MonthsBetween("15.02.2006", "15.11.2005"), 0);
}

TEST(JulianDays, AgreeWithTheCivilCalendarFrom1900To2100) {
    using namespace std::chrono;
    constexpr int kJulianDayOfUnixEpoch = 2440588;
    // The range holds both century rules: 1900 and 2100 have no leap day, 2000 has one. The
    // expected number is the day count from 1970 plus a fixed offset.
    for (sys_days d = sys_days{year{1900} / January / 1}; d <= sys_days{year{2100} / December / 31}; d += days{1}) {
        year_month_day ymd{d};
        int y = int(ymd.year()), m = int(unsigned(ymd.month())), day = int(unsigned(ymd.day()));
        std::int32_t jd = THelpToolsClass::DateToJulianDay(y, m, day);
        ASSERT_EQ(jd, d.time_since_epoch().count() + kJulianDayOfUnixEpoch) << y << "-" << m << "-" << day;
        std::uint16_t y2 = 0, m2 = 0, d2 = 0;
        THelpToolsClass::JulianDayToDate(jd, y2, m2, d2);
        ASSERT_EQ(y2, y);
        ASSERT_EQ(m2, m);
        ASSERT_EQ(d2, day);
    }
    // 10957 days lie between 1 January 1970 and this date: 2440588 + 10957 = 2451545.
    EXPECT_EQ(THelpToolsClass::DateToJulianDay(2000, 1, 1), 2451545);
}

TEST(Easter, AgreesWithTheMeeusMethodAndFallsOnSunday) {
    using namespace std::chrono;
    for (int y = 1990; y <= 2040; ++y) {
        // Oudin's method, as published by Tøndering.
        int g = y % 19, c = y / 100;
        // For 2005, g is 10 and c is 20, so hh is 214 % 30 = 4 and i stays 4, as the correction
        // starts at 28. Then j is 2497 % 7 = 5, l is -1, and month 3, day 27 come out, which is
        // the 2703 below.
        int hh = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
        int i = hh - (hh / 28) * (1 - (29 / (hh + 1)) * ((21 - g) / 11));
        int j = (y + y / 4 + i + 2 - c + c / 4) % 7;
        int l = i - j;
        int month = 3 + (l + 40) / 44;
        int day = l + 28 - 31 * (month / 4);
        std::string easter = THelpToolsClass::EasterDate(y);
        EXPECT_EQ(easter, THelpToolsClass::IntToStr2(day) + THelpToolsClass::IntToStr2(month)) << y;
        weekday wd{sys_days{year{y} / month / day}};
        EXPECT_EQ(wd, Sunday) << y;
    }
    EXPECT_EQ(THelpToolsClass::EasterDate(2000), "2304");
    EXPECT_EQ(THelpToolsClass::EasterDate(2005), "2703");
    EXPECT_EQ(THelpToolsClass::EasterDate(2006), "1604");
    EXPECT_EQ(THelpToolsClass::EasterDate(2008), "2303");
    EXPECT_EQ(THelpToolsClass::EasterDate(2011), "2404");
}

TEST_F(DatesTest, DateTextsToValuesAndBack) {
    EXPECT_EQ(h.DateTextToDate("01.01.2000"), 36526.0);
    // Day 0 of the count is 30.12.1899, so 0.0 is a valid date as well as the result for an
    // unreadable text; the message tells them apart.
    EXPECT_EQ(h.DateTextToDate("30121899"), 0.0);
    EXPECT_EQ(h.DateTextToDate("29.02.2005"), h.DateTextToDate("28.02.2005"));
    messages.expect("Fehler bei Kodierung von \"xx122005\"");
    EXPECT_EQ(h.DateTextToDate("xx.12.2005"), 0.0);
    messages.expect("Fehler bei Kodierung von \"31042005\"");
    EXPECT_EQ(h.DateTextToDateSafe("31042005"), 0.0);
    EXPECT_TRUE(messages.done());

    // The time of day is dropped: 36526.75 gives 36527.0, not 36527.75.
    EXPECT_EQ(h.NextDay(36526.75), 36527.0);
    EXPECT_EQ(h.PreviousDay(36526.0), 36525.0);
    EXPECT_EQ(h.NextDay(1e12), 0.0);
    EXPECT_EQ(THelpToolsClass::TimeToSeconds(36526.5), 43200);
    // This fraction has no exact binary form, so cutting off instead of rounding could lose a
    // second.
    EXPECT_EQ(THelpToolsClass::TimeToSeconds(3725.0 / 86400.0), 3725);
}

TEST_F(DatesTest, DayArithmeticOnTexts) {
    EXPECT_EQ(h.NextDayText("31.12.2005"), "01.01.2006");
    EXPECT_EQ(h.PreviousDayText("01032004"), "29.02.2004");
    EXPECT_EQ(h.PreviousDayText("01.03.2005"), "28.02.2005");
    EXPECT_EQ(h.AddDaysText("15.01.2005", -20), "26.12.2004");
    EXPECT_EQ(h.AddDaysText("15.01.2005", 366), "16.01.2006");
    // Unreadable text comes back with separators put in and without a message, unlike in
    // DateTextToDate.
    EXPECT_EQ(h.NextDayText("xy"), h.InsertDateSeparators("xy"));
    // Both end days count, so one day gives 1, and the leap day in 2004 raises 2 to 3. Zero is
    // left for unreadable text.
    EXPECT_EQ(h.DaysBetween("15.01.2005", "15.01.2005"), 1);
    EXPECT_EQ(h.DaysBetween("28.02.2005", "01.03.2005"), 2);
    EXPECT_EQ(h.DaysBetween("28.02.2004", "01.03.2004"), 3);
    EXPECT_EQ(h.DaysBetween("bad", "01.03.2004"), 0);
    EXPECT_TRUE(messages.shown.empty());

    EXPECT_EQ(h.FixLeapDay("29.02.2005"), "28022005");
    EXPECT_EQ(h.FixLeapDay("29.02.2004"), "29022004");
    // The digits 2902 stand here for the year 2902, not for 29 February; day and month must be
    // compared at the front of the text.
    EXPECT_EQ(h.FixLeapDay("01.12.2902"), "01122902");
    EXPECT_EQ(h.FixLeapDay("15.03.2902"), "15032902");
    EXPECT_EQ(h.InsertDateSeparators("15012005"), "15.01.2005");
    EXPECT_EQ(h.InsertDateSeparators("15.01.2005"), "15.01.2005");
    EXPECT_EQ(h.DateTextToSortKey("15.01.2005"), "20050115");
    EXPECT_EQ(h.SwapDayMonth("15.01.2005"), "01.15.2005");
    // A lost leading zero is put back, 501 becoming 0501; digits after the fourth are ignored.
    EXPECT_EQ(h.DayMonthText("501"), "05.01.");
    EXPECT_EQ(h.DayMonthText("150122"), "15.01.");
    int y = 0, m = 0;
    THelpToolsClass::PreviousMonth(1, 2005, y, m);
    EXPECT_EQ(y * 100 + m, 200412);
    THelpToolsClass::PreviousMonth(7, 2005, y, m);
    EXPECT_EQ(y * 100 + m, 200506);
    EXPECT_EQ(THelpToolsClass::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(THelpToolsClass::DaysInMonth(2000, 2), 29);
}

TEST_F(DatesTest, DateSeparatorComesFromTheLocale) {
    h.Locale.DateSeparator = '/';
    EXPECT_EQ(h.NextDayText("31/12/2005"), "01/01/2006");
    std::int32_t period = 0, year = 0;
    h.GetPeriodOfDate("15/01/2005", period, year);
    EXPECT_EQ(period * 10000 + year, 12005);
}

TEST_F(DatesTest, TimesOfDay) {
    struct {
        bool zeroFor24;
        std::int64_t seconds;
        const char* text;
    } cases[] = {{false, 3725, "01:02:05"}, {false, 90000, "25:00:00"}, {false, -60, "23:59:00"},
                 {true, 86400, "00:00:00"}, {true, 88200, "00:30:00"},  {false, 86400, "24:00:00"},
                 {false, 88200, "24:30:00"}, {false, 0, "00:00:00"}};
    // The flag decides about times from 24 hours on: 88200 seconds are 00:30:00 with it and
    // 24:30:00 without. A negative value wraps into the day before, so -60 counts as 86340 and
    // gives 23:59:00.
    for (const auto& c : cases) EXPECT_EQ(h.SecondsToTimeText(c.zeroFor24, c.seconds), c.text) << c.seconds;
    EXPECT_EQ(h.TimeTextToSeconds("1:30:15"), 5415);
    EXPECT_EQ(h.TimeTextToSeconds("1:30"), 5400);
    // Text without a colon is read as minutes: 90 * 60 = 5400.
    EXPECT_EQ(h.TimeTextToSeconds("90"), 5400);
    // An unreadable hour counts as 0, and the rest still adds up: 10 * 60 + 5 = 605.
    EXPECT_EQ(h.TimeTextToSeconds("x:10:05"), 605);
    EXPECT_EQ(h.TimeTextToSeconds(""), 0);
    EXPECT_EQ(THelpToolsClass::NormalizeSeconds(-1), 86399);
    EXPECT_EQ(THelpToolsClass::NormalizeSeconds(5), 5);
}
