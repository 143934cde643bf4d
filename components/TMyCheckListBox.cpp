/*
 * Extends a QListWidget with a check box or radio button per line, whose state and enabled flag
 * live in the item's own data and so travel with the line. Clicks and keys end in SetState, which
 * keeps radio buttons to a single checked line and reports changes, while the delegate paints from
 * the list's getters and stores nothing itself. Options that affect line sizes end in remeasure,
 * which schedules a new layout and refits the height. Methods that need an existing line fetch it
 * through line(), which throws on a bad index; the position and input methods ignore one instead.
 */
#include "components/TMyCheckListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QCollator>
#include <QScrollBar>
#include <QTextOption>

#include <cmath>

#include <stdexcept>

namespace kalmora {

namespace {

// A line on which neither role was ever set reads as unchecked and enabled, so new lines need no
// initial data.
constexpr int StateRole = Qt::UserRole + 1;
constexpr int EnabledRole = Qt::UserRole + 2;

// A line: sorted by its text, case ignored, in the user's language.
class Line : public QListWidgetItem {
public:
    explicit Line(const QString& text) : QListWidgetItem(text) {}
    bool operator<(const QListWidgetItem& other) const override {
        // The collator is built once, on the first comparison, and then shared by all lines.
        static const QCollator collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        return collator.compare(text(), other.text()) < 0;
    }
};

// A tab stop every `tabWidth` quarters of the width of `sample`, in pixels.
int TabStop(const QFontMetrics& fm, QChar sample, int tabWidth) {
    // Rounded to the nearest pixel: a sample 7 pixels wide with a tab width of 10 gives 17.5, so
    // 18.
    return static_cast<int>(std::lround(fm.horizontalAdvance(sample) * tabWidth * 0.25));
}

// Draws the check box or radio button in the check area, then the line's text (or hands the
// text area to OnDrawItem), in the selection's or a disabled line's colours.
class CheckDelegate : public QStyledItemDelegate {
public:
    explicit CheckDelegate(TMyCheckListBox* box) : QStyledItemDelegate(box), box_(box) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStyle* style = box_->style();
        const int row = index.row();
        const bool enabled = box_->ItemEnabled(row);
        const bool rtl = option.direction == Qt::RightToLeft;
        const int area = box_->CheckAreaWidth();
        QRect checkArea = option.rect, text = option.rect;
        // right() is the last pixel inside the rectangle, hence the + 1. For a line from x 0 to 99
        // and an area of 15, the check takes 85 to 99 and the text ends at 84; left to right, the
        // check takes 0 to 14 and the text starts at 15.
        if (rtl) {
            checkArea.setLeft(option.rect.right() - area + 1);
            text.setRight(option.rect.right() - area);
        } else {
            checkArea.setWidth(area);
            text.setLeft(option.rect.left() + area);
        }

        const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box_);
        const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box_);
        QStyleOptionButton check;
        check.rect = QRect(checkArea.left() + (checkArea.width() - size) / 2,
                           checkArea.top() + (checkArea.height() - height) / 2, size, height);
        check.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
        // GetState, not the stored value, so that a grayed line appears unchecked among radio
        // buttons.
        switch (box_->GetState(row)) {
            case cbChecked: check.state |= QStyle::State_On; break;
            case cbGrayed: check.state |= QStyle::State_NoChange; break;
            default: check.state |= QStyle::State_Off; break;
        }
        style->drawPrimitive(box_->CheckKind() == ckRadioButtons ? QStyle::PE_IndicatorRadioButton
                                                                 : QStyle::PE_IndicatorCheckBox,
                             &check, p, box_);

        const QPalette& pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        QColor background = pal.color(QPalette::Base), font = pal.color(QPalette::Text);
        if (selected && (box_->hasFocus() || !box_->GraySelection())) {
            background = pal.color(QPalette::Highlight);
            font = pal.color(QPalette::HighlightedText);
        } else if (selected) {
            // Without the focus a selected line shows in the button face colour.
            background = pal.color(QPalette::Button);
            // The normal text colour would vanish on a button face of the same colour.
            if (font == background) font = pal.color(QPalette::ButtonText);
        }
        // Comes after the selection colours, so a disabled line keeps its disabled text colour
        // even when selected.
        if (!enabled) font = pal.color(QPalette::Disabled, QPalette::Text);

