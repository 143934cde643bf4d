/*
 * Arranges and paints a set of panels and a bar meter from their own fields and the palette. The
 * geometry that needs no widget is kept in plain functions: rightToLeftWithGaps serves both
 * AlignSpansRight and TPanelEx::ArrangeControls, and ComputeMeterLayout gives the meter's
 * paintEvent its zones and separators. Setters that change something visible ask for a repaint,
 * but the public bevel, border and line fields are plain data, so code that changes them directly
 * must call update() itself.
 */
#include "components/Panels.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <numeric>

namespace kalmora {

namespace {

QColor shadowColour(const QWidget* w) { return w->palette().color(QPalette::Dark); }
QColor highlightColour(const QWidget* w) { return w->palette().color(QPalette::Light); }

// Indices of the spans by left edge, largest first, with the gap of each to the one on its right.
std::vector<std::pair<std::size_t, int>> rightToLeftWithGaps(const std::vector<ChildSpan>& spans) {
    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so children with the same left edge keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spans[a].left > spans[b].left; });
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& s = spans[order[i]];
        // The rightmost span has no neighbour and gets 0. Spans (10, 20) and (40, 30) give the
        // left one a gap of 40 - 10 - 20 = 10; overlapping spans give a negative gap, which keeps
        // the overlap when they are moved.
        const int gap = i == 0 ? 0 : spans[order[i - 1]].left - s.left - s.width;
        out.emplace_back(order[i], gap);
    }
    return out;
}

}  // namespace

TMyPanel::TMyPanel(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground, false);
}

// Walks from the right edge inwards, taking off each width and gap. With a panel of 200, a border
// of 1 and children (10, 20) and (40, 30), the right one lands at 199 - 30 = 169 and the left one
// at 169 - 30 = 139. In a panel too narrow for them the left edges become negative.
std::vector<int> AlignSpansRight(const std::vector<ChildSpan>& children, int panelWidth, int rightBorder) {
    std::vector<int> lefts(children.size());
    int x = panelWidth - rightBorder;
    for (const auto& [index, gap] : rightToLeftWithGaps(children)) {
        x -= children[index].width + gap;
        lefts[index] = x;
    }
    return lefts;
}

TPanelEx::TPanelEx(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(false);
    // Allowed because both branches of paintEvent fill the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanelEx::SetLines(bool horzTop, bool horzBottom, bool vertLeft, bool vertRight, bool horz, bool vert) {
    HorzTopLine = horzTop;
    HorzBottomLine = horzBottom;
    VertLeftLine = vertLeft;
    VertRightLine = vertRight;
    HorzLines = horz;
    VertLines = vert;
    update();
}

// Switching it off leaves the children where they are; their former places are not restored.
void TPanelEx::SetAlignControlsRight(bool on) {
    if (on == alignRight_) return;
    alignRight_ = on;
    ArrangeControls();
}

void TPanelEx::SetRightBorder(int px) {
    if (px == rightBorder_) return;
    rightBorder_ = px;
    ArrangeControls();
}

// Order and gaps are measured when the number of children differs from that of entries_, and
// otherwise reused, so a child that changes width keeps its distance to its neighbour. Hidden
// children count and hold their place; child windows are left out, as they are not positioned
// inside the panel.
void TPanelEx::ArrangeControls() {
    if (!alignRight_) return;
    std::vector<QWidget*> kids;
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) kids.push_back(w);
    if (kids.empty()) return;
    if (kids.size() != entries_.size()) {
        std::vector<ChildSpan> spans;
        for (QWidget* w : kids) spans.push_back({w->x(), w->width()});
        entries_.clear();
        for (const auto& [index, gap] : rightToLeftWithGaps(spans)) entries_.push_back({kids[index], gap});
    }
    // The same walk as in AlignSpansRight, but with the present widths; the vertical position
    // stays.
    int x = width() - rightBorder_;
    for (const Entry& e : entries_) {
        x -= e.control->width() + e.gap;
        e.control->move(x, e.control->y());
    }
}

void TPanelEx::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    ArrangeControls();
}

