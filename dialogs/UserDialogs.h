#pragma once
// The dialogs through which people log on and through which users are created, edited, deleted
// and picked. All user data goes through the engine's user store (TFileIO); passwords reach it
// as typed and are hashed there, a dialog never shows or keeps a stored password field.
//
// Windows that get the engine apply the form font themselves; the others take the setting.
// How the main window opens them (each through ExecModal, so tests answer them, see ModalRun.h):
//   - log-on at start-up and "log on as another user":  RunLoginDialog(engine, parent)
//   - the engine's new-user question (the first user):   engine.AskNewUser = AskNewUserFunction(parent, messages)
//   - user management (right 3):                         TUserManagementDlg, filled and read by the caller
//   - picking one existing user:                         RunUserPicker(...)

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/UserRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

namespace kalmora {

class IMessages;
class TFileIO;

inline constexpr int kDefinedRights = 20;
// The captions of rights 0 to 19, the items of the rights list.
const std::vector<std::string>& RightCaptions();
// The rights a user holds: an administrator holds every right of the list.
TUserRights RightsHeldBy(TFileIO& engine, const std::string& user);

// "Neuen Nutzer aufnehmen": name and password (with its repetition) of a new user.
class TNewUserDlg : public QDialog {
    Q_OBJECT
public:
    // `forced`: no cancel button and no way to close but "Speichern" (the first user).
    TNewUserDlg(bool forced, IMessages* messages, QWidget* parent = nullptr);
    QString UserName() const;
    QString Password() const;

    QLineEdit* NewUsernameEdit;
    QLineEdit* PasswordEdit;
    QLineEdit* RePasswordEdit;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    void reject() override; // Escape: only where "Abbrechen" is offered

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void save();
    bool forced_;
    IMessages* messages_;
};

// Shows the new-user dialog; false when cancelled. `forced` as above; the name field starts with
// `suggested`. The engine's AskNewUser takes the function of AskNewUserFunction, which fills the
// desktop log-on name in when forced.
// `formFont`: the setting OFFICE97FONT (the form font, applied before showing).
bool AskNewUser(QWidget* parent, IMessages* messages, std::string& name, std::string& password, bool forced,
                const std::string& suggested = {}, bool formFont = false);
std::function<bool(std::string&, std::string&, bool)> AskNewUserFunction(QWidget* parent, IMessages* messages,
                                                                         bool formFont = false);
// The name of the desktop's logged-on user: the log-on name this program offers for a new user.
std::string DesktopLogOnName();

// "Anmeldung": the users of the current year as large icons, password field, "Neuer Nutzer".
// A user made here is never an administrator and gets the window's rights block: at start-up
// right 0 only (ending the program and logging on as another user); on the switch to another
// user, the rights of the user logged on.
class TLoginDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDlg(TFileIO& engine, QWidget* parent = nullptr);
    // The rights block of the users made in the window: right 0 only until a caller sets it.
    static TUserRights StartUpRights();
    void SetNewUserRights(const TUserRights& rights) { newUserRights_ = rights; }
    // The user who logged on; empty until "Anmelden" succeeded.
    const std::string& ChosenUser() const { return chosen_; }
    // Selects the user of that name (without regard to case) and puts the focus into the
    // password field; an unknown name selects nothing.
    void Preselect(const std::string& user);

    QListWidget* LV;
    QLineEdit* PasswordEdit;
    QPushButton* LoginBtn;
    QPushButton* QuitBtn;
    QPushButton* NewUserBtn;

    void reject() override; // only "Beenden" closes without log-on

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void logIn();
    void newUser();
    TFileIO& engine_;
    std::string chosen_;
    TUserRights newUserRights_ = StartUpRights();
};

// The log-on window; the chosen user, or nothing when "Beenden" was pressed. `preselected`: the
// user offered first (empty: none); `newUserRights`: the rights of users made in it (none: the
// window's own, right 0 only).
std::optional<std::string> RunLoginDialog(TFileIO& engine, QWidget* parent, const std::string& preselected = {},
                                          const std::optional<TUserRights>& newUserRights = std::nullopt);

// "Neuer Nutzer": a user's name, password, administrator flag and rights 0 to 19.
class TNewEditUserDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewEditUserDlg(QWidget* parent = nullptr);

    QLineEdit* UserNameEdit;
    QLineEdit* PasswordEdit;
    QCheckBox* AdminChkBox;
    QListWidget* RightsLB;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    // Editing: the name is fixed; the password field shows a placeholder when the user has a
    // password. PasswordKept() tells whether the placeholder stands untouched.
    void SetEditedUser(const QString& name, bool hasPassword, bool admin, const TUserRights& rights);
    bool PasswordKept() const;
    void SetAllRights(bool ticked); // "Alle wählen" / "Nichts wählen"
    // The ticks of rights 0 to 19 over `base` (flags 20 to 29 kept from it).
    TUserRights TickedRights(const TUserRights& base) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void adminChanged();
    bool hasStoredPassword_ = false;
    bool passwordTouched_ = false;
};

// "Benutzerverwaltung": the users of the current year; the two log-on options of the page
// "Anmeldung" are set by the caller before and read back after (settings RECALLOPT2 and
// SetWinUserOnStartup).
class TUserManagementDlg : public QDialog {
    Q_OBJECT
public:
    TUserManagementDlg(TFileIO& engine, std::string loggedOnUser, QWidget* parent = nullptr);

    QTabWidget* Pages;
    QListWidget* LV;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* PropBtn;
    QCheckBox* RecallUserChkBox;
    QCheckBox* WinUserChkBox;
    QPushButton* CloseBtn;

    // What deleting a user asks of the rest of the program: removing the user's provider entries
    // and the data rebuild command of the main window (which checks its own right).
    std::function<void(const std::string& user)> DeleteUserProviders;
    std::function<void()> RunDataRebuild;

    void AddUserClick();
    void DeleteUserClick();
    void PropertiesClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void selectionChanged();
    TFileIO& engine_;
    std::string loggedOn_;
};

// "Nutzer löschen" and its relatives: one existing user chosen from a list.
class TUserDelDlg : public QDialog {
    Q_OBJECT
public:
    // Without owner it is a top-level window shown topmost.
    explicit TUserDelDlg(QWidget* parent = nullptr);
    void SetUsers(const std::vector<std::string>& users);
    std::string ChosenUser() const;

    QLabel* UsersLabel;
    QComboBox* UsersComboBox;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// A picker with the caller's caption, label and button text; the chosen user or nothing.
std::optional<std::string> RunUserPicker(QWidget* parent, const std::vector<std::string>& users,
                                         const QString& caption, const QString& label, const QString& button,
                                         bool formFont = false);

} // namespace kalmora
