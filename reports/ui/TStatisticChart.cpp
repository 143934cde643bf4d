#include "reports/ui/TStatisticChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace kalmora {

namespace {

QColor colour(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// Qt Charts renders titles and labels as rich text: names of users, targets and categories
// enter as plain text.
QString plain(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

} // namespace

TStatisticChart::TStatisticChart(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    Chart = new QChart;
    Chart->setObjectName(name + QStringLiteral("Chart"));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSize(10);
    titleFont.setBold(true);
    Chart->setTitleFont(titleFont);
    Chart->setTitleBrush(colour(reports::chartcolor::Navy));
    Chart->setBackgroundBrush(colour(reports::chartcolor::Silver));
    Chart->legend()->setAlignment(Qt::AlignLeft);
    Chart->legend()->setShowToolTips(true);
    Chart->legend()->hide();

    Bars = new QBarSeries;
    PhoneSet = new QBarSet(QString());
    ProviderSet = new QBarSet(QString(), this); // in the series only while two sets are shown
    PhoneSet->setColor(colour(reports::chartcolor::Fuchsia));
    ProviderSet->setColor(colour(reports::chartcolor::Blue));
    Bars->append(PhoneSet);
    Bars->setLabelsVisible(false); // the value marks are the chart's own text items
    Pie = new QPieSeries;
    Pie->setVisible(false);
    Chart->addSeries(Bars);
    Chart->addSeries(Pie);
    BottomAxis = new QBarCategoryAxis;
    LeftAxis = new QCategoryAxis;
    LeftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    LeftAxis->setGridLineVisible(false);
    Chart->addAxis(BottomAxis, Qt::AlignBottom);
    Chart->addAxis(LeftAxis, Qt::AlignLeft);
    Bars->attachAxis(BottomAxis);
    Bars->attachAxis(LeftAxis);
    QStringList months;
    for (int i = 1; i <= 12; ++i) months << QString::number(i);
    BottomAxis->setCategories(months);

    QObject::connect(Chart, &QChart::plotAreaChanged, this, [this] { placeMarks(); });
    QObject::connect(Chart, &QGraphicsWidget::geometryChanged, this, [this] { wrapTitle(); });

    View = new QChartView(Chart, this);
    View->setObjectName(name + QStringLiteral("View"));
    View->setRenderHint(QPainter::Antialiasing);
    WaitLabel = new QLabel(QStringLiteral("Daten werden ausgewertet..."), this);
    WaitLabel->setObjectName(name + QStringLiteral("WaitLabel"));
    WaitLabel->setAlignment(Qt::AlignCenter);
    stack_ = new QStackedLayout(this);
    stack_->addWidget(WaitLabel);
    stack_->addWidget(View);
    stack_->setCurrentWidget(WaitLabel);
}

QString TStatisticChart::TitleText() const { return titleHtml_; }
QString TStatisticChart::PlainTitle() const { return titleHtml_.isEmpty() ? QString() : plainTitle_; }

QStringList TStatisticChart::BarMarkTexts() const {
    QStringList texts;
    for (const Mark& m : marks_)
        if (m.item->isVisible()) texts << m.item->text();
    return texts;
}

QStringList TStatisticChart::LeftAxisLabels() const { return LeftAxis->categoriesLabels(); }

void TStatisticChart::wrapTitle() {
    // The room of the title: the chart less its margins and the title's own text margins.
    const QRectF area = Chart->rect();
    const double width = area.width() - Chart->margins().left() - Chart->margins().right() - 24;
    const QFontMetricsF metrics(Chart->titleFont());
    QStringList lines;
    for (const std::string& line : reports::WrapTitle(plainTitle_.toStdString(), std::max(width, 1.0),
                                                       [&](const std::string& text) {
                                                           return metrics.horizontalAdvance(QString::fromStdString(text));
                                                       }))
        lines << QString::fromStdString(line);
    if (titleHtml_.isEmpty()) lines.clear(); // a failed run shows no title
    QStringList escaped;
    for (const QString& line : lines) escaped << line.toHtmlEscaped();
    const QString html = escaped.join(QStringLiteral("<br>"));
    titleLines_ = lines;
    if (Chart->title() != html) Chart->setTitle(html);
}

void TStatisticChart::placeMarks() {
    if (marks_.empty()) return;
    const int sets = std::max<int>(1, static_cast<int>(Bars->count()));
    const double slot = Bars->barWidth() / sets; // one bar's share of a category, in categories
    const QPointF origin = Chart->mapToPosition(QPointF(0, 0), Bars);
    const double slotPixels = (Chart->mapToPosition(QPointF(1, 0), Bars).x() - origin.x()) * slot;
    // A mark reaching above the plot asks for a larger axis: with the mark's own extent above its
    // bar, the bar's top must come down by as much as the mark reaches over.
    const QRectF plot = Chart->plotArea();
    const double height = plot.height(), axisMax = LeftAxis->max();
    double wanted = 0;
    for (const Mark& m : marks_) {
        const double centre = m.category - Bars->barWidth() / 2 + (m.set + 0.5) * slot;
        const QPointF top = Chart->mapToPosition(QPointF(centre, m.value), Bars);
        const QRectF box = m.item->boundingRect();
        double upper = 0;
        if (box.width() > slotPixels) {
            // Upright, reading upwards from above the bar.
            m.item->setRotation(-90);
            m.item->setPos(top.x() - box.height() / 2, top.y() - 2);
            upper = top.y() - 2 - box.width();
        } else {
            m.item->setRotation(0);
            m.item->setPos(top.x() - box.width() / 2, top.y() - box.height() - 1);
            upper = top.y() - box.height() - 1;
        }
        const double over = plot.top() - upper;
        const double barPixels = axisMax > 0 ? height * m.value / axisMax : 0;
        if (m.item->isVisible() && over > 0 && barPixels > over)
            wanted = std::max(wanted, m.value * height / (barPixels - over));
    }
    // The axis grows by whole steps until every mark stands inside the plot.
    if (!(wanted > axisMax) || growing_ || ticks_.size() < 2 || !std::isfinite(wanted)) return;
    const double step = ticks_.back().Value - ticks_[ticks_.size() - 2].Value;
    if (!(step > 0)) return;
    while (ticks_.back().Value < wanted) {
        const double value = ticks_.back().Value + step;
        ticks_.push_back({value, reports::FormatChartValue(barPattern_, value, locale_)});
    }
    growing_ = true;
    setAxisTicks();
    placeMarks();
    growing_ = false;
}

void TStatisticChart::setAxisTicks() {
    for (const QString& label : LeftAxis->categoriesLabels()) LeftAxis->remove(label);
    LeftAxis->setStartValue(0);
    for (const auto& tick : ticks_) LeftAxis->append(QString::fromStdString(tick.Label), tick.Value);
    LeftAxis->setRange(0, ticks_.empty() ? 1 : std::max(ticks_.back().Value, 1e-9));
}

void TStatisticChart::Prepare(int variant) {
    Tag = variant;
    LeftAxis->setTitleText(QString());
    BottomAxis->setTitleText(QString());
    stack_->setCurrentWidget(WaitLabel);
    Chart->zoomReset();
    View->setRubberBand(QChartView::NoRubberBand);
    PhoneSet->remove(0, PhoneSet->count());
    ProviderSet->remove(0, ProviderSet->count());
    for (const Mark& m : marks_) delete m.item;
    marks_.clear();
    if (Bars->count() > 1) {
        Bars->take(ProviderSet);
        ProviderSet->setParent(this);
    }
    Pie->clear();
    slices_.clear();
}

void TStatisticChart::Apply(const reports::ChartModel& m, const LocaleFormats& locale) {
    locale_ = locale;
    plainTitle_ = QString::fromStdString(m.Title);
    titleHtml_ = plain(m.Title);
    wrapTitle();
    LeftAxis->setTitleText(plain(m.LeftAxisTitle));
    BottomAxis->setTitleText(plain(m.BottomAxisTitle));
    if (!m.KeepPieValueFormat) pieFormat_ = QString::fromStdString(m.PieValueFormat);

    if (m.SetsBottomRange) {
        QStringList categories;
        for (int x = static_cast<int>(m.BottomMin); x <= static_cast<int>(m.BottomMax); ++x)
            categories << QString::number(x);
        BottomAxis->setCategories(categories);
    }
    const int first = BottomAxis->count() > 0 ? BottomAxis->at(0).toInt() : 0;
    const int count = BottomAxis->count();
    QList<qreal> phone(count, 0), provider(count, 0);
    for (const auto& p : m.Points) {
        const int i = static_cast<int>(std::lround(p.X)) - first;
        if (i < 0 || i >= count) continue;
        (p.Set == 0 ? phone : provider)[i] = p.Y;
        (p.Set == 0 ? PhoneSet : ProviderSet)->setColor(colour(p.Color));
        auto* item = new QGraphicsSimpleTextItem(QString::fromStdString(p.Label), Chart);
        item->setZValue(10);
        marks_.push_back({item, i, p.Set, p.Y});
    }
    if (!m.Points.empty()) {
        PhoneSet->append(phone);
        if (m.BarSets == 2) {
            ProviderSet->append(provider);
            Bars->append(ProviderSet);
        }
    }
    ticks_ = m.LeftAxisTicks;
    barPattern_ = m.BarValueFormat;
    setAxisTicks();

    slices_ = m.Slices;
    for (const auto& s : m.Slices) {
        auto* slice = Pie->append(QString(), s.Value);
        if (!s.AutoColor) slice->setColor(colour(s.Color));
    }

    // Finishing: the active series, the legend for targets and categories, zoom for bars.
    barsActive_ = m.BarsActive;
    Bars->setVisible(m.BarsActive);
    Pie->setVisible(!m.BarsActive);
    BottomAxis->setVisible(m.BarsActive);
    LeftAxis->setVisible(m.BarsActive);
    Chart->legend()->setVisible(m.LegendVisible);
    for (QLegendMarker* marker : Chart->legend()->markers()) marker->setVisible(marker->series() == Pie);
    View->setRubberBand(m.ZoomAllowed ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
    applyLabels();
    stack_->setCurrentWidget(View);
    placeMarks();
}

void TStatisticChart::SetLabelsVisible(bool on) {
    labels_ = on;
    applyLabels();
    placeMarks();
}

void TStatisticChart::applyLabels() {
    for (const Mark& m : marks_) m.item->setVisible(labels_ && barsActive_);
    const auto slices = Pie->slices();
    for (qsizetype i = 0; i < slices.size() && i < static_cast<qsizetype>(slices_.size()); ++i) {
        const auto& s = slices_[static_cast<std::size_t>(i)];
        std::string label = s.Label;
        if (s.AutoColor && !pieFormat_.isEmpty())
            label += ": " + reports::FormatChartValue(pieFormat_.toStdString(), s.Value, locale_);
        slices[i]->setLabel(plain(label));
        slices[i]->setLabelVisible(labels_);
    }
}

QSize TStatisticChart::ChartSize() const { return View->size().isEmpty() ? QSize(640, 400) : View->size(); }

void TStatisticChart::RenderTo(QPainter& painter, const QRectF& target) {
    // What changed since the last event loop (a new title, new points) is laid out first.
    if (Chart->layout()) Chart->layout()->activate();
    placeMarks();
    const QSizeF source = ChartSize();
    QSizeF fitted = source;
    fitted.scale(target.size(), Qt::KeepAspectRatio);
    const QRectF place(target.topLeft() + QPointF((target.width() - fitted.width()) / 2, 0), fitted);
    if (View->size().isEmpty()) View->resize(source.toSize());
    View->render(&painter, place, QRect(QPoint(0, 0), source.toSize()));
}

QImage TStatisticChart::ToImage() {
    QImage image(ChartSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderTo(painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    return image;
}

} // namespace kalmora