// Any address lets the drag in, web ones included; DropFiles sorts out the local files later. Qt
// sends these events only after SetAcceptFiles(true).
void TPanelEx::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// When no address is a local file, OnDropFiles is not called at all, so it never gets an empty
// list.
void TPanelEx::DropFiles(const QMimeData& data, QPoint pos) {
    QStringList files;
    for (const QUrl& u : data.urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    if (!files.isEmpty() && OnDropFiles) OnDropFiles(files, pos);
}

void TPanelEx::dropEvent(QDropEvent* e) {
    DropFiles(*e->mimeData(), e->position().toPoint());
    e->acceptProposedAction();
}

void TPanelEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height();
    const QColor color = palette().color(QPalette::Window);
    if (!wallpaper_.isNull()) {
        // The bevels are not drawn here; their widths only set the margin of the wallpaper. The
        // defaults give 0 + 1 + 1 = 2.
        int shrink = BorderWidth;
        if (BevelOuter != bvNone) shrink += BevelWidth;
        if (BevelInner != bvNone) shrink += BevelWidth;
        QRect inner = rect();
        // Without a bottom line the wallpaper goes two pixels lower, which cancels a margin of 2
        // and lets it reach the panel's last row.
        if (!HorzBottomLine) inner.setBottom(inner.bottom() + 2);
        inner.adjust(shrink, shrink, -shrink, -shrink);
        p.fillRect(rect(), color);
        p.save();
        p.setClipRect(inner);
        // Rounded down, with the loops running to the count itself so that a partial tile fills
        // the rest. Width 100, margin 2 and a tile of 40 give 96 / 40 = 2, so columns start at 2,
        // 42 and 82, and the clip cuts the last one.
        const int cols = (W - 2 * shrink) / wallpaper_.width();
        const int rows = (H - 2 * shrink) / wallpaper_.height();
        for (int r = 0; r <= rows; ++r)
            for (int c = 0; c <= cols; ++c)
                p.drawPixmap(inner.left() + c * wallpaper_.width(), inner.top() + r * wallpaper_.height(),
                             wallpaper_);
        p.restore();
    } else {
        p.fillRect(rect(), color);
    }
    // A BevelWidth of 0 still draws lines one pixel wide, as Qt treats a pen of width 0 as
    // cosmetic.
    const QPen hi(highlightColour(this), BevelWidth), sh(shadowColour(this), BevelWidth);
    auto line = [&](const QPen& pen, int x1, int y1, int x2, int y2) {
        p.setPen(pen);
        p.drawLine(x1, y1, x2, y2);
    };
    // Each separator is a groove of a shadow line with a light line below it. With neither
    // HorzLines nor HorzTopLine, only short marks six pixels high are drawn at the top of both
    // sides.
    if (HorzLines) {
        line(hi, 0, 1, W - 1, 1);
        line(hi, 0, H - 1, W, H - 1);
        line(sh, 0, 0, W, 0);
        line(sh, 0, H - 2, W, H - 2);
    } else if (!HorzTopLine) {
        line(hi, 1, 0, 1, 5);
        line(sh, W - 2, 0, W - 2, 5);
    }
    if (VertLines) {
        line(sh, 0, 0, 0, H - 2);
        line(sh, W - 2, 1, W - 2, H - 1);
        line(hi, 1, 2, 1, H - 2);
        line(hi, W - 1, 0, W - 1, H);
    }
    if (VertLeftLine) {
        line(sh, 0, 0, 0, H);
        line(hi, 1, 0, 1, H);
    }
    if (VertRightLine) {
        line(sh, W - 2, 0, W - 2, H);
        line(hi, W - 1, 0, W - 1, H);
    }
    // Drawn after the vertical lines, so its ends are adjusted to them: with VertLeftLine the
    // light line starts at x = 1 and leaves the shadow column at x = 0 whole.
    if (HorzTopLine) {
        line(hi, VertLeftLine ? 1 : 0, 1, VertRightLine ? W - 2 : W, 1);
        line(sh, 0, 0, VertRightLine ? W - 1 : W, 0);
    }
    if (HorzBottomLine) {
        line(hi, 0, H - 1, W, H - 1);
        line(sh, 0, H - 2, VertRightLine ? W - 1 : W, H - 2);
    }
}

