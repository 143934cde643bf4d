#pragma once
// The public holidays a tariff structure's holiday list gets from the 19 holiday switches of
// the settings, for one year.
//
//   switch  0 "0101"  1 "0102"  2 "0501"  3 "0801"  4 "1003"  5 "1225"  6 "1226"
//           7 "0106"  8 "0815"  9 "1026" 10 "1101" 11 "1208"
//   Easter-based (only for a year other than 0), E = Easter Sunday:
//          12 E-2   13 E and E+1   14 E-1   15 E+39   16 E+49 and E+50   17 E+60
//          18 Buß- und Bettag: the Wednesday before 23 November (16 to 22 November)

#include <array>
#include <string>
#include <vector>

namespace kalmora {

inline constexpr int kHolidaySwitches = 19;

// The "MMDD" texts of the switched-on holidays of `year`, in switch order.
std::vector<std::string> PublicHolidays(const std::array<bool, kHolidaySwitches>& switches, int year);

// Completes a structure's holiday list (the dates of its compiled file) for `year`:
// the dated entries ("YYYYMMDD") of that year as "MMDD", then the switched-on public
// holidays, each text once; the list is sorted ascending at the end.
void CompleteHolidayList(std::vector<std::string>& list, const std::array<bool, kHolidaySwitches>& switches,
                         int year);

} // namespace kalmora