        p->save();
        p->setFont(option.font);
        p->setPen(font);
        p->setBrush(background);
        const TDrawItemEvent& draw = box_->OnDrawItem();
        // The handler receives only the text area, since the check is already drawn. It finds the
        // font, pen and brush set, but the background is not filled for it; the fill happens only
        // in the other branch. The restore below keeps its painter changes from reaching the focus
        // frame.
        if (box_->Style() != lbStandard && draw) {
            TOwnerDrawState state = 0;
            if (selected) state |= odSelected;
            if (option.state & QStyle::State_HasFocus) state |= odFocused;
            if (!enabled || !box_->isEnabled()) state |= odDisabled;
            draw(*box_, *p, row, text, state);
        } else {
            p->fillRect(text, background);
            QTextOption layout(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
            layout.setWrapMode(QTextOption::NoWrap);
            layout.setTextDirection(option.direction);
            if (box_->TabWidth() > 0)
                layout.setTabStopDistance(TabStop(QFontMetrics(option.font), QLatin1Char('0'), box_->TabWidth()));
            // The text is inset by 2 pixels on the side next to the check.
            p->drawText(QRectF(text.adjusted(rtl ? 0 : 2, 0, rtl ? -2 : 0, 0)), index.data().toString(), layout);
        }
        p->restore();
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies just the part common to all style options; the rectangle is then replaced so
            // that the frame surrounds the text and leaves out the check.
            focus.QStyleOption::operator=(option);
            focus.rect = text;
            focus.backgroundColor = background;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, box_);
        }
    }

    // With columns, every line is as wide as its column, whatever its text; without them, the text
    // or the width handler decides, and so how far the list scrolls sideways.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int row = index.row();
        const int width = box_->Columns() > 0 ? box_->ColumnWidth() : box_->GetItemWidth(row);
        return {width, box_->MeasureItem(row)};
    }

private:
    TMyCheckListBox* box_;
};

}  // namespace

TMyCheckListBox::TMyCheckListBox(QWidget* parent) : QListWidget(parent) {
    // setItemDelegate does not take ownership; the delegate is freed as a child of this list.
    setItemDelegate(new CheckDelegate(this));
    applySelectionMode();
    applyColumns();
    applyBorder();
    resize(121, 97);
}

void TMyCheckListBox::SetItems(const QStringList& lines) {
    BeginUpdate();
    clear();
    for (const QString& text : lines) Add(text);
    EndUpdate();
}

void TMyCheckListBox::SetItems(const TMyCheckListBox& other) {
    // Clearing would otherwise destroy the source before it is read.
    if (&other == this) return;
    BeginUpdate();
    clear();
    for (int i = 0; i < other.Count(); ++i) {
        Add(other.Text(i));
        QListWidgetItem* copy = item(count() - 1);
        const QListWidgetItem* source = other.line(i);
        // Copies the raw data instead of calling SetState, so OnStateChange stays silent and a
        // grayed state that radio buttons hide is carried over.
        for (int role : {StateRole, EnabledRole}) copy->setData(role, source->data(role));
    }
    EndUpdate();
}

QStringList TMyCheckListBox::Items() const {
    QStringList lines;
    for (int i = 0; i < count(); ++i) lines << item(i)->text();
    return lines;
}

// Calls nest: only the outermost pair switches painting off and on again, so SetItems can run
// inside a caller's own pair. Each BeginUpdate needs its EndUpdate, or the list stays frozen; a
// surplus EndUpdate is ignored.
void TMyCheckListBox::BeginUpdate() {
    if (updating_++ == 0) viewport()->setUpdatesEnabled(false);
}

