/*
 * Turns stored connections into totals and puts ready figures into the overview template.
 * BuildPage works on its own copy of the page: single marks first, then the provider rows, then
 * the budget. Amounts and durations are written only through the functions in Formats, so the page
 * follows the caller's notation.
 */
#include "shell/windows/OverviewReport.h"

#include "engine/ConnectionRecord.h"
#include "settings/TMyTools.h"

namespace kalmora::overview {

namespace {

constexpr std::string_view ProviderMark = "<!--PROVIDER-->";

// Replaces the first occurrence of `mark` by the escaped `value`.
void put(std::string& page, std::string_view mark, const std::string& value) {
    const auto at = page.find(mark);
    // A page without the mark stays as it is, so a template may leave figures out.
    if (at != std::string::npos) page.replace(at, mark.size(), text::htmlEscape(value));
}

std::string hoursOrDash(const Formats& f, std::int64_t seconds, const char* perDaySuffix, bool perDay) {
    // Also covers a negative rest, when the running connection has used more than was left.
    if (seconds < 1) return "-";
    return f.Hours(seconds) + (perDay ? perDaySuffix : "");
}

std::string providerRows(const std::string& rowTemplate, const std::vector<ProviderRow>& rows, const Formats& f) {
    std::string out;
    for (const ProviderRow& p : rows) {
        std::string row = rowTemplate;
        put(row, "<!--PName-->", p.Name);
        put(row, "<!--9-->", hoursOrDash(f, p.FreeSeconds, " pro Tag", p.PerDay));
        // The running connection is not yet in the stored rest, so it is taken off here. With 3600
        // seconds granted, a rest of -1 and 600 running, 3000 are left; with 4000 running the
        // result is -400 and shows as a dash.
        const std::int64_t left = (p.RemainingSeconds == -1 ? p.FreeSeconds : p.RemainingSeconds) - p.RunningUsed;
        put(row, "<!--10-->", hoursOrDash(f, left, " heute noch übrig", p.PerDay));
        out += row;
    }
    return out;
}

} // namespace

Totals TotalsOfDate(const std::vector<TConnectionRecord>& records, const std::string& date) {
    Totals t;
    for (const TConnectionRecord& r : records) {
        const auto c = Conn(r);
        // Only live, readable entries count; the date must match exactly, in the record's own form
        // without separators.
        if (!c.IsLive() || !c.IsReadable() || c.Date() != date) continue;
        t.Seconds += c.Duration();
        t.Charges += c.Charge() + c.ProviderCharge();
    }
    return t;
}

std::string BuildPage(std::string page, const Figures& fig, const Formats& f) {
    put(page, "<!--COPYJAHR-->", std::to_string(fig.Year));
    put(page, "<!--0-->", ProgramName);
    put(page, "<!--1-->", f.Hours(fig.Today.Seconds));
    put(page, "<!--2-->", f.Money(fig.Today.Charges));
    put(page, "<!--3-->", f.Hours(fig.Yesterday.Seconds));
    put(page, "<!--4-->", f.Money(fig.Yesterday.Charges));
    put(page, "<!--5-->", f.Hours(fig.PeriodSeconds));
    put(page, "<!--6-->", f.Money(fig.ShownPeriodCharges));
    put(page, "<!--7-->", f.Hours(fig.YearSeconds));
    put(page, "<!--8-->", f.Money(fig.ShownYearCharges));

    const auto first = page.find(ProviderMark);
    // The search goes on behind the first mark, or it would find the same one again.
    const auto second = first == std::string::npos ? first : page.find(ProviderMark, first + ProviderMark.size());
    if (second != std::string::npos) {
        const auto rowStart = first + ProviderMark.size();
        const std::string rowTemplate = page.substr(rowStart, second - rowStart);
        // The mark is 15 characters long: with marks at 100 and 300, the row template is the text
        // from 115 to 299 and the rest starts at 315. The first mark stays in the page as an HTML
        // comment.
        page = page.substr(0, rowStart) + providerRows(rowTemplate, fig.Providers, f) +
               page.substr(second + ProviderMark.size());
    }

    // Without a budget, the used amount is a dash too, whatever BudgetUsed holds.
    put(page, "<!--11-->", fig.Budget > 0 ? f.Money(fig.Budget) : "-");
    put(page, "<!--12-->", fig.Budget > 0 ? f.Money(fig.BudgetUsed) : "-");
    return page;
}

} // namespace kalmora::overview
