/*
 * Turns amounts, durations, percentages, dates and stored names into display text, using the
 * formats of a LocaleFormats where one applies. Number and money texts run through numberText,
 * which rounds, groups and sets the separators. WithCurrency works on such a finished text, so a
 * caller can settle the decimals first and add the symbol afterwards. Nothing here keeps state or
 * changes the locale, so calls may come in any order.
 */
#include "reports/ReportText.h"

#include <cmath>

#include "platform/Cp1252.h"
#include "settings/TMyTools.h"

namespace kalmora::reports {

namespace {

std::string numberText(const LocaleFormats& locale, double amount, int decimals, bool group = true) {
    if (!std::isfinite(amount)) return "0";
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(std::fabs(amount) * scale) / scale; // half away from zero
    // A negative amount that rounds to zero loses its sign: -0.004 with two decimals gives 0.00,
    // not -0.00.
    const bool negative = amount < 0 && rounded != 0;
    std::string digits = text::fixedNumber(rounded, decimals, '.');
    std::string frac;
    if (auto dot = digits.find('.'); dot != std::string::npos) {
        frac = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counted from the right, so 1234567 gets a separator before its 2nd and 5th digit; a
        // ThousandSeparator of 0 turns grouping off.
        if (group && i > 0 && (digits.size() - i) % 3 == 0 && locale.ThousandSeparator) grouped += locale.ThousandSeparator;
        grouped += digits[i];
    }
    std::string out = negative ? "-" + grouped : grouped;
    if (decimals > 0) out += locale.DecimalSeparator + frac;
    return out;
}

} // namespace

std::string FormatNumber(const LocaleFormats& locale, double value, int decimals, bool grouped) {
    return numberText(locale, value, decimals, grouped);
}

std::string FormatMoney(const LocaleFormats& locale, double amount) {
    return numberText(locale, amount, locale.CurrencyDecimals);
}

std::string MoneyText(const LocaleFormats& locale, double amount) { return WithCurrency(locale, FormatMoney(locale, amount)); }

// The sign is taken off first so that it also leads when the symbol stands in front: "-5" in
// format 2 becomes "-€ 5".
std::string WithCurrency(const LocaleFormats& locale, const std::string& number) {
    std::string sign, digits = number;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    const std::string& c = locale.CurrencyString;
    switch (locale.CurrencyFormat) {
    case 0: return sign + c + digits;
    case 1: return sign + digits + c;
    case 2: return sign + c + " " + digits;
    default: return sign + digits + " " + c;
    }
}

std::string FullHoursText(const LocaleFormats& locale, std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const std::string sep(1, locale.TimeSeparator);
    return two(seconds / 3600) + sep + two(seconds % 3600 / 60) + sep + two(seconds % 60);
}

std::string FormatMoney4(const LocaleFormats& locale, double amount) {
    return amount > 0 ? numberText(locale, amount, 4) : FormatMoney(locale, amount);
}

std::string PercentText(const LocaleFormats& locale, double percent) {
    std::string t = text::fixedNumber(std::isfinite(percent) ? percent : 0.0, 2, '.');
    const auto dot = t.find('.');
    if (dot == std::string::npos) return t + "%";
    // Judged on the rounded text, so 19.004 counts as a whole percent and gives "19%".
    if (t.compare(dot + 1, std::string::npos, "00") == 0) return t.substr(0, dot) + "%";
    t[dot] = locale.DecimalSeparator;
    return t + " %";
}

// Bytes that already form valid UTF-8, plain ASCII included, pass unchanged; others are converted
// from Windows-1252.
std::string DisplayName(const std::string& stored) {
    return cp1252::isValidUtf8(stored) ? stored : cp1252::toUtf8(stored);
}

std::string DateWithSeparators(const std::string& ddmmyyyy, char separator) {
    if (ddmmyyyy.size() != 8) return ddmmyyyy;
    return ddmmyyyy.substr(0, 2) + separator + ddmmyyyy.substr(2, 2) + separator + ddmmyyyy.substr(4);
}

} // namespace kalmora::reports
