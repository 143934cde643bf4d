// Number, money and duration texts, and the small text operations.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Paths.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TMyTools.h"

namespace kalmora {

namespace {

// The amount's magnitude as whole digits and `decimals` fraction digits, rounded half away
// from zero on its 15 significant decimal digits (so 1.005 gives 1.01 as a reader expects).
struct DecimalText {
    bool negative = false;
    std::string whole;    // at least one digit, no leading zeros
    std::string fraction; // exactly `decimals` digits
};

// Rounds on decimal digits held as text, because scaling the binary value could push a half to the
// wrong side. NaN and infinity are treated as 0.
DecimalText roundHalfAway(double v, int decimals) {
    decimals = std::clamp(decimals, 0, 18);
    DecimalText r;
    if (!std::isfinite(v)) v = 0;
    double a = std::fabs(v);
    std::string kept;
    if (a != 0) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
        std::string sci(buf, res.ptr);           // d.dddddddddddddde±XX
        std::string digits = sci.substr(0, 1) + sci.substr(2, 14);
        int exponent = std::stoi(sci.substr(sci.find('e') + 1));
        // For 1.005 with two decimals the exponent is 0 and `keep` is 3: "100" stays, the next
        // digit 5 rounds it up to "101", and the split below gives 1 and 01.
        long keep = static_cast<long>(exponent) + 1 + decimals; // digits of value × 10^decimals
        bool roundUp = false;
        // A negative count means the first digit lies at least two places behind the last one
        // shown, so it cannot round up. With a count of 0, as for 0.005 at two decimals, nothing
        // is kept but the first digit still decides.
        if (keep < 0) {
            kept.clear();
        } else if (keep < 15) {
            kept = digits.substr(0, static_cast<std::size_t>(keep));
            roundUp = digits[static_cast<std::size_t>(keep)] >= '5';
        } else {
            // Beyond the 15 significant digits only zeros are filled in.
            kept = digits + std::string(static_cast<std::size_t>(keep - 15), '0');
        }
        if (roundUp) {
            int i = static_cast<int>(kept.size()) - 1;
            // The carry runs through trailing nines. 9.995 at two decimals keeps "999", which
            // becomes "000" and then "1000", so 10.00. An empty `kept` simply becomes "1".
            for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i) kept[static_cast<std::size_t>(i)] = '0';
            if (i < 0)
                kept.insert(kept.begin(), '1');
            else
                ++kept[static_cast<std::size_t>(i)];
        }
    }
    while (kept.size() < static_cast<std::size_t>(decimals) + 1) kept.insert(kept.begin(), '0');
    // The padding above guarantees at least one digit in front of the fraction.
    r.whole = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    r.fraction = kept.substr(kept.size() - static_cast<std::size_t>(decimals));
    std::size_t nz = r.whole.find_first_not_of('0');
    r.whole = nz == std::string::npos ? "0" : r.whole.substr(nz);
    // An amount that rounds to zero loses its sign, so -0.001 at two decimals is not shown as
    // "-0.00".
    r.negative = v < 0 && (r.whole != "0" || r.fraction.find_first_not_of('0') != std::string::npos);
    return r;
}

// Expects bare digits. A sign would be counted as a digit and could end up with a separator right
// behind it.
std::string groupThousands(const std::string& digits, char separator) {
    std::string r;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Counting the digits still to come groups from the right: "1234567" gets its separators
        // before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) r += separator;
        r += digits[i];
    }
    return r;
}

std::string decimalText(const DecimalText& d, char decimalSeparator, char thousandSeparator, bool group) {
    std::string r = d.negative ? "-" : "";
    r += group ? groupThousands(d.whole, thousandSeparator) : d.whole;
    if (!d.fraction.empty()) r += decimalSeparator + d.fraction;
    return r;
}

std::string removeBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

} // namespace

// ---- Numbers and text --------------------------------------------------------------------------

std::string THelpToolsClass::IntToStr2(std::int64_t v) { return MyTools.IntToStr2(v); }

std::string THelpToolsClass::IntToStrTrim(std::int64_t v) { return std::to_string(v); }

std::string THelpToolsClass::IntToStrThousands(std::int64_t v) const {
    std::string digits = std::to_string(v);
    bool negative = !digits.empty() && digits[0] == '-';
    // Taking the sign off the text instead of negating the number also works for the smallest
    // 64-bit value.
    if (negative) digits.erase(0, 1);
    return (negative ? "-" : "") + groupThousands(digits, Locale.ThousandSeparator);
}

