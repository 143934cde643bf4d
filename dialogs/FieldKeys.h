#pragma once
// Small keyboard and field rules that many dialogs share.

#include <QObject>
#include <QString>

class QEvent;
class QLineEdit;
class QWidget;

namespace kalmora {

class IMessages;

// Enter (and the keypad's Enter) in the watched control moves the focus to the next control
// instead of pressing the dialog's default button.
void EnterMovesFocus(QWidget* control);
// Moves the focus from the control to the next one that takes it by Tab, as Tab would; the
// control's own parts (the edit of an editable combo box) are passed over.
void FocusNextControl(QWidget* control);
// Whether the event is the user leaving a field for another control of the window; the focus
// taken by a message box or a pop-up does not count.
bool IsLeavingField(const QEvent* event);
// The field loses blanks at both ends when the focus leaves it.
void TrimOnLeave(QLineEdit* field);
// Digits only: any other typed character (backspace and editing keys aside) is dropped with the
// message "Nur Ziffern von "0" .. "9" erlaubt!"; Enter moves the focus on.
void DigitKeysOnly(QWidget* control, IMessages* messages);
// Lists that are picked from but never typed into: every typed character is dropped (and, with
// `movesFocus`, the focus moves on, Enter included); F1 still asks for help.
void NoTyping(QWidget* control, bool movesFocus);
// Characters that a user name may not hold: " % & / ? and the backslash.
bool IsForbiddenNameChar(QChar c);
// Refuses the forbidden characters while the name is typed or pasted.
void FilterNameKeys(QLineEdit* field);

} // namespace kalmora
