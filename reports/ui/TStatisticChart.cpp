#include "reports/ui/TStatisticChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsPolygonItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QPen>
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

// The 3D view: the depth of a bar as a share of its width, capped; the pie's rim as a share of
// its radius, in so many layers that no gap shows between them.
constexpr double kBarDepthShare = 0.6, kMaxBarDepth = 14;
constexpr double kPieDepthShare = 0.12;
constexpr int kPieLayers = 8;
// Above the axes and the grid, below the bars (Qt Charts draws bar series at 8), so a bar in
// front covers the side of the bar behind it.
constexpr qreal kFaceZ = 7.5;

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
    // The pie's rim lies under the pie: its layers come into the chart first.
    for (int i = 0; i < kPieLayers; ++i) {
        auto* layer = new QPieSeries;
        layer->setVisible(false);
        Chart->addSeries(layer);
        pieLayers_.push_back(layer);
    }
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

    // The slots' numbers are the chart's own text items too: Qt Charts cuts a number wider than
    // its slot less padding to "..." even when it stands upright (31 days).
    BottomAxis->setLabelsVisible(false);
    auto place = [this] {
        placeSlotLabels();
        placeMarks();
        placeDepth();
    };
    QObject::connect(Chart, &QChart::plotAreaChanged, this, place);
    QObject::connect(BottomAxis, &QBarCategoryAxis::rangeChanged, this, place);
    QObject::connect(LeftAxis, &QValueAxis::rangeChanged, this, place);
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
    // Each line centred, as the one line is.
    const QString html = escaped.size() > 1
                             ? QStringLiteral("<div align=\"center\">") + escaped.join(QStringLiteral("<br>")) +
                                   QStringLiteral("</div>")
                             : escaped.join(QString());
    titleLines_ = lines;
    if (Chart->title() != html) Chart->setTitle(html);
}

void TStatisticChart::placeMarks() {
    if (marks_.empty()) return;
    const int sets = std::max<int>(1, static_cast<int>(Bars->count()));
    const double slot = Bars->barWidth() / sets; // one bar's share of a category, in categories
    const QPointF origin = Chart->mapToPosition(QPointF(0, 0), Bars);
    const double slotPixels = (Chart->mapToPosition(QPointF(1, 0), Bars).x() - origin.x()) * slot;
    auto upright = [&](const Mark& m) { return m.item->boundingRect().width() > slotPixels; };
    const double depth = view3D_ ? std::clamp(slotPixels * kBarDepthShare, 0.0, kMaxBarDepth) : 0.0;

    // The axis: the model's ticks, grown by whole steps until every mark stands inside the plot
    // (a bar of value v under a mark of extent e needs an axis of v * h / (h - e) in a plot h high).
    const double height = Chart->plotArea().height();
    double wanted = 0;
    for (const Mark& m : marks_) {
        const QRectF box = m.item->boundingRect();
        const double extent = (upright(m) ? box.width() + 2 : box.height() + 1) + depth;
        if (labels_ && m.value > 0 && height > extent) wanted = std::max(wanted, m.value * height / (height - extent));
    }
    std::vector<reports::AxisTick> ticks = modelTicks_;
    if (ticks.size() >= 2 && !Chart->isZoomed()) {
        const double step = ticks.back().Value - ticks[ticks.size() - 2].Value;
        while (step > 0 && std::isfinite(wanted) && ticks.back().Value < wanted) {
            const double value = ticks.back().Value + step;
            ticks.push_back({value, reports::FormatChartValue(barPattern_, value, locale_)});
        }
    }
    if (ticks != ticks_ && !Chart->isZoomed()) {
        ticks_ = std::move(ticks);
        setAxisTicks();
    }
    const QRectF plot = Chart->plotArea();

    for (const Mark& m : marks_) {
        const double centre = m.category - Bars->barWidth() / 2 + (m.set + 0.5) * slot;
        const QPointF top = Chart->mapToPosition(QPointF(centre, m.value), Bars);
        const QRectF box = m.item->boundingRect();
        // In 3D the mark stands over the bar's top face.
        const QPointF lift = view3D_ ? QPointF(depth / 2, -depth) : QPointF();
        if (upright(m)) {
            // Reading upwards from above the bar.
            m.item->setRotation(-90);
            m.item->setPos(QPointF(top.x() - box.height() / 2, top.y() - 2) + lift);
        } else {
            m.item->setRotation(0);
            m.item->setPos(QPointF(top.x() - box.width() / 2, top.y() - box.height() - 1) + lift);
        }
        // Zoomed in, only the marks of bars in sight.
        m.item->setVisible(labels_ && barsActive_ && top.x() >= plot.left() - 0.5 && top.x() <= plot.right() + 0.5 &&
                           top.y() >= plot.top() - 0.5);
    }
}

