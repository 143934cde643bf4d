// Billing periods, calendar arithmetic on "ddmmyyyy" texts, and times of day.

#include <cmath>

#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// Date values count days from 30.12.1899, whose Julian day number this is.
constexpr std::int64_t kJulianDayOfDateZero = 2415019;

// Takes at most `len` characters from `pos`, so a short text can still be read: "010524" yields
// the year 24. On failure `out` keeps its old value, so callers must test the result before they
// use it.
bool readInt(const std::string& s, std::size_t pos, std::size_t len, int& out) {
    if (pos >= s.size()) return false;
    std::int64_t v = 0;
    if (!text::parseInt(s.substr(pos, len), v) || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

// Day, month and year of a text without separators; no calendar check beyond plain ranges.
bool readDayMonthYear(const std::string& s, int& day, int& month, int& year) {
    return readInt(s, 0, 2, day) && readInt(s, 2, 2, month) && readInt(s, 4, 4, year) && month >= 1 &&
           month <= 12 && day >= 1 && day <= 31;
}

// The year is written without padding, while day and month go through IntToStr2.
std::string dayText(int year, int month, int day, char separator) {
    std::string sep(1, separator);
    return THelpToolsClass::IntToStr2(day) + sep + THelpToolsClass::IntToStr2(month) + sep + std::to_string(year);
}

} // namespace

// ---- Calendar --------------------------------------------------------------------------------

bool THelpToolsClass::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month outside 1..12 gives 0 days, so the table is never read out of bounds.
int THelpToolsClass::DaysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Counts in years that begin in March, which puts the leap day at the very end of the counted
// year, so no month needs a leap-year case. The day is not checked: a 31 April comes out as 1 May.
std::int32_t THelpToolsClass::DateToJulianDay(int year, int month, int day) {
    std::int64_t a = year, m = month;
    // January and February become months 13 and 14 of the year before.
    if (m < 3) {
        a -= 1;
        m += 12;
    }
    // 146097 is the number of days in 400 Gregorian years, 1461 in four years. (m * 153 - 457) / 5
    // gives the days before the month counted from March: 0 for March, 31 for April, 61 for May.
    // The integer divisions must stay in this order. For 30.12.1899 the sum is 657436 + 36159 + 30
    // + 275 + 1721119 = 2415019, which is kJulianDayOfDateZero.
    std::int64_t jd = a / 100 * 146097 / 4 + (a % 100) * 1461 / 4 + day + (m * 153 - 457) / 5 + 1721119;
    return static_cast<std::int32_t>(jd);
}

// Undoes DateToJulianDay by splitting off centuries, years, months and days in turn. The results
// are narrowed to 16 bits, so the day number has to belong to a year that fits.
void THelpToolsClass::JulianDayToDate(std::int32_t jd, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) {
    std::int64_t j = static_cast<std::int64_t>(jd) - 1721119;
    std::int64_t y = (4 * j - 1) / 146097;
    j = 4 * j - 1 - 146097 * y;
    std::int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    // Here the month counts from March as 0. For day number 2415019, `d` is 305 at this point, so
    // the month is 1522 / 153 = 9 and the day works out as 30.
    std::int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    y = 100 * y + j;
    // 0..9 are March to December of the same year, 10 and 11 are January and February of the next
    // one.
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        y += 1;
    }
    year = static_cast<std::uint16_t>(y);
    month = static_cast<std::uint16_t>(m);
    day = static_cast<std::uint16_t>(d);
}

// Unlike the Julian day arithmetic this checks the real calendar, so 29.02.2023 is refused.
// `value` is written only on success.
bool THelpToolsClass::TryEncodeDate(int year, int month, int day, double& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    value = static_cast<double>(DateToJulianDay(year, month, day) - kJulianDayOfDateZero);
    return true;
}

bool THelpToolsClass::TryDecodeDate(double value, int& year, int& month, int& day) {
    // 01.01.0001 .. 31.12.9999
    if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return false;
    std::uint16_t y = 0, m = 0, d = 0;
    // Truncation drops the time of day towards zero, also before date zero: -1.25 falls on
    // 29.12.1899 just as -1 does. The range check above keeps the casts and the 16-bit year within
    // bounds.
    JulianDayToDate(static_cast<std::int32_t>(static_cast<std::int64_t>(std::trunc(value)) + kJulianDayOfDateZero), y,
                    m, d);
    year = y;
    month = m;
    day = d;
    return true;
}

