#pragma once
// The one message box of the program.

#include <QMessageBox>
#include <QString>

#include "settings/Services.h"

class QWidget;

namespace kalmora {

// The default caption and the icon of a message kind (any kind outside 0..4: empty, no icon).
QString MsgKindCaption(int kind);
QMessageBox::Icon MsgKindIcon(int kind);
// The buttons of a button set. Several bits add the way the Windows codes did; callers give one.
QMessageBox::StandardButtons MsgButtonSet(int buttons);
// The number of a pressed button (OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7).
int MsgResultOf(QMessageBox::StandardButton button);

// Shows the box, always in front, modal for the window that is active in the program (without
// owner when none is); returns the number of the button pressed. The box lives on the stack of
// the loop it runs: its owner must not be deleted while it is open (DeleteOnceItsBoxesClosed).
int ProgMsgBox(const QString& text, const QString& caption, int kind, int buttons);

// Deletes `window`, which has closed (by itself, or because the program asked it to), once no
// window of its own is shown any more: a box opened over it while it was in front is the
// box's own loop's, and goes with that loop, not with the window under it.
void DeleteOnceItsBoxesClosed(QWidget* window);

// The given messages, or the program's message box when none is given.
IMessages& MessagesOr(IMessages* messages);

// IMessages for the core.
class QtMessages : public IMessages {
public:
    int ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) override;
};

} // namespace kalmora
