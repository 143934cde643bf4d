// The tariff graph's layout at the dialog's picture size (598 x 278), with text metrics of a
// fixed-pitch font: 6 pixels a character, 13 pixels high.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/TariffGraphLayout.h"

namespace kalmora::test {
namespace {

// Checks the graph layout as plain computation: charge bands, a day view and text sizes go in,
// pixel positions and texts come out, and no widget is involved. band() and request() build the
// input, and each test changes only what it is about. Bit n of a day mask stands for day index n,
// with 1 for Sunday, 7 for Saturday and 8 for a holiday; the first mask therefore sets bits 2 to 6
// and the second bits 1 and 7. Expected positions follow from 23 pixels an hour and a base line at
// y = 258.
constexpr std::uint16_t kMonFri = 0b0111'1100, kSatSun = 0b1000'0010, kHoliday = 1u << 8;

// Times are seconds of the day and `to` is included, so a band ending at 28799 is followed by one
// starting at 28800. The validity covers the whole year unless a test overwrites it.
ChargeBand band(int from, int to, double unitLength, double price, std::uint16_t mask = kMonFri,
                const std::string& name = "Band") {
    ChargeBand b;
    b.FromSecond = from;
    b.ToSecond = to;
    b.UnitLength = unitLength;
    b.UnitPrice = price;
    b.DayMask = mask;
    b.Label = name;
    b.ValidFrom = "0101";
    b.ValidTo = "3112";
    return b;
}

GraphRequest request(const std::vector<ChargeBand>& bands, GraphMode mode = GraphMode::UnitLength,
                     GraphDayView day = MakeGraphDayView(3, false, false, false)) {
    GraphRequest r;
    // The request stores pointers into the caller's vector. That vector must outlive the layout
    // call and must not grow in between, which is why the tests keep their bands in named
    // variables.
    for (const ChargeBand& b : bands) r.Bands.push_back(&b);
    r.Mode = mode;
    r.Day = day;
    // Fixed sizes make label widths countable: "240,00 Sek." has 11 characters and so takes 66
    // pixels.
    r.Metrics.TextWidth = [](const std::string& t) { return int(t.size()) * 6; };
    r.Metrics.TextHeight = [](const std::string&) { return 13; };
    r.Texts.CostText = [](double v) { return GraphNumberText(v, ',') + " €"; };
    return r;
}

std::vector<std::string> axisTexts(const GraphLayout& l) {
    std::vector<std::string> out;
    for (const GraphText& t : l.AxisLabels) out.push_back(t.Text);
    return out;
}

TEST(TariffGraphLayout, TwoWeekdayBandsFillTheDayAtTheDesignSize) {
    const std::vector<ChargeBand> bands{band(0, 28799, 240, 0.06, kMonFri, "Nacht"),
                                        band(28800, 86399, 90, 0.06, kMonFri, "Tag")};
    const GraphLayout l = LayOutTariffGraph(request(bands));
    ASSERT_EQ(l.Result, GraphLayout::Outcome::Drawn);
    EXPECT_EQ(l.Step, 23);
    EXPECT_EQ(l.DayWidth, 552);
    ASSERT_EQ(l.HourTicks.size(), 25u);
    // 24 hours need 25 ticks, from 33 to 33 + 24 * 23 = 585.
    EXPECT_EQ(l.HourTicks.front(), 33);
    EXPECT_EQ(l.HourTicks.back(), 585);
    ASSERT_EQ(l.Bars.size(), 2u);
    // Eight hours take 184 pixels, so the first bar covers 34 to 217 and the next starts at 218
    // without gap or overlap.
    EXPECT_EQ(l.Bars[0].X1, 34);
    EXPECT_EQ(l.Bars[0].X2, 217);
    EXPECT_EQ(l.Bars[1].X1, 218);
    EXPECT_EQ(l.Bars[1].X2, 585);
    EXPECT_EQ(l.Bars[0].Y, 10); // the maximum reaches the top
    EXPECT_EQ(l.Bars[1].Y, 165); // 258 - 248 * 90 / 240
    EXPECT_EQ(l.Bars[0].Colour, 0);
    EXPECT_EQ(l.Bars[1].Colour, 1);
    EXPECT_EQ(l.Bars[1].Name, "Tag");
    EXPECT_EQ(l.Bars[0].Label.Text, "240,00 Sek.");
    // The axis shows bare numbers, while the bar labels have two decimals and the unit.
    EXPECT_EQ(axisTexts(l), (std::vector<std::string>{"240", "90"}));
    EXPECT_EQ(l.UnitCaption.Text, "Sek.");
    EXPECT_EQ(l.UnitCaption.Y, 246);
    EXPECT_EQ(l.BillingLine, "taktbezogene Abrechnung 0,06 € pro Einheit");
    EXPECT_TRUE(l.StartUnitsNote.Text.empty());
}

TEST(TariffGraphLayout, HolidayViewDropsWorkdayBandsUnlessTheSaturdayBoxIsChecked) {
    const std::vector<ChargeBand> bands{band(0, 43199, 60, 0.1, kMonFri, "Werktag"),
                                        band(0, 43199, 60, 0.1, kHoliday, "Feiertag"),
                                        band(43200, 86399, 60, 0.1, kSatSun, "Wochenende")};
    // The holiday view has index 8, yet the weekend band is drawn too although its mask lacks that
    // bit. Only the workday band drops out.
    const GraphDayView holiday = MakeGraphDayView(3, false, false, true);
    EXPECT_EQ(holiday.DayIndex, 8);
    GraphLayout l = LayOutTariffGraph(request(bands, GraphMode::UnitLength, holiday));
    ASSERT_EQ(l.Bars.size(), 2u);
    EXPECT_EQ(l.Bars[0].Name, "Feiertag");
    EXPECT_EQ(l.Bars[1].Name, "Wochenende");

    // With both boxes checked the Saturday box decides the index, and all three bands are drawn.
    const GraphDayView saturday = MakeGraphDayView(3, false, true, true);
    EXPECT_EQ(saturday.DayIndex, 7);
    l = LayOutTariffGraph(request(bands, GraphMode::UnitLength, saturday));
    EXPECT_EQ(l.Bars.size(), 3u);
}

TEST(TariffGraphLayout, DayViewTable) {
    struct Case {
        int dayOfWeek;
        bool holidayDate, saturdayBox, holidayBox;
        int index;
        bool weekend, holiday;
        const char* info;
    };
    // In the third row a holiday falls on a Saturday and the holiday wins. In the last two rows a
    // checked box changes the index and the flags, but the info text still describes the date
    // itself.
    for (const Case& c : std::vector<Case>{
             {3, false, false, false, 3, false, false, "Werktag"},
             {1, false, false, false, 1, true, false, "Sa. / So."},
             {7, true, false, false, 8, false, true, "Feiertag"},
             {3, false, true, false, 7, true, false, "Werktag"},
             {3, false, false, true, 8, false, true, "Werktag"},
         }) {
        const GraphDayView v = MakeGraphDayView(c.dayOfWeek, c.holidayDate, c.saturdayBox, c.holidayBox);
        EXPECT_EQ(v.DayIndex, c.index) << c.dayOfWeek << c.holidayDate << c.saturdayBox << c.holidayBox;
        EXPECT_EQ(v.Weekend, c.weekend) << c.dayOfWeek;
        EXPECT_EQ(v.Holiday, c.holiday) << c.dayOfWeek;
        EXPECT_EQ(v.InfoText, c.info);
    }
}

TEST(TariffGraphLayout, CityPlusUnitIsDrawnDoubled) {
    ChargeBand plus = band(0, 86399, 90, 0.05, kMonFri, "CityPlus");
    // These validity texts mark the band whose unit length is doubled, from 90 to 180. The
    // doubling must not be written back through the pointer, as the last check shows.
    plus.ValidFrom = plus.ValidTo = "7777";
    const std::vector<ChargeBand> bands{plus};
    const GraphLayout l = LayOutTariffGraph(request(bands));
    ASSERT_EQ(l.Bars.size(), 1u);
    EXPECT_DOUBLE_EQ(l.Bars[0].Value, 180);
    EXPECT_EQ(l.Bars[0].Label.Text, "180,00 Sek.");
    EXPECT_EQ(axisTexts(l), std::vector<std::string>{"180"});
    EXPECT_DOUBLE_EQ(plus.UnitLength, 90); // the engine's band stays as it was
}

TEST(TariffGraphLayout, InstantDiscountLowersThePriceButNotACityWeekendBandOnAHoliday) {
    const std::vector<ChargeBand> weekday{band(0, 86399, 60, 0.06)};
    GraphRequest r = request(weekday, GraphMode::Price);
    // The weekday takes the first rate: 0.06 less 10 percent is 0.054.
    r.Discount = {true, 0.10, 0.20, 0.30};
    GraphLayout l = LayOutTariffGraph(r);
    ASSERT_EQ(l.Bars.size(), 1u);
    EXPECT_NEAR(l.Bars[0].Value, 0.054, 1e-12);
    EXPECT_EQ(axisTexts(l), std::vector<std::string>{"0,054"});
    EXPECT_EQ(l.UnitCaption.Text, "€");

    ChargeBand weekend = band(0, 86399, 60, 0.06, kHoliday, "CW");
    // This validity start exempts the first band from the discount. The second has the same price
    // and day, and the holiday rate of 30 percent brings it to 0.042.
    weekend.ValidFrom = "8888";
    ChargeBand other = band(0, 86399, 60, 0.06, kHoliday, "F");
    const std::vector<ChargeBand> holiday{weekend, other};
    r = request(holiday, GraphMode::Price, MakeGraphDayView(4, true, false, false));
    r.Discount = {true, 0.10, 0.20, 0.30};
    l = LayOutTariffGraph(r);
    ASSERT_EQ(l.Bars.size(), 2u);
    EXPECT_DOUBLE_EQ(l.Bars[0].Value, 0.06);
    EXPECT_NEAR(l.Bars[1].Value, 0.042, 1e-12);

    // The rates stay filled in, so the full price shows that the flag alone switches the discount
    // off.
    r.Discount.Active = false;
    l = LayOutTariffGraph(r);
    EXPECT_DOUBLE_EQ(l.Bars[1].Value, 0.06);
}

TEST(TariffGraphLayout, AxisLabelJustAboveALabelledBandGivesWayUnlessItIsTheMaximum) {
    // y: 60 -> 10, 30 -> 134, 31 -> 130 (4 pixels above 134: inside [134-14, 134-2]).
    const std::vector<ChargeBand> bands{band(0, 20000, 60, 0), band(20001, 40000, 31, 0),
                                        band(40001, 60000, 30, 0)};
    // All three bars share the scale of the longest unit, 60. The prices are 0 because they play
    // no part in this mode.
    GraphLayout l = LayOutTariffGraph(request(bands));
    EXPECT_EQ(axisTexts(l), (std::vector<std::string>{"60", "30"}));
    // A label sits 8 pixels above its band's height, here at 126.
    EXPECT_EQ(l.AxisLabels[1].Y, 134 - 8);

    // 57.58 lies at y = 20, 10 pixels below the maximum's y = 10: the maximum keeps its label.
    const std::vector<ChargeBand> near{band(0, 40000, 57.58, 0), band(40001, 86399, 60, 0)};
    l = LayOutTariffGraph(request(near));
    EXPECT_EQ(l.Bars[0].Y, 20);
    // Measured from y = 20, the maximum's label lies inside the same range of 2 to 14 pixels that
    // removed "31" above. Only being the maximum saves it.
    EXPECT_EQ(axisTexts(l), (std::vector<std::string>{"57,58", "60"}));
}

TEST(TariffGraphLayout, AllFreePriceGraphScalesToOne) {
    const std::vector<ChargeBand> bands{band(0, 43199, 60, 0), band(43200, 86399, 30, 0)};
    // With all prices at 0 the largest value cannot serve as divisor, so the scale uses 1 and the
    // bars end on the base line at 258.
    const GraphLayout l = LayOutTariffGraph(request(bands, GraphMode::Price));
    ASSERT_EQ(l.Result, GraphLayout::Outcome::Drawn);
    for (const GraphBar& b : l.Bars) {
        EXPECT_EQ(b.Y, 258);
        EXPECT_EQ(b.Label.Text, "0 €");
        EXPECT_TRUE(b.LabelAbove); // no room inside a bar a few pixels high
    }
    EXPECT_EQ(l.BillingLine, "taktbezogene Abrechnung 0 € pro Einheit");
}

TEST(TariffGraphLayout, LabelsStartUnitsAndBillingLines) {
    // Start units only: the start-unit scale, "Einh." and "%d TE" labels.
    std::vector<ChargeBand> bands{band(0, 43199, 0, 0.12), band(43200, 86399, 0, 0.12)};
    bands[0].UnitsAtStart = 2;
    bands[1].UnitsAtStart = 1;
    GraphLayout l = LayOutTariffGraph(request(bands));
    EXPECT_EQ(l.UnitCaption.Text, "Einh.");
    EXPECT_EQ(axisTexts(l), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(l.Bars[0].Label.Text, "2 TE");
    EXPECT_TRUE(l.StartUnitsNote.Text.empty());

    // Start units beside a unit length: the note under the graph; a connection price in the line.
    bands = {band(0, 86399, 60, 0.05), band(0, 0, 60, 0.07)};
    bands[0].UnitsAtStart = 1;
    bands[0].ConnectPrice = 0.1;
    l = LayOutTariffGraph(request(bands, GraphMode::Price));
    EXPECT_EQ(l.StartUnitsNote.Text, "1 TE zu Beginn der Verbindung");
    EXPECT_EQ(l.StartUnitsNote.X, 38);
    EXPECT_EQ(l.StartUnitsNote.Y, 278 - 27 - 13);
    EXPECT_EQ(l.BillingLine, "taktbezogene Abrechnung ; 0,1 € zu Beginn der Verbindung.");
    EXPECT_FALSE(l.Bars[1].HasLabel); // a bar narrower than its text
    EXPECT_TRUE(l.Bars[0].HasLabel);
    EXPECT_FALSE(l.Bars[0].LabelAbove);
    // Inside a bar the label is placed from the bar's top edge, one text height and 6 pixels
    // further down.
    EXPECT_EQ(l.Bars[0].Label.Y, (l.Bars[0].Y - 1) + 13 + 6);

    // Time-based billing.
    bands = {band(0, 86399, 60, 0.05)};
    // A time step switches the line to time-based billing. Step and minimum duration appear with
    // four decimals, and the unit price is left out.
    bands[0].TimeStep = 1;
    bands[0].MinDuration = 60;
    l = LayOutTariffGraph(request(bands));
    EXPECT_EQ(l.BillingLine, "zeitbezogene Abrechnung  (1,0000 S-Takt ab der 60,0000s)");
}

TEST(TariffGraphLayout, NoScaleGivesTheErrorAndNoBandsTheirOwnOutcome) {
    // An empty request is an outcome of its own, separate from bands that cannot be scaled.
    EXPECT_EQ(LayOutTariffGraph(request({})).Result, GraphLayout::Outcome::NoBands);
    // With neither a unit length nor start units, this mode has no scale and the layout fails with
    // width 0 and no bars. The price of 0.1 still gives the price graph its scale.
    const std::vector<ChargeBand> flat{band(0, 86399, 0, 0.1)};
    const GraphLayout l = LayOutTariffGraph(request(flat));
    EXPECT_EQ(l.Result, GraphLayout::Outcome::Failed);
    EXPECT_EQ(l.DayWidth, 0);
    EXPECT_TRUE(l.Bars.empty());
    EXPECT_NE(GraphFailedText("€").find("Verbindungen zu 0,00 € können nicht dargestellt werden."), std::string::npos);
    // The price graph of the same band draws.
    EXPECT_EQ(LayOutTariffGraph(request(flat, GraphMode::Price)).Result, GraphLayout::Outcome::Drawn);
}

TEST(TariffGraphLayout, NumberTexts) {
    // Zeros at the end are dropped only after the comma, so 100 stays "100". Longer values are
    // rounded: 12.34567 becomes "12,3457".
    for (auto [value, text] : std::vector<std::pair<double, const char*>>{
             {60.0, "60"}, {0.06, "0,06"}, {100, "100"}, {0.054, "0,054"}, {0, "0"}, {12.34567, "12,3457"}})
        EXPECT_EQ(GraphNumberText(value, ','), text) << value;
}

} // namespace
} // namespace kalmora::test
