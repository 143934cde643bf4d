// The tariff graph drawn on an offscreen image: colours sampled where the layout put them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "dialogs/TariffGraphPainter.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Lays charge bands out for a real image, paints the result and reads single pixels back. The bar
// positions come from the same layout the painter gets, while the axes, the background and the
// caption are looked up at fixed points of a 598 by 278 image. A second check hands over a default
// layout and expects the old pixels to stay.
ChargeBand weekdayBand(int from, int to, double unitLength, const char* name) {
    ChargeBand b;
    b.FromSecond = from;
    b.ToSecond = to;
    b.UnitLength = unitLength;
    b.UnitPrice = 0.06;
    b.DayMask = 0b0111'1100;
    b.Label = name;
    return b;
}

QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

TEST(TariffGraphPainter, BarsAxesAndGroundInTheTableColours) {
    qtApp();
    QImage image = NewTariffGraphImage(598, 278);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    std::vector<ChargeBand> bands;
    // Fifteen bands of 5760 seconds fill the day without a gap: the last one runs from 80640 to
    // 86399.
    for (int i = 0; i < 15; ++i) // the 15th band takes the first pair again
        bands.push_back(weekdayBand(i * 5760, i * 5760 + 5759, 60 + i, "B"));
    GraphRequest r;
    // The request holds pointers into bands, so they are taken only after the vector has stopped
    // growing; a later push_back could move the elements.
    for (const ChargeBand& b : bands) r.Bands.push_back(&b);
    r.Metrics = TariffGraphMetrics(image);
    r.Texts.CostText = [](double v) { return GraphNumberText(v, ','); };
    const GraphLayout l = LayOutTariffGraph(r);
    ASSERT_EQ(l.Result, GraphLayout::Outcome::Drawn);
    EXPECT_GT(l.TextHeight, 5);
    PaintTariffGraph(image, l);

    for (std::size_t i = 0; i < l.Bars.size(); ++i) {
        const GraphBar& bar = l.Bars[i];
        const int x = (bar.X1 + bar.X2) / 2;
        // Row 252 lies three pixels above the x axis at 255, so the sample hits the foot of the
        // bar.
        EXPECT_EQ(rgbAt(image, x, 278 - 26), kGraphColours[i % 14].Bar) << "bar " << i;
        EXPECT_EQ(rgbAt(image, bar.X1, 278 - 26), 0x000000u) << "outline of bar " << i;
        EXPECT_EQ(rgbAt(image, x, bar.Y - 3), kGraphBackground) << "above bar " << i;
    }
    EXPECT_EQ(rgbAt(image, 33, 100), 0x000000u);  // y axis
    EXPECT_EQ(rgbAt(image, 300, 278 - 23), 0x000000u); // x axis
    EXPECT_EQ(rgbAt(image, 590, 5), kGraphBackground);

    // Something fuchsia (the "Uhr" caption) lies in the bottom-left corner.
    bool fuchsia = false;
    for (int y = 278 - 18; y < 278 && !fuchsia; ++y)
        for (int x = 0; x < 30 && !fuchsia; ++x) {
            const QColor c(image.pixel(x, y));
            fuchsia = c.red() > 128 && c.blue() > 128 && c.green() < 100;
        }
    EXPECT_TRUE(fuchsia);
}

TEST(TariffGraphPainter, AFailedLayoutLeavesThePicture) {
    qtApp();
    QImage image = NewTariffGraphImage(100, 50);
    image.fill(Qt::red);
    PaintTariffGraph(image, GraphLayout{});
    EXPECT_EQ(rgbAt(image, 10, 10), 0xFF0000u);
}

} // namespace
} // namespace kalmora::test