void TStatisticChart::placeSlotLabels() {
    const QStringList categories = BottomAxis->categories();
    QStringList shown;
    for (const auto* item : slotLabels_) shown << item->text();
    if (shown != categories) {
        for (auto* item : slotLabels_) delete item;
        slotLabels_.clear();
        for (const QString& text : categories) {
            auto* item = new QGraphicsSimpleTextItem(text, Chart);
            item->setFont(BottomAxis->labelsFont());
            item->setBrush(BottomAxis->labelsBrush());
            slotLabels_.push_back(item);
        }
    }
    const QRectF plot = Chart->plotArea();
    if (slotLabels_.empty() || plot.width() <= 0) return;
    const double x0 = Chart->mapToPosition(QPointF(0, 0), Bars).x();
    const double slotPixels = Chart->mapToPosition(QPointF(1, 0), Bars).x() - x0;
    const QFontMetricsF metrics(BottomAxis->labelsFont());
    double widest = 0;
    for (const QString& text : categories) widest = std::max(widest, metrics.horizontalAdvance(text));
    // Upright where a slot is narrower than its number; where even upright numbers would touch,
    // every second (third, ...) one.
    const bool upright = widest + 4 > slotPixels;
    const double along = upright ? metrics.height() : widest;
    const int every = slotPixels > 0 ? std::max(1, static_cast<int>(std::ceil((along + 2) / slotPixels))) : 1;
    const double below = plot.bottom() + 6; // under the axis' tick marks
    for (int i = 0; i < static_cast<int>(slotLabels_.size()); ++i) {
        QGraphicsSimpleTextItem* item = slotLabels_[static_cast<std::size_t>(i)];
        const double x = x0 + i * slotPixels;
        const QRectF box = item->boundingRect();
        item->setVisible(BottomAxis->isVisible() && i % every == 0 && x >= plot.left() - 0.5 &&
                         x <= plot.right() + 0.5);
        item->setRotation(upright ? -90 : 0);
        item->setPos(upright ? QPointF(x - box.height() / 2, below + box.width()) : QPointF(x - box.width() / 2, below));
    }
    // Room for them under the plot.
    const int needed = static_cast<int>(std::ceil((upright ? widest : metrics.height()) + 10));
    QMargins margins = Chart->margins();
    if (margins.bottom() < needed) {
        margins.setBottom(needed);
        Chart->setMargins(margins);
    }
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
    for (auto& [top, side] : faces_) {
        delete top;
        delete side;
    }
    faces_.clear();
    for (QPieSeries* layer : pieLayers_) {
        layer->clear();
        layer->setVisible(false);
    }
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
        const QColor front = colour(p.Color);
        auto face = [&](const QColor& c) {
            auto* f = new QGraphicsPolygonItem(Chart);
            f->setBrush(c);
            f->setPen(QPen(c.darker(130), 0));
            f->setZValue(kFaceZ);
            f->setVisible(false);
            return f;
        };
        faces_.emplace_back(face(front.lighter(125)), face(front.darker(150)));
    }
    if (!m.Points.empty()) {
        PhoneSet->append(phone);
        if (m.BarSets == 2) {
            ProviderSet->append(provider);
            Bars->append(ProviderSet);
        }
    }
    modelTicks_ = ticks_ = m.LeftAxisTicks;
    barPattern_ = m.BarValueFormat;
    setAxisTicks();

    slices_ = m.Slices;
    for (const auto& s : m.Slices) {
        auto* slice = Pie->append(QString(), s.Value);
        if (!s.AutoColor) slice->setColor(colour(s.Color));
        for (QPieSeries* layer : pieLayers_) layer->append(QString(), s.Value);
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
    placeSlotLabels();
    placeMarks();
    placeDepth();
}