// Drops only the separator set in Locale. Day and month need their leading zeros, because the
// readers of the result go by fixed positions.
std::string THelpToolsClass::RemoveDateSeparators(const std::string& date) const {
    std::string r;
    r.reserve(date.size());
    for (char c : date)
        if (c != Locale.DateSeparator) r += c;
    return r;
}

// A text that already holds a separator is returned as it is, so calling this twice does no harm.
std::string THelpToolsClass::InsertDateSeparators(const std::string& date) const {
    if (date.find(Locale.DateSeparator) != std::string::npos) return date;
    std::string r = date;
    r.insert(std::min<std::size_t>(2, r.size()), 1, Locale.DateSeparator);
    // Position 5 allows for the separator just inserted: "01052024" becomes "01.052024" and then
    // "01.05.2024". Taking the smaller of position and length keeps insert from throwing on short
    // texts.
    r.insert(std::min<std::size_t>(5, r.size()), 1, Locale.DateSeparator);
    return r;
}

// Turns 29 February of a common year into the 28th, so "29.02.2023" becomes "28022023". The result
// has no separators even when the date needed no change.
std::string THelpToolsClass::FixLeapDay(const std::string& date) const {
    std::string s = RemoveDateSeparators(date);
    // Only day and month count: "2902" elsewhere (01.12.2902) is no 29 February.
    if (s.rfind("2902", 0) != 0) return s;
    int day = 0, month = 0, year = 0;
    // Without a readable year the leap-year question cannot be answered, so the text stays as it
    // is.
    if (!readInt(s, 0, 2, day) || !readInt(s, 2, 2, month) || !readInt(s, 4, 4, year)) return s;
    if (IsLeapYear(year)) return s;
    return IntToStr2(day - 1) + IntToStr2(month) + std::to_string(year);
}

// Failure shows a message and returns 0, which is also the value of 30.12.1899, so callers cannot
// tell the two apart by the result.
double THelpToolsClass::DateTextToDate(const std::string& date) {
    std::string s = FixLeapDay(date);
    int day = 0, month = 0, year = 0;
    double value = 0;
    if (readInt(s, 0, 2, day) && readInt(s, 2, 2, month) && readInt(s, 4, 4, year) &&
        TryEncodeDate(year, month, day, value))
        return value;
    if (Services.messages)
        Services.messages->ProgMsgBox(
            "Interner Fehler während der Datumskodierung. Programm könnte abstürzen! Fehler bei Kodierung von \"" + s +
                "\"\rWenden Sie sich mit einer detailierten Fehlerbeschreibung an den Autor. "
                "Wenn es sich nicht um einen Eingabefehler handelt, dann korrigieren Sie die Eingabe!",
            "Interner Fehler", mkFehler, mbOK);
    return 0;
}

// Works through the Julian day number, so steps across month and year ends need no special cases.
// `n` may be negative.
std::string THelpToolsClass::AddDaysText(const std::string& date, std::int32_t n) const {
    std::string s = FixLeapDay(date);
    int day = 0, month = 0, year = 0;
    // An unreadable date comes back undisturbed except for its separators. Days are checked only
    // against 31, so 31.04.2024 plus one day gives 02.05.2024.
    if (!readDayMonthYear(s, day, month, year)) return InsertDateSeparators(date);
    std::uint16_t y = 0, m = 0, d = 0;
    JulianDayToDate(static_cast<std::int32_t>(static_cast<std::int64_t>(DateToJulianDay(year, month, day)) + n), y, m, d);
    return dayText(y, m, d, Locale.DateSeparator);
}

std::string THelpToolsClass::PreviousDayText(const std::string& date) const { return AddDaysText(date, -1); }

std::string THelpToolsClass::NextDayText(const std::string& date) const { return AddDaysText(date, 1); }

// Decoding and encoding again strips the time of day: 45000.75 gives 44999. A value outside the
// supported range gives 0.
double THelpToolsClass::PreviousDay(double date) const {
    int y = 0, m = 0, d = 0;
    double v = 0;
    if (!TryDecodeDate(date, y, m, d) || !TryEncodeDate(y, m, d, v)) return 0;
    return v - 1;
}

double THelpToolsClass::NextDay(double date) const {
    int y = 0, m = 0, d = 0;
    double v = 0;
    if (!TryDecodeDate(date, y, m, d) || !TryEncodeDate(y, m, d, v)) return 0;
    return v + 1;
}

