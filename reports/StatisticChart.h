#pragma once
// What a statistics chart shows, independent of the chart library: title, axis captions, value
// formats, bar points and pie slices with their colours, legend and zoom. Built from the values
// of one run; the window hands it to its chart widget.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/Statistics.h"
#include "settings/THelpToolsClass.h"

namespace kalmora::reports {

// Colours as 0xRRGGBB.
namespace chartcolor {
inline constexpr std::uint32_t Yellow = 0xFFFF00, Fuchsia = 0xFF00FF, Blue = 0x0000FF, Red = 0xFF0000,
                               Lime = 0x00FF00, Green = 0x008000, Navy = 0x000080, Silver = 0xC0C0C0;
}

struct ChartPoint {
    double X = 0, Y = 0;
    std::uint32_t Color = chartcolor::Fuchsia;
    int Set = 0;       // the second set of two bars side by side (phone and provider time)
    std::string Label; // the value mark: Y in the bar value format
};

// A labelled value of the left axis.
struct AxisTick {
    double Value = 0;
    std::string Label;
    bool operator==(const AxisTick&) const = default;
};

struct ChartSlice {
    double Value = 0;
    std::string Label;
    bool AutoColor = true; // taken from the chart's palette
    std::uint32_t Color = 0;
};

struct ChartModel {
    int Variant = 0;
    std::string Title; // plain text; the chart widget escapes it
    std::string LeftAxisTitle, BottomAxisTitle;
    bool BarsActive = true; // false: the pie is shown
    std::string BarValueFormat;
    bool KeepPieValueFormat = false; // the shares leave the pie's format as it was
    std::string PieValueFormat;
    bool SetsBottomRange = false;
    double BottomMin = 1, BottomMax = 12;
    int BarSets = 1; // 2: phone and provider time side by side
    std::vector<ChartPoint> Points;
    // The left axis from 0 to the last tick, labelled in the bar value format.
    std::vector<AxisTick> LeftAxisTicks;
    std::vector<ChartSlice> Slices;
    bool LegendVisible = false;
    bool ZoomAllowed = true;
};

// The texts of the window that enter titles.
struct ChartTexts {
    std::string UserText;  // a user name or the all-users entry
    std::string MonthName; // the month list's text
    std::string DateText;  // the day in the locale's short date form
    int Year = 0;
    LocaleFormats Locale;
};

inline constexpr const char* NoConnectionsTitle = "Keine Verbindungen zur Auswertung!";
inline constexpr const char* NoBudgetTitle = "Keine Angaben!";

// The title prefix of a variant and sub-variant in a view ("" when the view has none).
std::string ChartTitlePrefix(StatView view, int variant, int subVariant);
// The chart of one run. A failed run keeps an empty title.
ChartModel BuildChartModel(const StatisticResult& result, const ChartTexts& texts);

// A number format with the locale's currency symbol placed as its currency format says:
// 3 "N S", 2 "S N", otherwise "SN".
std::string CurrencyValueFormat(const std::string& numberFormat, const LocaleFormats& locale);
// An amount in the locale's currency format (symbol, its position and the currency decimals).
std::string CurrencyAmountText(const LocaleFormats& locale, double amount);
// A value in one of the chart formats: an optional literal prefix, a number part "#,##0" or
// "#,##0.00" (the comma asks for thousands separators), and a literal suffix ("%", " h", " €").
std::string FormatChartValue(const std::string& pattern, double value, const LocaleFormats& locale);
// The labelled values of a value axis from 0 up to at least `top` with some room above it for
// the value marks: evenly spaced steps of 1, 2 or 5 times a power of ten, never finer than the
// format's last decimal, so that no two labels read the same.
std::vector<AxisTick> ValueAxisTicks(double top, const std::string& pattern, const LocaleFormats& locale);
// The title broken at blanks into lines that are each at most `width` wide as `measure` sees
// them; a word wider than that stands on a line of its own.
std::vector<std::string> WrapTitle(const std::string& title, double width,
                                   const std::function<double(const std::string&)>& measure);

} // namespace kalmora::reports
