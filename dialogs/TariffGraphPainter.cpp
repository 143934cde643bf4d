/*
 * Paints a finished layout into an image and supplies the font, the text metrics and the blank
 * image that go with it. The layout should be computed with metrics from TariffGraphMetrics and
 * for the size of the same image, because painting takes the axes from the image but the bars and
 * labels from the layout.
 */
#include "dialogs/TariffGraphPainter.h"

#include <QFontMetrics>
#include <QPainter>

#include <memory>

#include "platform/qt/QtText.h"

namespace kalmora {

namespace {

QColor rgb(std::uint32_t v) { return QColor::fromRgb(QRgb(0xFF000000u | v)); }

// Drawing into a rectangle makes X and Y the top left of the text; drawing at a point would take Y
// as the baseline. The rectangle's size does not cut long texts.
void text(QPainter& p, const GraphText& t) {
    if (t.Text.empty()) return;
    p.drawText(QRect(t.X, t.Y, 2000, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, toQ(t.Text));
}

} // namespace

QFont TariffGraphFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

GraphMetrics TariffGraphMetrics(const QImage& image) {
    // Shared by both functions below, so the metrics object lives as long as any copy of them.
    auto fm = std::make_shared<QFontMetrics>(TariffGraphFont(), &image);
    GraphMetrics m;
    m.TextWidth = [fm](const std::string& t) { return fm->horizontalAdvance(toQ(t)); };
    m.TextHeight = [fm](const std::string&) { return fm->height(); };
    return m;
}

QImage NewTariffGraphImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(rgb(kGraphBackground));
    return image;
}

void PaintTariffGraph(QImage& image, const GraphLayout& layout) {
    if (layout.Result != GraphLayout::Outcome::Drawn || image.isNull()) return;
    const int W = image.width(), H = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(image.rect(), rgb(kGraphBackground));
    p.setFont(TariffGraphFont());

    // Axes and the hour scale.
    const QPen axisPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap);
    p.setPen(axisPen);
    p.drawLine(33, 1, 33, H - 23);
    p.drawLine(33, H - 23, W, H - 23);
    p.setPen(rgb(kGraphCaptionColour));
    text(p, {2, H - 18, "Uhr"});
    for (std::size_t k = 0; k < layout.HourTicks.size(); ++k) {
        const int x = layout.HourTicks[k];
        p.setPen(axisPen);
        p.drawLine(x, H - 23, x, H - 21);
        p.setPen(Qt::black);
        text(p, {x - 4, H - 18, std::to_string(k)});
    }

    // Values on the y axis.
    for (const GraphText& label : layout.AxisLabels) {
        p.setPen(axisPen);
        p.drawLine(31, label.Y + 8, 35, label.Y + 8);
        p.setPen(Qt::black);
        text(p, label);
    }
    p.setPen(rgb(kGraphCaptionColour));
    text(p, layout.UnitCaption);

    // Bars: the rectangle covers x1 <= x < x2 and y - 1 <= y' < H - 24, outlined in black.
    for (const GraphBar& bar : layout.Bars) {
        const GraphColourPair& pair = kGraphColours[std::size_t(bar.Colour) % kGraphColours.size()];
        const int top = bar.Y - 1, bottom = H - 24;
        // A value of 0 puts the top below the bottom: with H = 278 they are 257 and 254. Sorting
        // them leaves a bar of three rows.
        const int lo = std::min(top, bottom), hi = std::max(top, bottom);
        if (bar.X2 > bar.X1 && hi > lo) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(rgb(pair.Bar));
            // A one-pixel outline adds a column and a row to the given size, hence the - 1: X1 =
            // 34 and X2 = 44 cover columns 34 to 43.
            p.drawRect(QRect(bar.X1, lo, bar.X2 - bar.X1 - 1, hi - lo - 1));
            p.setBrush(Qt::NoBrush);
        }
        if (bar.HasLabel) {
            p.setPen(rgb(pair.Text));
            if (bar.LabelAbove) {
                p.setBackgroundMode(Qt::OpaqueMode);
                p.setBackground(rgb(kGraphBackground));
            }
            text(p, bar.Label);
            // Reset for each label, so that the next label inside a bar does not get a background
            // box.
            p.setBackgroundMode(Qt::TransparentMode);
        }
    }
    p.setPen(Qt::black);
    text(p, layout.StartUnitsNote);
}

} // namespace kalmora
