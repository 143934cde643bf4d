#pragma once
// One chart of the statistics window on Qt Charts: a bar series (one or two sets side by side
// on a category axis of the view's slots) and a pie series, filled from a ChartModel. The chart
// is hidden behind the label "Daten werden ausgewertet..." until its first run. Qt Charts draws
// flat charts only, so the 3D view is the chart's own: each bar gets a top and a side face drawn
// behind it (an oblique view from the front left, as deep as a bar is wide, at most 14 pixels),
// and the pie a rim of darker copies of itself stacked below it.
//
// Qt Charts writes numbers in its own (C) form, so the value marks of the bars and the labels of
// the left axis are the model's texts in the program's number and money formats: the marks are
// text items over the bars (turned upright where a bar is too narrow for them), the axis is a
// category axis labelled at the model's ticks, grown by further steps of them where a mark would
// reach above the plot. The slots' numbers under the bars are text items as well (upright, or
// every second one, where the slots are narrow), because Qt Charts cuts them to "...". A title wider than the chart is broken into lines
// instead of being cut off, also when the chart is saved or printed.

#include <QWidget>

#include "reports/StatisticChart.h"

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QCategoryAxis;
class QChart;
class QChartView;
class QGraphicsPolygonItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QPainter;
class QPaintDevice;
class QPieSeries;
class QStackedLayout;

namespace kalmora {

class TStatisticChart : public QWidget {
public:
    explicit TStatisticChart(const QString& name, QWidget* parent = nullptr);

    // The variant the chart shows; 0 (or -1) asks for a new run.
    int Tag = 0;

    // The start of a run: the variant noted, the axis titles emptied, the chart hidden, zoom off,
    // both series emptied.
    void Prepare(int variant);
    // The end of a run: title, axes, points or slices, legend and zoom from the model; shown.
    void Apply(const reports::ChartModel& model, const LocaleFormats& locale);
    void SetLabelsVisible(bool on);
    bool LabelsVisible() const { return labels_; }
    void Set3D(bool on);
    bool Is3D() const { return view3D_; }
    // The faces of the bars' depth that are shown (top and side of each bar in sight), and the
    // pie's rim layers that are shown.
    int ShownBarFaces() const;
    int ShownPieLayers() const;

    // The chart as shown, for output: drawn on a device keeping its aspect, or as an image.
    void RenderTo(QPainter& painter, const QRectF& target);
    QImage ToImage();
    QSize ChartSize() const;

    QChartView* View;
    QChart* Chart;
    QBarSeries* Bars;
    QBarSet* PhoneSet;
    QBarSet* ProviderSet;
    QPieSeries* Pie;
    QBarCategoryAxis* BottomAxis;
    QCategoryAxis* LeftAxis;
    QLabel* WaitLabel;

    // The title in one line (escaped rich text, as the chart takes it) and as plain text.
    QString TitleText() const;
    QString PlainTitle() const;
    // The title's lines as the chart shows them now (plain text).
    QStringList TitleLines() const { return titleLines_; }
    bool BarsActive() const { return barsActive_; }
    // The value marks of the bars (empty while hidden) and the labels of the left axis.
    QStringList BarMarkTexts() const;
    QStringList LeftAxisLabels() const;

private:
    void applyLabels();
    void placeMarks();
    void setAxisTicks();
    void placeSlotLabels();
    // The bars' faces and the pie's rim for the plot as it is now.
    void placeDepth();
    void wrapTitle();
    QStackedLayout* stack_;
    QString titleHtml_;
    QStringList titleLines_;
    struct Mark {
        QGraphicsSimpleTextItem* item;
        int category, set;
        double value;
    };
    std::vector<Mark> marks_;
    // Top and side face of each mark's bar, in the order of marks_.
    std::vector<std::pair<QGraphicsPolygonItem*, QGraphicsPolygonItem*>> faces_;
    std::vector<QPieSeries*> pieLayers_; // the rim, farthest first
    std::vector<reports::AxisTick> modelTicks_, ticks_; // the model's, and as the axis shows them
    std::vector<QGraphicsSimpleTextItem*> slotLabels_;   // the bottom axis' numbers
    std::string barPattern_;
    bool labels_ = true;
    bool view3D_ = true;
    bool barsActive_ = true;
    QString pieFormat_, plainTitle_;
    LocaleFormats locale_;
    std::vector<reports::ChartSlice> slices_;
};

} // namespace kalmora
