// The bar meter's zones and separators, the panel's right alignment and the grip's offset.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "components/Panels.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

using Zone = MeterLayout::Zone;

// Used by a comparison written out in this namespace. Templates such as EXPECT_EQ would not find
// it, as they look for operators where Zone itself is declared.
bool operator==(const Zone& a, const Zone& b) {
    return a.from == b.from && a.to == b.to && a.colour == b.colour;
}

// A position and the zones expected for it. A zone runs from its first pixel up to, but not
// including, its end; colours 0, 1 and 2 are left, middle and right.
struct ZoneCase {
    int position;
    std::vector<Zone> zones;
};

TEST(ColorStatusMeter, ZonesAtWidth80) {
    // The limits 30 and 60 of 100 fall at pixels 24 and 48 of 80. The last zone stops at the
    // position, so 70 ends at 80 * 70 / 100 = 56, and zones not reached are left out, not listed
    // with no width.
    const ZoneCase cases[] = {
        {50, {{0, 24, 0}, {24, 40, 1}}},
        {70, {{0, 24, 0}, {24, 48, 1}, {48, 56, 2}}},
        {20, {{0, 16, 0}}},
        {0, {}},
        {100, {{0, 24, 0}, {24, 48, 1}, {48, 80, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto m = ComputeMeterLayout(80, 30, 60, 100, c.position, 5);
        // Stops the test on a different count, since the loop indexes both lists.
        ASSERT_EQ(m.zones.size(), c.zones.size());
        for (std::size_t i = 0; i < c.zones.size(); ++i) EXPECT_TRUE(m.zones[i] == c.zones[i]) << i;
    }
    // Zone ends round up: 81 * 30 / 100 = 24.3 gives 25.
    EXPECT_EQ(ComputeMeterLayout(81, 30, 60, 100, 50, 0).zones[0].to, 25);
}

TEST(ColorStatusMeter, SeparatorsByWidth) {
    // The step is 80 / 5 = 16. A mark at 64 is missing because the next step would land exactly on
    // the right edge; at width 83 the step is still 16 and 64 appears.
    EXPECT_EQ(ComputeMeterLayout(80, 30, 60, 100, 0, 5).separators, (std::vector<int>{16, 32, 48}));
    EXPECT_EQ(ComputeMeterLayout(83, 30, 60, 100, 0, 5).separators, (std::vector<int>{16, 32, 48, 64}));
    EXPECT_TRUE(ComputeMeterLayout(80, 30, 60, 100, 0, 0).separators.empty());
    // Here 3 / 5 gives a step of 0, which must yield no marks.
    EXPECT_TRUE(ComputeMeterLayout(3, 30, 60, 100, 0, 5).separators.empty());
}

TEST(ColorStatusMeter, SettersClampAndGuard) {
    test::qtApp();
    TColorStatusMeter m;
    EXPECT_EQ(m.size(), QSize(80, 17));
    EXPECT_EQ(m.Caption(), "n/a");
    m.SetPosition(150);
    EXPECT_EQ(m.Position(), 100);
    m.SetPosition(-5);
    EXPECT_EQ(m.Position(), 0);
    m.SetMaxValue(0);
    EXPECT_EQ(m.MaxValue(), 100);
    m.SetPosition(90);
    m.SetMaxValue(80);
    EXPECT_EQ(m.Position(), 80);
    // Puts the range back to 100 for the threshold check that follows.
    m.SetMaxValue(100);
    m.SetValueLeft(50);
    EXPECT_EQ(m.ValueMiddle(), 50);  // the yellow zone is empty now
    m.SetBevelWidth(0);
    EXPECT_EQ(m.BevelWidth(), 1);
    m.SetBevelWidth(6);  // more than a third of the height
    EXPECT_EQ(m.BevelWidth(), 1);
    int resized = 0;
    m.OnResize = [&] { ++resized; };
    m.show();
    // Showing a widget can deliver a resize event of its own, so the count starts again here.
    resized = 0;
    m.resize(100, 17);
    EXPECT_EQ(resized, 1);
}

TEST(ColorStatusMeter, PaintsTheZonesInTheirColours) {
    test::qtApp();
    TColorStatusMeter m;
    // Without a bevel or caption the zones start at pixel 0, so the columns read below match the
    // numbers of the layout test for position 70.
    m.SetBevelStyle(bvNone);
    m.SetCaption("");
    m.SetPosition(70);
    const QImage img = m.grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 8), m.BarColorLeft());
    EXPECT_EQ(img.pixelColor(40, 8), m.BarColorMiddle());
    EXPECT_EQ(img.pixelColor(52, 8), m.BarColorRight());
    EXPECT_EQ(img.pixelColor(70, 8), m.Color());
    EXPECT_EQ(img.pixelColor(32, 8), m.Color());  // a separator
}

TEST(PanelEx, ChildrenPackedAgainstTheRightEdge) {
    // Two buttons 75 wide with 5 pixels between them, packed in a panel 500 wide.
    EXPECT_EQ(AlignSpansRight({{244, 75}, {324, 75}}, 500, 1), (std::vector<int>{344, 424}));
    test::qtApp();
    TPanelEx panel;
    panel.resize(400, 30);
    auto* left = new QPushButton("Links", &panel);
    auto* right = new QPushButton("Rechts", &panel);
    left->setGeometry(10, 2, 75, 24);
    right->setGeometry(90, 2, 75, 24);
    panel.show();
    panel.SetAlignControlsRight(true);
    EXPECT_EQ(right->x(), 324);
    EXPECT_EQ(left->x(), 244);
    // The shown panel packs its children again on a resize, without another call to the setter.
    panel.resize(500, 30);
    EXPECT_EQ(right->x(), 424);
    EXPECT_EQ(left->x(), 344);
    EXPECT_EQ(left->y(), 2);
}

TEST(PanelEx, DroppedLocalFilesReachTheHandler) {
    test::qtApp();
    TPanelEx panel;
    panel.SetAcceptFiles(true);
    panel.show();
    EXPECT_TRUE(panel.AcceptFiles());
    QStringList got;
    QPoint at;
    panel.OnDropFiles = [&](const QStringList& files, QPoint pos) {
        got = files;
        at = pos;
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.csv"), QUrl("https://example.org/x")});
    // Called directly, so no drag has to be simulated. The web address is dropped from the list
    // and only the local path arrives.
    panel.DropFiles(data, QPoint(5, 6));
    EXPECT_EQ(got, QStringList{"/tmp/a.csv"});
    EXPECT_EQ(at, QPoint(5, 6));
}

TEST(SizeGripPanel, GripOffsetByBevels) {
    // The styles count, not just the numbers: with the same 1 and 0, no bevels give 2, a lowered
    // and a raised one 0, two raised ones -2.
    EXPECT_EQ(SizeGripOffset(bvNone, bvNone, 1, 0), 2);
    EXPECT_EQ(SizeGripOffset(bvLowered, bvRaised, 1, 0), 0);
    EXPECT_EQ(SizeGripOffset(bvRaised, bvRaised, 1, 0), -2);
    EXPECT_EQ(SizeGripOffset(bvLowered, bvLowered, 2, 1), -2);
}

}  // namespace
