#pragma once
// The tariff graph as numbers: which bands of a day are drawn, where each bar, tick and text of
// the picture lies and in which colour, and the line that names the billing mode. No painting
// happens here (TariffGraphPainter draws a layout); the text metrics come from the caller.
//
// Both graphs share one layout: the unit-length graph (bar height = seconds per unit) and the
// price graph (bar height = price per unit after the instant discount). The x axis spans the
// day's 24 hours; bars sit on the line y = H - 24.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/TariffContext.h"

namespace kalmora {

enum class GraphMode { UnitLength = 1, Price = 2 };

// Bar colour and the colour of the text written on it, as 0xRRGGBB; used in turn per band.
struct GraphColourPair {
    std::uint32_t Bar, Text;
};
inline constexpr std::array<GraphColourPair, 14> kGraphColours{{
    {0xFFFF00, 0x000000}, {0x00FFFF, 0x000000}, {0x0000FF, 0xFFFFFF}, {0x808080, 0xFFFFFF},
    {0x008000, 0xFFFFFF}, {0x00FF00, 0x000000}, {0xC0C0C0, 0x000000}, {0x800000, 0xFFFFFF},
    {0x000080, 0xFFFFFF}, {0x808000, 0xFFFFFF}, {0x800080, 0xFFFFFF}, {0xFF0000, 0xFFFFFF},
    {0x008080, 0xFFFFFF}, {0xFFFFFF, 0x000000},
}};
inline constexpr std::uint32_t kGraphBackground = 0xC0C0C0;
inline constexpr std::uint32_t kGraphCaptionColour = 0xFF00FF; // "Uhr" and the unit caption

// The graph's own instant discount (fractions, not percent); the settings' RABATTE values.
struct GraphDiscount {
    bool Active = false;
    double Weekday = 0, Weekend = 0, Holiday = 0;
};
// By how much the band's unit price is lowered on such a day.
double GraphInstantDiscount(const GraphDiscount& discount, const ChargeBand& band, bool weekend, bool holiday);

// The kind of the shown day and the forcing boxes, as the graph reads them.
struct GraphDayView {
    int DayIndex = 0;        // bit of the day masks the view keeps: 1..7, 8 = holiday
    bool Weekend = false;    // the weekend discount applies
    bool Holiday = false;    // the holiday discount applies
    std::string InfoText;    // "Feiertag", "Sa. / So." or "Werktag"
};
// `dayOfWeek` 1 = Sunday .. 7 = Saturday; `isHolidayDate` the engine's holiday test of the date.
GraphDayView MakeGraphDayView(int dayOfWeek, bool isHolidayDate, bool saturdayBox, bool holidayBox);

// Texts of the locale and the money rule of the helpers.
struct GraphTexts {
    std::function<std::string(double)> CostText; // money text of an amount
    std::string Currency = "€";
    char DecimalSeparator = ',';
};
// A value with 4 decimals, trailing zeros and a trailing point removed, the locale's separator.
std::string GraphNumberText(double value, char decimalSeparator);

struct GraphMetrics {
    std::function<int(const std::string&)> TextWidth;
    std::function<int(const std::string&)> TextHeight;
};

struct GraphRequest {
    std::vector<const ChargeBand*> Bands; // as the engine delivered them, in order
    GraphMode Mode = GraphMode::UnitLength;
    GraphDayView Day;
    GraphDiscount Discount;
    int Width = 598, Height = 278;
    GraphMetrics Metrics;
    GraphTexts Texts;
};

struct GraphText {
    int X = 0, Y = 0; // top left of the text
    std::string Text;
};

struct GraphBar {
    std::string Name;
    int X1 = 0, X2 = 0;   // the filled rectangle covers x1 <= x < x2
    int Y = 0;            // the bar's value line; the rectangle runs from y - 1 down to H - 24
    double Value = 0;     // what its height stands for
    int Colour = 0;       // index into kGraphColours
    bool HasLabel = false;
    GraphText Label;      // its text, when drawn
    bool LabelAbove = false; // above the bar on the background instead of inside
};

struct GraphLayout {
    enum class Outcome { Drawn, NoBands, Failed };
    Outcome Result = Outcome::NoBands;
    int Step = 0;                 // pixels per hour
    int DayWidth = 0;             // pixels of the 24 hours; 0 when nothing was drawn
    std::vector<int> HourTicks;   // x of hour k at index k
    int TextHeight = 0;           // of "9"
    std::vector<GraphText> AxisLabels; // y-axis values with ticks at their y + 8
    GraphText UnitCaption;
    std::vector<GraphBar> Bars;
    GraphText StartUnitsNote;     // empty text when none
    std::string BillingLine;
};

// The messages of the two outcomes that draw nothing.
inline constexpr const char* kGraphNoBandsText =
    "Es können keine Informationen dargestellt werden, da keine passenden Tarife gefunden wurden!";
std::string GraphFailedText(const std::string& currency);

// Lays out the graph. No bands: NoBands. Values that give no scale (a unit-length graph whose
// bands all have unit length 0 and no start units, or values that are not finite): Failed.
GraphLayout LayOutTariffGraph(const GraphRequest& request);

} // namespace kalmora
