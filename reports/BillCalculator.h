#pragma once
// The computation of a bill from the records of a period: zone rows with the CityPlus and
// CityWeekend rows, provider rows and categories, then the pages (telephone charges, provider
// charges, summary, categories). No window is involved; progress goes to an optional callback.

#include <functional>
#include <string>
#include <vector>

#include "reports/BillLookups.h"
#include "reports/BillModel.h"
#include "settings/TIniEntries.h"

namespace kalmora::reports {

struct BillOptions {
    bool MonthlyBaseAmounts = true; // the window's base-amount button is down
};

// The message for a period without records: naming the month for one billing month.
std::string EmptyBillText(const BillPeriod& period);

class BillCalculator {
public:
    BillCalculator(const TIniEntries& ini, const IBillLookups& lookups) : ini_(ini), lookups_(lookups) {}
    // Progress text and percent; called now and then during the pass.
    std::function<void(const std::string& text, int percent)> Progress;

    // The bill of non-empty records (an empty record list gives an empty model with no pages:
    // the caller shows its message instead).
    BillModel Compute(const PeriodRecords& records, const BillOptions& options);

    // The rows after the pass, sorted (filled by Compute).
    const std::vector<BillRowTotals>& ZoneRows() const { return zones_; }
    const std::vector<BillRowTotals>& ProviderRows() const { return providers_; }

    double Net(double gross) const { return gross / (ini_.TAX + 100) * 100; }

private:
    const TIniEntries& ini_;
    const IBillLookups& lookups_;
    std::vector<BillRowTotals> zones_, providers_;
    std::vector<std::string> providerStoredNames_; // the names the provider look-ups take
};

} // namespace kalmora::reports