void TMyCheckListBox::EndUpdate() {
    if (updating_ == 0 || --updating_ > 0) return;
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

// A point outside the viewport gives -1 in either case. A point inside it but on no line gives -1
// when an existing line is required, otherwise count(), the index a new last line would get.
int TMyCheckListBox::ItemAtPos(QPoint p, bool existing) const {
    if (!viewport()->rect().contains(p)) return -1;
    for (int i = TopIndex(); i < count(); ++i)
        if (visualItemRect(item(i)).contains(p)) return i;
    return existing ? -1 : count();
}

// An index equal to count() gives the place just below the last line: if that line is at y 40 and
// 20 high, the result starts at y 60. In an empty list it is a full-width line at the top. Other
// indexes outside the list give an empty rectangle.
QRect TMyCheckListBox::ItemRect(int index) const {
    QRect r;
    if (index >= 0 && index < count()) {
        r = visualItemRect(item(index));
    } else if (index == count()) {
        if (count() == 0) {
            r = QRect(0, 0, viewport()->width(), ItemHeight());
        } else {
            const QRect last = visualItemRect(item(count() - 1));
            r = last.translated(0, last.height());
        }
    } else {
        return {};
    }
    return r;
}

int TMyCheckListBox::TopIndex() const {
    if (count() == 0) return 0;
    // Probes the line under the viewport's top left corner; with no line there, the result falls
    // back to 0.
    const QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void TMyCheckListBox::SetTopIndex(int index) {
    if (index == TopIndex() || index < 0 || index >= count()) return;
    scrollToItem(item(index), QAbstractItemView::PositionAtTop);
}

void TMyCheckListBox::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    applyBorder();
}

void TMyCheckListBox::SetCtl3D(bool on) {
    if (on == ctl3D_) return;
    ctl3D_ = on;
    applyBorder();
}

void TMyCheckListBox::applyBorder() {
    if (borderStyle_ == bsNone) {
        setFrameStyle(QFrame::NoFrame);
    } else if (ctl3D_) {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    } else {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }
}

// The common index check: item() returns null past the end and negative indexes are caught before
// it, so callers may use the result without a null test.
QListWidgetItem* TMyCheckListBox::line(int index) const {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        throw std::out_of_range(
            QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index).toStdString());
    return it;
}

void TMyCheckListBox::Add(const QString& text) { addItem(new Line(text)); }
void TMyCheckListBox::Insert(int index, const QString& text) {
    // count() is allowed and appends. For anything else outside the list, line() is called just
    // for its exception.
    if (index < 0 || index > count()) line(index);
    insertItem(index, new Line(text));
}
// takeItem hands ownership back to the caller, so the line must be deleted here. A bad index
// throws before anything is removed.
void TMyCheckListBox::Delete(int index) { delete takeItem(row(line(index))); }
void TMyCheckListBox::Clear() { clear(); }
QString TMyCheckListBox::Text(int index) const { return line(index)->text(); }

void TMyCheckListBox::Exchange(int a, int b) {
    if (a == b) return;
    // Both indexes are checked before anything is taken out, so a bad one leaves the list as it
    // was.
    line(a);
    line(b);
    const int lo = std::min(a, b), hi = std::max(a, b);
    // The higher line is taken first so that the lower index still holds, and the lower place is
    // refilled first for the same reason. Exchanging 1 and 3 in A B C D leaves A C, then A D C,
    // then A D C B.
    QListWidgetItem* high = takeItem(hi);
    QListWidgetItem* low = takeItem(lo);
    insertItem(lo, high);
    insertItem(hi, low);
}

void TMyCheckListBox::Move(int from, int to) {
    if (from == to) return;
    line(from);
    line(to);
    // The line is taken out before the insertion, so `to` is its final index: moving 0 to 2 in A B
    // C D gives B C A D.
    insertItem(to, takeItem(from));
}

TCheckBoxState TMyCheckListBox::storedState(int index) const {
    const QVariant v = line(index)->data(StateRole);
    return v.isValid() ? static_cast<TCheckBoxState>(v.toInt()) : cbUnchecked;
}

// Radio buttons know no grayed state, so it reads as unchecked. The stored value stays, and a line
// not checked in the meantime is grayed again once the list returns to check boxes.
TCheckBoxState TMyCheckListBox::GetState(int index) const {
    const TCheckBoxState s = storedState(index);
    if (kind_ == ckRadioButtons && s != cbChecked) return cbUnchecked;
    return s;
}

bool TMyCheckListBox::GetChecked(int index) const { return storedState(index) == cbChecked; }

