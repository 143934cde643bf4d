/*
 * Lays out, paints and drives a bar of caption strips in which one open group shows its items
 * between the strips. Painting and hit testing take their places from the same geometry functions,
 * which work in client coordinates, inside the border, so a change to one layout formula moves
 * both the picture and the mouse targets. The mouse and drag handlers store what is hot, pressed
 * or about to receive a drop, then ask for a repaint that reads that state. Three timers carry on
 * without mouse input: one repeats scrolling, one slides from one open group to the next, one
 * opens a group under a dragged item.
 */
#include "components/TRBBar.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontInfo>
#include <QMimeData>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kalmora {

namespace {

QColor Shadow(const QWidget* w) { return w->palette().color(QPalette::Dark); }     // button shadow
QColor Highlight(const QWidget* w) { return w->palette().color(QPalette::Light); } // button highlight
QColor DarkShadow(const QWidget* w) { return w->palette().color(QPalette::Shadow); }

bool HasBlankOrDash(const QString& s) { return s.contains(QLatin1Char(' ')) || s.contains(QLatin1Char('-')); }

// A caption laid into a rectangle: one line cut with an ellipsis, or (when allowed) two lines
// broken at words, the second cut. `truncated`: an ellipsis was put in.
QStringList LayCaption(const QFontMetrics& fm, QString text, int width, bool twoLines, bool& truncated) {
    if (text.size() > 255) text.truncate(255);
    truncated = false;
    // A caption that fits stays on one line even when two are allowed, so captions with blanks are
    // broken only when they have to be.
    if (fm.horizontalAdvance(text) <= width) return {text};
    if (twoLines) {
        const QStringList words = text.split(QLatin1Char(' '));
        QString first;
        int used = 0;
        // Takes words as long as the first line fits. With "Sent mail items" measuring 25, 50 and
        // 80 pixels after each word and a width of 60, the first line is "Sent mail", `used` is 2
        // and "items" goes to the second line.
        for (int i = 0; i < words.size(); ++i) {
            const QString candidate = first.isEmpty() ? words[i] : first + QLatin1Char(' ') + words[i];
            if (fm.horizontalAdvance(candidate) > width) break;
            first = candidate;
            used = i + 1;
        }
        // `used` stays 0 when even the first word is too wide; the caption then falls through to
        // the single cut line below.
        if (used > 0) {
            const QString rest = words.mid(used).join(QLatin1Char(' '));
            const QString second = fm.elidedText(rest, Qt::ElideRight, width);
            truncated = second != rest;
            return {first, second};
        }
    }
    const QString cut = fm.elidedText(text, Qt::ElideRight, width);
    truncated = cut != text;
    return {cut};
}

} // namespace

// Draws one line per pixel row or column, each colour computed from the start colour rather than
// added up, so rounding errors do not accumulate and the last line gets exactly `to`. Red from 10
// to 20 over 5 rows steps by 2.5 and gives 10, 13, 15, 18, 20. An empty rectangle draws nothing.
void FillGradient(QPainter& p, const QRect& r, const QColor& from, const QColor& to, bool vertical) {
    const int n = vertical ? r.height() : r.width();
    // The divisor is the number of steps, one less than the lines; it is held at 1 so that a
    // rectangle one pixel deep does not divide by zero and simply gets `from`.
    const double d = n - 1 > 0 ? n - 1 : 1;
    const double dr = (to.red() - from.red()) / d, dg = (to.green() - from.green()) / d,
                 db = (to.blue() - from.blue()) / d;
    for (int i = 0; i < n; ++i) {
        const QColor c(static_cast<int>(std::lround(from.red() + dr * i)), static_cast<int>(std::lround(from.green() + dg * i)),
                       static_cast<int>(std::lround(from.blue() + db * i)));
        p.setPen(c);
        if (vertical)
            p.drawLine(r.left(), r.top() + i, r.right(), r.top() + i);
        else
            p.drawLine(r.left() + i, r.top(), r.left() + i, r.bottom());
    }
}

// Returns the top left corners of the tiles that cover `r` and draws them when a painter is given;
// with a null painter it only computes. Without a usable bitmap the rectangle is filled with
// `color` and the result is empty.
std::vector<QPoint> TileBitmap(QPainter* p, const QRect& r, const QPixmap& bitmap, const QColor& color,
                               bool fromOrigin) {
    std::vector<QPoint> tiles;
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0) {
        if (p) p->fillRect(r, color);
        return tiles;
    }
    const int bw = bitmap.width(), bh = bitmap.height();
    // The rectangle's right and bottom edges as exclusive bounds.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    // The grid is anchored at the coordinate origin, so the pattern stays put when the rectangle
    // moves. With a top of 40, a height of 100 and tiles 32 high, rows 1 to 4 start at 32, 64, 96
    // and 128.
    if (fromOrigin) {
        for (int row = r.top() / bh; row <= bottom / bh; ++row)
            for (int col = r.left() / bw; col <= right / bw; ++col) tiles.emplace_back(col * bw, row * bh);
    } else {
        // The grid starts at the rectangle's own corner. The inclusive bound gives one row too
        // many when the height is an exact multiple: 64 pixels with tiles of 32 yield rows 0, 1
        // and 2, and the third, lying on the bottom edge, is erased below.
        for (int row = 0; row <= r.height() / bh; ++row)
            for (int col = 0; col <= r.width() / bw; ++col) tiles.emplace_back(r.left() + col * bw, r.top() + row * bh);
    }
    // Tiles wholly outside the rectangle draw nothing.
    std::erase_if(tiles, [&](const QPoint& t) { return t.x() >= right || t.y() >= bottom; });
    if (p) {
        p->save();
        // Tiles at the edges may stick out of the rectangle; the clip keeps them from painting
        // over the neighbouring captions.
        p->setClipRect(r);
        for (const QPoint& t : tiles) p->drawPixmap(t, bitmap);
        p->restore();
    }
    return tiles;
}

void TBarImageList::SetSize(QSize size) {
    // The same size raises no signal, which spares the bars that watch this list a repaint.
    if (size == size_) return;
    size_ = size;
    Q_EMIT Changed();
}

void TBarImageList::SetImage(std::size_t index, const QPixmap& image) {
    // Setting an image past the end grows the list; the skipped places hold null pixmaps.
    if (index >= images_.size()) images_.resize(index + 1);
    images_[index] = image;
    Q_EMIT Changed();
}

void TBarImageList::Clear() {
    images_.clear();
    Q_EMIT Changed();
}

