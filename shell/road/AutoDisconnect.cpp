/*
 * Ends a dial-up connection on command, when a watched window disappears, near the end of a charge
 * unit or at a set time of day, and can ask for a power-off after the second and fourth. Tick
 * drives the per-connection part: while data flows it calls DataConnectionDetected, which sets
 * MinuteOnline and so offers the three commands, then it tests the unit rule. Two one-second
 * timers drive the window watch and the time of day. The automatic routes ask through countdown
 * before they call hangUp or shutdown. ConnectionEnded must follow each connection, since it
 * resets the flags that hold for one connection only.
 */
#include "shell/road/AutoDisconnect.h"

#include <QAction>
#include <QPointer>
#include <QString>

#include <filesystem>

#include "components/TTrayIcon95.h"
#include "monitoring/TRAS.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
constexpr int kSettingsRight = 11;
// Single bits, tested with & against CurrentSource, so both can be set at once.
constexpr std::int16_t kTraceSource = 16, kFritzSource = 256;
} // namespace

AutoDisconnect::AutoDisconnect(ShellContext& ctx, IWindowSystem* windows, IAutoDisconnectLinks& links)
    : ctx_(ctx), windows_(windows), links_(links) {
    // One second is the flash rhythm of the watched window. For the time of day it only has to be
    // well below a minute, so that the chosen minute is not stepped over.
    AutoDisconnectTimer.setInterval(1000);
    DiscTimeControledTimer.setInterval(1000);
    connect(&AutoDisconnectTimer, &QTimer::timeout, this, [this] { AutoDisconnectTimerTimer(); });
    connect(&DiscTimeControledTimer, &QTimer::timeout, this, [this] { DiscTimeControledTimerTimer(); });
    ActionRegistry& a = ctx_.actions;
    // The settings need the system's dial-up entries.
    a.bind("AutoDisconnectCfg1", this, &AutoDisconnect::AutoDisconnectCfg1Click,
           [this] { return !ctx_.main.Busy() && ctx_.monitors.ras && ctx_.monitors.ras->RASUsable(); });
    // These three are offered while the dial-up recognition has seen, in the metered
    // connection, a link that can be hung up (DataConnectionDetected; ConnectionEnded clears it).
    auto hangUpOffered = [this] { return MinuteOnline; };
    a.bind("AutoDisconnect", this, &AutoDisconnect::AutoDisconnectClick, hangUpOffered);
    a.bind("AutoDisconnectEndUnit1", this, &AutoDisconnect::AutoDisconnectEndUnit1Click, hangUpOffered);
    a.bind("mnuDisconnectNow", this, &AutoDisconnect::mnuDisconnectNowClick, hangUpOffered);
}

// ---- small helpers -------------------------------------------------------------------------

bool AutoDisconnect::connected() const { return ctx_.monitors.hub && ctx_.monitors.hub->IsConnected(); }

// True means that there was nothing to hang up or that the request was accepted, not that the line
// is already down. The report flag governs only the message for an immediate refusal; a link that
// stays up after an accepted request is told by the callback in either case.
bool AutoDisconnect::hangUp(bool report) {
    if (!connected()) return true;
    // Whether the link went is known later: a link that stays is told whenever it was asked.
    const QPointer<AutoDisconnect> self(this);
    // The callback holds a QPointer because this object may be gone by the time the answer comes.
    if (ctx_.monitors.hub->HangUp([self](bool ended) {
            if (self && !ended) self->ctx_.messages.ProgMsgBox(kLinkNotEnded, "", mkFehler, mbOK);
        }))
        return true;
    if (report) ctx_.messages.ProgMsgBox(kLinkNotEnded, "", mkFehler, mbOK);
    return false;
}

// True means go ahead. With no confirmCountdown installed, nobody is asked and the action
// proceeds.
bool AutoDisconnect::countdown(const char* caption, const char* left, const char* right, int seconds) {
    if (!confirmCountdown) return true;
    return confirmCountdown(QString::fromUtf8(caption), QString::fromUtf8(left), QString::fromUtf8(right), seconds);
}

