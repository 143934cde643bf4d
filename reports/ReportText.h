#pragma once
// Texts every report writes: money amounts without the currency symbol and percent figures,
// in the locale's formats.

#include <cstdint>
#include <string>

#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

// A number with `decimals` decimals (halves away from zero), the locale's decimal separator and,
// when `grouped`, its thousands separator.
std::string FormatNumber(const LocaleFormats& locale, double value, int decimals, bool grouped = true);
// The amount with the locale's decimals and separators, without the currency symbol.
std::string FormatMoney(const LocaleFormats& locale, double amount);
// The amount with the currency symbol placed as the locale places it ("12,50 €").
std::string MoneyText(const LocaleFormats& locale, double amount);
// A number text ("-12,5000") with the currency symbol placed as the locale places it.
std::string WithCurrency(const LocaleFormats& locale, const std::string& number);
// Hours (all of them, two digits at least), minutes and seconds joined by the locale's time
// separator: "24:10:00".
std::string FullHoursText(const LocaleFormats& locale, std::int64_t seconds);
// Four decimals for an amount above 0; otherwise exactly FormatMoney.
std::string FormatMoney4(const LocaleFormats& locale, double amount);
// "19%" for a whole percent, "7,50 %" with a fraction (the locale's decimal separator).
std::string PercentText(const LocaleFormats& locale, double percent);
// "dd.mm.yyyy" from "ddmmyyyy" with the given separator; any other text as it is.
std::string DateWithSeparators(const std::string& ddmmyyyy, char separator);
// A stored name (Windows-1252 in the data files, UTF-8 elsewhere) as UTF-8.
std::string DisplayName(const std::string& stored);

} // namespace kalmora::reports
