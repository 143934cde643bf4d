#pragma once
// What every window of the program shares: the form font, transparency and the help context
// of a control.
//
// The font switch: Windows forms used "Tahoma" when the Office-97 look was chosen and "MS Sans
// Serif" otherwise. On Linux the first is "DejaVu Sans" (installed with every desktop and close in
// shape); the second is the desktop's general font; "Arial" of the wide list view is
// "Liberation Sans" where installed.

#include <QString>

#include <QObject>

#include <cstdint>
#include <string>

class QAbstractButton;
class QAction;
class QDialog;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace kalmora {

class IHelp;
class TIniEntries;

QString FormFontFamily();     // stands for "Tahoma"
QString StandardFontFamily(); // stands for "MS Sans Serif"
QString WideListFontFamily(); // stands for "Arial"
// Whether the form font is installed; the main window clears OFFICE97FONT at start-up when not.
bool IsFormFontInstalled();

// Switches the font of every control that the form holds (labels, edits, buttons, boxes, lists,
// grids, trees, text fields, panels, pages, tool bars) to the form font (flag set) or the
// standard font; sizes, weights and colours stay. A list view with the tag 3458 gets the wide
// list font when switching to the standard font. An editable combo box loses its text selection.
void SwitchComponentFonts(QWidget* form, bool toFormFont);
// Every piece of code that creates a window calls this after creating and before showing it:
// with the setting OFFICE97FONT set, the window's controls get the form font; otherwise nothing.
void ApplyFormFont(QWidget* form, bool office97Font);
void ApplyFormFont(QWidget* form, const TIniEntries& settings);
// Gives a new control its object name (the name tests and help find it by) and returns it.
template <typename W> W* Named(W* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}
// The normal and highlighted font of a pop-up menu.
void SetPopupMenuFont(QMenu* menu, bool toFormFont);

// Whether one of the program's windows (top-level widgets, shown or hidden) is of that class
// or derived from it; the class name is the Qt class name, e.g. "TBudgetCompletionDlg".
bool IsFormOfClassOpen(const std::string& className);

// Transparency is available on every Linux desktop that composes windows.
bool IsWin2000OrLater();
void SetFormAlphaBlend(QWidget* form, int value); // 0..255
void ClearFormAlphaBlend(QWidget* form);

// The help context of a control for the context-help mode: the HelpContext of the program's own
// speed and tool buttons (TMySpeedButton, TMyToolButton) when set, else its property "helpContext"
// (labels and every windowed control carry one); for a tool button without one, its property
// "tag"; otherwise 0.
std::uint32_t GetControlHelpContext(const QWidget* control);

// Help for a form: F1 shows the help context of the focused control or of its nearest parent that
// has one (GetControlHelpContext), else `formContext` when it is not 0, else the form's own. Help asked for over a
// speed button (a tool button whose "helpContext" is set, e.g. in the "What's this?" mode) shows
// that button's context: as a pop-up when the form has the help button in its caption, else as a
// topic. Without `help` nothing happens. The filter belongs to the form.
void InstallFormHelp(QWidget* form, IHelp* help, std::uint32_t formContext = 0);
// The form answers F1 itself (the same way, with a help that can change: the main window);
// EveryWindow leaves it.
void KeepOwnFormHelp(QWidget* form);

// What every window of the program gets as it is shown for the first time, whoever made it: F1
// help as InstallFormHelp gives it (through `help`; a form that installed its own keeps that), and
// a dialog at least as wide as its caption needs (CaptionWidthNeed). The object watches the
// application from its construction to its destruction; the shell owns one. Without `help`, only
// the width.
class EveryWindow : public QObject {
public:
    explicit EveryWindow(IHelp* help);
    ~EveryWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IHelp* help_;
};

// The width a window needs for a window manager's title bar to show `caption` whole: the caption
// in the bold title font with room for the window's icon and two title buttons (what icewm shows).
int CaptionWidthNeed(const QString& caption);

// The help context of `control` or of its nearest parent inside `form` that has one; 0 when none.
std::uint32_t HelpContextWithin(const QWidget* control, const QWidget* form);

// The "?" button's help mode of a form: after Begin() (help cursor, `panel` disabled) the next
// mouse press anywhere ends the mode; on a control of the form it shows the topic of that control
// or of its nearest parent that has one as a pop-up. `button`, when given, is released at the end.
// Without `help` the mode ends without a topic.
void BeginContextHelpClick(QWidget* form, QWidget* panel, QAbstractButton* button, IHelp* help);

// The help context of a menu item: its own ("helpContext"), else that of the menu holding it.
std::uint32_t GetMenuHelpContext(const QAction* item);
// F1 on the highlighted item of `menu` or of one of its sub-menus shows that item's help context
// (GetMenuHelpContext); an item without one shows nothing. Without `help` nothing happens.
void InstallMenuHelp(QMenu* menu, IHelp* help);

// Two grouped flat toggle buttons "+" ("AddBtn") and "-" ("MinBtn") with their hints, owned by
// `owner`; subtracting is down at first.
struct AddSubButtons {
    QToolButton* add;
    QToolButton* sub;
};
AddSubButtons MakeAddSubButtons(QWidget* owner, const QString& addHint, const QString& subHint);

// The button row of a settings dialog: "&Hilfe" (help context `context` through `help`) on the
// left, "Speichern" (accepts) and "Abbrechen" (rejects) on the right.
struct SaveCancelHelp {
    QPushButton* save;
    QPushButton* cancel;
    QPushButton* help;
    QHBoxLayout* row;
};
SaveCancelHelp MakeSaveCancelHelp(QDialog* dialog, IHelp* help, std::uint32_t context);

} // namespace kalmora
