#pragma once
// A list whose lines each carry a check box or, in radio-button mode, a radio button, with a
// grayed third state and per-line enabling. In radio-button mode exactly one line is checked
// once the rule has been enforced, and a click on the checked line changes nothing.
//
// Space toggles the selected line; "+" and "-" check or uncheck every enabled line (check-box
// mode only); a left click toggles the line under the mouse. Disabled lines keep their state
// and are drawn in grey.

#include <QListWidget>
#include <QString>
#include <QStringList>

#include <functional>

namespace kalmora {

enum TCheckBoxState : int { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };
enum TCheckKind : int { ckCheckBoxes, ckRadioButtons };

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
    void SetSelected(int index, bool value);

    // What a user's click or Space does to a line: unchecked -> grayed (AllowGrayed) or
    // checked, checked -> unchecked, grayed -> checked; then OnClickCheck.
    void ToggleClickCheck(int index);

    // Selected lines drawn in the button face colour instead of the highlight while the list
    // has no focus.
    bool GraySelection() const { return graySelection_; }
    void SetGraySelection(bool on);

    std::function<void(int index)> OnStateChange;
    std::function<void()> OnClickCheck;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QListWidgetItem* line(int index) const;
    TCheckBoxState storedState(int index) const;
    void setAll(TCheckBoxState state);

    TCheckKind kind_ = ckCheckBoxes;
    bool allowGrayed_ = false;
    bool force_ = false;
    bool graySelection_ = false;
};

}  // namespace kalmora
