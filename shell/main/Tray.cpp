#include "shell/main/Tray.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>

#include "components/TRePosApp.h"
#include "components/TTrayIcon95.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/Icons.h"
#include "shell/main/MainState.h"
#include "shell/main/StartUpRules.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
// The program's and the mail icon's animation: a frame every 800 ms (the others keep 1000).
constexpr int kMainIconInterval = 800;
} // namespace

Tray::Tray(ShellContext& ctx) : ctx_(ctx) {
    connect(&ctx_.main, &TMain::closeRequested, this, &Tray::WindowCloseRequested);
    // "Anzeigen" while the window is in the tray, "Minimieren" while it is shown.
    ctx_.actions.bind("PopupShowit", this, &Tray::PopupShowitClick, [this] { return !MainWindowShown(); });
    ctx_.actions.bind("PopupMinimize", this, &Tray::PopupMinimizeClick, [this] { return MainWindowShown(); });
    ctx_.actions.bind("Kalmoraminimieren1", this, &Tray::PopupMinimizeClick);
    ctx_.main.installEventFilter(this);
}

bool Tray::MainWindowShown() const { return ctx_.main.isVisible() && !ctx_.main.isMinimized(); }

bool Tray::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &ctx_.main &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::WindowStateChange)) {
        // At once (the next pass finds them right), and again after the window's own handling
        // of the change (a minimised window goes into the tray).
        ctx_.actions.updateActionStates();
        QTimer::singleShot(0, this, [this] { ctx_.actions.updateActionStates(); });
    }
    return QObject::eventFilter(watched, event);
}

TTrayIcon95* Tray::make(const std::string& name, const std::vector<std::string>& frames) {
    auto* icon = new TTrayIcon95(&ctx_.main);
    icon->setObjectName(toQ(name));
    icons_[name] = icon;
    setFrames(icon, frames);
    return icon;
}

void Tray::setFrames(TTrayIcon95* icon, const std::vector<std::string>& frames) {
    frames_[icon] = frames;
    if (frames.empty()) return;
    icon->SetDefaultIcon(ShellIcon(frames.front()));
    for (std::size_t i = 1; i < frames.size() && i <= 4; ++i) icon->SetIcon(static_cast<int>(i), ShellIcon(frames[i]));
}

std::vector<std::string> Tray::Frames(const std::string& name) const {
    auto it = icons_.find(name);
    if (it == icons_.end()) return {};
    auto f = frames_.find(it->second);
    return f == frames_.end() ? std::vector<std::string>{} : f->second;
}

bool Tray::AnyActive() const {
    for (const auto& [name, icon] : icons_)
        if (icon->GetActive()) return true;
    return false;
}

bool Tray::TrayAvailable() const { return main_ && main_->Icon().isAvailable(); }

void Tray::CreateIcons() {
    const LocalDateTime today = ctx_.clock.now();
    main_ = make("KalmoraTrayicon", MainTrayIconFrames(today.month, today.day));
    // Inactive until the first connection ends, which writes its own tip.
    main_->SetToolTip(QStringLiteral("Kalmora (inaktiv)"));
    main_->SetInterval(kMainIconInterval);
    main_->SetPopupMenu(ctx_.main.KalmoraTrayIconPopup);
    main_->OnClick = [this](TTrayIcon95*) {
        TMain& w = ctx_.main;
        const bool wasShown = w.isVisible() && !w.isMinimized();
        RestoreFromTray();
        if (!wasShown && restoredByIcon) restoredByIcon();
    };
    mail_ = make("MailTrayIcon", {"WMAIL1", "WMAILBLANK", "WMAIL2", "WMAILBLANK"});
    mail_->SetInterval(kMainIconInterval);
    mail_->SetPopupMenu(ctx_.main.MailPopupMenu);
    // The secondary icons: their tips (the dial icon's names its entry when it is armed) and the
    // program icon's menu.
    struct Secondary {
        const char* name;
        std::vector<std::string> frames;
        const char* tip;
    };
    const Secondary secondary[] = {
        {"LCRTrayicon", {"ZLCRICON", "ZLCRICON1"}, "Doppelklick, günstigste Verbindung herstellen."},
        {"DiscTimeTrayIcon", {"ZDISCTIME", "ZDISCTIME1"}, "Doppelklick nach Einheitenende Verbindung trennen"},
        {"DiscDownlTrayIcon", {"ZDISCDOWN", "ZDISCDOWN1"}, "Doppelklick Verbindung nach Download trennen"},
        {"DialUpNetworkDisconnectNowTrayIcon", {"ZDISCNOW"}, "Doppelklick, um die Verbindung jetzt zu trennen."},
        {"DialUpNetworkConnectIcon", {"ZKALMORADNCONN"}, ""},
        {"ISDNTrayIcon", {}, "Belegte B-Kanäle auf diesem Computer"},
    };
    for (const Secondary& s : secondary) {
        TTrayIcon95* icon = make(s.name, s.frames);
        icon->SetToolTip(QString::fromUtf8(s.tip));
        icon->SetPopupMenu(ctx_.main.KalmoraTrayIconPopup);
    }
    isdn_ = icons_.at("ISDNTrayIcon");
    SetISDNTrayIcons();
}

void Tray::SetISDNTrayIcons() {
    if (isdn_) setFrames(isdn_, IsdnTrayIconFrames(ctx_.ini.BChannelISDNIconNo));
}

void Tray::ShowAtStart() {
    if (main_) main_->SetActive(ctx_.ini.TrayiconVisible && TrayAvailable());
    // Without an icon in a tray the window is the only way in: it is shown.
    if (!main_ || !main_->GetActive()) ctx_.main.show();
}

void Tray::RestoreFromTray() {
    TMain& w = ctx_.main;
    if (w.isMinimized()) w.showNormal();
    w.show();
    w.raise();
    w.activateWindow();
}

void Tray::PopupShowitClick() { RestoreFromTray(); }

void Tray::PopupMinimizeClick() { WindowCloseRequested(); }

void Tray::WindowCloseRequested() {
    // The position is kept while the window is away.
    if (MainWindowShown() && !ctx_.main.isMaximized() && ctx_.main.RePosApp) ctx_.main.RePosApp->SaveAppPosition(false);
    if (main_ && main_->GetActive())
        ctx_.main.hide();
    else
        ctx_.main.showMinimized();
}

} // namespace kalmora
