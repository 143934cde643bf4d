#pragma once
// The modal dialogs of the main window's start-up, made by one factory that tests replace.
// QtShellDialogs is the program's own: the log-on window TLoginDlg and the new-user dialog
// TNewUserDlg of dialogs/UserDialogs over the engine's user store (shown through ExecModal, so
// tests of the whole program answer them by object names); ScriptedShellDialogs (tests/support)
// answers from a script.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/UserRecords.h"

class QWidget;

namespace kalmora {

class TFileIO;
class TIniEntries;
class TStartWindow;

// QtShellDialogs lists the users of its engine's current year (the same list) and lets the user
// store check the password; scripted dialogs answer from the request.
struct LoginRequest {
    std::vector<std::string> users;   // in list order
    std::string preselected;          // the user to offer first; empty: the first one
    // Whether the typed password lets the user log on.
    std::function<bool(const std::string& user, const std::string& typed)> checkPassword;
    // The rights of a user made in the window: those of the user logged on (a switch to
    // another user). None before anyone has logged on: the window's own, right 0 only.
    std::optional<TUserRights> newUserRights;
};

struct ConnDiscRequest;
struct ConnDiscAnswer;
struct CategoryChoice;

class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;
    // "Anmeldung": the chosen user, nothing when cancelled.
    virtual std::optional<std::string> Login(const LoginRequest& request) = 0;
    // The new-user dialog: name (prefilled) and password; forced = no cancel. False = cancelled.
    virtual bool NewUser(std::string& name, std::string& password, bool forced) = 0;
    // "Verbindung beendet": the summary of a stored connection and the choice of its category.
    virtual ConnDiscAnswer ConnectionEnded(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories) = 0;
    // The splash window of start-up, shown; the caller closes and deletes it. Null: none is
    // shown (the scripted dialogs of tests show none).
    virtual TStartWindow* ShowStartWindow() { return nullptr; }
    // "Kalmora Tipps & Tricks", shown modeless in the foreground; `save` stores its two values.
    virtual void ShowTips(TIniEntries& /*ini*/, std::function<void()> /*save*/) {}
    // Whether the set-up assistant opens by itself shortly after start-up (the scripted dialogs
    // of tests open it only when asked, so no event loop of a test meets it unawares).
    virtual bool ShowsStartUpAssistant() const { return false; }
};

class QtShellDialogs : public IShellDialogs {
public:
    // `engine` gives the engine whose user store the log-on and new-user dialogs work on; it is
    // asked when a dialog opens (the engine is made after the dialogs). Without an engine the
    // log-on is cancelled: no one logs on unchecked.
    explicit QtShellDialogs(QWidget* owner = nullptr, std::function<TFileIO*()> engine = {})
        : owner_(owner), engine_(std::move(engine)) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    std::optional<std::string> Login(const LoginRequest& request) override;
    bool NewUser(std::string& name, std::string& password, bool forced) override;
    ConnDiscAnswer ConnectionEnded(const ConnDiscRequest& request, const std::vector<CategoryChoice>& categories) override;
    TStartWindow* ShowStartWindow() override;
    void ShowTips(TIniEntries& ini, std::function<void()> save) override;
    bool ShowsStartUpAssistant() const override { return true; }
    // "Hinzufügen..." of the connection-ended dialog: the right check and the category editor.
    std::function<bool()> mayEditCategories;
    std::function<void(QWidget* parent)> editCategories;

private:
    TFileIO* engine() const { return engine_ ? engine_() : nullptr; }
    QWidget* owner_;
    std::function<TFileIO*()> engine_;
};

} // namespace kalmora
