#pragma once
// The tray side of the main window: its icons, the tray menu's window commands, the restore
// request of a second instance and what closing the window means.

#include <QObject>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/main/ShellContext.h"

namespace kalmora {

class TTrayIcon95;

class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(ShellContext& ctx);

    // Makes the tray icons and loads their frames for today (the Christmas set on 24 to 26 December).
    void CreateIcons();
    void SetISDNTrayIcons();
    // The main icon is shown when the settings want it; without a tray the window is shown instead.
    void ShowAtStart();

    TTrayIcon95* KalmoraTrayicon() const { return main_; }
    TTrayIcon95* ISDNTrayIcon() const { return isdn_; }
    TTrayIcon95* MailTrayIcon() const { return mail_; }
    // The icon resources of an icon's frames (default first), by the icon's name.
    std::vector<std::string> Frames(const std::string& icon) const;
    // Whether any tray icon is shown.
    bool AnyActive() const;
    // Whether the desktop has a tray area.
    bool TrayAvailable() const;

    // Brings the main window back from the tray to the front.
    void RestoreFromTray();
    // The main window is on the screen (neither in the tray nor minimised).
    bool MainWindowShown() const;
    // Commands.
    void PopupShowitClick();
    void PopupMinimizeClick();
    // Closing the window hides it in the tray when there is one, else minimises it.
    void WindowCloseRequested();
    // After a click on the main icon brought the window back (the current-state window follows
    // when its setting asks for it).
    std::function<void()> restoredByIcon;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTrayIcon95* make(const std::string& name, const std::vector<std::string>& frames);
    void setFrames(TTrayIcon95* icon, const std::vector<std::string>& frames);

    ShellContext& ctx_;
    std::map<std::string, TTrayIcon95*> icons_;       // owned by the main window
    std::map<TTrayIcon95*, std::vector<std::string>> frames_;
    TTrayIcon95* main_ = nullptr;
    TTrayIcon95* isdn_ = nullptr;
    TTrayIcon95* mail_ = nullptr;
};

} // namespace kalmora
