#pragma once
// The year evaluation: twelve month summaries built from a billing year's connections, and the
// printout of month blocks and the year's totals.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/BillLookups.h"
#include "reports/TextPrinter.h"
#include "settings/THelpToolsClass.h"
#include "settings/TelTypes.h"

namespace kalmora {
class TIniEntries;
}

namespace kalmora::reports {

inline const char* const YearEvaluationJobTitle = "Kalmora druckt Auswertung";

struct TMonthSummary {
    std::int32_t ConnectionCount = 0;
    double DurationSum = 0;
    std::int32_t UnitSum = 0;
    std::int32_t CityPlusUnitSum = 0;
    std::int32_t CityWeekendUnitSum = 0;
    std::int32_t UtilisationSum = 0;
    double PhoneChargeSum = 0;
    double ProviderChargeSum = 0;
    std::int32_t ProviderUnitSum = 0;
    double PeriodBudget = 0;
    std::int32_t CityPlusBalance = 0;
    std::int32_t FreeTimeLeft = 0;
    double ProviderBaseFees = 0;
};

// Where the summaries come from (the engine in the program, tables in tests).
struct YearSources {
    std::function<std::vector<TConnectionRecord>(int period)> Entries;
    std::function<double(int period)> Budget;
    std::function<std::int32_t(int period)> CityPlusValue;
    std::function<std::int32_t(int period, int providerIndex)> FreeTimeLeft;
    std::function<double(int providerIndex)> BaseFee;
    // Called after each period (1..12); the caller runs the message loop in it.
    std::function<void(int period)> Progress;
};

// Twelve summaries, item i - 1 for billing month i.
std::vector<TMonthSummary> BuildMonthSummaries(const YearSources& sources);

// The monthly prices the evaluation adds to the charges.
struct YearPrices {
    double PhonePrice = 0, OtherCosts = 0, Sales7 = 0;
    double CityPlusFee = 23.99, CityWeekendFee = 5.04;
    double CityPlusUnitLength = 0; // seconds per CityPlus unit
    static YearPrices FromSettings(const TIniEntries& ini, double cityPlusUnitLength);
};

struct YearEvaluationContext {
    const IBillLookups* Lookups = nullptr; // the volume discount
    LocaleFormats Locale;
    std::string UserName;
    std::vector<std::string> MonthNames; // billing months 1..12
    std::string Today;                   // the locale's short date
    YearPrices Prices;
};

// "%4.2f %%" (or "%5.2f %%" with width 5) of numerator * factor / denominator with the locale's
// decimal separator; 100 when the denominator is 0.
QString SharePercent(const LocaleFormats& locale, double numerator, double denominator, double factor = 1,
                     int width = 4);

// Prints nothing for an empty list. Month blocks (when `detail`) for the months from..to that have
// connections, each ending with a new page, then the year block over those months.
bool PrintYearEvaluation(ITextSink& sink, const std::vector<TMonthSummary>& months, int year, bool detail, int from,
                         int to, const YearEvaluationContext& ctx);

} // namespace kalmora::reports
