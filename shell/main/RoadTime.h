#pragma once
// Moments of the connection road: a date "ddmmyyyy" with a second of the day as one count of
// seconds (Julian day × 86400 + second), and the date values of the settings (days since
// 30.12.1899).

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace kalmora::road {

// "ddmmyyyy".
std::string DateText(int year, int month, int day);
inline std::string DateText(const LocalDateTime& t) { return DateText(t.year, t.month, t.day); }
// Seconds since the start of the Julian day count.
std::int64_t MomentOf(int year, int month, int day, std::int32_t second);
inline std::int64_t MomentOf(const LocalDateTime& t) { return MomentOf(t.year, t.month, t.day, t.secondOfDay()); }
// A date "ddmmyyyy" (separators allowed) and a second of the day; -1 for a date that is none.
std::int64_t MomentOf(const std::string& date, std::int32_t second);
// The date "ddmmyyyy", the second of the day and the year of a moment.
void SplitMoment(std::int64_t moment, std::string& date, std::int32_t& second, int* year = nullptr);
// Days since 30.12.1899 with the time as fraction; 0 for a date that is none.
double DaysOf(const LocalDateTime& t);

} // namespace kalmora::road