TRBBar::TRBBar(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held, and the hot item and hot
    // caption would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // These defaults are copies taken from the palette and the font at construction; assigning
    // another palette later does not by itself change them.
    FrameHighlightColor = palette().color(QPalette::Button);
    FrameShadowColor = DarkShadow(this);
    GroupsFont = font();
    resize(50, 100);
    applyBorder();
    repeatTimer_.setInterval(buttonClickDelay_);
    QObject::connect(&repeatTimer_, &QTimer::timeout, this, [this] { repeatTick(); });
    // A slide advances by the current speed in pixels every 10 ms.
    animationTimer_.setInterval(10);
    QObject::connect(&animationTimer_, &QTimer::timeout, this, [this] { AnimationTick(); });
    // How long a dragged item has to rest on the captions before the group under it opens;
    // DragOverAt starts this timer.
    groupTimer_.setInterval(300);
    QObject::connect(&groupTimer_, &QTimer::timeout, this, [this] { GroupTimerTick(); });
    setAcceptDrops(true);
}

TRBBar::~TRBBar() {
    // The groups go while the bar's events may still be asked.
    groups_.Clear();
}

// ---- properties ---------------------------------------------------------------------------------

void TRBBar::SetAlignment(TRBBAlignment value) {
    if (value == alignment_) return;
    alignment_ = value;
    update();
}

void TRBBar::SetGroupCaptionHeight(int value) {
    if (value == captionHeight_) return;
    captionHeight_ = value;
    update();
}

void TRBBar::SetItemSpacing(int value) {
    if (value == itemSpacing_) return;
    itemSpacing_ = value;
    update();
}

void TRBBar::watch(ImageLink& link, const TBarImageList* list) {
    // The old connection has to go first, or the list no longer used would still repaint the bar.
    // A null list is allowed: it leaves an empty connection, and ImageSize falls back to fixed
    // sizes.
    QObject::disconnect(link.changed);
    link.list = list;
    link.changed = list ? QObject::connect(list, &TBarImageList::Changed, this, [this] { update(); })
                        : QMetaObject::Connection();
    update();
}

void TRBBar::SetCustomDrawGroupCaption(bool on) {
    if (on == customDrawGroupCaption_) return;
    customDrawGroupCaption_ = on;
    update();
}

void TRBBar::SetCustomDrawGroup(bool on) {
    if (on == customDrawGroup_) return;
    customDrawGroup_ = on;
    update();
}

// At least 1, because a speed of 0 would never bring a slide to its end. A slide already running
// keeps the speed it started with; SetVisibleGroup reads the new value for the next one.
void TRBBar::SetAnimationSpeed(int value) { animationSpeed_ = std::clamp(value, 1, 100); }

void TRBBar::SetButtonClickDelay(int value) {
    // Delays below 50 ms are raised to 50. The interval is set as well, so a repeat in progress
    // picks up the new pace.
    buttonClickDelay_ = std::max(50, value);
    repeatTimer_.setInterval(buttonClickDelay_);
}

// ---- geometry -----------------------------------------------------------------------------------

QRect TRBBar::GroupRect(const TRBBarGroup& g) const {
    const int n = groups_.Count(), i = g.Index(), ch = captionHeight_;
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    const int length = vertical ? clientHeight() : clientWidth();
    int start;
    if (g.Snapshot)
        start = 0;
    else if (visibleGroup_ < i)
        start = length + g.SlideOffset - ch * (n - i);
    else
        start = i * ch + g.SlideOffset;
    // Every group, open or not, gets the extent it would have when open: the length less the other
    // captions, 300 - 3 * 20 = 240 in the example. For closed groups only the caption part of the
    // rectangle is used in painting.
    const int extent = length - (n - 1) * ch;
    return vertical ? QRect(0, start, clientWidth(), extent) : QRect(start, 0, extent, clientHeight());
}

// The caption is the leading strip of the group's rectangle, on top in a vertical bar and at the
// left in a horizontal one; ContentRect is what remains, so the two never overlap.
QRect TRBBar::CaptionRect(const TRBBarGroup& g) const {
    QRect r = GroupRect(g);
    if (alignment_ == TRBBAlignment::baVertical)
        r.setHeight(captionHeight_);
    else
        r.setWidth(captionHeight_);
    return r;
}

QRect TRBBar::ContentRect(const TRBBarGroup& g) const {
    QRect r = GroupRect(g);
    if (alignment_ == TRBBAlignment::baVertical)
        r.setTop(r.top() + captionHeight_);
    else
        r.setLeft(r.left() + captionHeight_);
    return r;
}

QSize TRBBar::ImageSize(const TRBBarGroup& g) const {
    const bool large = g.ImageSize() == TRBBImageSize::isLarge;
    const TBarImageList* list = large ? LargeImages() : SmallImages();
    // Without an image list the layout still needs a picture size, hence the fixed 32 or 16
    // pixels.
    return list ? list->Size() : (large ? QSize(32, 32) : QSize(16, 16));
}

// The font's pixel size, not its line height. ItemHeight and IconRect both space the items by it
// and have to stay with the same measure, or items and scroll counts drift apart.
int TRBBar::TextHeight() const { return QFontInfo(font()).pixelSize(); }

// The width of the whole widget, border included, at which no caption of the group needs an
// ellipsis; 0 for a horizontal bar. A small item with a caption of 60, pictures of 16, spacing 4
// and a border of 2 needs 60 + 8 + 19 + 4 = 91.
int TRBBar::WidthForCaptions(const TRBBarGroup& g) const {
    if (alignment_ != TRBBAlignment::baVertical) return 0;
    const QFontMetrics fm(font());
    const bool large = g.ImageSize() == TRBBImageSize::isLarge;
    // Beside the caption's room: the spacing on both sides, for small items also the picture
    // and the gap after it (ItemCaptionRect).
    const int around = 2 * itemSpacing_ + (large ? 0 : ImageSize(g).width() + 3);
    int width = 0;
    for (int k = 0; k < g.Items.Count(); ++k) {
        const QString& caption = g.Items.GetItem(k)->Caption();
        int room = fm.horizontalAdvance(caption);
        if (large && HasBlankOrDash(caption)) {
            // Two lines: the narrowest room in which the second line needs no ellipsis.
            bool truncated = false;
            // Narrows pixel by pixel until LayCaption has to cut. For "Sent mail" with words of 25
            // and 22 pixels, 25 still gives two whole lines; at 24 the first word no longer fits,
            // the caption is cut, and `room` stays at 25.
            for (int narrower = room - 1; narrower > 0; --narrower) {
                LayCaption(fm, caption, narrower, true, truncated);
                if (truncated) break;
                room = narrower;
            }
        }
        width = std::max(width, room + around);
    }
    return width + 2 * BorderWidth();
}

// Large items reserve two text lines and a gap of 2 below the picture. ItemHeight plus the spacing
// must equal the step between items in IconRect, because scrolling, drop positions and the insert
// mark count in that step.
int TRBBar::ItemHeight(const TRBBarGroup& g) const {
    const int h = ImageSize(g).height();
    return g.ImageSize() == TRBBImageSize::isLarge ? h + 2 * TextHeight() + 2 : h;
}