std::string THelpToolsClass::IntToStrThousandsPadded(std::int64_t v) const {
    return text::padLeft(IntToStrThousands(v), 10);
}

// Uses a fixed point and no grouping, whatever Locale says.
std::string THelpToolsClass::FloatToStrDecimals(int decimals, double v) {
    return decimalText(roundHalfAway(v, decimals), '.', ',', false);
}

std::string THelpToolsClass::RightStr(const std::string& s, int n) { return MyTools.RightStr(s, n); }

std::string THelpToolsClass::UpperCaseGerman(const std::string& s) { return MyTools.UpperCaseGerman(s); }

std::string THelpToolsClass::StripAmpersand(const std::string& s) {
    std::string r = s;
    std::size_t p = r.find('&');
    // Only the first ampersand goes, so a doubled one leaves a single one behind.
    if (p != std::string::npos) r.erase(p, 1);
    return r;
}

std::string THelpToolsClass::StripMenuCaption(const std::string& s) {
    std::string r = StripAmpersand(s);
    // Two dots in a row mark the cut, so "Drucken..." gives "Drucken" while a single dot stays.
    std::size_t p = r.find("..");
    if (p != std::string::npos) r.resize(p);
    return r;
}

std::string THelpToolsClass::UnderscoreToSpace(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c == '_') c = ' ';
    return r;
}

std::vector<std::string> THelpToolsClass::SplitString(const std::string& s, const std::string& separator) {
    std::vector<std::string> parts;
    // The test for an empty separator is vital: it would be found at every position without moving
    // forward, and the loop below would never end.
    if (separator.empty() || s.find(separator) == std::string::npos) {
        if (!s.empty()) parts.push_back(s);
        return parts;
    }
    std::size_t from = 0, p;
    while ((p = s.find(separator, from)) != std::string::npos) {
        parts.push_back(s.substr(from, p - from));
        from = p + separator.size();
    }
    // Empty parts between separators are kept but one at the end is not: "a;;b;" split at ";"
    // gives "a", "" and "b".
    if (from < s.size()) parts.push_back(s.substr(from));
    return parts;
}

// Looks at the first six names at most. No match gives 6, which PriorityToText turns into
// "TimeCritical".
int THelpToolsClass::TextToPriority(const std::string& name, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size() && i < 6; ++i)
        if (paths::equalsNoCase(names[i], name)) return static_cast<int>(i);
    return 6;
}

