// One chart of the statistics window: the value marks of its bars, the labels of its left axis
// and the labels of its slices are written in the program's number and money formats (decimal
// comma, thousands point, the currency symbol where the value is money), as each variant's value
// format says; Qt Charts' own number texts ("54875.4") never show.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QPieSeries>
#include <QPainter>
#include <QPieSlice>
#include <QSvgGenerator>

#include "reports/StatisticChart.h"
#include "reports/ui/TStatisticChart.h"
#include "support/QtApp.h"
#include "DrawnTexts.h"

namespace kalmora::test {
namespace {

using reports::StatisticResult;
using reports::StatView;

// A year of twelve months, all 0 but March.
StatisticResult yearOfBars(int variant, int sub, int unit, double march) {
    StatisticResult r;
    r.What = StatisticResult::Kind::Bars;
    r.View = StatView::Year;
    r.Variant = variant;
    r.SubVariant = sub;
    r.TimeUnit = unit;
    r.FirstSlot = 1;
    r.LastSlot = 12;
    r.Values.assign(12, 0);
    r.Values[2] = march;
    return r;
}

struct ChartTest : ::testing::Test {
    void SetUp() override { qtApp(); }
    reports::ChartTexts texts{"Anna", "März", "15.03.2005", 2005, LocaleFormats{}};
    void apply(TStatisticChart& chart, const StatisticResult& r) {
        chart.Prepare(r.Variant);
        chart.Apply(reports::BuildChartModel(r, texts), texts.Locale);
    }
};

TEST_F(ChartTest, BarMarksAndAxisInTheProgramsFormats) {
    using Labels = std::vector<std::string>;
    struct Case {
        int variant, sub, unit;
        double value;
        const char* mark; // March's mark
        const char* zero; // the other months'
        Labels axis;      // empty: not checked here
    } cases[] = {
        // Money: "#,##0.00" with the currency symbol after a blank.
        {-1, -1, reports::UnitMinutes, 54875.4, "54.875,40 €", "0,00 €",
         {"0,00 €", "20.000,00 €", "40.000,00 €", "60.000,00 €", "80.000,00 €"}},
        {1, -1, reports::UnitMinutes, 49886.7, "49.886,70 €", "0,00 €", {}},
        {2, -1, reports::UnitMinutes, 0.5, "0,50 €", "0,00 €", {"0,00 €", "0,20 €", "0,40 €", "0,60 €"}},
        {7, -1, reports::UnitMinutes, 12.346, "12,35 €", "0,00 €", {}},
        // Counts: "#,##0".
        {4, -1, reports::UnitMinutes, 1234, "1.234", "0", {"0", "500", "1.000", "1.500"}},
        {11, 501, reports::UnitMinutes, 2500, "2.500", "0", {}},
        // Durations in hours, minutes and seconds: "#,##0".
        {5, 999, reports::UnitHours, 12.5, "13", "0", {"0", "5", "10", "15"}},
        {5, 998, reports::UnitMinutes, 754.2, "754", "0", {}},
        {5, 997, reports::UnitSeconds, 45252, "45.252", "0", {}},
        // Percent: "#,##0%".
        {8, -1, reports::UnitMinutes, 62.5, "63%", "0%", {"0%", "20%", "40%", "60%", "80%"}},
    };
    TStatisticChart chart(QStringLiteral("YearChart"));
    chart.resize(640, 400);
    chart.show();
    for (const auto& c : cases) {
        apply(chart, yearOfBars(c.variant, c.sub, c.unit, c.value));
        const QStringList marks = chart.BarMarkTexts();
        ASSERT_EQ(marks.size(), 12) << c.variant << "/" << c.sub;
        EXPECT_EQ(marks[2].toStdString(), c.mark) << c.variant << "/" << c.sub;
        EXPECT_EQ(marks[0].toStdString(), c.zero) << c.variant << "/" << c.sub;
        if (!c.axis.empty()) {
            // The model's ticks, and where a mark needs the room, further steps of them.
            Labels axis;
            for (const QString& l : chart.LeftAxisLabels()) axis.push_back(l.toStdString());
            ASSERT_GE(axis.size(), c.axis.size()) << c.variant << "/" << c.sub;
            EXPECT_EQ(Labels(axis.begin(), axis.begin() + static_cast<long>(c.axis.size())), c.axis)
                << c.variant << "/" << c.sub;
        }
        // No mark of a bar reaches above the plot (where the title is).
        const QRectF plot = chart.Chart->plotArea();
        for (QGraphicsItem* item : chart.Chart->childItems())
            if (auto* mark = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item); mark && mark->isVisible()) {
                EXPECT_GE(mark->mapRectToParent(mark->boundingRect()).top(), plot.top() - 0.5)
                    << c.variant << "/" << c.sub << " " << mark->text().toStdString();
            }
    }

    // Phone and provider time side by side: a mark over each bar.
    StatisticResult both = yearOfBars(5, 978, reports::UnitMinutes, 90);
    both.BothTimes = true;
    both.Values2.assign(12, 0);
    both.Values2[2] = 1500;
    apply(chart, both);
    const QStringList marks = chart.BarMarkTexts();
    ASSERT_EQ(marks.size(), 24);
    EXPECT_TRUE(marks.contains(QStringLiteral("90")));
    EXPECT_TRUE(marks.contains(QStringLiteral("1.500")));