// Large items take a cell of twice the picture's width; small ones four times, one for the picture
// and three for the caption. IconRect uses the same cells in a horizontal bar.
int TRBBar::ItemWidth(const TRBBarGroup& g) const {
    const int w = ImageSize(g).width();
    return g.ImageSize() == TRBBImageSize::isLarge ? 2 * w : 4 * w;
}

// Whole items that fit, counting a spacing before each and one after the last: a content of 240
// with items of 56 and spacing 8 gives (240 - 8) / 64 = 3. Before the widget's window has been
// created, and while it is not visible, the answer is 0.
int TRBBar::VisibleItemCount(const TRBBarGroup& g) const {
    if (!testAttribute(Qt::WA_WState_Created) && !isVisible()) return 0;
    const QRect c = ContentRect(g);
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    const int l = vertical ? c.height() : c.width();
    const int e = vertical ? ItemHeight(g) : ItemWidth(g);
    return (l - itemSpacing_) / (e + itemSpacing_);
}

// Places the picture by the item's position relative to StartItem, so scrolling changes no stored
// coordinates; items scrolled out get a negative `j` and lie before the content. An item without a
// group, or belonging to another bar, gives an empty rectangle.
QRect TRBBar::IconRect(const TRBBarItem& item) const {
    const TRBBarGroup* g = item.Group();
    if (!g || item.Bar() != this) return {};
    const QSize size = ImageSize(*g);
    const int w = size.width(), h = size.height(), t = TextHeight(), s = itemSpacing_;
    const int j = item.Index() - g->StartItem();
    const QRect c = ContentRect(*g);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int left, top;
    if (alignment_ == TRBBAlignment::baVertical) {
        if (g->ImageSize() == TRBBImageSize::isLarge) {
            left = (c.width() - w) / 2;
            // With pictures of 32, a text size of 11 and spacing 8 the step is 32 + 22 + 8 + 2 =
            // 64, so the third item starts 2 * 64 + 8 = 136 below the top of the content.
            top = j * (h + 2 * t + s + 2) + s + c.top();
        } else {
            left = rtl ? c.left() + c.width() - s - w : c.left() + s;
            top = j * (h + s) + s + c.top();
        }
    } else if (g->ImageSize() == TRBBImageSize::isLarge) {
        // Half a picture's width is added to centre the picture in its cell of twice that width.
        left = j * (2 * w + s) + s + c.left() + w / 2;
        top = (c.height() - h - 2 * t - 2) / 2;
    } else {
        // Right to left puts the picture at the right end of its own cell, leaving three widths at
        // its left for the caption; the order of the cells along the bar does not change.
        left = j * (4 * w + s) + s + c.left() + (rtl ? 3 * w : 0);
        top = (c.height() - h) / 2;
    }
    return {left, top, w, h};
}

QRect TRBBar::ItemCaptionRect(const TRBBarItem& item) const {
    const TRBBarGroup* g = item.Group();
    if (!g || item.Bar() != this) return {};
    const QRect icon = IconRect(item);
    const int w = ImageSize(*g).width(), t = TextHeight(), s = itemSpacing_;
    const QRect c = ContentRect(*g);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const bool large = g->ImageSize() == TRBBImageSize::isLarge;
    // Edges as the layout gives them: right and bottom exclusive.
    const int iLeft = icon.left(), iTop = icon.top(), iRight = icon.left() + icon.width(),
              iBottom = icon.top() + icon.height();
    const int cLeft = c.left(), cRight = c.left() + c.width();
    int left, top, right, bottom;
    if (alignment_ == TRBBAlignment::baHorizontal) {
        if (large) {
            // Widening the picture's rectangle by half its width on each side gives the caption
            // the full cell.
            left = iLeft - w / 2;
            right = iRight + w / 2;
            top = iBottom + 2;
            bottom = top + 2 * t;
        } else {
            if (rtl) {
                right = iLeft - 3;
                left = iLeft - 3 * w - 3;
            } else {
                left = iRight + 3;
                right = iRight + 3 * w + 3;
            }
            top = iTop;
            bottom = iBottom;
        }
    } else if (large) {
        const QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(item.Caption()), lh = fm.height(), cw = c.width();
        // A caption that fits gets a rectangle just around its text, so only the text reacts to
        // the mouse; a wider one gets the whole width between the spacings and room for two lines.
        // paintItems takes that double height as its leave to break the caption.
        if (tw < cw - 2 * s) {
            left = (cw - tw) / 2;
            right = left + tw;
            top = iBottom + 2;
            bottom = top + lh;
        } else {
            left = cLeft + s;
            right = cRight - s;
            top = iBottom + 2;
            bottom = top + 2 * lh;
        }
    } else {
        if (rtl) {
            right = iLeft - 3;
            left = cLeft + s;
        } else {
            left = iRight + 3;
            right = cRight - s;
        }
        top = iTop;
        bottom = iBottom;
    }
    return {left, top, right - left, bottom - top};
}

// Covers picture and caption, plus the 2 pixels by which the hot frame stands out from the
// picture; paintItems uses it to skip items outside the client area.
QRect TRBBar::FrameRect(const TRBBarItem& item) const {
    return IconRect(item).united(ItemCaptionRect(item)).adjusted(-2, -2, 2, 2);
}

// The index of the item under `p`, or -1. The caption's rectangle is stretched over the gap to the
// picture, 2 pixels above for large items and 3 beside for small ones, so that the item stays hot
// while the pointer crosses from one to the other.
int TRBBar::ItemAt(const TRBBarGroup& g, QPoint p) const {
    for (int k = 0; k < g.Items.Count(); ++k) {
        const TRBBarItem& item = *g.Items.GetItem(k);
        QRect caption = ItemCaptionRect(item);
        if (g.ImageSize() == TRBBImageSize::isLarge)
            caption.setTop(caption.top() - 2);
        else
            caption.adjust(-3, 0, 3, 0);
        if (caption.contains(p) || IconRect(item).contains(p)) return k;
    }
    return -1;
}

QRect TRBBar::PrevButtonRect(const TRBBarGroup& g) const {
    // An empty rectangle contains no point and is not drawn, so this one test both hides the
    // button and switches it off. NextButtonRect works the same way.
    if (!CanScrollPrev(g)) return {};
    const int size = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect c = ContentRect(g);
    const int top = c.top() + itemSpacing_;
    const int left = alignment_ == TRBBAlignment::baHorizontal ? c.left() + itemSpacing_
                                                               : c.left() + c.width() - itemSpacing_ - size;
    return {left, top, size, size};
}

bool TRBBar::CanScrollNext(const TRBBarGroup& g) const {
    // Compares what fits with what is left from the first shown item on: with 10 items and room
    // for 3, scrolling goes on from start 6 (3 < 4) and ends at start 7 (3 < 3 fails).
    return VisibleItemCount(g) < g.Items.Count() - g.StartItem();
}

