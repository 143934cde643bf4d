/*
 * Turns the holiday switches and a year into "MMDD" texts and merges them into a caller's list of
 * days. Fixed dates come from a table; the movable ones are counted in Julian days from Easter or
 * from 22 November. PublicHolidays may return a day twice and unsorted; CompleteHolidayList drops
 * such repeats and sorts.
 */
#include "engine/Holidays.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {

std::string mmdd(int month, int day) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", month % 100, day % 100);
    return buf;
}

// "MMDD" of the day `offset` days from the Julian day `jd`.
std::string dayFrom(std::int32_t jd, int offset) {
    std::uint16_t y = 0, m = 0, d = 0;
    THelpToolsClass::JulianDayToDate(jd + offset, y, m, d);
    return mmdd(m, d);
}

} // namespace

std::vector<std::string> PublicHolidays(const std::array<bool, kHolidaySwitches>& on, int year) {
    static const char* const fixed[12] = {"0101", "0102", "0501", "0801", "1003", "1225",
                                          "1226", "0106", "0815", "1026", "1101", "1208"};
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i)
        if (on[i]) out.push_back(fixed[i]);
    // Without a year only the fixed dates can be told.
    if (year == 0) return out;

    const std::string easter = THelpToolsClass::EasterDate(year); // "DDMM"
    const int eDay = std::stoi(easter.substr(0, 2)), eMonth = std::stoi(easter.substr(2, 2));
    const std::int32_t e = THelpToolsClass::DateToJulianDay(year, eMonth, eDay);
    // Switch, then its day offsets from Easter Sunday: with Easter on 31 March 2024, 39 gives
    // "0509" and 49, 50 give "0519", "0520".
    const std::pair<int, std::vector<int>> movable[] = {
        {12, {-2}}, {13, {0, 1}}, {14, {-1}}, {15, {39}}, {16, {49, 50}}, {17, {60}}};
    for (const auto& [sw, offsets] : movable)
        if (on[sw])
            for (int o : offsets) out.push_back(dayFrom(e, o));
    if (on[18]) {
        // The Wednesday before 23 November, counted from a known Wednesday (5 January 2000).
        const std::int32_t nov22 = THelpToolsClass::DateToJulianDay(year, 11, 22);
        const std::int32_t wednesday = THelpToolsClass::DateToJulianDay(2000, 1, 5);
        // The second modulo keeps the step within 0 to 6 for years before 2000 too: in 1999 the
        // difference is -44, so back is 5 and the day "1117".
        const int back = static_cast<int>(((nov22 - wednesday) % 7 + 7) % 7);
        out.push_back(dayFrom(nov22, -back));
    }
    return out;
}

void CompleteHolidayList(std::vector<std::string>& list, const std::array<bool, kHolidaySwitches>& on, int year) {
    auto add = [&](const std::string& day) {
        if (std::find(list.begin(), list.end(), day) == list.end()) list.push_back(day);
    };
    if (year > 0) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d", year % 10000);
        // A copy, since add may grow the list and invalidate its iterators.
        const std::vector<std::string> dated = list;
        for (const auto& d : dated)
            if (d.size() == 8 && d.compare(0, 4, prefix) == 0) add(d.substr(4, 4));
    }
    for (const auto& d : PublicHolidays(on, year)) add(d);
    std::sort(list.begin(), list.end());
}

} // namespace kalmora