// Setting the state a line already shows does nothing and raises no event, unless force_ is on. A
// checked radio button cannot be unchecked directly; that happens only when another line is
// checked.
void TMyCheckListBox::SetState(int index, TCheckBoxState state) {
    QListWidgetItem* it = line(index);
    if (state == GetState(index) && !force_) return;
    if (kind_ == ckRadioButtons && state == cbUnchecked && GetState(index) == cbChecked) return;
    it->setData(StateRole, static_cast<int>(state));
    // The other lines are written directly, because SetState would refuse to uncheck a radio
    // button. They raise no event of their own: OnStateChange runs once, for the newly checked
    // line, after the rest are cleared.
    if (kind_ == ckRadioButtons && state == cbChecked)
        for (int i = count() - 1; i >= 0; --i)
            if (i != index && storedState(i) == cbChecked) item(i)->setData(StateRole, int(cbUnchecked));
    if (OnStateChange) OnStateChange(index);
}

bool TMyCheckListBox::ItemEnabled(int index) const {
    const QVariant v = line(index)->data(EnabledRole);
    return !v.isValid() || v.toBool();
}

void TMyCheckListBox::SetItemEnabled(int index, bool enabled) {
    QListWidgetItem* it = line(index);
    if (ItemEnabled(index) != enabled) it->setData(EnabledRole, enabled);
}

void TMyCheckListBox::SetCheckKind(TCheckKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    EnforceRadioRule();
    viewport()->update();
}

int TMyCheckListBox::CheckedIndex() const {
    if (kind_ != ckRadioButtons) return -1;
    for (int i = 0; i < count(); ++i)
        if (storedState(i) == cbChecked) return i;
    return -1;
}

void TMyCheckListBox::SetCheckedIndex(int value) {
    if (kind_ != ckRadioButtons || count() == 0) return;
    SetState(std::min(std::max(value, 0), count() - 1), cbChecked);
}

void TMyCheckListBox::EnforceRadioRule() {
    if (kind_ != ckRadioButtons || count() == 0) return;
    force_ = true;
    SetState(std::max(CheckedIndex(), 0), cbChecked);
    force_ = false;
}

void TMyCheckListBox::SetItemIndex(int index) {
    if (index != currentRow()) setCurrentRow(index);
}

void TMyCheckListBox::SetSelected(int index, bool value) {
    QListWidgetItem* it = line(index);
    // In single selection the selection follows the current line, so deselecting a line that is
    // not current does nothing.
    if (multiSelect_)
        it->setSelected(value);
    else if (value)
        setCurrentItem(it);
    else if (currentRow() == index)
        setCurrentRow(-1);
}

bool TMyCheckListBox::Selected(int index) const { return line(index)->isSelected(); }

int TMyCheckListBox::SelCount() const { return static_cast<int>(selectedItems().size()); }

// Steps from unchecked through grayed to checked and back, leaving out grayed when it is not
// allowed. An index of -1, as when no line is current, and a disabled line are ignored.
// OnClickCheck reports the user's action, not a change: it also runs when SetState refuses to
// uncheck a radio button.
void TMyCheckListBox::ToggleClickCheck(int index) {
    if (index < 0 || index >= count() || !ItemEnabled(index)) return;
    TCheckBoxState next = cbChecked;
    switch (GetState(index)) {
        case cbUnchecked: next = AllowGrayed() ? cbGrayed : cbChecked; break;
        case cbChecked: next = cbUnchecked; break;
        case cbGrayed: next = cbChecked; break;
    }
    SetState(index, next);
    viewport()->update(visualItemRect(item(index)));
    if (OnClickCheck) OnClickCheck();
}

// Disabled lines keep their state. OnStateChange runs for each line that changes, OnClickCheck
// once at the end, even if none did.
void TMyCheckListBox::setAll(TCheckBoxState state) {
    for (int i = 0; i < count(); ++i)
        if (ItemEnabled(i)) SetState(i, state);
    viewport()->update();
    if (OnClickCheck) OnClickCheck();
}

void TMyCheckListBox::SetGraySelection(bool on) {
    if (on == graySelection_) return;
    graySelection_ = on;
    if (!hasFocus()) viewport()->update();
}

// ---- the list's options ----