QRect TRBBar::NextButtonRect(const TRBBarGroup& g) const {
    if (!CanScrollNext(g)) return {};
    const int size = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QRect c = ContentRect(g);
    const int left = c.left() + c.width() - itemSpacing_ - size;
    const int top = alignment_ == TRBBAlignment::baVertical ? c.top() + c.height() - itemSpacing_ - size
                                                            : c.top() + itemSpacing_;
    return {left, top, size, size};
}

int TRBBar::GroupAt(QPoint p) const {
    // Captions are on the move during a slide, so none can be hit until it ends.
    if (animating_) return -1;
    for (int i = 0; i < groups_.Count(); ++i)
        if (CaptionRect(*groups_.GetItem(i)).contains(p)) return i;
    return -1;
}

// A pressed caption falls back to the hot look when the pointer leaves it, showing that a release
// there does not count. `pressedGroup_` keeps its value after the release and means something only
// together with `captionPressed_`.
TRBBGroupState TRBBar::CaptionState(const TRBBarGroup& g) const {
    const int i = g.Index();
    if (i == pressedGroup_ && captionPressed_) return overPressedCaption_ ? TRBBGroupState::gsPressed : TRBBGroupState::gsOver;
    return i == hotGroup_ ? TRBBGroupState::gsOver : TRBBGroupState::gsNormal;
}

// The index may be -1 or beyond the groups, so callers must expect null. HotItem guards `hotItem_`
// in the same way, since the item count can change under it.
TRBBarGroup* TRBBar::openGroup() const {
    return visibleGroup_ >= 0 && visibleGroup_ < groups_.Count() ? groups_.GetItem(visibleGroup_) : nullptr;
}

TRBBarItem* TRBBar::HotItem() const {
    TRBBarGroup* g = openGroup();
    return g && hotItem_ >= 0 && hotItem_ < g->Items.Count() ? g->Items.GetItem(hotItem_) : nullptr;
}

// ---- the open group -----------------------------------------------------------------------------

void TRBBar::SetVisibleGroupAtOnce(int index) {
    visibleGroup_ = index;
    update();
}

void TRBBar::ActivateGroup(int value) {
    if (value == visibleGroup_) return;
    visibleGroup_ = value;
    // The offsets belong to the old open group; GroupRect now computes the new resting places, and
    // an offset left over would be added on top of them.
    for (int i = 0; i < groups_.Count(); ++i) groups_.GetItem(i)->SlideOffset = 0;
    update();
    targetGroup_ = -1;
}

// Opens a group, sliding to it when an animation style is set. Indexes out of range, the group
// already open and the one a slide is heading for are ignored, so repeated calls do not restart
// the slide.
void TRBBar::SetVisibleGroup(int value) {
    const int n = groups_.Count();
    if (value < 0 || value > n - 1 || value == visibleGroup_ || value == targetGroup_) return;
    // With no open group there is nothing to slide away from, and a single group has nothing to
    // slide against, so the change is made at once.
    if (AnimationStyle == TRBBAnimationStyle::asNone || n == 1 || visibleGroup_ < 0) {
        targetGroup_ = -1;
        ActivateGroup(value);
        return;
    }
    animationRequested_ = true;
    targetGroup_ = value;
    // Both contents are painted once into pixmaps, and each step of the slide only moves these
    // instead of drawing all items again.
    fromSnapshot_ = snapshot(*groups_.GetItem(visibleGroup_));
    toSnapshot_ = snapshot(*groups_.GetItem(targetGroup_));
    animating_ = true;
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    // The distance a caption travels. With a length of 300 and four captions of 20 it is 220:
    // going from group 1 to group 2, caption 2 runs from 260 to 40. Opening an earlier group moves
    // captions the other way, with positive offsets.
    const double d = (vertical ? clientHeight() : clientWidth()) - n * captionHeight_;
    const bool towardsFarEdge = visibleGroup_ > targetGroup_;
    end_ = towardsFarEdge ? d : -d;
    speed_ = towardsFarEdge ? animationSpeed_ : -animationSpeed_;
    position_ = 0;
    animationTimer_.start();
}

void TRBBar::AnimationTick() {
    if (!animating_) return;
    const bool towardsFarEdge = visibleGroup_ > targetGroup_;
    if (towardsFarEdge ? position_ < end_ : position_ > end_) {
        const int offset = static_cast<int>(std::nearbyint(position_)); // halves to even
        // Only the captions between the two groups change sides: from group 1 to 3, or back, these
        // are groups 2 and 3. The lower of the two groups stays where it is.
        const int from = std::min(visibleGroup_, targetGroup_) + 1, to = std::max(visibleGroup_, targetGroup_);
        for (int i = from; i <= to && i < groups_.Count(); ++i) groups_.GetItem(i)->SlideOffset = offset;
        update();
        if (AnimationStyle == TRBBAnimationStyle::asAccelerate) speed_ += towardsFarEdge ? 0.2 : -0.2;
        // Over 220 pixels at a steady speed of 10, offsets 0 to 210 are shown in 22 ticks. The
        // next tick finds the end reached and activates the target, so an overshoot is never
        // drawn. When the bar has no room to slide, the first tick ends it.
        position_ += speed_;
        return;
    }
    animationTimer_.stop();
    fromSnapshot_ = QPixmap();
    toSnapshot_ = QPixmap();
    animating_ = false;
    // `animationRequested_` is cleared only after the switch, so the mouse handlers stay shut
    // until the new group is in place.
    ActivateGroup(targetGroup_);
    animationRequested_ = false;
}

QPixmap TRBBar::snapshot(TRBBarGroup& g) {
    // The flag makes GroupRect place the group at the pixmap's origin and keeps paintItems from
    // skipping items; it must be cleared again before the group is laid out on screen.
    g.Snapshot = true;
    const QRect r = GroupRect(g);
    // At least one pixel each way, since a painter cannot work on a null pixmap.
    QPixmap pm(std::max(1, r.width()), std::max(1, r.height()));
    pm.fill(palette().color(QPalette::Window));
    {
        QPainter p(&pm);
        p.setFont(font());
        paintBackground(p, g, ContentRect(g));
        paintItems(p, g);
        paintButtons(p, g);
        paintCaption(p, g);
    }
    g.Snapshot = false;
    return pm;
}

// ---- painting -----------------------------------------------------------------------------------

void TRBBar::SetFlatBorder(bool on) {
    if (on == flatBorder_) return;
    // The flat border replaces the other two settings when switched on; switching it off does not
    // bring their former values back.
    if (on) {
        ctl3D_ = false;
        borderStyle_ = bsSingle;
    }
    flatBorder_ = on;
    applyBorder();
}

void TRBBar::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    applyBorder();
}