// The result is added to both grip coordinates, so a larger value moves the grip towards the
// bottom right corner. With bevelWidth 1 and borderWidth 0 it is 0 for a raised outer bevel alone,
// 2 without bevels and -2 when both are raised.
int SizeGripOffset(TBevelCut outer, TBevelCut inner, int bevelWidth, int borderWidth) {
    int a = bevelWidth - 1 - borderWidth;
    if (outer == bvNone && inner == bvNone) a += 2;
    if (outer == inner && (outer == bvLowered || outer == bvRaised)) a -= 2;
    return a;
}

TSizeGripPanel::TSizeGripPanel(QWidget* parent) : QFrame(parent) {}

void TSizeGripPanel::SetShowSizeGrip(bool on) {
    if (on == showGrip_) return;
    showGrip_ = on;
    update();
}

void TSizeGripPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Window));
    DrawBevel(p, r, BevelOuter, BevelWidth, palette());
    r.adjust(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
    DrawBevel(p, r, BevelInner, BevelWidth, palette());
    if (!showGrip_) return;
    const int a = SizeGripOffset(BevelOuter, BevelInner, BevelWidth, BorderWidth);
    const int W = width(), H = height();
    p.setPen(QPen(shadowColour(this), 1));
    // Each of the three ridges is two shadow diagonals with a light one on their upper left,
    // repeated every four pixels. At offset 0 and width 100 the first ridge starts at x = 95 and
    // 96, its light line at 94.
    for (int i = 0; i < 3; ++i) {
        const int d = 4 * i;
        p.drawLine(W - d + a - 5, H + a - 3, W + a - 2, H - d + a - 6);
        p.drawLine(W - d + a - 4, H + a - 3, W + a - 2, H - d + a - 5);
    }
    p.setPen(QPen(highlightColour(this), 1));
    for (int i = 0; i < 3; ++i) p.drawLine(W + a - 4 * i - 6, H + a - 3, W + a - 2, H + a - 4 * i - 7);
}

// Both limits are measured from 0 on the scale. Width 80, limits 30 and 60, maximum 100 and
// position 75 give ends at 24 and 48 and a fill of 60, so the zones are 0 to 24, 24 to 48 and 48
// to 60.
MeterLayout ComputeMeterLayout(int width, int valueLeft, int valueMiddle, int maxValue, int position,
                               int rectCount) {
    MeterLayout out;
    if (width <= 0 || maxValue <= 0) return out;
    // Limits round up while the fill rounds down, so a position equal to a limit stays in the
    // lower zone: at width 80 and maximum 100, a limit of 33 ends at 27 and a position of 33 fills
    // 26. The product is taken in long long because it can exceed an int.
    auto ceilScale = [&](int v) {
        const long long num = static_cast<long long>(width) * v;
        long long q = num / maxValue;
        if (num % maxValue != 0 && num > 0) ++q;
        return static_cast<int>(std::clamp<long long>(q, 0, width));
    };
    const int leftEnd = ceilScale(valueLeft);
    const int middleEnd = ceilScale(valueMiddle);
    if (position > 0) {
        const int filled = static_cast<int>(
            std::clamp<long long>(static_cast<long long>(width) * position / maxValue, 0, width));
        if (filled > leftEnd) {
            out.zones.push_back({0, leftEnd, 0});
            out.zones.push_back({leftEnd, std::min(filled, middleEnd), 1});
            if (filled > middleEnd) out.zones.push_back({middleEnd, filled, 2});
        } else {
            out.zones.push_back({0, filled, 0});
        }
    }
    if (rectCount > 0) {
        const int step = width / rectCount;
        // With more boxes than pixels the step is 0 and the loop would never end. A separator is
        // set only where more than a whole step remains to its right: width 83 and 5 boxes give
        // 16, 32, 48 and 64.
        if (step > 0)
            for (int x = step; x + step < width; x += step) out.separators.push_back(x);
    }
    return out;
}

TColorStatusMeter::TColorStatusMeter(QWidget* parent) : QWidget(parent) {
    color_ = palette().color(QPalette::Window);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(80, 17);
}