// False only when the user declines the countdown. An accepted countdown gives true even if the
// power-off is later refused, which the callback reports in a message.
bool AutoDisconnect::shutdown(bool force, int seconds) {
    if (!countdown("", "", "", seconds)) return false;
    unsigned flags = EWX_SHUTDOWN | EWX_POWEROFF;
    if (force) flags |= EWX_FORCE; // logind has no forced power-off: the same request
    // logind answers later; while it has not, another power-off is not asked for.
    if (powerOffPending_) return true;
    // Set before the call, so that a callback running at once inside ShutdownWindows can clear it.
    // Set afterwards, the flag would stay true and block later requests.
    powerOffPending_ = true;
    QPointer<AutoDisconnect> self(this);
    ShutdownWindows(flags, [self](bool accepted, const std::string& why) {
        if (!self) return;
        self->powerOffPending_ = false;
        if (accepted) return;
        std::string text = "Konnte den Computer nicht herunterfahren!";
        if (!why.empty()) text += "\r" + why;
        self->ctx_.messages.ProgMsgBox(text, "", mkFehler, mbOK);
    });
    return true;
}

// An unknown action name counts as disabled, and in actionChecked as not ticked, so callers need
// no null check.
bool AutoDisconnect::actionEnabled(const char* name) const {
    QAction* a = ctx_.actions.action(name);
    return a && a->isEnabled();
}
bool AutoDisconnect::actionChecked(const char* name) const {
    QAction* a = ctx_.actions.action(name);
    return a && a->isChecked();
}
TTrayIcon95* AutoDisconnect::icon(const char* name) const { return links_.NamedTrayIcon(name); }

// ---- the settings --------------------------------------------------------------------------

void AutoDisconnect::AutoDisconnectCfg1Click() {
    // settingsOpen_ keeps a second call out while the dialog is open.
    if (ctx_.main.Busy() || settingsOpen_) return;
    if (!links_.CheckUserRight(kSettingsRight)) return;
    settingsOpen_ = true;
    // No timed disconnect may fire while its settings are being edited. The timer starts again
    // below, after a cancel too, if the setting is on.
    DiscTimeControledTimer.stop();
    // The dialog edits a copy, so cancelling leaves the live settings as they were. A missing
    // dialog counts as cancelled.
    TDialUpNetworkConnection values = ctx_.ini.DialUp;
    const bool ok = runSettingsDialog && runSettingsDialog(values);
    settingsOpen_ = false;
    TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    if (ok) {
        d = values;
        links_.SaveDialUpSettings();
        // A day or month limit that is switched on with a rate of 0 or less turns the whole budget
        // off, and a second save stores that.
        if ((d.DiscDayRateOverrun && d.DiscDayOverrunRate <= 0) || (d.DiscMonthRateOverrun && d.DiscMonthOverrunRate <= 0)) {
            d.DisconnectBudgetEnabled = false;
            links_.SaveDialUpSettings();
        }
        // Only a running metered connection needs its icon adjusted now; for a later one
        // DataConnectionDetected reads the new settings.
        if (ctx_.state.Metering)
            if (TTrayIcon95* i = icon("DiscTimeTrayIcon")) {
                const bool enabled = actionEnabled("AutoDisconnectEndUnit1");
                i->SetActive(enabled && d.AutoDisconnectTrayIconEnabled);
                i->SetAnimate(enabled && d.AutoDisconnectTrayIconEnabled && actionChecked("AutoDisconnectEndUnit1"));
            }
    }
    if (d.DisconnectAtEnabled) DiscTimeControledTimer.start();
    ctx_.main.HideTaskbarButton();
}

// ---- after a download ----------------------------------------------------------------------