std::int32_t THelpToolsClass::DaysBetween(const std::string& first, const std::string& second) const {
    int d1 = 0, m1 = 0, y1 = 0, d2 = 0, m2 = 0, y2 = 0;
    if (!readDayMonthYear(FixLeapDay(first), d1, m1, y1) || !readDayMonthYear(FixLeapDay(second), d2, m2, y2)) return 0;
    // Both ends count, so the same day twice gives 1. A second date one day before the first gives
    // 0, as an unreadable date does, and earlier ones give negative numbers.
    return DateToJulianDay(y2, m2, d2) - DateToJulianDay(y1, m1, d1) + 1;
}

// The inputs are month then year, but the outputs are year then month. January 2024 gives 2023 and
// 12.
void THelpToolsClass::PreviousMonth(int month, int year, int& outYear, int& outMonth) {
    if (month == 1) {
        outYear = year - 1;
        outMonth = 12;
    } else {
        outYear = year;
        outMonth = month - 1;
    }
}

// Year first makes plain text order match date order: "05.03.2024" becomes "20240305". Parts that
// a short text lacks are left out.
std::string THelpToolsClass::DateTextToSortKey(const std::string& date) const {
    std::string s = RemoveDateSeparators(date);
    auto part = [&](std::size_t pos, std::size_t len) { return pos < s.size() ? s.substr(pos, len) : std::string(); };
    return part(4, 4) + part(2, 2) + part(0, 2);
}

// Goes by fixed positions, so the input must have separators and two-digit day and month. Whatever
// follows position 6 is kept, including a time after the year.
std::string THelpToolsClass::SwapDayMonth(const std::string& date) const {
    auto part = [&](std::size_t pos, std::size_t len) {
        return pos < date.size() ? date.substr(pos, len) : std::string();
    };
    std::string sep(1, Locale.DateSeparator);
    return part(3, 2) + sep + part(0, 2) + sep + part(6, std::string::npos);
}

std::string THelpToolsClass::DayMonthText(const std::string& ddmm) const {
    std::string s = ddmm;
    while (s.size() < 4) s.insert(s.begin(), '0');
    // Cuts off a year that follows, so "01052024" gives "01.05." just as "105" does after padding.
    s.resize(4);
    return s.substr(0, 2) + Locale.DateSeparator + s.substr(2, 2) + Locale.DateSeparator;
}

std::string THelpToolsClass::MonthRangeText(int month) const {
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    // 2000 is a leap year, so February gives "0102-2902". FixLeapDay brings that end back to the
    // 28th once a common year is attached.
    return "01" + IntToStr2(month) + "-" + IntToStr2(DaysInMonth(2000, month)) + IntToStr2(month);
}

// ---- Billing periods -------------------------------------------------------------------------

THelpToolsClass::PeriodBounds THelpToolsClass::periodBounds(int period) const {
    // Periods are numbered from 1 while the list starts at 0. A number outside the list gives
    // default bounds.
    if (period < 1 || static_cast<std::size_t>(period) > Ini.Periods.size()) return {};
    const TPeriodEntry& e = Ini.Periods[static_cast<std::size_t>(period - 1)];
    return {e.Start, e.End};
}

// Going through DateTextToDate lets a bound of "2902" serve in common years too, where it means
// the 28th.
double THelpToolsClass::boundaryDate(const std::string& ddmm, int year) {
    return DateTextToDate(ddmm + std::to_string(year));
}

// This returns to its caller, since the shell is only asked to end. GetPeriodOfDate therefore
// still has to fill its results afterwards.
void THelpToolsClass::periodFatal(const std::string& date) {
    PeriodTableFaulty = true;
    if (Services.messages)
        Services.messages->ProgMsgBox(
            "Ihre Angabe der Abrechnungszeiträume scheint nicht ordnungsgemäß zu sein.\r\r"
            "Prüfen Sie bitte nochmals die Abrechnungszeiträume!\r"
            "Folgendes Datum konnte nicht zugeordnet werden: " +
                date + "\rWenden Sie sich umgehend an den Autor des Programms unter Angabe Ihrer Abrechnungsperioden.!",
            "Kalmora wird beendet", mkFehler, mbOK);
    // Only the shell is asked to end; the crash-recovery file stays (see PeriodTableFaulty).
    if (Services.shell) Services.shell->RequestTerminate();
}

