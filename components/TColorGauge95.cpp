/*
 * Draws a gauge as a row of equal blocks and keeps its width at a size that divides evenly among
 * them. Setters that alter the border, the gap or the number of blocks go through resnap, which
 * recomputes the width before repainting. No block geometry is cached: paintEvent works out count,
 * colour and rectangles afresh from the fields and the actual widget width, so a width imposed by
 * a layout may leave a remainder at the right.
 */
#include "components/TColorGauge95.h"

#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kalmora {

// With 267 requested, border 1, gap 3 and 20 spots, c is 5, 262 / 20 rounds to 13 and the result
// is 265. spots must not be 0, which SetSpots ensures.
int SnapGaugeWidth(int requested, int border, int hspace, int spots) {
    const long long c = 2LL * border + hspace;
    const double pitches = std::floor(double(requested - c) / spots + 0.5);
    const long long w = c + spots * static_cast<long long>(pitches);
    return static_cast<int>(std::clamp<long long>(w, 0, QWIDGETSIZE_MAX));
}

int GaugeLitSegments(int curr, int min, int max, int spots) {
    // An empty range would divide by zero below.
    if (max == min) return 0;
    // The tiny addend keeps a quotient just short of a whole number from losing a segment to
    // trunc. A segment lights only when its full share is reached: 49 in 0..100 with 20 spots
    // gives 9.8, so 9.
    const double n = (double(curr) - min) / ((double(max) - min) / spots) + 0.00000001;
    return std::clamp(static_cast<int>(std::trunc(n)), 0, spots);
}

TColorGauge95::TColorGauge95(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // The height goes first, because SetWidth keeps the current one.
    resize(width(), 20);
    SetWidth(267);
}

void TColorGauge95::SetMinValue(int v) {
    if (v == min_ || v == max_) return;
    min_ = v;
    if (curr_ < min_) curr_ = min_;
    update();
}

void TColorGauge95::SetMaxValue(int v) {
    if (v == max_ || v == min_) return;
    max_ = v;
    if (curr_ > max_) curr_ = max_;
    update();
}

void TColorGauge95::SetCurrValue(int v) {
    if (v == curr_) return;
    // A rising value only adds segments, a falling one repaints everything; either way a
    // repaint is scheduled here.
    curr_ = v > curr_ ? std::min(v, max_) : std::max(v, min_);
    update();
}

void TColorGauge95::SetValueLeft(int v) {
    if (v == valueLeft_) return;
    valueLeft_ = v;
    // The value just set wins and the other gives way: with a maximum of 100 and a middle value of
    // 60, setting the left one to 50 cuts the middle one to 50.
    if (max_ < valueLeft_ + valueMiddle_) valueMiddle_ = std::max(0, max_ - valueLeft_);
    update();
}

void TColorGauge95::SetValueMiddle(int v) {
    if (v == valueMiddle_) return;
    valueMiddle_ = v;
    if (max_ < valueLeft_ + valueMiddle_) valueLeft_ = std::max(0, max_ - valueMiddle_);
    update();
}

void TColorGauge95::SetBarColorLeft(const QColor& c) { if (c != colorLeft_) { colorLeft_ = c; update(); } }
void TColorGauge95::SetBarColorMiddle(const QColor& c) { if (c != colorMiddle_) { colorMiddle_ = c; update(); } }
void TColorGauge95::SetBarColorRight(const QColor& c) { if (c != colorRight_) { colorRight_ = c; update(); } }

void TColorGauge95::SetSpots(int v) {
    v = std::clamp(v, 1, 65500);
    if (v == spots_) return;
    spots_ = v;
    resnap();
}

void TColorGauge95::SetHSpace(int v) {
    v = std::clamp(v, 0, 65535);
    if (v == hspace_) return;
    hspace_ = v;
    resnap();
}

void TColorGauge95::SetVSpace(int v) {
    v = std::clamp(v, 0, 65535);
    if (v != vspace_) { vspace_ = v; update(); }
}

void TColorGauge95::SetSteps(int v) {
    v = std::max(v, 1);
    if (v != steps_) { steps_ = v; update(); }
}

void TColorGauge95::SetStatusText(const QString& t) {
    if (t != statusText_) { statusText_ = t; update(); }
}

void TColorGauge95::SetBevelOuter(TBevelCut b) { bevelOuter_ = b; resnap(); }
void TColorGauge95::SetBevelInner(TBevelCut b) { bevelInner_ = b; resnap(); }
void TColorGauge95::SetBevelWidth(int w) { bevelWidth_ = std::max(w, 1); resnap(); }
void TColorGauge95::SetBorderWidth(int w) { borderWidth_ = std::max(w, 0); resnap(); }

int TColorGauge95::BorderSize() const {
    int b = borderWidth_;
    if (bevelOuter_ != bvNone) b += bevelWidth_;
    if (bevelInner_ != bvNone) b += bevelWidth_;
    return b;
}

bool TColorGauge95::layoutOwnsWidth() const {
    const QWidget* p = parentWidget();
    return p && p->layout() && p->layout()->indexOf(const_cast<TColorGauge95*>(this)) >= 0;
}

void TColorGauge95::SetWidth(int w) {
    const int actual = layoutOwnsWidth() ? w : SnapGaugeWidth(w, BorderSize(), hspace_, spots_);
    if (!layoutOwnsWidth()) resize(actual, height());
    // The snapped width is what is kept, so the next resnap starts from 265, not from the 267
    // first asked for. Under a layout the width is recorded without resizing.
    requestedWidth_ = actual;
    update();
}

void TColorGauge95::resnap() { SetWidth(requestedWidth_); }

int TColorGauge95::LitSegments() const { return GaugeLitSegments(curr_, min_, max_, spots_); }

QColor TColorGauge95::LitColor() const {
    if (curr_ <= valueLeft_) return colorLeft_;
    if (curr_ <= valueMiddle_) return colorMiddle_;
    return colorRight_;
}

QRect TColorGauge95::SegmentRect(int k) const {
    const int b = BorderSize();
    // At width 265 with border 1, gap 3 and 20 spots the pitch is 260 / 20 = 13, so segment 1
    // covers x 4 to 13; QRect corners are inclusive, hence the - 1 below.
    const int pitch = (width() - 2 * b - hspace_) / spots_;
    const int left = b + hspace_ + (k - 1) * pitch;
    const int right = left + pitch - hspace_;
    const int top = b + vspace_;
    const int bottom = height() - b - vspace_;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TColorGauge95::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Window));
    DrawBevel(p, r, bevelOuter_, bevelWidth_, palette());
    r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_, palette());

    const int n = LitSegments();
    const QColor c = LitColor();
    for (int k = 1; k <= n; ++k) p.fillRect(SegmentRect(k), c);

    if (!statusText_.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const int th = p.fontMetrics().height();
        const QRect client = rect();
        const int top = (client.top() + client.bottom() + 1 - th) / 2;
        p.drawText(QRect(client.left(), top, client.width(), th), Qt::AlignHCenter | Qt::TextExpandTabs,
                   statusText_);
    }
}

}  // namespace kalmora
