#pragma once
// The rules of the billing periods without a window: reading a day and month, the day count of
// a period, the end or start a day count gives, and the join-up check of all twelve periods.
// Day and month carry no year: the leap reference year 1996 holds them (29.02. is valid), and a
// period that crosses the turn of the year starts in 1995.

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace kalmora::periods {

struct DayMonth {
    int Day = 0;
    int Month = 0;
    bool operator==(const DayMonth&) const = default;
};

// "ddXmm" or "ddXmmX" (X any separator): both numbers and a real day of 1996; nothing otherwise.
// `numbers` tells whether both parts were numbers (an invalid date of numbers is an error the
// user is told; anything else is not).
std::optional<DayMonth> ReadDayMonth(const std::string& text, bool* numbers = nullptr);
// "dd" + sep + "mm" + sep.
std::string DayMonthText(DayMonth d, char separator);
// "DDMM" as the settings keep it.
std::optional<DayMonth> FromStored(const std::string& ddmm);
std::string ToStored(DayMonth d);

// Days from start to end, both counted; the start lies in 1995 when the end month is smaller.
int DaysOfPeriod(DayMonth start, DayMonth end);
// The end that `days` days from `start` give, and the start that `days` days up to `end` give.
DayMonth EndFromDays(DayMonth start, int days);
DayMonth StartFromDays(DayMonth end, int days);

// The calendar month `month` (1..12): the 1st to the last day in 1996.
std::pair<DayMonth, DayMonth> CalendarMonth(int month);

// The first period (0..11) whose end is not followed directly by the next period's start (11:
// December and January); -1 when all twelve join up. Placeholder years: 1996, January's end in
// 1995 when it lies in December; December's end in 1996 for months 06..12, else 1997; the start
// of January in 1997, or 1996 when it lies in December.
int FirstBreak(const std::array<std::pair<DayMonth, DayMonth>, 12>& periods);

// The error text for a break after period `index` with the twelve month names.
std::string BreakMessage(int index, const std::array<std::string, 12>& monthNames);

} // namespace kalmora::periods
