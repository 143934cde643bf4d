/*
 * Converts between dates and a moment: the day number from THelpToolsClass times 86400 plus the
 * second of the day. SplitMoment takes a moment apart again, writing the date as eight digits, day
 * first.
 */
#include "shell/main/RoadTime.h"

#include <cstdio>

#include "settings/THelpToolsClass.h"

namespace kalmora::road {

std::string DateText(int year, int month, int day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", day % 100, month % 100, year % 10000);
    return buf;
}

std::int64_t MomentOf(int year, int month, int day, std::int32_t second) {
    return static_cast<std::int64_t>(THelpToolsClass::DateToJulianDay(year, month, day)) * 86400 + second;
}

std::int64_t MomentOf(const std::string& date, std::int32_t second) {
    std::string digits;
    for (char c : date)
        if (c >= '0' && c <= '9') digits += c;
    // Separators are already gone, so "05.03.2024" passes like "05032024", while "5.3.2024" leaves
    // six digits and gives -1.
    if (digits.size() != 8) return -1;
    const int d = std::stoi(digits.substr(0, 2)), m = std::stoi(digits.substr(2, 2)), y = std::stoi(digits.substr(4));
    double probe = 0;
    if (!THelpToolsClass::TryEncodeDate(y, m, d, probe)) return -1;
    return MomentOf(y, m, d, second);
}

void SplitMoment(std::int64_t moment, std::string& date, std::int32_t& second, int* year) {
    std::int64_t jd = moment / 86400;
    std::int64_t rest = moment % 86400;
    // Division truncates toward zero, so moment -1 gives day 0 and rest -1; the borrow turns that
    // into day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --jd;
    }
    std::uint16_t y = 0, m = 0, d = 0;
    THelpToolsClass::JulianDayToDate(static_cast<std::int32_t>(jd), y, m, d);
    date = DateText(y, m, d);
    second = static_cast<std::int32_t>(rest);
    if (year) *year = y;
}

double DaysOf(const LocalDateTime& t) {
    double days = 0;
    if (!THelpToolsClass::TryEncodeDate(t.year, t.month, t.day, days)) return 0;
    return days + (t.secondOfDay() + t.millisecond / 1000.0) / 86400.0;
}

} // namespace kalmora::road