void TStatisticChart::Set3D(bool on) {
    view3D_ = on;
    placeMarks();
    placeDepth();
}

int TStatisticChart::ShownBarFaces() const {
    int n = 0;
    for (const auto& [top, side] : faces_) n += int(top->isVisible()) + int(side->isVisible());
    return n;
}

int TStatisticChart::ShownPieLayers() const {
    return static_cast<int>(std::count_if(pieLayers_.begin(), pieLayers_.end(),
                                          [](const QPieSeries* l) { return l->isVisible() && l->count() > 0; }));
}

void TStatisticChart::placeDepth() {
    const QRectF plot = Chart->plotArea();
    // Bars: a top face going back to the right and up, and a side face on the right.
    const int sets = std::max<int>(1, static_cast<int>(Bars->count()));
    const double slot = Bars->barWidth() / sets;
    const QPointF origin = Chart->mapToPosition(QPointF(0, 0), Bars);
    const double barPixels = (Chart->mapToPosition(QPointF(1, 0), Bars).x() - origin.x()) * slot;
    const double depth = std::clamp(barPixels * kBarDepthShare, 0.0, kMaxBarDepth);
    for (std::size_t i = 0; i < marks_.size() && i < faces_.size(); ++i) {
        const Mark& m = marks_[i];
        auto [top, side] = faces_[i];
        const double left = m.category - Bars->barWidth() / 2 + m.set * slot;
        const QPointF a = Chart->mapToPosition(QPointF(left, m.value), Bars);
        const QPointF b = Chart->mapToPosition(QPointF(left + slot, 0), Bars);
        const bool shown = view3D_ && barsActive_ && Bars->isVisible() && m.value > 0 && depth >= 1 &&
                           a.x() >= plot.left() - 0.5 && b.x() <= plot.right() + 0.5 && a.y() >= plot.top() - 0.5;
        top->setVisible(shown);
        side->setVisible(shown);
        if (!shown) continue;
        const QPointF back(depth, -depth);
        top->setPolygon(QPolygonF{{a.x(), a.y()}, {b.x(), a.y()}, QPointF(b.x(), a.y()) + back, a + back});
        side->setPolygon(
            QPolygonF{{b.x(), a.y()}, QPointF(b.x(), a.y()) + back, QPointF(b.x(), b.y()) + back, {b.x(), b.y()}});
    }
    // The pie: darker copies of its slices, each a little further down and to the right.
    const bool rim = view3D_ && !barsActive_ && Pie->isVisible() && Pie->count() > 0 && plot.width() > 0 &&
                     plot.height() > 0;
    const double radius = std::min(plot.width(), plot.height()) * Pie->pieSize() / 2;
    const auto slices = Pie->slices();
    for (int k = 0; k < kPieLayers; ++k) {
        QPieSeries* layer = pieLayers_[static_cast<std::size_t>(k)];
        layer->setVisible(rim);
        if (!rim) continue;
        const double offset = radius * kPieDepthShare * (kPieLayers - k) / kPieLayers; // farthest first
        layer->setPieSize(Pie->pieSize());
        layer->setHorizontalPosition(Pie->horizontalPosition() + offset * 0.5 / plot.width());
        layer->setVerticalPosition(Pie->verticalPosition() + offset / plot.height());
        const auto copies = layer->slices();
        for (qsizetype i = 0; i < copies.size() && i < slices.size(); ++i) {
            copies[i]->setColor(slices[i]->color().darker(160));
            copies[i]->setBorderColor(slices[i]->color().darker(160));
        }
    }
    // A layer shown again gets its markers back: the rim stays out of the legend.
    for (QLegendMarker* marker : Chart->legend()->markers())
        if (marker->series() != Pie) marker->setVisible(false);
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
    placeSlotLabels();
    if (Chart->layout()) Chart->layout()->activate();
    placeMarks();
    placeDepth();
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