void TRBBar::SetCtl3D(bool on) {
    if (on == ctl3D_) return;
    ctl3D_ = on;
    applyBorder();
}

// The painted frame's thickness, two rings for the 3D look and otherwise one. The client size,
// toClient and the painter's shift all rely on it, so it has to match what paintEvent draws.
int TRBBar::BorderWidth() const {
    if (borderStyle_ == bsNone) return 0;
    return ctl3D_ && !flatBorder_ ? 2 : 1;
}

void TRBBar::applyBorder() {
    const int b = BorderWidth();
    setContentsMargins(b, b, b, b);
    update();
}

void TRBBar::SetRestCursor(const QCursor& cursor) {
    restCursor_ = cursor;
    // Over a caption the hand cursor stays; the new cursor is put on when the pointer leaves the
    // captions.
    if (hotGroup_ == -1) setCursor(restCursor_);
}

int TRBBar::clientWidth() const { return std::max(0, width() - 2 * BorderWidth()); }
int TRBBar::clientHeight() const { return std::max(0, height() - 2 * BorderWidth()); }

// Undoes the shift that paintEvent applies, so mouse positions can be compared directly with the
// rectangles of the geometry functions.
QPoint TRBBar::toClient(QPointF p) const {
    const int b = BorderWidth();
    return p.toPoint() - QPoint(b, b);
}

void TRBBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.fillRect(rect(), palette().color(QPalette::Window));
    // The frame: sunken edges have the shadow on the top and left and the light on the bottom and
    // right.
    const QRect r = rect();
    // The bottom and right lines are drawn last and therefore own the two corners they share with
    // the top and left lines.
    auto edge = [&p](const QRect& e, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(e.topLeft(), e.topRight());
        p.drawLine(e.topLeft(), e.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(e.bottomLeft(), e.bottomRight());
        p.drawLine(e.topRight(), e.bottomRight());
    };
    if (flatBorder_) {
        edge(r, palette().color(QPalette::Dark), palette().color(QPalette::Light));
    } else if (borderStyle_ == bsSingle && ctl3D_) {
        edge(r, palette().color(QPalette::Dark), palette().color(QPalette::Light));
        edge(r.adjusted(1, 1, -1, -1), DarkShadow(this), palette().color(QPalette::Button));
    } else if (borderStyle_ == bsSingle) {
        p.setPen(palette().color(QPalette::WindowText));
        // drawRect with a pen reaches one pixel beyond the given width and height; without the
        // reduction the right and bottom lines would fall outside the widget.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    const int b = BorderWidth();
    // The clip is given in widget coordinates and so has to be set before the shift; afterwards
    // (0, 0) is the client area's corner.
    p.setClipRect(QRect(b, b, clientWidth(), clientHeight()));
    p.translate(b, b);
    // The order matters: items of the open group may run beyond its content, and the captions of
    // later groups are then painted over them.
    for (int i = 0; i < groups_.Count(); ++i) paintGroup(p, *groups_.GetItem(i));
}

void TRBBar::paintGroup(QPainter& p, TRBBarGroup& g) {
    const int i = g.Index();
    const bool open = i == visibleGroup_, target = i == targetGroup_;
    // During a slide the open and the target group appear as their pixmaps. The one with the
    // higher index is painted later and moves, so it slides over the other or uncovers it; groups
    // in between show only their captions.
    if (animating_ && (open || target)) {
        const QRect r = GroupRect(g);
        const QPixmap& shot = open ? fromSnapshot_ : toSnapshot_;
        p.drawPixmap(alignment_ == TRBBAlignment::baVertical ? QPoint(0, r.top()) : QPoint(r.left(), 0), shot);
        return;
    }
    if (open || target) {
        paintBackground(p, g, ContentRect(g));
        paintItems(p, g);
        paintButtons(p, g);
    }
    paintCaption(p, g);
    if (open && insertPosition_ != -1) paintInsertMark(p, g);
}

void TRBBar::paintBackground(QPainter& p, const TRBBarGroup& g, const QRect& content) {
    // The handler replaces the whole background and needs both the switch and the event. Saving
    // the painter keeps its pens, clips and transforms away from the items painted next.
    if (customDrawGroup_ && OnDrawGroup) {
        p.save();
        OnDrawGroup(*this, p, g, content);
        p.restore();
        return;
    }
    switch (g.Style()) {
    case TRBBGroupBackgroundStyle::gbColor:
        p.fillRect(content, g.Color());
        break;
    case TRBBGroupBackgroundStyle::gbGradient:
        FillGradient(p, content, g.StartColor(), g.EndColor(), alignment_ == TRBBAlignment::baVertical);
        break;
    case TRBBGroupBackgroundStyle::gbBitmap:
        TileBitmap(&p, content, g.Bitmap(), g.Color(), g.TileFromOrigin);
        break;
    }
}

void TRBBar::paintItems(QPainter& p, TRBBarGroup& g) {
    const bool large = g.ImageSize() == TRBBImageSize::isLarge;
    const TBarImageList* images = large ? LargeImages() : SmallImages();
    const bool open = g.Index() == visibleGroup_;
    const QFontMetrics fm(font());
    for (int k = std::max(0, g.StartItem()); k < g.Items.Count(); ++k) {
        TRBBarItem& item = *g.Items.GetItem(k);
        // Items outside the client area are skipped, except in a snapshot, where everything is
        // drawn. Skipped items also keep their old Truncated flag.
        if (!FrameRect(item).intersects(QRect(0, 0, clientWidth(), clientHeight())) && !g.Snapshot) continue;
        const bool hot = open && k == hotItem_;
        const QRect icon = IconRect(item);
        if (images) {
            // A hot item without a hot picture of its own keeps its normal one. Indexes outside
            // the list draw no picture, but the caption still appears.
            const int index = hot && item.HotImageIndex() >= 0 ? item.HotImageIndex() : item.ImageIndex();
            if (index >= 0 && index < static_cast<int>(images->Images().size()))
                p.drawPixmap(icon.topLeft(), images->Images()[static_cast<std::size_t>(index)]);
        }
        const QRect captionRect = ItemCaptionRect(item);
        bool truncated = false;
        // Breaking needs a rectangle at least two line heights tall; otherwise the second line
        // would run into the next item or out of the bar.
        const bool twoLines = large && HasBlankOrDash(item.Caption()) && captionRect.height() >= 2 * fm.height();
        const QStringList lines = LayCaption(fm, item.Caption(), captionRect.width(), twoLines, truncated);
        p.setPen(palette().color(QPalette::WindowText));
        int flags = Qt::TextSingleLine | (large ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
        if (layoutDirection() == Qt::RightToLeft && !large) flags = (flags & ~Qt::AlignLeft) | Qt::AlignRight;
        for (int line = 0; line < lines.size(); ++line)
            p.drawText(QRect(captionRect.left(), captionRect.top() + line * fm.height(), captionRect.width(),
                             large ? fm.height() : captionRect.height()),
                       flags, lines[line]);
        // Remembered for the tool tip: event() shows the whole caption only when the last painting
        // had to cut it.
        item.Truncated = truncated;
        if (hot) {
            const QRect f = icon.adjusted(-2, -2, 2, 2);
            // Light on the top left makes the picture look raised; swapping the two colours while
            // pressed makes it look sunken.
            const QColor first = itemPressed_ ? FrameShadowColor : FrameHighlightColor;
            const QColor second = itemPressed_ ? FrameHighlightColor : FrameShadowColor;
            const int r = f.left() + f.width() - 1, b = f.top() + f.height() - 1;
            p.setPen(first);
            p.drawLine(r, f.top(), f.left(), f.top());
            p.drawLine(f.left(), f.top(), f.left(), b);
            p.setPen(second);
            p.drawLine(r, f.top(), r, b);
            p.drawLine(r, b, f.left(), b);
        }
    }
}

void TRBBar::paintButtons(QPainter& p, const TRBBarGroup& g) {
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    // Draws nothing for an empty rectangle, which is what the geometry returns when there is
    // nothing to scroll to. A button looks pushed only while it is held and the pointer is still
    // over it.
    auto draw = [&](const QRect& r, bool pushed, QStyle::PrimitiveElement arrow) {
        if (r.isEmpty()) return;
        QStyleOptionButton frame;
        frame.initFrom(this);
        frame.rect = r;
        frame.features = QStyleOptionButton::Flat;
        if (pushed) frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &frame, &p, this);
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = r.adjusted(2, 2, -2, -2);
        style()->drawPrimitive(arrow, &opt, &p, this);
    };
    draw(PrevButtonRect(g), prevPressed_ && overPrev_, vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft);
    draw(NextButtonRect(g), nextPressed_ && overNext_,
         vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight);
}

void TRBBar::paintCaption(QPainter& p, const TRBBarGroup& g) {
    const QRect r = CaptionRect(g);
    const TRBBGroupState state = CaptionState(g);
    if (customDrawGroupCaption_ && OnDrawGroupCaption) {
        p.save();
        OnDrawGroupCaption(*this, p, g, r, state);
        p.restore();
        return;
    }
    p.fillRect(r, g.CaptionColor());
    // `right` and `bottom` lie one past the last pixel, hence the - 1 in the lines below.
    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    switch (state) {
    case TRBBGroupState::gsNormal:
        p.setPen(Shadow(this));
        p.drawLine(right - 1, top, right - 1, bottom - 1);
        p.drawLine(right - 1, bottom - 1, left, bottom - 1);
        p.setPen(Highlight(this));
        p.drawLine(right - 1, top, left, top);
        p.drawLine(left, top, left, bottom - 1);
        break;
    case TRBBGroupState::gsOver:
        p.setPen(Shadow(this));
        p.drawLine(right, top, left, top);
        p.drawLine(left, top, left, bottom - 1);
        p.setPen(DarkShadow(this));
        p.drawLine(left, bottom - 1, right - 1, bottom - 1);
        p.drawLine(right - 1, bottom - 1, right - 1, top);
        p.setPen(Highlight(this));
        p.drawLine(right - 2, top + 1, left + 1, top + 1);
        p.drawLine(left + 1, top + 1, left + 1, bottom - 2);
        p.setPen(Shadow(this));
        p.drawLine(left + 1, bottom - 2, right - 2, bottom - 2);
        p.drawLine(right - 2, bottom - 2, right - 2, top + 1);
        break;
    case TRBBGroupState::gsPressed:
        // drawRect also fills with the current brush, which would wipe out the caption colour just
        // painted.
        p.setBrush(Qt::NoBrush);
        p.setPen(DarkShadow(this));
        p.drawRect(left, top, r.width() - 1, r.height() - 1);
        p.setPen(Shadow(this));
        p.drawRect(left + 1, top + 1, r.width() - 2, r.height() - 2);
        break;
    }
    p.save();
    p.setFont(GroupsFont);
    p.setPen(palette().color(QPalette::ButtonText));
    const QFontMetrics fm(GroupsFont);
    QString caption = g.Caption();
    if (caption.size() > 255) caption.truncate(255);
    if (alignment_ == TRBBAlignment::baVertical) {
        QRect text = r.adjusted(3, 2, -3, -2);
        // Only the left and top edges move by 2, so the centred text shifts by about one pixel,
        // right and down.
        if (state == TRBBGroupState::gsPressed) text.adjust(2, 2, 0, 0);
        p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, fm.elidedText(caption, Qt::ElideRight, text.width()));
    } else {
        // The caption runs upwards in a horizontal bar, so its room is the strip's height and its
        // line height is centred across the strip's width.
        const QString cut = fm.elidedText(caption, Qt::ElideRight, r.height() - 2);
        const int mw = fm.horizontalAdvance(cut), th = fm.height();
        // `y` is the lower end, where the turned text begins: with a strip from 0 to 200 and a
        // text of 100 it is 200 - 101 / 2 = 150, and the text reaches up to 50. The ascent added
        // to `x` below puts the baseline, now upright, in place.
        const int x = left + (r.width() - th) / 2, y = bottom - (r.height() - mw + 1) / 2;
        p.translate(x + fm.ascent(), y);
        p.rotate(-90);
        p.drawText(0, 0, cut);
    }
    p.restore();
}

// Draws a line in the gap before the insert position, with an arrow head at each end. With items
// of 56 and spacing 8, position 2 has its gap from 128 to 136 after the content's start and the
// line at 132.
void TRBBar::paintInsertMark(QPainter& p, const TRBBarGroup& g) {
    const int s = itemSpacing_, a = s / 2, b = 2 * a;
    const QRect c = ContentRect(g);
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    const int e = vertical ? ItemHeight(g) : ItemWidth(g);
    const int pos = insertPosition_;
    const int base = (s + e) * (pos - g.StartItem()) + (vertical ? c.top() : c.left());
    const bool atEnd = pos == g.Items.Count() && g.Items.Count() > 0;
    p.setPen(InsertMarkColor);
    p.setBrush(InsertMarkColor);
    const int mid = base + a;
    // The heads lose the half that would point away from the items: the near half before the first
    // item, the far half after the last one.
    const int near = pos == 0 ? mid : base, far = atEnd ? mid : mid + a;
    if (vertical) {
        const int l = c.left(), r = c.left() + c.width();
        p.drawLine(l + a, mid, r - a, mid);
        p.drawPolygon(QPolygon({QPoint(l + a, near), QPoint(l + b, mid), QPoint(l + a, far)}));
        p.drawPolygon(QPolygon({QPoint(r - a, near), QPoint(r - b, mid), QPoint(r - a, far)}));
    } else {
        const int t = c.top(), bt = c.top() + c.height();
        p.drawLine(mid, t + a, mid, bt - a);
        p.drawPolygon(QPolygon({QPoint(near, t + a), QPoint(mid, t + b), QPoint(far, t + a)}));
        p.drawPolygon(QPolygon({QPoint(near, bt - a), QPoint(mid, bt - b), QPoint(far, bt - a)}));
    }
}

