#include "reports/PageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace kalmora::reports {

QSize BillPageSize(double dpi) {
    return QSize(static_cast<int>(std::lround(dpi * 700 / 96)), static_cast<int>(std::lround(dpi * 1132 / 96)));
}

ImagePageCanvas::ImagePageCanvas(double dpi) : image_(BillPageSize(dpi), QImage::Format_RGB32) {
    const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
    image_.setDotsPerMeterX(dotsPerMetre);
    image_.setDotsPerMeterY(dotsPerMetre);
    image_.fill(Qt::white);
}

void ImagePageCanvas::Fill(const QColor& colour) { image_.fill(colour); }

void ImagePageCanvas::SetPen(const QColor& colour, int width) {
    penColour_ = colour;
    penWidth_ = width;
}

void ImagePageCanvas::Rectangle(int left, int top, int right, int bottom) {
    QPainter p(&image_);
    p.setPen(QPen(penColour_, penWidth_));
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void ImagePageCanvas::Line(int x1, int y1, int x2, int y2) {
    QPainter p(&image_);
    p.setPen(QPen(penColour_, penWidth_));
    p.drawLine(x1, y1, x2, y2);
}

void ImagePageCanvas::SetFont(const QString& family, int points, bool bold) {
    family_ = family;
    points_ = points;
    bold_ = bold;
}

namespace {
QFont fontOf(const QString& family, int points, bool bold) {
    QFont f(family, points, bold ? QFont::Bold : QFont::Normal);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}
} // namespace

QSize ImagePageCanvas::TextExtent(const QString& text) {
    const QFontMetrics m(fontOf(family_, points_, bold_), &image_);
    return QSize(m.horizontalAdvance(text), m.height());
}

void ImagePageCanvas::TextOut(int x, int y, const QString& text) {
    QPainter p(&image_);
    const QFont f = fontOf(family_, points_, bold_);
    p.setFont(f);
    const QFontMetrics m(f, &image_);
    const QRect box(x, y, m.horizontalAdvance(text), m.height());
    p.fillRect(box, Qt::white);
    p.setPen(textColour_);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

IPageCanvas* ImagePages::Page(int n) {
    if (n < 1 || n > MaxPages) return nullptr;
    while (static_cast<int>(pages_.size()) < n) pages_.push_back(std::make_unique<ImagePageCanvas>(dpi_));
    return pages_[static_cast<std::size_t>(n - 1)].get();
}

const QImage* ImagePages::Image(int n) const {
    if (n < 1 || n > static_cast<int>(pages_.size())) return nullptr;
    return &pages_[static_cast<std::size_t>(n - 1)]->Image();
}

void InstallBillFontSubstitutes() {
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"), {QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        return true;
    }();
    (void)done;
}

} // namespace kalmora::reports