// Tries periods 2 to 12 within the date's own year first, then period 1 and period 12 with bounds
// that may lie in neighbouring years. The first hit wins, so the order matters where the ranges
// tried overlap. `year` is the billing year, which can differ from the year in the date.
void THelpToolsClass::GetPeriodOfDate(const std::string& date, std::int32_t& period, std::int32_t& year) {
    const std::string s = RemoveDateSeparators(date);
    int dm = 0, Y = 0;
    if (!readInt(s, 2, 2, dm) || !readInt(s, 4, 4, Y)) {
        periodFatal(s);
        period = 1;
        year = 1996;
        return;
    }
    const double D = DateTextToDate(s);
    // Both ends count; the end is converted only when the start holds.
    auto within = [&](const PeriodBounds& b, int startYear, int endYear) {
        return boundaryDate(b.start, startYear) <= D && D <= boundaryDate(b.end, endYear);
    };
    auto monthsOf = [](const PeriodBounds& b, int& sm, int& em) {
        // Unreadable bounds count as January to January, which means no run over the year end.
        if (!readInt(b.start, 2, 2, sm) || !readInt(b.end, 2, 2, em)) sm = em = 1;
    };

    for (int n = 2; n <= 12; ++n) {
        // A period 12 that runs into January cannot match here, because with both bounds in one
        // year its end lies before its start. It is tried again below.
        if (within(periodBounds(n), Y, Y)) {
            period = n;
            year = Y;
            return;
        }
    }

    const PeriodBounds p1 = periodBounds(1);
    int sm1 = 1, em1 = 1;
    monthsOf(p1, sm1, em1);
    // A period 1 lying wholly after January belongs to the following billing year: with bounds
    // 0112 and 3112, 10.12.2023 falls into period 1 of 2024.
    const int bump1 = sm1 > 1 && em1 > 1 ? 1 : 0;
    {
        int SY = Y, EY = Y;
        if (sm1 <= em1) {
            if (!(dm == sm1 && dm == em1)) SY = dm > sm1 ? Y - 1 : Y;
        } else {
            // Period 1 runs over the year end. With bounds 1512 and 1401, 10.01.2024 is tested
            // against 15.12.2023 to 14.01.2024. For 20.12.2023 the range is 15.12.2022 to
            // 14.01.2024. Both give the year of the end, 2024.
            SY = dm > sm1 ? Y + 1 : Y - 1;
            EY = dm > em1 ? Y + 1 : Y;
        }
        if (within(p1, SY, EY)) {
            period = 1;
            year = EY + bump1;
            return;
        }
    }

    {
        const PeriodBounds p12 = periodBounds(12);
        int sm = 1, em = 1;
        monthsOf(p12, sm, em);
        int SY = Y, EY = Y;
        if (sm >= em) {
            if (!(dm == sm && dm == em)) {
                // With bounds 1512 and 1401, both 20.12.2023 and 10.01.2024 are tested against
                // 15.12.2023 to 14.01.2024. Period 12 takes the year of its start, so both belong
                // to 2023.
                SY = dm < sm ? Y - 1 : Y;
                EY = dm > em ? Y + 1 : Y;
            }
        }
        if (within(p12, SY, EY)) {
            period = 12;
            year = SY;
            return;
        }
    }

    // Period 1 running over the year end, for a date after its start month: the period that
    // begins in this year and ends in the next. It belongs to the same billing year as the
    // days of its start month.
    if (sm1 > em1 && dm > sm1 && within(p1, Y, Y + 1)) {
        period = 1;
        year = Y + 1 + bump1;
        return;
    }

    periodFatal(s);
    // The calendar month and year stand in for the period that was not found.
    period = dm;
    year = Y;
}

void THelpToolsClass::GetPeriodOfDateW(const std::string& date, std::uint16_t& period, std::uint16_t& year) {
    std::int32_t p = 0, y = 0;
    GetPeriodOfDate(date, p, y);
    period = static_cast<std::uint16_t>(p);
    year = static_cast<std::uint16_t>(y);
}

// The name carries the billing period and its year, not the calendar month, so days on both sides
// of a year end can share one file.
std::string THelpToolsClass::GetConnectionFileName(const std::string& date) {
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(date, period, year);
    return GetDataPath() + "C" + IntToStr2(period) + std::to_string(year) + ".dat";
}

std::string THelpToolsClass::GetUserFileName(std::int32_t year) {
    return GetDataPath() + "USR" + std::to_string(year) + ".dat";
}

