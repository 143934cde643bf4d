/*
 * Draws bill pages into QImages and records the drawing so that it can be repeated on another
 * painter. The setters only store pen, font and text colour; each drawing call copies what it
 * needs into an operation, which apply paints at once and then keeps. Replay runs the kept
 * operations in their original order. ImagePages creates the canvases on demand and owns them.
 */
#include "reports/PageCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kalmora::reports {

// At 96 dpi the page is 700 × 1132 pixels, at 120 dpi 875 × 1415.
QSize BillPageSize(double dpi) {
    return QSize(static_cast<int>(std::lround(dpi * 700 / 96)), static_cast<int>(std::lround(dpi * 1132 / 96)));
}

ImagePageCanvas::ImagePageCanvas(double dpi) : image_(BillPageSize(dpi), QImage::Format_RGB32), dpi_(dpi) {
    const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
    image_.setDotsPerMeterX(dotsPerMetre);
    image_.setDotsPerMeterY(dotsPerMetre);
    image_.fill(Qt::white);
}

// A fresh painter per operation means that no pen, brush or font carries over to the next one;
// Replay gets the same effect with save and restore. Operations must therefore set all they need
// and capture by value.
void ImagePageCanvas::apply(Operation op) {
    {
        QPainter p(&image_);
        op(p);
    }
    operations_.push_back(std::move(op));
}

void ImagePageCanvas::Replay(QPainter& painter) const {
    for (const Operation& op : operations_) {
        painter.save();
        op(painter);
        painter.restore();
    }
}

// Filling covers the whole page, so earlier operations no longer show. Dropping them keeps the
// list from growing when a page is reused.
void ImagePageCanvas::Fill(const QColor& colour) {
    operations_.clear();
    const QRect all = image_.rect();
    apply([all, colour](QPainter& p) { p.fillRect(all, colour); });
}

void ImagePageCanvas::SetPen(const QColor& colour, int width) {
    penColour_ = colour;
    penWidth_ = width;
}

void ImagePageCanvas::Rectangle(int left, int top, int right, int bottom) {
    const QPen pen(penColour_, penWidth_);
    // A QRect made from two corners includes both, hence the minus 1. drawRect adds the pen's
    // width, so a one-pixel frame lies exactly on left, top, right and bottom.
    const QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
    apply([pen, r](QPainter& p) {
        p.setPen(pen);
        p.setBrush(Qt::white);
        p.drawRect(r);
    });
}

void ImagePageCanvas::Line(int x1, int y1, int x2, int y2) {
    const QPen pen(penColour_, penWidth_);
    apply([pen, x1, y1, x2, y2](QPainter& p) {
        p.setPen(pen);
        p.drawLine(x1, y1, x2, y2);
    });
}

void ImagePageCanvas::SetFont(const QString& family, int points, bool bold) {
    family_ = family;
    points_ = points;
    bold_ = bold;
}

QFont ImagePageCanvas::font() const {
    QFont f(family_);
    // Sized in pixels so that a replay keeps the page's proportions whatever the target's
    // resolution: 10 points at 96 dpi are 13 pixels. Qt does not accept a pixel size of 0, hence
    // the minimum.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points_ * dpi_ / 72.0))));
    f.setBold(bold_);
    return f;
}

QSize ImagePageCanvas::TextExtent(const QString& text) {
    const QFontMetrics m(font(), &image_);
    return QSize(m.horizontalAdvance(text), m.height());
}

void ImagePageCanvas::TextOut(int x, int y, const QString& text) {
    const QFont f = font();
    const QSize size = TextExtent(text);
    // The box is measured now and kept, so a replay clears the same area; TextDontClip lets glyphs
    // run past it.
    const QRect box(QPoint(x, y), size);
    const QColor colour = textColour_;
    apply([f, box, colour, text](QPainter& p) {
        p.fillRect(box, Qt::white);
        p.setFont(f);
        p.setPen(colour);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    });
}

// Missing pages before n are created too, so asking for page 3 first makes three. The unique_ptrs
// keep earlier page pointers valid while the vector grows.
IPageCanvas* ImagePages::Page(int n) {
    if (n < 1 || n > MaxPages) return nullptr;
    while (static_cast<int>(pages_.size()) < n) pages_.push_back(std::make_unique<ImagePageCanvas>(dpi_));
    return pages_[static_cast<std::size_t>(n - 1)].get();
}

const ImagePageCanvas* ImagePages::Canvas(int n) const {
    if (n < 1 || n > static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<std::size_t>(n - 1)].get();
}

const QImage* ImagePages::Image(int n) const {
    if (n < 1 || n > static_cast<int>(pages_.size())) return nullptr;
    return &pages_[static_cast<std::size_t>(n - 1)]->Image();
}

void InstallBillFontSubstitutes() {
    // The initialiser of a local static runs once, so later calls do nothing.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"), {QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        return true;
    }();
    (void)done;
}

} // namespace kalmora::reports