void AutoDisconnect::AutoDisconnectClick() {
    if (downloadOpen_ || !windows_ || !connected()) return;
    DownloadChoice choice;
    // A window that is still being watched becomes the dialog's starting choice. The handle is
    // tested first because that window may have closed since.
    if (DownloadWindow != 0 && windows_->IsWindow(DownloadWindow)) {
        choice = {DownloadWindow, DownloadWindowStyle, DownloadShutdown, DownloadDisconnectSeconds,
                  DownloadShutdownSeconds, true};
        ctx_.messages.ProgMsgBox("Klicken Sie im Dialog \"Automatische Verbindungstrennung\" auf \"OK\", um die "
                                 "automatische Verbindungstrennung für das gewählte Fenster beizubehalten. Auf "
                                 "\"Abbrechen\", um die automatische Verbindungstrennung zu deaktivieren.",
                                 "Automatische Verbindungstrennung bereits aktiviert!", mkInformation, mbOK);
    }
    downloadOpen_ = true;
    const bool ok = runDownloadDialog && runDownloadDialog(choice);
    downloadOpen_ = false;
    TTrayIcon95* tray = icon("DiscDownlTrayIcon");
    // Cancelling also ends a watch that was already running. If the last flash step left the
    // window highlighted, that is taken back before the handle is forgotten.
    if (!ok) {
        if (tray) tray->SetAnimate(false);
        if (DownloadWindow && flashOn_) windows_->FlashWindow(DownloadWindow, false);
        DownloadWindow = 0;
        DownloadWindowStyle = 0;
        AutoDisconnectTimer.stop();
        DownloadShutdown = false;
        return;
    }
    DownloadWindow = choice.window;
    DownloadWindowStyle = choice.style;
    DownloadShutdown = choice.shutdown;
    DownloadDisconnectSeconds = choice.disconnectSeconds;
    DownloadShutdownSeconds = choice.shutdownSeconds;
    // The window can close while the dialog is open, so it is checked again before the watch
    // starts. A changed style counts as closed, the same test the timer makes each second.
    if (DownloadWindow && windows_->IsWindow(DownloadWindow) && windows_->WindowStyle(DownloadWindow) == DownloadWindowStyle) {
        AutoDisconnectTimer.start();
        if (tray) tray->SetAnimate(actionEnabled("AutoDisconnect") && ctx_.ini.DialUp.AutoDiscDownlTrayIconEnabled);
    } else {
        DownloadWindow = 0;
        DownloadWindowStyle = 0;
        ctx_.messages.ProgMsgBox("Die automatische Verbindungstrennung wurde nicht aktiviert, da das Fenster bereits "
                                 "geschlossen wurde!",
                                 "", mkFehler, mbOK);
    }
    ctx_.main.HideTaskbarButton();
}

// While the window exists with its remembered style, each pass only toggles the flash. The first
// pass that finds it gone or changed ends the watch for good and goes on to the disconnect.
void AutoDisconnect::AutoDisconnectTimerTimer() {
    if (windows_ && DownloadWindow && windows_->IsWindow(DownloadWindow) &&
        windows_->WindowStyle(DownloadWindow) == DownloadWindowStyle) {
        flashOn_ = !flashOn_;
        windows_->FlashWindow(DownloadWindow, flashOn_);
        return;
    }
    // The download is over.
    AutoDisconnectTimer.stop();
    // The window may still exist with another style, so its highlight is taken back before the
    // handle is dropped.
    if (windows_ && DownloadWindow && flashOn_) windows_->FlashWindow(DownloadWindow, false);
    flashOn_ = false;
    DownloadWindow = 0;
    if (TTrayIcon95* tray = icon("DiscDownlTrayIcon")) tray->SetAnimate(false);
    // Without a connection the routine ends here, and no power-off follows either. Declining the
    // countdown below likewise keeps both the link and the computer on.
    if (!connected()) return;
    if (!countdown("Verbindung trennen", "Verbindung wird in", "getrennt!", DownloadDisconnectSeconds)) return;
    // A link that dropped by itself during the countdown counts as success, so the power-off still
    // follows.
    if (!hangUp(true)) return;
    // A refused power-off is told here too: the user left the computer expecting it to go off.
    if (DownloadShutdown) shutdown(false, DownloadShutdownSeconds);
}

// ---- before the end of the unit ------------------------------------------------------------

void AutoDisconnect::AutoDisconnectEndUnit1Click() {
    QAction* item = ctx_.actions.action("AutoDisconnectEndUnit1");
    // The click has already flipped the tick, so it is taken back when there is nothing to
    // disconnect.
    if (!item || !item->isEnabled() || !connected()) {
        if (item) item->setChecked(false);
        return;
    }
    // With no unit whose end could be awaited, the tick is removed and an immediate hang-up is
    // offered instead.
    if (ctx_.state.NoUnitInfo) {
        item->setChecked(false);
        const int answer = ctx_.messages.ProgMsgBox(
            "Kann Trennung der Verbindung nach Einheitenende nicht aktivieren, da dieser Tarif sekundengenau berechnet "
            "wird.\r\rMöchten Sie die Verbindung sofort trennen?",
            "", mkBestaetigung, mbYesNo);
        if (answer == mrYes) hangUp(true);
        return;
    }
    // The action has flipped its own check mark already.
    const bool on = item->isChecked();
    if (TTrayIcon95* tray = icon("DiscTimeTrayIcon"))
        tray->SetAnimate(on && item->isEnabled() && ctx_.ini.DialUp.AutoDisconnectTrayIconEnabled);
    if (!on) links_.ClearVolumetraRequest();
    ctx_.main.HideTaskbarButton();
}

