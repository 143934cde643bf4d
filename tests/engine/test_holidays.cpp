// Holiday lists of a year: fixed dates, Easter-based days, Buß- und Bettag and dated entries.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Holidays.h"

using namespace kalmora;

namespace {

// Switches on just the given positions; an empty list leaves all off. Positions must be below
// kHolidaySwitches, as operator[] does not check them.
std::array<bool, kHolidaySwitches> only(std::initializer_list<int> on) {
    std::array<bool, kHolidaySwitches> s{};
    for (int i : on) s[static_cast<std::size_t>(i)] = true;
    return s;
}

std::array<bool, kHolidaySwitches> all() {
    std::array<bool, kHolidaySwitches> s{};
    s.fill(true);
    return s;
}

} // namespace

// The other days hang on Easter Sunday: for 27 March 2005, Karfreitag is 2 days before (0325),
// Himmelfahrt 39 days after (0505), Pfingsten 49 and 50 (0515, 0516) and Fronleichnam 60 (0526).
// The six switches give eight dates, and the result isn't sorted: Karsamstag follows Ostermontag.
TEST(Holidays, EasterBasedDaysForSeveralYears) {
    // Karfreitag, Ostersonntag, Ostermontag, Karsamstag, Himmelfahrt, Pfingsten (2), Fronleichnam.
    struct Year {
        int year;
        std::vector<std::string> days;
    } years[] = {
        {2002, {"0329", "0331", "0401", "0330", "0509", "0519", "0520", "0530"}},
        {2003, {"0418", "0420", "0421", "0419", "0529", "0608", "0609", "0619"}},
        {2004, {"0409", "0411", "0412", "0410", "0520", "0530", "0531", "0610"}},
        {2005, {"0325", "0327", "0328", "0326", "0505", "0515", "0516", "0526"}},
        {2008, {"0321", "0323", "0324", "0322", "0501", "0511", "0512", "0522"}}, // Himmelfahrt on 1 May
        {2011, {"0422", "0424", "0425", "0423", "0602", "0612", "0613", "0623"}},
    };
    for (const auto& y : years)
        EXPECT_EQ(PublicHolidays(only({12, 13, 14, 15, 16, 17}), y.year), y.days) << y.year;
}

// The 23rd itself doesn't count: in 2005 it is a Wednesday, so the day falls a week earlier, on
// the 16th. In 2006 it is a Thursday, which gives the 22nd, the latest possible date.
TEST(Holidays, BussUndBettagIsTheWednesdayBefore23November) {
    // 16 to 22 November; 2006 begins November on a Wednesday and still gives the 22nd.
    const std::pair<int, const char*> cases[] = {{2005, "1116"}, {2006, "1122"}, {2007, "1121"}, {2008, "1119"},
                                                 {2009, "1118"}, {2010, "1117"}, {2011, "1116"}, {2017, "1122"},
                                                 {2000, "1122"}, {1995, "1122"}};
    for (const auto& [year, day] : cases)
        EXPECT_EQ(PublicHolidays(only({18}), year), std::vector<std::string>{day}) << year;
}

// With every switch on, year 0 leaves out the Easter-based days and Buß- und Bettag, which need a
// real year. "0106" after "1226" shows that the order isn't the calendar's.
TEST(Holidays, YearZeroGivesOnlyTheFixedDates) {
    EXPECT_EQ(PublicHolidays(all(), 0), (std::vector<std::string>{"0101", "0102", "0501", "0801", "1003", "1225",
                                                                   "1226", "0106", "0815", "1026", "1101", "1208"}));
}

TEST(Holidays, ListKeepsFileDatesAddsDatedEntriesOfTheYearEachOnceSorted) {
    // For 2004, "20040409" adds "0409" and stays in the list itself, while "20050325" adds
    // nothing. Sorting is by text, so the full dates starting with "20" come after the MMDD ones.
    std::vector<std::string> list = {"1224", "0101", "20040409", "20050325", "1231"};
    CompleteHolidayList(list, only({0, 2, 12}), 2004);
    // "0409" comes once: from the dated entry and from the Easter switch.
    EXPECT_EQ(list, (std::vector<std::string>{"0101", "0409", "0501", "1224", "1231", "20040409", "20050325"}));

    // With no switch on, only the dated entry of 2005 adds a day.
    std::vector<std::string> next = {"20040409", "20050325"};
    CompleteHolidayList(next, only({}), 2005);
    EXPECT_EQ(next, (std::vector<std::string>{"0325", "20040409", "20050325"}));
}