void TColorStatusMeter::setColour(int i, const QColor& c) {
    if (colors_[i] == c) return;
    colors_[i] = c;
    update();
}

// For example, 0x000080FF gives red 255, green 128 and blue 0.
QColor ColorOfStored(std::int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::int32_t StoredOfColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void TColorStatusMeter::SetValueLeft(int v) {
    if (v == valueLeft_) return;
    valueLeft_ = v;
    // The value being set wins and the other gives way: with a maximum of 100 and a middle of 60,
    // a left value of 50 lowers the middle to 50, and one above 100 lowers it to 0.
    if (maxValue_ < v + valueMiddle_) valueMiddle_ = std::max(maxValue_ - v, 0);
    update();
}

void TColorStatusMeter::SetValueMiddle(int v) {
    if (v == valueMiddle_) return;
    valueMiddle_ = v;
    if (maxValue_ < v + valueLeft_) valueLeft_ = std::max(maxValue_ - v, 0);
    update();
}

void TColorStatusMeter::SetMaxValue(int v) {
    // A maximum at or below 0 would divide by zero (or turn the scale around) when painting.
    if (v == maxValue_ || v <= 0) return;
    maxValue_ = v;
    // The two zone limits are not lowered; ComputeMeterLayout clamps them to the width instead.
    if (position_ > v) position_ = v;
    update();
}

void TColorStatusMeter::SetPosition(int v) {
    if (v == position_) return;
    position_ = std::clamp(v, 0, maxValue_);
    update();
}

// A count of 0 or less draws no separators.
void TColorStatusMeter::SetRectCount(int n) {
    if (n == rectCount_) return;
    rectCount_ = n;
    update();
}

void TColorStatusMeter::SetBevelStyle(TBevelCut b) {
    if (b == bevelStyle_) return;
    bevelStyle_ = b;
    update();
}

void TColorStatusMeter::SetBevelWidth(int w) {
    if (w == bevelWidth_) return;
    // Checked against the size at this call only: at 80 x 17 the limit is 17 / 3 = 5, so 6 becomes
    // 1.
    if (w <= 0 || w > height() / 3 || w > width() / 3) w = 1;
    bevelWidth_ = w;
    update();
}

void TColorStatusMeter::SetCaption(const QString& c) {
    if (c == caption_) return;
    caption_ = c;
    update();
}

void TColorStatusMeter::SetColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    update();
}

void TColorStatusMeter::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    update();
    if (OnResize) OnResize();
}

void TColorStatusMeter::mousePressEvent(QMouseEvent* e) {
    if (OnMouseDown) OnMouseDown(e);
    // The base class ignores the event, so the press goes on to the parent widget even after
    // OnMouseDown has handled it.
    QWidget::mousePressEvent(e);
}

void TColorStatusMeter::paintEvent(QPaintEvent*) {
    // Qt's backing store already paints off screen and shows the result in one piece.
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), color_);
    const MeterLayout m = ComputeMeterLayout(W, valueLeft_, valueMiddle_, maxValue_, position_, rectCount_);
    // Zones can be empty or reversed, for example when the left limit is 0 or lies above the
    // middle one; those are skipped.
    for (const auto& z : m.zones)
        if (z.to > z.from) p.fillRect(QRect(z.from, 0, z.to - z.from, H), colors_[z.colour]);
    // Separators in the background colour cut the filled bar into boxes and do not show on the
    // unfilled part.
    p.setPen(color_);
    for (int x : m.separators) p.drawLine(x, 0, x, H - 1);
    QRect r = rect();
    if (bevelStyle_ != bvNone) {
        DrawBevel(p, r, bevelStyle_, bevelWidth_, palette());
        p.setPen(color_);
        for (int i = 0; i < bevelWidth_; ++i) {
            p.drawRect(r.adjusted(0, 0, -1, -1));
            r.adjust(1, 1, -1, -1);
        }
    }
    // Drawn last and centred on the whole meter, so the bar and the bevel do not cover it.
    if (!caption_.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextExpandTabs, caption_);
    }
}

}  // namespace kalmora
