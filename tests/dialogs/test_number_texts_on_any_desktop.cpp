// The number texts of the bills, the reports and the tariff graph are German whatever number
// conventions the desktop gives the C library: Qt's start takes them from the environment.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dialogs/TariffGraphLayout.h"
#include "reports/ReportText.h"
#include "reports/YearEvaluation.h"
#include "settings/TMyTools.h"
#include "support/DesktopNumbers.h"

using namespace kalmora;

namespace {

// The text is a callable and not a finished string, because the test calls it anew under each
// desktop locale; a stored string would show the conventions at the table's setup only.
struct NumberTextRow {
    const char* name;
    std::function<std::string()> text;
    const char* expected;
};

TEST(NumberTexts, AreGermanUnderEveryDesktopLanguage) {
    const LocaleFormats de;
    // The expectations fix grouping, rounding and padding together: 1234.565 gives "1.234,57", one
    // third of 100 gives "33,33 %", and 12,50 in a field of 6 gets one leading blank. The rows
    // capture de by reference, so it must outlive them.
    const NumberTextRow rows[] = {
        {"money grouped", [&] { return reports::FormatMoney(de, 1234.565); }, "1.234,57"},
        {"money with its symbol", [&] { return reports::MoneyText(de, 1234567.5); }, "1.234.567,50 €"},
        {"money of a cent", [&] { return reports::FormatMoney(de, 0.06); }, "0,06"},
        {"money with four decimals", [&] { return reports::FormatMoney4(de, 0.0123); }, "0,0123"},
        {"number of three decimals", [&] { return reports::FormatNumber(de, 1234.5, 3, false); }, "1234,500"},
        {"percent with a fraction", [&] { return reports::PercentText(de, 7.5); }, "7,50 %"},
        {"whole percent", [&] { return reports::PercentText(de, 10); }, "10%"},
        {"share of the year", [&] { return reports::SharePercent(de, 1, 3, 100).toStdString(); }, "33,33 %"},
        {"share in a field of 6", [&] { return reports::SharePercent(de, 1, 8, 100, 6).toStdString(); }, " 12,50 %"},
        {"graph price", [] { return GraphNumberText(0.06, ','); }, "0,06"},
        {"graph whole number", [] { return GraphNumberText(60, ','); }, "60"},
        {"fixed number in a field", [] { return text::fixedNumber(1.5, 4, ',', 8); }, "  1,5000"},
        {"fixed number rounded", [] { return text::fixedNumber(2.675, 2, ','); }, "2,67"}, // the binary 2.67499…
        {"negative fixed number", [] { return text::fixedNumber(-0.5, 1, ','); }, "-0,5"},
    };
    for (const char* locale : test::kDesktopNumberLocales) {
        SCOPED_TRACE(locale);
        // A new object for each locale, alive while the rows below are formatted.
        const test::DesktopNumbers desktop(locale);
        // A locale that cannot be set up here is passed over and does not fail the test.
        if (!desktop.ok()) continue;
        // EXPECT and not ASSERT: a wrong row is reported by its name, and the remaining rows still
        // run.
        for (const NumberTextRow& row : rows) EXPECT_EQ(row.text(), row.expected) << row.name;
    }
}

} // namespace
