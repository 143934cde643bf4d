#pragma once
// The tray side of the main window: its icons, the tray menu's window commands, the restore
// request of a second instance and what closing the window means.

#include <QObject>

#include "shell/ShellContext.h"

namespace kalmora {

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(ShellContext& ctx);

    // Makes the tray icons and loads their frames for today (the Christmas set on 24 to 26 December).
    void CreateIcons();
    void SetISDNTrayIcons();
    // The main icon is shown when the settings want it; without a tray the window is shown instead.
    void ShowAtStart();

    ITrayIconSeam* KalmoraTrayicon() const { return main_; }
    ITrayIconSeam* ISDNTrayIcon() const { return isdn_; }
    ITrayIconSeam* MailTrayIcon() const { return mail_; }

    // Brings the main window back from the tray to the front.
    void RestoreFromTray();
    // Commands.
    void PopupShowitClick();
    void PopupMinimizeClick();
    // Closing the window hides it in the tray when there is one, else minimises it.
    void WindowCloseRequested();

private:
    ShellContext& ctx_;
    ITrayIconSeam* main_ = nullptr;
    ITrayIconSeam* isdn_ = nullptr;
    ITrayIconSeam* mail_ = nullptr;
    ITrayIconSeam* lcr_ = nullptr;
};

} // namespace kalmora