// ---- the mouse ----------------------------------------------------------------------------------

void TRBBar::ScrollPrev(TRBBarGroup& g) {
    int start = g.StartItem() - 1;
    // The event comes before the new start is stored, so the group still reports its old first
    // item while the handler runs.
    if (OnPrevButtonClick) OnPrevButtonClick(g, start);
    g.SetStartItem(start);
}

void TRBBar::ScrollNext(TRBBarGroup& g) {
    int start = g.StartItem() + 1;
    if (OnNextButtonClick) OnNextButtonClick(g, start);
    g.SetStartItem(start);
}

// Serves both a held mouse button and a dragged item resting on a scroll button. While the pointer
// is off the button the timer runs on without scrolling, so coming back resumes it.
void TRBBar::repeatTick() {
    TRBBarGroup* g = openGroup();
    if (!g) return;
    if (prevPressed_ && overPrev_) ScrollPrev(*g);
    if (nextPressed_ && overNext_) ScrollNext(*g);
}

void TRBBar::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // Presses during a slide are dropped, since the rectangles they would be tested against are
    // moving.
    if (animationRequested_ || animating_ || event->button() != Qt::LeftButton) return;
    const QPoint pos = toClient(event->position());
    hotGroup_ = GroupAt(pos);
    if (hotGroup_ != -1) {
        bool allow = true;
        if (OnGroupCanClick) OnGroupCanClick(*groups_.GetItem(hotGroup_), allow);
        // A refused click leaves no press behind, so the release that follows does nothing either.
        if (!allow) return;
        captionPressed_ = overPressedCaption_ = true;
        pressedGroup_ = hotGroup_;
        update();
        return;
    }
    TRBBarGroup* g = openGroup();
    if (!g) return;
    if (CanScrollPrev(*g) && PrevButtonRect(*g).contains(pos)) {
        prevPressed_ = overPrev_ = true;
        update();
        // The first step comes at once and the timer supplies the following ones, so a short click
        // scrolls by exactly one.
        ScrollPrev(*g);
        repeatTimer_.start(buttonClickDelay_);
    } else if (CanScrollNext(*g) && NextButtonRect(*g).contains(pos)) {
        nextPressed_ = overNext_ = true;
        update();
        ScrollNext(*g);
        repeatTimer_.start(buttonClickDelay_);
    } else if (hotItem_ != -1 && hotItem_ < g->Items.Count()) {
        itemPressed_ = overPressedItem_ = true;
        pressedItem_ = g->Items.GetItem(hotItem_);
        update();
        if (AllowDragging) dragStart_ = pos;
    }
}

void TRBBar::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    TRBBarGroup* g = openGroup();
    if (animationRequested_ || animating_) return;
    const QPoint pos = toClient(event->position());
    // From here on, whatever was pressed keeps the mouse: each of these branches updates only its
    // own state and returns, so nothing else turns hot during a press.
    if (g && prevPressed_) {
        const bool over = PrevButtonRect(*g).contains(pos);
        if (over != overPrev_) update();
        overPrev_ = over;
        return;
    }
    if (g && nextPressed_) {
        const bool over = NextButtonRect(*g).contains(pos);
        if (over != overNext_) update();
        overNext_ = over;
        return;
    }
    if (g && itemPressed_) {
        hotItem_ = ItemAt(*g, pos);
        if (AllowDragging && !dragging_ &&
            (pos - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            // The press must end before the drag starts, because startDrag returns only when the
            // drag is over and the item must not count as clicked afterwards.
            itemPressed_ = false;
            startDrag(pressedItem_);
            return;
        }
        // Compares with the pressed item itself, so a release over a neighbour is no click.
        const bool over = hotItem_ >= 0 && g->Items.GetItem(hotItem_) == pressedItem_;
        if (over != overPressedItem_) update();
        overPressedItem_ = over;
        return;
    }
    // The scroll buttons lie on top of the items, so an item beneath one must not stay hot.
    if (g && (PrevButtonRect(*g).contains(pos) || NextButtonRect(*g).contains(pos))) {
        if (hotItem_ != -1) {
            hotItem_ = -1;
            update();
        }
        return;
    }
    const int over = GroupAt(pos);
    if (captionPressed_) {
        if (over != hotGroup_) {
            // Only the caption that was pressed can look pressed again or be clicked; moving onto
            // another one merely cancels for the time being.
            overPressedCaption_ = over == pressedGroup_;
            hotGroup_ = over;
            update();
        }
        return;
    }
    if (over != hotGroup_) {
        hotGroup_ = over;
        setCursor(over == -1 ? restCursor_ : QCursor(Qt::PointingHandCursor));
        update();
    }
    if (!g) return;
    const int item = ItemAt(*g, pos);
    if (item != hotItem_) {
        hotItem_ = item;
        update();
    }
}

void TRBBar::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    const QPoint pos = toClient(event->position());
    hotGroup_ = GroupAt(pos);
    setCursor(hotGroup_ == -1 ? restCursor_ : QCursor(Qt::PointingHandCursor));
    if (event->button() != Qt::LeftButton) return;
    if (itemPressed_) {
        // The item is kept in a local and all press state is cleared before the event, so a
        // handler that deletes the item or starts its own event loop finds no press pending.
        TRBBarItem* clicked = overPressedItem_ ? pressedItem_ : nullptr;
        overPressedItem_ = itemPressed_ = false;
        pressedItem_ = nullptr;
        update();
        if (clicked && OnItemClick) OnItemClick(*clicked);
    }
    if (captionPressed_) {
        captionPressed_ = false;
        update();
        // Groups may have been removed while the button was down, hence the range check.
        if (overPressedCaption_ && pressedGroup_ >= 0 && pressedGroup_ < groups_.Count()) {
            TRBBarGroup& pressed = *groups_.GetItem(pressedGroup_);
            pressed.MakeVisible(true);
            if (OnGroupClick) OnGroupClick(pressed);
        }
        return;
    }
    if (prevPressed_ || nextPressed_) {
        // The scrolling was done by the press and the timer; the release only stops it.
        repeatTimer_.stop();
        prevPressed_ = nextPressed_ = false;
        update();
    }
}

void TRBBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A pressed caption keeps its state outside the widget, because Qt still sends moves and the
    // release there. With nothing hot there is nothing to repaint.
    if ((hotGroup_ == -1 && hotItem_ == -1) || captionPressed_) return;
    hotGroup_ = hotItem_ = -1;
    setCursor(restCursor_);
    update();
}

