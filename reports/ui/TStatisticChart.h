#pragma once
// One chart of the statistics window on Qt Charts: a bar series (one or two sets side by side
// on a category axis of the view's slots) and a pie series, filled from a ChartModel. The chart
// is hidden behind the label "Daten werden ausgewertet..." until its first run. Qt Charts draws
// flat charts only: the 3D switch is kept as state.

#include <QWidget>

#include "reports/StatisticChart.h"

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QPainter;
class QPaintDevice;
class QPieSeries;
class QStackedLayout;
class QValueAxis;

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
    void Set3D(bool on) { view3D_ = on; }
    bool Is3D() const { return view3D_; }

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
    QValueAxis* LeftAxis;
    QLabel* WaitLabel;

    // The title as the chart shows it (escaped rich text) and as plain text.
    QString TitleText() const;
    QString PlainTitle() const;
    bool BarsActive() const { return barsActive_; }

private:
    void applyLabels();
    QStackedLayout* stack_;
    bool labels_ = true;
    bool view3D_ = true;
    bool barsActive_ = true;
    QString barFormat_, pieFormat_, plainTitle_;
    LocaleFormats locale_;
    std::vector<reports::ChartSlice> slices_;
};

} // namespace kalmora
