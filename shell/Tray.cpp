/*
 * Moves the main window between screen and tray. The constructor routes the window's close request
 * and three menu actions to this object. CreateIcons has to run before ShowAtStart, which
 * activates the main icon or else shows the window. Whether that icon is active then decides what
 * a close does. Until CreateIcons has run main_ is null, so a close minimises the window.
 */
#include "shell/Tray.h"

#include "platform/Clock.h"
#include "settings/TIniEntries.h"
#include "shell/ActionRegistry.h"
#include "shell/AppIdentity.h"
#include "shell/MainState.h"
#include "shell/StartUpRules.h"
#include "shell/TMain.h"

namespace kalmora {

Tray::Tray(ShellContext& ctx) : ctx_(ctx) {
    connect(&ctx_.main, &TMain::closeRequested, this, &Tray::WindowCloseRequested);
    ctx_.actions.bind("PopupShowit", this, &Tray::PopupShowitClick);
    ctx_.actions.bind("PopupMinimize", this, &Tray::PopupMinimizeClick);
    ctx_.actions.bind("Kalmoraminimieren1", this, &Tray::PopupMinimizeClick);
}

// The date is read once here, so the frames chosen for the main icon are not changed by this class
// at midnight.
void Tray::CreateIcons() {
    const LocalDateTime today = ctx_.clock.now();
    main_ = ctx_.parts.MakeTrayIcon("KalmoraTrayicon");
    main_->SetFrames(MainTrayIconFrames(today.month, today.day));
    main_->SetToolTip(app::kProductTitle);
    main_->OnClick = [this] { RestoreFromTray(); };
    mail_ = ctx_.parts.MakeTrayIcon("MailTrayIcon");
    mail_->SetFrames({"WMAIL1", "WMAILBLANK", "WMAIL2", "WMAILBLANK"});
    lcr_ = ctx_.parts.MakeTrayIcon("LCRTrayicon");
    lcr_->SetFrames({"ZLCRICON", "ZLCRICON1"});
    // No member keeps these four icons; this class only gives them their frames.
    for (auto [name, frames] : {std::pair<const char*, std::vector<std::string>>{"DiscTimeTrayIcon", {"ZDISCTIME", "ZDISCTIME1"}},
                                {"DiscDownlTrayIcon", {"ZDISCDOWN", "ZDISCDOWN1"}},
                                {"DialUpNetworkDisconnectNowTrayIcon", {"ZDISCNOW"}},
                                {"DialUpNetworkConnectIcon", {"ZKALMORADNCONN"}}})
        ctx_.parts.MakeTrayIcon(name)->SetFrames(frames);
    isdn_ = ctx_.parts.MakeTrayIcon("ISDNTrayIcon");
    SetISDNTrayIcons();
}

// Called before CreateIcons this does nothing, and CreateIcons calls it again once the icon
// exists.
void Tray::SetISDNTrayIcons() {
    if (isdn_) isdn_->SetFrames(IsdnTrayIconFrames(ctx_.ini.BChannelISDNIconNo));
}

void Tray::ShowAtStart() {
    if (main_) main_->SetActive(ctx_.ini.TrayiconVisible && ctx_.parts.TrayAvailable());
    // Without an icon in a tray the window is the only way in: it is shown.
    if (!main_ || !main_->Active()) ctx_.main.show();
}

void Tray::RestoreFromTray() {
    TMain& w = ctx_.main;
    // A hidden window keeps its minimised state, and show alone would leave it minimised. A
    // maximised window fails the test and keeps its size.
    if (w.isMinimized()) w.showNormal();
    w.show();
    w.raise();
    w.activateWindow();
}

void Tray::PopupShowitClick() { RestoreFromTray(); }

void Tray::PopupMinimizeClick() { WindowCloseRequested(); }

void Tray::WindowCloseRequested() {
    if (main_ && main_->Active())
        ctx_.main.hide();
    else
        ctx_.main.showMinimized();
}

} // namespace kalmora
