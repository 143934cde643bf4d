#pragma once
// A list whose lines each carry a check box or, in radio-button mode, a radio button, with a
// grayed third state and per-line enabling. In radio-button mode exactly one line is checked
// once the rule has been enforced, and a click on the checked line changes nothing.
//
// Space toggles the selected line; "+" and "-" check or uncheck every enabled line (check-box
// mode only); a left click toggles the line under the mouse (right to left: only a click on the
// check). Disabled lines keep their state and are drawn in grey.
//
// The list's own options: the drawing style (the owner-draw styles hand each line's text area to
// OnDrawItem, the variable one asks OnMeasureItem for each line's height), sorting, single,
// multiple or extended selection, a height of whole lines, several columns and tab stops.

#include <QListWidget>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

#include "components/BorderStyle.h"

class QPainter;

namespace kalmora {

enum TCheckBoxState : int { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };
enum TCheckKind : int { ckCheckBoxes, ckRadioButtons };
// Standard lines are drawn by the list; the owner-draw and virtual styles give the text area to
// OnDrawItem (fixed: one height for all lines; variable: each line's height by OnMeasureItem for
// lbOwnerDrawVariable, ItemHeight for lbVirtualOwnerDraw).
enum TListBoxStyle : int { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };
// What OnDrawItem is told about the line it draws.
enum TOwnerDrawStateFlag : unsigned { odSelected = 1u, odFocused = 2u, odDisabled = 4u };
using TOwnerDrawState = unsigned;

class TMyCheckListBox;
// Draws line `index` into `rect` (the line without its check area); the painter comes with the
// line's font, its text colour as pen and its background as brush.
using TDrawItemEvent =
    std::function<void(TMyCheckListBox& control, QPainter& canvas, int index, const QRect& rect, TOwnerDrawState state)>;
// The height of line `index`, given as ItemHeight.
using TMeasureItemEvent = std::function<void(TMyCheckListBox& control, int index, int& height)>;
// The width of line `index` for the sideways scroll range, given as 0.
using TGetItemWidthEvent = std::function<void(TMyCheckListBox& control, int index, int& width)>;

class TMyCheckListBox : public QListWidget {
public:
    explicit TMyCheckListBox(QWidget* parent = nullptr);

    int Count() const { return count(); }
    void Add(const QString& text);
    void Insert(int index, const QString& text);
    void Delete(int index);
    void Clear();
    QString Text(int index) const;
    // Keep each line's state and enabled flag with its text.
    void Exchange(int a, int b);
    void Move(int from, int to);
    // The lines become a copy of `lines`; of another check list box's lines, with each line's
    // state and enabled flag.
    void SetItems(const QStringList& lines);
    void SetItems(const TMyCheckListBox& other);
    QStringList Items() const;
    // Changes between the two redraw nothing; the last end repaints the list.
    void BeginUpdate();
    void EndUpdate();

    // The line at `p` (in the client area's coordinates, the viewport's, as Qt's own itemAt): -1
    // outside the client area; below the last line -1 when `existing`, else the line count.
    int ItemAtPos(QPoint p, bool existing) const;
    // The rectangle of line `index` in the client area; for `index` equal to the line count the
    // rectangle below the last line; otherwise empty.
    QRect ItemRect(int index) const;
    // The first line shown; setting scrolls it to the top (only when it differs).
    int TopIndex() const;
    void SetTopIndex(int index);

    // bsSingle (the default): a sunken frame with Ctl3D on (the default), a plain line without.
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);

    TCheckKind CheckKind() const { return kind_; }
    void SetCheckKind(TCheckKind kind);
    // True only in check-box mode.
    bool AllowGrayed() const { return allowGrayed_ && kind_ == ckCheckBoxes; }
    void SetAllowGrayed(bool on) { allowGrayed_ = on; }