void AutoDisconnect::AutoDisconnectBeforeUnitEnd(std::int32_t secondsLeft, std::int32_t duration, double total) {
    const MainState& st = ctx_.state;
    if (!st.Metering || !st.ConnectionOpen || BeforeUnitEndDeclined) return;
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    // Either limit is enough. With DisconnectAfterMinutes 10 and DisconnectAfterCharge 3, the rule
    // is reached at 600 seconds or at a total of 1.5. A limit of 0 minutes is met from the first
    // second, whatever the charge.
    const bool reached = duration >= d.DisconnectAfterMinutes * 60 || total >= d.DisconnectAfterCharge * 0.5;
    // The hang-up waits for the last seconds of a unit: with an interval of 10, secondsLeft 11
    // waits and 10 acts. The value -99 acts at once, whatever the interval.
    const bool unitEnds = secondsLeft == -99 || secondsLeft <= d.AutoDisconnectInterval;
    if (!reached || !unitEnds || !connected()) return;
    if (!countdown("Verbindung trennen", "Verbindung wird in", "getrennt!", 5)) {
        // Declined: the rule keeps holding every second, so it is not asked again for this connection.
        BeforeUnitEndDeclined = true;
        return;
    }
    hangUp(true);
}

// ---- at a time of day ----------------------------------------------------------------------

void AutoDisconnect::ArmTimeControl() {
    if (ctx_.ini.DialUp.DisconnectAtEnabled)
        DiscTimeControledTimer.start();
    else
        DiscTimeControledTimer.stop();
}

// The icons must exist before this is called; one that is not found is passed over and gets no
// handler. Two icons trigger the registered menu actions, while the third hangs up directly.
void AutoDisconnect::BindTrayIcons() {
    if (TTrayIcon95* i = icon("DialUpNetworkDisconnectNowTrayIcon"))
        i->OnDblClick = [this](TTrayIcon95*) { DisconnectNowTrayIconDblClick(); };
    if (TTrayIcon95* i = icon("DiscDownlTrayIcon"))
        i->OnDblClick = [this](TTrayIcon95*) { ctx_.actions.trigger("AutoDisconnect"); };
    if (TTrayIcon95* i = icon("DiscTimeTrayIcon"))
        i->OnDblClick = [this](TTrayIcon95*) { ctx_.actions.trigger("AutoDisconnectEndUnit1"); };
}

void AutoDisconnect::DiscTimeControledTimerTimer() {
    // Stopped during the pass, so that a countdown lasting several seconds is not entered again by
    // the next tick.
    DiscTimeControledTimer.stop();
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    const LocalDateTime now = ctx_.clock.now();
    // Seconds since midnight cut to the full minute: 22:30:47 gives 81000. DisconnectAt must
    // therefore be a whole minute to match.
    const std::int32_t second = now.hour * 3600 + now.minute * 60;
    // A number that differs for each minute of each date. The day part runs from 33 to 415 and a
    // year adds 400, so 31 December 2024 gives 810015 and 1 January 2025 gives 810033, with no
    // overlap.
    const std::int64_t minute = (static_cast<std::int64_t>(now.year) * 400 + now.month * 32 + now.day) * 1440 + second / 60;
    bool keepRunning = true;
    // The time matches for the whole minute while the timer runs each second; firedMinute_ keeps
    // it to one go, yet lets the next day's match through.
    if (second == d.DisconnectAt && minute != firedMinute_) {
        firedMinute_ = minute; // once at that minute
        if (connected()) {
            if (!countdown("Verbindung trennen", "Verbindung wird in", "getrennt!", 7)) {
                // A refusal leaves the timer stopped until ArmTimeControl, the settings dialog or
                // DataConnectionDetected starts it again.
                keepRunning = false;
            } else {
                hangUp(true);
                if (d.DisconnectAtShutdown) keepRunning = shutdown(d.DisconnectAtForceShutdown, 7);
            }
        } else if (d.DisconnectAtShutdown) {
            // The power-off at this time does not depend on a connection, so it is also asked for
            // when offline.
            keepRunning = shutdown(d.DisconnectAtForceShutdown, 7);
        }
    }
    // d refers to the live settings, so a change made during the countdown already counts here.
    if (keepRunning && d.DisconnectAtEnabled) DiscTimeControledTimer.start();
}