std::string THelpToolsClass::GetPeriodStartDate(int period, int year) {
    std::string start = "0101";
    if (period >= 1 && period <= 12) {
        start = periodBounds(period).start;
        int sm = 0;
        // A period whose number is below its start month began in the year before: period 1
        // starting at 1512 gives 15.12.2023 for 2024. Numbers outside 1..12 skip this and give the
        // start of the calendar year.
        if (readInt(start, 2, 2, sm) && period < sm) --year;
    }
    return InsertDateSeparators(FixLeapDay(start + std::to_string(year)));
}

std::string THelpToolsClass::GetPeriodEndDate(int period, int year) {
    std::string end = "3112";
    if (period >= 1 && period <= 12) {
        end = periodBounds(period).end;
        int em = 0;
        // A period 12 that ends before December ends in the next year: an end of 1401 gives
        // 14.01.2024 for 2023.
        if (period == 12 && readInt(end, 2, 2, em) && em < 12) ++year;
    }
    return InsertDateSeparators(FixLeapDay(end + std::to_string(year)));
}

std::int32_t THelpToolsClass::MonthsBetween(const std::string& first, const std::string& second) {
    std::int32_t p1 = 0, y1 = 0, p2 = 0, y2 = 0;
    GetPeriodOfDate(first, p1, y1);
    GetPeriodOfDate(second, p2, y2);
    // Counts steps between billing periods, not calendar months: from period 11 of 2023 to period
    // 2 of 2024 is 3. A second date in the same or an earlier period gives 0.
    std::int64_t steps = (static_cast<std::int64_t>(y2) * 12 + p2) - (static_cast<std::int64_t>(y1) * 12 + p1);
    return steps > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(steps, INT32_MAX)) : 0;
}

// ---- Time of day -----------------------------------------------------------------------------

std::int64_t THelpToolsClass::NormalizeSeconds(std::int64_t seconds) { return seconds < 0 ? seconds + 86400 : seconds; }

// One day is added to a negative count, so -60 gives 23:59:00. Hours are not wrapped at 24, and
// `zeroFor24` changes only the hour 24 itself.
std::string THelpToolsClass::SecondsToTimeText(bool zeroFor24, std::int64_t seconds) const {
    std::int64_t s = NormalizeSeconds(seconds);
    std::int64_t h = s / 3600, rest = s % 3600;
    std::int64_t m = rest / 60, sec = rest % 60;
    if (zeroFor24 && h == 24) h = 0;
    const std::string sep(1, Locale.TimeSeparator);
    return IntToStr2(h) + sep + IntToStr2(m) + sep + IntToStr2(sec);
}

std::int64_t THelpToolsClass::TimeToSeconds(double dateTime) {
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e7) return 0;
    // The fraction counts forward even in negative values: -1.25 means 06:00, or 21600 seconds.
    double frac = std::fabs(dateTime - std::trunc(dateTime));
    // Rounding to milliseconds first stops a fraction stored a hair too small from losing a whole
    // second. The remainder turns a value rounded up to 24:00 into 0.
    auto ms = static_cast<std::int64_t>(std::llround(frac * 86400000.0)) % 86400000;
    std::int64_t s = ms / 1000;
    return s / 3600 * 3600 + s % 3600 / 60 * 60 + s % 60;
}

// A lone number means minutes and a single separator splits hours from minutes, so "90" and "1:30"
// both give 5400. Only a second separator brings in seconds: "1:30:15" gives 5415. Unreadable
// parts count as 0.
std::int64_t THelpToolsClass::TimeTextToSeconds(const std::string& text) const {
    auto num = [](const std::string& s) {
        std::int64_t v = 0;
        return text::parseInt(s, v) ? v : 0;
    };
    const char sep = Locale.TimeSeparator;
    std::size_t p = text.find(sep);
    std::int64_t hours = p == std::string::npos ? 0 : num(text.substr(0, p));
    std::string rest = p == std::string::npos ? text : text.substr(p + 1);
    std::int64_t minutes = 0, seconds = 0;
    std::size_t q = rest.find(sep);
    if (q == std::string::npos) {
        minutes = num(rest);
    } else {
        minutes = num(rest.substr(0, q));
        seconds = num(rest.substr(q + 1));
    }
    return hours * 3600 + minutes * 60 + seconds;
}

// The well-known arithmetic for Gregorian Easter Sunday, returned as day and month without the
// year. For 2024, h is 4, l is 5 and m is 0, so 123 / 31 gives March and 123 % 31 + 1 gives the
// 31st.
std::string THelpToolsClass::EasterDate(int year) {
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return IntToStr2(day) + IntToStr2(month);
}

} // namespace kalmora
