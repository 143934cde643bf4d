#pragma once
// The overview page: the template "ueberblick.htm" with the user's figures of today, yesterday,
// the billing period and the year, one row per provider entry and the period's budget put into
// its placeholders. Building the page is a pure function over figures gathered beforehand;
// every value put into the page is HTML-escaped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/TelTypes.h"

namespace kalmora::overview {

inline constexpr const char* TemplateName = "ueberblick.htm";
inline constexpr const char* PageName = "ueberblick.html";
inline constexpr const char* ProgramName = "Kalmora 3.75";

// Seconds online and charge plus provider charge of some stored connections.
struct Totals {
    std::int64_t Seconds = 0;
    double Charges = 0;
};

// The totals of the readable entries dated `date` ("ddmmyyyy"); a connection over midnight
// counts its end second plus 86400 less its start second.
Totals TotalsOfDate(const std::vector<TConnectionRecord>& records, const std::string& date);

struct ProviderRow {
    std::string Name;
    std::int64_t FreeSeconds = 0;      // the free time granted
    std::int64_t RemainingSeconds = 0; // left in today's period; -1: not known (the grant counts)
    std::int64_t RunningUsed = 0;      // used by the running connection (current entry only)
    bool PerDay = false;               // free time granted per day
};

struct Figures {
    int Year = 0;                  // the current year
    Totals Today, Yesterday;
    std::int64_t PeriodSeconds = 0; // today's billing period of the current year
    double ShownPeriodCharges = 0;  // the month view's period and year
    std::int64_t YearSeconds = 0;   // periods 1 to 12 of the current year
    double ShownYearCharges = 0;    // the month view's year
    std::vector<ProviderRow> Providers;
    double Budget = 0, BudgetUsed = 0; // today's billing period
};

// How amounts and durations are written (the settings' money and hours texts).
struct Formats {
    std::function<std::string(double)> Money;
    std::function<std::string(std::int64_t)> Hours; // with the word "Stunden"
};

// The page made from the template text. Each placeholder is replaced at its first occurrence;
// the text between the two "<!--PROVIDER-->" marks is the row template, repeated once per
// provider entry. Without both marks no provider row is made.
std::string BuildPage(std::string page, const Figures& figures, const Formats& formats);

} // namespace kalmora::overview