void TMyCheckListBox::SetStyle(TListBoxStyle style) {
    if (style == style_) return;
    style_ = style;
    remeasure();
}

void TMyCheckListBox::SetSorted(bool on) {
    if (on == isSortingEnabled()) return;
    setSortingEnabled(on);
    // Puts the lines already present in order; switching sorting off leaves them where they are.
    if (on) sortItems(Qt::AscendingOrder);
}

// The extended option has an effect only while multiple selection is on.
void TMyCheckListBox::applySelectionMode() {
    setSelectionMode(!multiSelect_      ? QAbstractItemView::SingleSelection
                     : extendedSelect_ ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::MultiSelection);
}

void TMyCheckListBox::SetMultiSelect(bool on) {
    if (on == multiSelect_) return;
    multiSelect_ = on;
    applySelectionMode();
}

void TMyCheckListBox::SetExtendedSelect(bool on) {
    if (on == extendedSelect_) return;
    extendedSelect_ = on;
    applySelectionMode();
}

void TMyCheckListBox::SetIntegralHeight(bool on) {
    if (on == integralHeight_) return;
    integralHeight_ = on;
    fitIntegralHeight();
}

// Rounds the height down to whole lines, but at least one. With a height of 97, 4 pixels of frame
// and lines of 17, five lines fit and the height becomes 4 + 85 = 89. Styles whose lines may
// differ in height or are virtual are left alone.
void TMyCheckListBox::fitIntegralHeight() {
    if (!integralHeight_ || style_ == lbOwnerDrawVariable || style_ == lbVirtualOwnerDraw) return;
    const int line = std::max(1, ItemHeight());
    const int around = height() - viewport()->height();
    const int wanted = around + std::max(1, (height() - around) / line) * line;
    // The resize leads back here through resizeEvent; the test ends that loop once the height
    // already fits.
    if (wanted != height()) resize(width(), wanted);
}

// Divides the width less 2 among the columns and rounds up: 121 with 3 columns gives 122 / 3...
// that is 121 / 3 = 40.
int TMyCheckListBox::ColumnWidth() const { return columns_ > 0 ? (width() + columns_ - 3) / columns_ : 0; }

