/*
 * Places days and months in a placeholder year and lets QDate do the counting. Text enters through
 * ReadDayMonth, which FromStored shares by putting a separator back in, so a pair that either of
 * them returns is a real day of 1996. The arithmetic relies on that, since dateOf checks nothing
 * and an invalid pair would spoil the day counts and the join-up check. No state is shared between
 * calls.
 */
#include "dialogs/PeriodsCheck.h"

#include <QDate>

#include <cctype>
#include <cstdio>

namespace kalmora::periods {

namespace {

constexpr int kReferenceYear = 1996;

bool twoDigits(const std::string& text, std::size_t at, int& value) {
    if (at + 2 > text.size()) return false;
    const char a = text[at], b = text[at + 1];
    // A blank in front of a digit is what a half-typed masked field leaves: not a number.
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

QDate dateOf(DayMonth d, int year) { return QDate(year, d.Month, d.Day); }

DayMonth dayMonthOf(const QDate& d) { return {d.day(), d.month()}; }

} // namespace

// Looks at positions 0-1 and 3-4 only. "31.02." sets `numbers` to true and still gives nothing.
std::optional<DayMonth> ReadDayMonth(const std::string& text, bool* numbers) {
    int day = 0, month = 0;
    const bool both = twoDigits(text, 0, day) && twoDigits(text, 3, month);
    if (numbers) *numbers = both;
    if (!both || !QDate::isValid(kReferenceYear, month, day)) return std::nullopt;
    return DayMonth{day, month};
}

std::string DayMonthText(DayMonth d, char separator) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c", d.Day, separator, d.Month, separator);
    return buf;
}

std::optional<DayMonth> FromStored(const std::string& ddmm) {
    if (ddmm.size() != 4) return std::nullopt;
    return ReadDayMonth(ddmm.substr(0, 2) + "." + ddmm.substr(2, 2));
}

std::string ToStored(DayMonth d) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", d.Day, d.Month);
    return buf;
}

// 16.12. to 15.01. runs from 1995-12-16 to 1996-01-15: 30 days apart, 31 with both ends counted.
int DaysOfPeriod(DayMonth start, DayMonth end) {
    const int startYear = end.Month < start.Month ? kReferenceYear - 1 : kReferenceYear;
    return static_cast<int>(dateOf(start, startYear).daysTo(dateOf(end, kReferenceYear))) + 1;
}

// The second count puts the leap February inside the period: 91 days from 01.12. end on
// 29.02.1996, where the first count reached 01.03.1997.
DayMonth EndFromDays(DayMonth start, int days) {
    QDate end = dateOf(start, kReferenceYear).addDays(days - 1);
    // Past the turn of the year the period starts in the year before the reference year.
    if (end.year() > kReferenceYear) end = dateOf(start, kReferenceYear - 1).addDays(days - 1);
    return dayMonthOf(end);
}

DayMonth StartFromDays(DayMonth end, int days) {
    return dayMonthOf(dateOf(end, kReferenceYear).addDays(-(days - 1)));
}

std::pair<DayMonth, DayMonth> CalendarMonth(int month) {
    const QDate first(kReferenceYear, month, 1);
    return {DayMonth{1, month}, DayMonth{first.daysInMonth(), month}};
}

// Each end plus one day must equal the next start. January ending 31.12. is 1995-12-31, so
// February has to start on 01.01.
int FirstBreak(const std::array<std::pair<DayMonth, DayMonth>, 12>& p) {
    for (int i = 0; i < 11; ++i) {
        const DayMonth end = p[static_cast<std::size_t>(i)].second;
        const int endYear = i == 0 && end.Month == 12 ? kReferenceYear - 1 : kReferenceYear;
        const QDate next = dateOf(end, endYear).addDays(1);
        if (next != dateOf(p[static_cast<std::size_t>(i + 1)].first, kReferenceYear)) return i;
    }
    const DayMonth decEnd = p[11].second;
    const QDate next = dateOf(decEnd, decEnd.Month >= 6 ? kReferenceYear : kReferenceYear + 1).addDays(1);
    const DayMonth janStart = p[0].first;
    if (next != dateOf(janStart, janStart.Month == 12 ? kReferenceYear : kReferenceYear + 1)) return 11;
    return -1;
}

// `index` must be 0..11, not the -1 of FirstBreak; 11 wraps round to the first name.
std::string BreakMessage(int index, const std::array<std::string, 12>& monthNames) {
    return "Die Monate " + monthNames[static_cast<std::size_t>(index)] + " / " +
           monthNames[static_cast<std::size_t>((index + 1) % 12)] + " bilden keinen zeitlichen Zusammenhang!";
}

} // namespace kalmora::periods