// ---- a dial-up connection ------------------------------------------------------------------

void AutoDisconnect::DataConnectionDetected() {
    // Tick calls this every second while data flows. It has nothing left to do once both flags are
    // set; over a link that cannot be hung up MinuteOnline stays false and the steps below repeat,
    // so each must bear repeating.
    if (MinuteOnline && MinuteOnlineForServices) return;
    const bool ras = connected();
    const TDialUpNetworkConnection& d = ctx_.ini.DialUp;
    const bool trace = (ctx_.state.CurrentSource & kTraceSource) != 0;
    const bool fritz = (ctx_.state.CurrentSource & kFritzSource) != 0;
    const bool otherLinks = ctx_.ini.ExtendedCfg.InetActivateOnNotDUNConnection;
    // StartPageOpened limits the blank page to once per connection; ConnectionEnded clears it.
    if (!StartPageOpened && d.StartWithBlankPage && ((ras && !MinuteOnlineForServices) || otherLinks || trace)) {
        LocalStartURL = THelpToolsClass::PathToFileUrl((std::filesystem::path(programDir) / "blank.htm").string());
        links_.OpenStartPage(LocalStartURL);
        StartPageOpened = true;
    }
    const bool optionsOff = links_.InternetOptionsOff();
    if (!MinuteOnlineForServices && (ras || otherLinks || trace || fritz) && ctx_.state.DataConnection && !optionsOff) {
        // Set before the start, so services that fail to start are not tried again every second.
        // The exception is swallowed so that the commands, icons and timer below are still brought
        // up to date.
        MinuteOnlineForServices = true;
        try {
            links_.StartInternetServices();
        } catch (const std::exception&) {
        }
    }
    // The action states are refreshed only on a change, not on every tick.
    if (MinuteOnline != ras) {
        MinuteOnline = ras;
        ctx_.actions.updateActionStates();
    }
    if (TTrayIcon95* i = icon("DiscDownlTrayIcon")) i->SetActive(ras && d.AutoDiscDownlTrayIconEnabled);
    if (TTrayIcon95* i = icon("DiscTimeTrayIcon")) i->SetActive(ras && d.AutoDisconnectTrayIconEnabled);
    // The time control runs for a link that can be hung up. Otherwise, during a metered
    // connection, it is stopped, and ConnectionEnded arms it again.
    if (d.DisconnectAtEnabled && ras)
        DiscTimeControledTimer.start();
    else if (ctx_.state.Metering)
        DiscTimeControledTimer.stop();
    if (TTrayIcon95* i = icon("DialUpNetworkDisconnectNowTrayIcon")) i->SetActive(ras && d.DisconnectNowTrayIconEnabled);
}

// An immediate refusal stays silent here, while the tray icon's double click below reports it.
void AutoDisconnect::mnuDisconnectNowClick() { hangUp(false); }

void AutoDisconnect::DisconnectNowTrayIconDblClick() { hangUp(true); }

void AutoDisconnect::Tick(std::int32_t secondsLeft, std::int32_t duration, double total) {
    // This comes first because it can enable the AutoDisconnect action that the next line asks
    // about, so the unit rule can apply in the same pass.
    if (ctx_.state.DataConnection) DataConnectionDetected();
    if (actionEnabled("AutoDisconnect") && ctx_.ini.DialUp.DisconnectAfterEnabled)
        AutoDisconnectBeforeUnitEnd(secondsLeft, duration, total);
}

void AutoDisconnect::ConnectionEnded() {
    BeforeUnitEndDeclined = false;
    // Cleared before the refresh, because the three commands read MinuteOnline to decide whether
    // they are offered.
    MinuteOnline = MinuteOnlineForServices = false;
    ctx_.actions.updateActionStates(); // the three disconnect commands go
    StartPageOpened = false;
    // The tick belongs to one connection and must not carry over to the next.
    if (QAction* item = ctx_.actions.action("AutoDisconnectEndUnit1")) item->setChecked(false);
    // Every icon of the automatic disconnect goes with its connection.
    for (const char* name : {"DiscDownlTrayIcon", "DiscTimeTrayIcon", "DialUpNetworkDisconnectNowTrayIcon"})
        if (TTrayIcon95* i = icon(name)) i->SetActive(false);
    // The time control goes on without a connection, since it may still have to switch the
    // computer off.
    ArmTimeControl();
}

} // namespace kalmora
