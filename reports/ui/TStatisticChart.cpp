#include "reports/ui/TStatisticChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedLayout>
#include <QValueAxis>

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
    Bars->setLabelsVisible(true);
    Bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    Pie = new QPieSeries;
    Pie->setVisible(false);
    Chart->addSeries(Bars);
    Chart->addSeries(Pie);
    BottomAxis = new QBarCategoryAxis;
    LeftAxis = new QValueAxis;
    LeftAxis->setGridLineVisible(false);
    Chart->addAxis(BottomAxis, Qt::AlignBottom);
    Chart->addAxis(LeftAxis, Qt::AlignLeft);
    Bars->attachAxis(BottomAxis);
    Bars->attachAxis(LeftAxis);
    QStringList months;
    for (int i = 1; i <= 12; ++i) months << QString::number(i);
    BottomAxis->setCategories(months);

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

QString TStatisticChart::TitleText() const { return Chart->title(); }
QString TStatisticChart::PlainTitle() const { return Chart->title().isEmpty() ? QString() : plainTitle_; }

void TStatisticChart::Prepare(int variant) {
    Tag = variant;
    LeftAxis->setTitleText(QString());
    BottomAxis->setTitleText(QString());
    stack_->setCurrentWidget(WaitLabel);
    Chart->zoomReset();
    View->setRubberBand(QChartView::NoRubberBand);
    PhoneSet->remove(0, PhoneSet->count());
    ProviderSet->remove(0, ProviderSet->count());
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
    Chart->setTitle(plain(m.Title));
    LeftAxis->setTitleText(plain(m.LeftAxisTitle));
    BottomAxis->setTitleText(plain(m.BottomAxisTitle));
    barFormat_ = QString::fromStdString(m.BarValueFormat);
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
    double top = 0;
    for (const auto& p : m.Points) {
        const int i = static_cast<int>(std::lround(p.X)) - first;
        if (i < 0 || i >= count) continue;
        (p.Set == 0 ? phone : provider)[i] = p.Y;
        top = std::max(top, p.Y);
        (p.Set == 0 ? PhoneSet : ProviderSet)->setColor(colour(p.Color));
    }
    if (!m.Points.empty()) {
        PhoneSet->append(phone);
        if (m.BarSets == 2) {
            ProviderSet->append(provider);
            Bars->append(ProviderSet);
        }
    }
    LeftAxis->setRange(0, top > 0 ? top * 1.1 : 1);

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
}

void TStatisticChart::SetLabelsVisible(bool on) {
    labels_ = on;
    applyLabels();
}

void TStatisticChart::applyLabels() {
    // Bar marks: the format's literal text around the value.
    const std::string pattern = barFormat_.toStdString();
    const auto begin = pattern.find_first_of("#0");
    if (begin != std::string::npos) {
        auto end = pattern.find_first_not_of("#0,.", begin);
        if (end == std::string::npos) end = pattern.size();
        Bars->setLabelsFormat(QString::fromStdString(pattern.substr(0, begin)).toHtmlEscaped() +
                              QStringLiteral("@value") + QString::fromStdString(pattern.substr(end)).toHtmlEscaped());
    } else {
        Bars->setLabelsFormat(QStringLiteral("@value"));
    }
    Bars->setLabelsVisible(labels_);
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