bool TRBBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // A hint only for an item whose caption was cut: its whole caption, below its place.
        TRBBarItem* item = HotItem();
        auto* help = static_cast<QHelpEvent*>(e);
        // The caption's rectangle is in client coordinates, so the border is added back before
        // mapping to the screen.
        if (ShowItemHints && item && item->Truncated)
            QToolTip::showText(mapToGlobal(ItemCaptionRect(*item).topLeft() + QPoint(BorderWidth(), BorderWidth() + 2)),
                               item->Caption(), this);
        else
            QToolTip::hideText();
        (void)help;
        // Reported as handled in both cases, so QWidget's own tool tip handling does not run.
        return true;
    }
    return QWidget::event(e);
}

// ---- dragging -----------------------------------------------------------------------------------

namespace {
// Shared by all bars in the process, which lets one bar receive an item dragged from another. The
// drop works on this pointer; the caption in the mime data is not read back here.
TRBBarItem* draggedItem = nullptr;
const char* const kItemMime = "application/x-kalmora-navigation-item";
} // namespace

TRBBarItem* TRBBar::DraggedItem() { return draggedItem; }
void TRBBar::SetDraggedItem(TRBBarItem* item) { draggedItem = item; }

void TRBBar::startDrag(TRBBarItem* item) {
    if (!item) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kItemMime), item->Caption().toUtf8());
    drag->setMimeData(mime);
    // exec() runs until the drag ends, and the drag handlers need the item during that time.
    // Afterwards it must be reset, or a later drag could pick up an old item.
    SetDraggedItem(item);
    drag->exec(Qt::MoveAction);
    SetDraggedItem(nullptr);
    dragging_ = false;
    pressedItem_ = nullptr;
    // A cancelled drag, or one that ended elsewhere, can leave the insert mark standing in this
    // bar.
    if (insertPosition_ != -1) {
        insertPosition_ = -1;
        update();
    }
}

// Updates the bar for a dragged item at `p`, in client coordinates, and tells whether the place
// accepts it. Captions and scroll buttons accept so that the drag stays alive while their timers
// work; between items the insert position is set.
bool TRBBar::DragOverAt(QPoint p) {
    TRBBarGroup* g = openGroup();
    if (!DraggedItem() || !g) return false;
    hotGroup_ = GroupAt(p);
    if (hotGroup_ != -1) {
        // Started only when idle: moves arriving while the pointer rests on a caption would
        // otherwise keep pushing the opening back.
        if (!groupTimer_.isActive()) groupTimer_.start();
        return true;
    }
    groupTimer_.stop();
    if (CanScrollPrev(*g) && PrevButtonRect(*g).contains(p)) {
        prevPressed_ = overPrev_ = true;
        nextPressed_ = false;
        if (!repeatTimer_.isActive()) repeatTimer_.start(buttonClickDelay_);
        return true;
    }
    if (CanScrollNext(*g) && NextButtonRect(*g).contains(p)) {
        nextPressed_ = overNext_ = true;
        prevPressed_ = false;
        if (!repeatTimer_.isActive()) repeatTimer_.start(buttonClickDelay_);
        return true;
    }
    prevPressed_ = nextPressed_ = false;
    repeatTimer_.stop();
    const int item = ItemAt(*g, p);
    if (item != -1) {
        insertPosition_ = -1;
        hotItem_ = item;
        update();
        return false; // no drop onto an item
    }
    hotItem_ = -1;
    const QRect c = ContentRect(*g);
    const bool vertical = alignment_ == TRBBAlignment::baVertical;
    const int e = vertical ? ItemHeight(*g) : ItemWidth(*g);
    // Half an item is added so that the position changes at an item's middle. With items of 56 and
    // spacing 8 the first item covers 8 to 64: at 35 the result is 63 / 64 = 0, before it, and at
    // 36 it is 64 / 64 = 1, after it.
    int position = (e / 2 + (vertical ? p.y() - c.top() : p.x() - c.left())) / (e + itemSpacing_);
    // Counted from the first shown item; the item count itself is a valid position and means the
    // end.
    position = std::clamp(position + g->StartItem(), 0, g->Items.Count());
    if (position != insertPosition_) {
        insertPosition_ = position;
        update();
    }
    return true;
}

void TRBBar::DragLeave() {
    insertPosition_ = -1;
    // Both flags and both timers have to be reset, or the bar would go on scrolling or open a
    // group after the drag has left.
    prevPressed_ = nextPressed_ = false;
    groupTimer_.stop();
    repeatTimer_.stop();
    update();
}

void TRBBar::GroupTimerTick() {
    // The position belongs to the group still open and means nothing in the next one. The timer
    // may fire again before the drag moves on; SetVisibleGroup ignores the repeats.
    insertPosition_ = -1;
    SetVisibleGroup(hotGroup_);
}

void TRBBar::DropDragged() {
    TRBBarItem* item = DraggedItem();
    if (!item) return;
    groupTimer_.stop();
    dragging_ = false;
    TRBBarGroup* g = openGroup();
    // With no insert position there is no place to drop, and the item stays where it was.
    if (insertPosition_ == -1 || !g) return;
    const int count = g->Items.Count();
    // The end position has no item to refer to, so the last one is passed with the opposite flag;
    // an empty group has no neighbour at all and takes the item at 0.
    if (count > 0 && insertPosition_ >= count)
        item->MoveTo(g->Items.GetItem(count - 1), false);
    else if (count > 0)
        item->MoveTo(g->Items.GetItem(insertPosition_), true);
    else
        g->Items.Insert(item, 0);
    insertPosition_ = -1;
    update();
}

void TRBBar::dragEnterEvent(QDragEnterEvent* event) {
    // The format alone is not enough: a drag from another process can carry it, but the item
    // pointer exists only within this one.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kItemMime)) && DraggedItem())
        event->acceptProposedAction();
}

void TRBBar::dragMoveEvent(QDragMoveEvent* event) {
    if (DragOverAt(toClient(event->position())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRBBar::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    DragLeave();
}

void TRBBar::dropEvent(QDropEvent* event) {
    DropDragged();
    event->acceptProposedAction();
}

void TRBBar::GroupDeleted(TRBBarGroup& group) {
    if (OnGroupDeletion) OnGroupDeletion(group);
}

void TRBBar::ItemDeleted(TRBBarItem& item) {
    // Both pointers are dropped before the event runs, so neither a drag nor a release can reach
    // the deleted item later.
    if (DraggedItem() == &item) SetDraggedItem(nullptr);
    if (pressedItem_ == &item) {
        pressedItem_ = nullptr;
        itemPressed_ = false;
    }
    if (OnItemDeletion) OnItemDeletion(item);
}

} // namespace kalmora
