#pragma once
// The printout of stored connections: a heading, the column header, one row per connection,
// optionally grouped by category with subtotals, and the totals. One print job per call.

#include <functional>
#include <string>
#include <vector>

#include "reports/BillLookups.h"
#include "reports/TextPrinter.h"
#include "settings/THelpToolsClass.h"
#include "settings/TelTypes.h"

namespace kalmora::reports {

inline const char* const ConnectionsJobTitle = "Kalmora druckt Verbindungen";

struct PrintoutContext {
    const IBillLookups* Lookups = nullptr; // category names and period dates
    LocaleFormats Locale;
    std::string UserName;
    // The gauge, 0..100; the caller runs the message loop in it.
    std::function<void(int percent)> Progress;
};

// The pieces of a row, exposed for their own tests.
QString CentreText(const QString& text, int width);
QString ConnectionRow(const TConnectionRecord& record, const LocaleFormats& locale);

// Prints `entries` (in serial order, copied) as one job. `period` and `year` serve the heading
// when `periodHeading` is set. False when the printer failed; the caller shows PrintFailedText.
bool PrintConnections(ITextSink& sink, std::vector<TConnectionRecord> entries, int period, int year,
                      bool periodHeading, bool grouped, const PrintoutContext& ctx);

} // namespace kalmora::reports