    // In radio-button mode every state but checked reads as unchecked.
    TCheckBoxState GetState(int index) const;
    void SetState(int index, TCheckBoxState state);
    bool GetChecked(int index) const;
    void SetChecked(int index, bool checked) { SetState(index, checked ? cbChecked : cbUnchecked); }
    bool ItemEnabled(int index) const;
    void SetItemEnabled(int index, bool enabled);
    // Radio-button mode: the first checked line, else -1; always -1 in check-box mode.
    int CheckedIndex() const;
    // Radio-button mode with lines: checks line max(value, 0); otherwise nothing.
    void SetCheckedIndex(int value);
    // Radio-button mode with lines: exactly one line checked (the first when none was).
    void EnforceRadioRule();

    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index);
    // Single selection: true selects the line, false clears the selection only when that line
    // is the selected one. Multiple selection: the line's own selection.
    void SetSelected(int index, bool value);
    bool Selected(int index) const;
    int SelCount() const;

    // What a user's click or Space does to a line: unchecked -> grayed (AllowGrayed) or
    // checked, checked -> unchecked, grayed -> checked; then OnClickCheck.
    void ToggleClickCheck(int index);

    // Selected lines drawn in the button face colour instead of the highlight while the list
    // has no focus.
    bool GraySelection() const { return graySelection_; }
    void SetGraySelection(bool on);

    // ---- the list's options ----
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle style);
    // Lines in alphabetical order (case ignored), new lines put in their place; each line keeps
    // its state and enabled flag when the switch sorts them.
    bool Sorted() const { return isSortingEnabled(); }
    void SetSorted(bool on);
    // MultiSelect off: one line; on: several, by toggling clicks, or with ExtendedSelect (the
    // default) by Shift and Ctrl.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    bool ExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool on);
    // The list's height kept at a whole number of lines (at least one).
    bool IntegralHeight() const { return integralHeight_; }
    void SetIntegralHeight(bool on);
    // 0: one column scrolling up and down; more: lines flow down into columns of
    // (width + Columns - 3) / Columns pixels and the list scrolls sideways. Negative values
    // become 0.
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    int ColumnWidth() const;
    // The sideways scroll range follows the widest line; reads true only when Columns is 0.
    bool AutoScroll() const { return autoScroll_ && columns_ == 0; }
    void SetAutoScroll(bool on);
    // Tab stops every TabWidth quarters of an average character; 0: none. Negative values
    // become 0.
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width);
    // The line height: for lbStandard, and lbOwnerDrawFixed without OnDrawItem, what the font
    // and the check need (lbOwnerDrawFixed: at least the stored value); otherwise the stored
    // value. Setting takes positive values only.
    int ItemHeight() const;
    void SetItemHeight(int height);
    // The height of line `index` and its width for the sideways scroll range (check area
    // included).
    int MeasureItem(int index) const;
    int GetItemWidth(int index) const;
    // The room in front of each line's text that its check takes.
    int CheckAreaWidth() const;

    // Only with a style other than lbStandard; OnGetItemWidth only together with OnDrawItem.
    void SetOnDrawItem(TDrawItemEvent event);
    void SetOnMeasureItem(TMeasureItemEvent event);
    void SetOnGetItemWidth(TGetItemWidthEvent event);
    const TDrawItemEvent& OnDrawItem() const { return onDrawItem_; }

    std::function<void(int index)> OnStateChange;
    std::function<void()> OnClickCheck;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QListWidgetItem* line(int index) const;
    TCheckBoxState storedState(int index) const;
    void setAll(TCheckBoxState state);
    // Every line measured anew and the list laid out again (scrolled fully left).
    void remeasure();
    void applySelectionMode();
    void applyColumns();
    void fitIntegralHeight();
    bool fontSetsHeight() const;

    TCheckKind kind_ = ckCheckBoxes;
    TListBoxStyle style_ = lbStandard;
    bool multiSelect_ = false, extendedSelect_ = true, integralHeight_ = false, autoScroll_ = true;
    int columns_ = 0, tabWidth_ = 0, itemHeight_ = 16;
    TDrawItemEvent onDrawItem_;
    TMeasureItemEvent onMeasureItem_;
    TGetItemWidthEvent onGetItemWidth_;
    bool allowGrayed_ = false;
    bool force_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    int updating_ = 0;
    void applyBorder();
    bool graySelection_ = false;
};

}  // namespace kalmora
