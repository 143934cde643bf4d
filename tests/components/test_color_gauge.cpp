// The segmented gauge: lit segments and their colour, the setters' guards, the width snap.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>

#include "components/TColorGauge95.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

// The cases run on a fresh gauge, 0 to 100 with 20 segments. A colour other than "left" or
// "middle" is taken as right by the test below.
struct LitCase {
    int value;
    int lit;
    const char* colour;  // "left", "middle", "right"
};

TEST(ColorGauge, LitSegmentsAndColourByValue) {
    test::qtApp();
    // Values on both sides of each colour limit: 30 still has the left colour and 31 the middle
    // one, 60 is still middle and 61 right. Counts round down: 99 * 20 / 100 = 19.8 lights 19.
    const LitCase cases[] = {{50, 10, "middle"}, {30, 6, "left"},  {31, 6, "middle"},
                             {100, 20, "right"}, {0, 0, "left"},   {60, 12, "middle"},
                             {61, 12, "right"},  {99, 19, "right"}};
    for (const auto& c : cases) {
        TColorGauge95 g;
        g.SetCurrValue(c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(g.LitSegments(), c.lit);
        // As a std::string, so that == compares the text and not two pointers.
        const std::string colour = c.colour;
        const QColor want = colour == "left"     ? g.BarColorLeft()
                            : colour == "middle" ? g.BarColorMiddle()
                                                 : g.BarColorRight();
        EXPECT_EQ(g.LitColor(), want);
    }
    // A range that does not divide evenly still lights every segment at the maximum.
    EXPECT_EQ(GaugeLitSegments(7, 0, 7, 3), 3);
    // The count starts at the minimum, not at zero: (-5 + 10) * 20 / 20 = 5.
    EXPECT_EQ(GaugeLitSegments(-5, -10, 10, 20), 5);
}

TEST(ColorGauge, PaintsLitSegmentsOnlyInTheirColour) {
    test::qtApp();
    TColorGauge95 g;
    g.SetCurrValue(50);
    g.resize(g.width(), 20);
    const QImage img = g.grab().toImage();
    // Segments are numbered from 1, so at 50 the tenth is the last lit one and the eleventh the
    // first unlit.
    EXPECT_EQ(img.pixelColor(g.SegmentRect(1).center()), g.BarColorMiddle());
    EXPECT_EQ(img.pixelColor(g.SegmentRect(10).center()), g.BarColorMiddle());
    EXPECT_NE(img.pixelColor(g.SegmentRect(11).center()), g.BarColorMiddle());
    // The gap between segments stays background.
    const QRect s1 = g.SegmentRect(1);
    // QRect::right() is the last column inside the segment; one further is the gap.
    EXPECT_NE(img.pixelColor(s1.right() + 1, s1.center().y()), g.BarColorMiddle());
}

TEST(ColorGauge, CurrentValueClampedToTheRange) {
    test::qtApp();
    TColorGauge95 g;
    g.SetMinValue(10);
    EXPECT_EQ(g.CurrValue(), 10);  // raised to the new minimum
    g.SetCurrValue(500);
    EXPECT_EQ(g.CurrValue(), 100);
    g.SetCurrValue(-3);
    EXPECT_EQ(g.CurrValue(), 10);
    g.SetCurrValue(80);
    g.SetMaxValue(50);
    EXPECT_EQ(g.CurrValue(), 50);  // lowered to the new maximum
}

TEST(ColorGauge, MinimumAndMaximumNeverBecomeEqual) {
    test::qtApp();
    TColorGauge95 g;
    g.SetMaxValue(0);
    // A maximum equal to the minimum is refused and the old one stays, since the range would have
    // no extent to divide by.
    EXPECT_EQ(g.MaxValue(), 100);
    g.SetMinValue(100);
    EXPECT_EQ(g.MinValue(), 0);
    g.SetCurrValue(40);
    EXPECT_EQ(g.LitSegments(), 8);
}

TEST(ColorGauge, ThresholdsKeptWithinTheMaximum) {
    test::qtApp();
    TColorGauge95 g;
    g.SetValueLeft(70);
    // ValueMiddle is the width of the middle zone, not its end: beside a left zone of 70 there is
    // room for 100 - 70 = 30.
    EXPECT_EQ(g.ValueMiddle(), 30);
    g.SetValueLeft(120);
    EXPECT_EQ(g.ValueMiddle(), 0);
    TColorGauge95 h;
    h.SetValueMiddle(90);
    EXPECT_EQ(h.ValueLeft(), 10);
    h.SetSpots(0);
    EXPECT_EQ(h.Spots(), 1);
    h.SetSpots(70000);
    EXPECT_EQ(h.Spots(), 65500);
}

TEST(ColorGauge, WidthSnapsToAnEvenPitch) {
    test::qtApp();
    // Five pixels are fixed and the segments share the rest: (267 - 5) / 20 + 0.5 = 13.6 is cut to
    // 13, and 13 * 20 + 5 = 265.
    EXPECT_EQ(SnapGaugeWidth(267, 1, 3, 20), 265);
    EXPECT_EQ(SnapGaugeWidth(275, 1, 3, 20), 285);  // (275-5)/20 + 0.5 = 14.0: halves round up
    TColorGauge95 g;
    EXPECT_EQ(g.BorderSize(), 1);
    EXPECT_EQ(g.Width(), 265);
    EXPECT_EQ(g.width(), 265);
    EXPECT_EQ(g.SegmentRect(2).left() - g.SegmentRect(1).left(), 13);
    g.SetSpots(10);  // snaps again from the last width
    EXPECT_EQ(g.width(), 5 + 10 * 26);
    g.SetBevelInner(bvLowered);
    EXPECT_EQ(g.BorderSize(), 2);
}

TEST(ColorGauge, NoSnapWhenALayoutOwnsTheWidth) {
    test::qtApp();
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* g = new TColorGauge95(&host);
    layout->addWidget(g);
    g->SetWidth(267);
    // Snapped, this would be 265, as above.
    EXPECT_EQ(g->Width(), 267);
}

}  // namespace
