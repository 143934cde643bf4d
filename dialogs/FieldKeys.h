#pragma once
// Small keyboard and field rules that many dialogs share.

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace kalmora {

// Enter (and the keypad's Enter) in the watched control moves the focus to the next control
// instead of pressing the dialog's default button.
void EnterMovesFocus(QWidget* control);
// The field loses blanks at both ends when the focus leaves it.
void TrimOnLeave(QLineEdit* field);
// Characters that a user name may not hold: " % & / ? and the backslash.
bool IsForbiddenNameChar(QChar c);
// Refuses the forbidden characters while the name is typed or pasted.
void FilterNameKeys(QLineEdit* field);

} // namespace kalmora