void TMyCheckListBox::applyColumns() {
    const bool several = columns_ > 0;
    setFlow(QListView::TopToBottom);
    // Lines run downwards and, with columns, wrap into the next column at the bottom, so such a
    // list scrolls sideways and needs no vertical bar.
    setWrapping(several);
    setResizeMode(several ? QListView::Adjust : QListView::Fixed);
    setVerticalScrollBarPolicy(several ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(several || AutoScroll() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    remeasure();
}

void TMyCheckListBox::SetColumns(int columns) {
    columns = std::max(0, columns);
    if (columns == columns_) return;
    columns_ = columns;
    applyColumns();
}

void TMyCheckListBox::SetAutoScroll(bool on) {
    if (on == autoScroll_) return;
    autoScroll_ = on;
    applyColumns();
}

void TMyCheckListBox::SetTabWidth(int width) {
    width = std::max(0, width);
    if (width == tabWidth_) return;
    tabWidth_ = width;
    remeasure();
}

bool TMyCheckListBox::fontSetsHeight() const {
    return style_ == lbStandard || (style_ == lbOwnerDrawFixed && !onDrawItem_);
}

int TMyCheckListBox::ItemHeight() const {
    if (!fontSetsHeight()) return itemHeight_;
    const int check = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) + 4;
    const int height = std::max(fontMetrics().height(), check);
    // With a font height of 16 and an indicator of 13, the line is max(16, 17) = 17 high. For a
    // fixed owner-drawn list without a draw handler, the set height acts as a minimum; with a
    // handler, it is used as it stands.
    return style_ == lbOwnerDrawFixed ? std::max(height, itemHeight_) : height;
}

void TMyCheckListBox::SetItemHeight(int height) {
    if (height <= 0 || height == itemHeight_) return;
    itemHeight_ = height;
    remeasure();
}

int TMyCheckListBox::MeasureItem(int index) const {
    int height = ItemHeight();
    if (style_ == lbOwnerDrawVariable && onMeasureItem_) {
        onMeasureItem_(*const_cast<TMyCheckListBox*>(this), index, height);
        // Keeps a handler's zero or negative height from making the line vanish.
        height = std::max(1, height);
    }
    return height;
}

// Painting, width measurement and the right-to-left hit test share this value, so they must go on
// using it together.
int TMyCheckListBox::CheckAreaWidth() const {
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 2;
}

int TMyCheckListBox::GetItemWidth(int index) const {
    int width = 0;
    // The width handler counts only together with a draw handler; otherwise the text is measured,
    // with an extra x as room at its end. The check area is added in both cases, so a handler
    // returns the text width alone.
    if (style_ != lbStandard && onGetItemWidth_ && onDrawItem_) {
        onGetItemWidth_(*const_cast<TMyCheckListBox*>(this), index, width);
    } else {
        const QFontMetrics fm = fontMetrics();
        const QString text = line(index)->text() + QLatin1Char('x');
        width = tabWidth_ > 0
                    ? fm.size(Qt::TextSingleLine | Qt::TextExpandTabs, text, TabStop(fm, QLatin1Char('W'), tabWidth_)).width()
                    : fm.horizontalAdvance(text);
    }
    return width + CheckAreaWidth();
}

void TMyCheckListBox::SetOnDrawItem(TDrawItemEvent event) {
    // Compared before the move replaces the old handler. Having a handler or not affects line
    // height and width, while exchanging one for another needs only a repaint.
    const bool changes = static_cast<bool>(event) != static_cast<bool>(onDrawItem_);
    onDrawItem_ = std::move(event);
    if (changes) remeasure();
    viewport()->update();
}

void TMyCheckListBox::SetOnMeasureItem(TMeasureItemEvent event) {
    onMeasureItem_ = std::move(event);
    remeasure();
}

void TMyCheckListBox::SetOnGetItemWidth(TGetItemWidthEvent event) {
    const bool changes = static_cast<bool>(event) != static_cast<bool>(onGetItemWidth_);
    onGetItemWidth_ = std::move(event);
    if (changes) remeasure();
}

void TMyCheckListBox::remeasure() {
    horizontalScrollBar()->setValue(0);
    // The layout is only scheduled here, so several option changes in a row can share one.
    scheduleDelayedItemsLayout();
    viewport()->update();
    fitIntegralHeight();
}

void TMyCheckListBox::resizeEvent(QResizeEvent* e) {
    QListWidget::resizeEvent(e);
    // The column width follows the width.
    if (columns_ > 0) scheduleDelayedItemsLayout();
    fitIntegralHeight();
}

void TMyCheckListBox::changeEvent(QEvent* e) {
    QListWidget::changeEvent(e);
    // Font and indicator sizes both enter the line height and width.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) remeasure();
}

void TMyCheckListBox::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    // The selection's colour depends on the focus, so every selected line has to be redrawn, not
    // just the current one.
    if (graySelection_) viewport()->update();
}

void TMyCheckListBox::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    if (graySelection_) viewport()->update();
}

void TMyCheckListBox::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Space:
            // The key is not passed on, so the base class does not also act on it; for plus and
            // minus this holds only with check boxes.
            ToggleClickCheck(currentRow());
            e->accept();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            if (kind_ == ckCheckBoxes) {
                setAll(e->key() == Qt::Key_Plus ? cbChecked : cbUnchecked);
                e->accept();
                return;
            }
            break;
        default: break;
    }
    QListWidget::keyPressEvent(e);
}

void TMyCheckListBox::mousePressEvent(QMouseEvent* e) {
    // The base class goes first, so the current line and selection are up to date when the check
    // handlers run.
    QListWidget::mousePressEvent(e);
    if (e->button() != Qt::LeftButton) return;
    QListWidgetItem* it = itemAt(e->position().toPoint());
    if (!it) return;
    // Right to left, only a press on the check toggles.
    if (layoutDirection() == Qt::RightToLeft &&
        e->position().toPoint().x() < visualItemRect(it).right() + 1 - CheckAreaWidth())
        return;
    // Left to right, a press anywhere on the line toggles it, text included. Right to left, for a
    // line ending at x 99 with a check area of 15, only x from 85 on gets here, matching the area
    // that paint uses.
    ToggleClickCheck(row(it));
}

}  // namespace kalmora