    // The label switch hides the marks; the axis stays.
    chart.SetLabelsVisible(false);
    EXPECT_TRUE(chart.BarMarkTexts().isEmpty());
    EXPECT_FALSE(chart.LeftAxisLabels().isEmpty());
}

// The texts a chart draws, in drawing order, as its SVG holds them.
QStringList drawnTexts(TStatisticChart& chart) {
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(chart.ChartSize());
    svg.setViewBox(QRect(QPoint(0, 0), chart.ChartSize()));
    {
        QPainter painter(&svg);
        chart.RenderTo(painter, QRectF(QPointF(0, 0), QSizeF(chart.ChartSize())));
    }
    return SvgTexts(buffer.data());
}

TEST_F(ChartTest, TheDaysOfAMonthAreNotCutOnTheBottomAxis) {
    TStatisticChart chart(QStringLiteral("MonthChart"));
    chart.resize(640, 400);
    chart.show();
    StatisticResult r = yearOfBars(1, -1, reports::UnitMinutes, 2.5);
    r.View = StatView::Month;
    r.LastSlot = r.LastDay = 31;
    r.Values.assign(31, 0);
    r.Values[14] = 2.5;
    apply(chart, r);
    const QStringList texts = drawnTexts(chart);
    for (int day = 1; day <= 31; ++day)
        EXPECT_TRUE(texts.contains(QString::number(day))) << day << ": " << texts.join(QLatin1Char('|')).toStdString();
    for (const QString& t : texts) EXPECT_FALSE(t.contains(QStringLiteral("...")) || t.contains(QChar(0x2026))) << t.toStdString();
}

TEST_F(ChartTest, SliceLabelsInTheProgramsFormats) {
    struct Case {
        StatView view;
        int variant, sub, unit;
        double value;
        const char* label;
    } cases[] = {
        {StatView::Year, 6, 899, reports::UnitNone, 1234, "Mama: 1.234"},
        {StatView::Year, 6, 898, reports::UnitHours, 1.5, "Mama: 2 h"},
        {StatView::Year, 6, 897, reports::UnitMinutes, 1500.2, "Mama: 1.500 m"},
        {StatView::Month, 10, 695, reports::UnitMinutes, 90, "Mama: 90 min"},
        {StatView::Year, 10, 697, reports::UnitHours, 1234.5, "Mama: 1.234,50 €"},
    };
    TStatisticChart chart(QStringLiteral("MonthChart"));
    for (const auto& c : cases) {
        StatisticResult r;
        r.What = StatisticResult::Kind::Groups;
        r.View = c.view;
        r.Variant = c.variant;
        r.SubVariant = c.sub;
        r.TimeUnit = c.unit;
        r.Groups = {{"Mama", c.value}};
        apply(chart, r);
        ASSERT_EQ(chart.Pie->count(), 1);
        EXPECT_EQ(chart.Pie->slices().front()->label().toStdString(), c.label) << c.sub;
        EXPECT_TRUE(chart.BarMarkTexts().isEmpty());
    }
    StatisticResult shares;
    shares.What = StatisticResult::Kind::Shares;
    shares.Variant = 3;
    shares.SubVariant = 798;
    shares.SharesInCurrency = true;
    shares.PhoneSum = shares.PhoneSlice = 1234.5;
    shares.ProviderSum = shares.ProviderSlice = 0.25;
    apply(chart, shares);
    ASSERT_EQ(chart.Pie->count(), 2);
    EXPECT_EQ(chart.Pie->slices()[0]->label().toStdString(), "Telefongebühren 1.234,50 €");
    EXPECT_EQ(chart.Pie->slices()[1]->label().toStdString(), "Providergebühren 0,25 €");
}

TEST_F(ChartTest, ALongTitleIsBrokenIntoLinesThatFitTheChart) {
    TStatisticChart chart(QStringLiteral("YearChart"));
    chart.resize(400, 300);
    chart.show();
    texts.UserText = "<Alle Nutzer>";
    apply(chart, yearOfBars(-1, -1, reports::UnitMinutes, 1));
    const QString title = QStringLiteral(
        "Jahresübersicht Gesamtverbindungsgebühren Januar 2005 - Dezember 2005 für Nutzer <Alle Nutzer>");
    EXPECT_EQ(chart.PlainTitle(), title);
    EXPECT_EQ(chart.TitleText(), title.toHtmlEscaped());
    const QStringList lines = chart.TitleLines();
    ASSERT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(QLatin1Char(' ')), title);
    const QFontMetricsF metrics(chart.Chart->titleFont());
    for (const QString& line : lines) EXPECT_LT(metrics.horizontalAdvance(line), chart.Chart->size().width()) << line.toStdString();
    // Wider, fewer lines.
    chart.resize(1600, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.TitleLines(), QStringList{title});
}

} // namespace
} // namespace kalmora::test