std::string THelpToolsClass::PriorityToText(int priority) {
    static const char* const names[] = {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"};
    return priority >= 0 && priority <= 5 ? names[priority] : "TimeCritical";
}

std::string THelpToolsClass::BoolToYesNo(bool flag) { return flag ? "YES" : "NO"; }

// ---- Money -------------------------------------------------------------------------------------

std::string THelpToolsClass::joinCurrency(const std::string& amount) const {
    // The sign is taken off first and put in front of everything, so with format 0 it stands
    // before the currency and not between currency and digits.
    if (!amount.empty() && amount[0] == '-') return "-" + joinCurrency(amount.substr(1));
    const std::string& c = Locale.CurrencyString;
    switch (Locale.CurrencyFormat) {
    case 0: return c + amount;
    case 1: return amount + c;
    case 2: return c + " " + amount;
    default: return amount + " " + c;
    }
}

std::string THelpToolsClass::MoneyToText(bool withoutCurrency, double amount) const {
    std::string t = joinCurrency(decimalText(roundHalfAway(amount, Locale.CurrencyDecimals), Locale.DecimalSeparator,
                                             Locale.ThousandSeparator, true));
    t = text::trimBlanks(t);
    if (withoutCurrency) {
        text::replaceAll(t, Locale.CurrencyString, "");
        // This also removes blanks within the number, such as a blank used as thousand separator.
        t = removeBlanks(t);
    }
    return t;
}

std::string THelpToolsClass::MoneyToText4(bool withoutCurrency, double amount) const {
    std::string t = decimalText(roundHalfAway(amount, 4), Locale.DecimalSeparator, Locale.ThousandSeparator, false);
    return withoutCurrency ? t : joinCurrency(t);
}

std::string THelpToolsClass::costText4(double amount, bool grouped) const {
    std::string t = decimalText(roundHalfAway(amount, 4), Locale.DecimalSeparator, Locale.ThousandSeparator, grouped);
    // At most two zeros are dropped, so two decimals remain: 1.5000 becomes 1.50 and 0.1230
    // becomes 0.123.
    if (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '0') t.pop_back();
    return joinCurrency(t);
}

std::string THelpToolsClass::CostText4(double amount) const { return costText4(amount, false); }

std::string THelpToolsClass::CostText(double amount) const {
    return Ini.ExtendedCfg.DECIMALPLACES4 ? CostText4(amount) : MoneyToText(false, amount);
}

// Differs from CostText only with four decimals, where sums are grouped by thousands and single
// costs are not.
std::string THelpToolsClass::SumText(double amount) const {
    return Ini.ExtendedCfg.DECIMALPLACES4 ? costText4(amount, true) : MoneyToText(false, amount);
}

// With four decimals switched on, the texts share one number of decimals, so the column lines up:
// 1.5 next to 0.1234 is shown as 1.5000, but next to 2 as 1.50.
std::vector<std::string> THelpToolsClass::CostColumnTexts(const std::vector<double>& amounts) const {
    std::vector<std::string> texts;
    texts.reserve(amounts.size());
    if (!Ini.ExtendedCfg.DECIMALPLACES4) {
        for (double a : amounts) texts.push_back(MoneyToText(false, a));
        return texts;
    }
    std::vector<DecimalText> rounded;
    rounded.reserve(amounts.size());
    std::size_t decimals = 2;
    for (double a : amounts) {
        rounded.push_back(roundHalfAway(a, 4));
        std::size_t needed = 4;
        while (needed > decimals && rounded.back().fraction[needed - 1] == '0') --needed;
        // `decimals` can only grow, because the loop stops trimming at the width that earlier
        // amounts already need.
        decimals = needed;
    }
    for (DecimalText& d : rounded) {
        d.fraction.resize(decimals); // only zeros go
        texts.push_back(joinCurrency(decimalText(d, Locale.DecimalSeparator, Locale.ThousandSeparator, false)));
    }
    return texts;
}

std::string THelpToolsClass::MoneyText(double amount) const { return MoneyToText(false, amount); }

std::string THelpToolsClass::MoneyTextPadded(double amount) const { return text::padLeft(MoneyText(amount), 15); }

// Reads an amount written in the Locale's format. Text that is no number gives 0, the same as a
// real zero.
double THelpToolsClass::TextToMoney(const std::string& input) const {
    std::string t = input;
    std::erase(t, Locale.ThousandSeparator);
    if (!Locale.CurrencyString.empty() && t.find(Locale.CurrencyString) != std::string::npos) {
        text::replaceAll(t, Locale.CurrencyString, "");
        t = removeBlanks(t);
    }
    // Without a decimal separator the last two digits are the fraction: "1250" gives 12.5 and "5"
    // gives 0.5.
    if (t.find(Locale.DecimalSeparator) == std::string::npos)
        t.insert(t.size() >= 2 ? t.size() - 2 : 0, 1, Locale.DecimalSeparator);
    for (char& c : t)
        if (c == Locale.DecimalSeparator) c = '.';
    t = text::trimBlanks(t);
    std::string_view v = t;
    // std::from_chars accepts a minus sign but no plus sign.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double r = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
    // The whole text has to be consumed, so trailing characters make it unreadable instead of
    // being ignored.
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(r)) return 0;
    return r;
}

// ---- Durations ---------------------------------------------------------------------------------

std::string THelpToolsClass::DurationTextWithUnit(std::int64_t seconds) const {
    const std::string sep(1, Locale.TimeSeparator);
    // From one hour on the text has three parts, below that only minutes and seconds: 3725 gives
    // 01:02:05 with "Std.", 125 gives 02:05 with "Min.".
    std::int64_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (h >= 1) return IntToStr2(h) + sep + IntToStr2(m) + sep + IntToStr2(s) + " Std.";
    return IntToStr2(m) + sep + IntToStr2(s) + " Min.";
}

std::string THelpToolsClass::DurationText(std::int64_t seconds) const { return DurationTextWithUnit(seconds); }

// Shows hours even when they are zero and does not wrap at a day, so 90000 seconds start with 25.
std::string THelpToolsClass::HoursText(bool withUnit, std::int64_t seconds) const {
    const std::string sep(1, Locale.TimeSeparator);
    std::string t = IntToStr2(seconds / 3600) + sep + IntToStr2(seconds % 3600 / 60) + sep + IntToStr2(seconds % 60);
    return withUnit ? t + " Stunden" : t;
}

std::string THelpToolsClass::HoursMinutesText(std::int64_t seconds) const {
    const std::string sep(1, Locale.TimeSeparator);
    // Leftover seconds are cut, not rounded: 3659 still counts as one hour and no minutes.
    return IntToStr2(seconds / 3600) + sep + IntToStr2(seconds % 3600 / 60) + " Std.";
}

} // namespace kalmora
