#include "shell/road/MonitorControl.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>

#include "components/TTrayIcon95.h"
#include "engine/TCalcFileIO.h"
#include "monitoring/MediaMode.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/TTheRegIniFile.h"
#include "settings/LogFiles.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/main/MenuSearch.h"
#include "shell/main/MenuTable.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
constexpr int kManualRight = 17;
constexpr std::uint32_t kVoiceMedia = 4;
constexpr std::uint32_t kDataMedia = 16;

QString refusalText(const char* what, const char* verb) {
    return QStringLiteral("Zeiterfassung läuft. %1-Überwachung kann nicht %2 werden.\rBeenden Sie die Verbindung "
                          "und versuchen Sie es erneut!")
        .arg(QString::fromUtf8(what), QString::fromUtf8(verb));
}
} // namespace

MonitorSwitch::MonitorSwitch(ShellContext& ctx, IConnectionLifecycle& connection, IMonitorSwitchLinks& links)
    : ctx_(ctx), connection_(connection), links_(links) {
    // The program's state locks the switches during a connection and while monitoring is
    // suspended (ActionLocks.h).
    auto switchable = [this] { return !ctx_.main.Busy(); };
    auto serialMode = [this] { return !ctx_.main.Busy() && ctx_.state.COMMode; };
    ActionRegistry& a = ctx_.actions;
    a.bind("TAPIMonitor", this, &MonitorSwitch::TAPIMonitorMenuClick, switchable);
    a.bind("CAPIRASMonitor", this, &MonitorSwitch::CAPIRASMonitorMenuClick, switchable);
    a.bind("ICSMonitor", this, &MonitorSwitch::ICSMonitorMenuClick, switchable);
    a.bind("COMPortMonitor", this, &MonitorSwitch::COMPortMonitorMenuClick, switchable);
    // These two act in the serial-port mode only.
    a.bind("COMSchnittstellewechseln1", this, &MonitorSwitch::COMSchnittstellewechseln1MenuClick, serialMode);
    a.bind("Modemstatuseinblenden", this, &MonitorSwitch::ModemstatuseinblendenClick, serialMode);
    a.bind("Keineberwachung", this, &MonitorSwitch::KeineberwachungMenuClick, switchable);
    a.bind("RealTimeBtn", this, &MonitorSwitch::RealTimeBtnTriggered,
           [this] { return !ctx_.main.Busy() && !lineCallHeld_; });

    // The telephone line's mode items and their pop-up on the device label.
    auto modeItemsOn = [this] { return modeItemsEnabled_ && !ctx_.main.Busy(); };
    a.bind(kTapiModeMenuItem, this, &MonitorSwitch::MnuTAPIModeMonitorClick, modeItemsOn);
    a.bind(kTapiModePopupItems[0], this, &MonitorSwitch::ModeMonitorBtnClick, modeItemsOn);
    a.bind(kTapiModePopupItems[1], this, &MonitorSwitch::ModeVoiceBtnClick, modeItemsOn);
    a.bind(kTapiModePopupItems[2], this, &MonitorSwitch::ModeModemBtnClick, modeItemsOn);
    popupModes_ = new QActionGroup(this);
    popupModes_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const char* name : kTapiModePopupItems)
        if (QAction* item = a.action(name)) popupModes_->addAction(item);
    setChecked(kTapiModeMenuItem, true);
    setChecked(kTapiModePopupItems[0], true);
    popupMode_ = popupModes_->checkedAction();
    tapiPopup_ = new QMenu(&ctx_.main);
    tapiPopup_->setObjectName(QStringLiteral("TAPIPopupMenu"));
    BuildMenu(tapiPopup_, TapiPopupRows(), a);
    QLabel* device = ctx_.main.CurrMonitorDevice;
    device->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(device, &QWidget::customContextMenuRequested, this, &MonitorSwitch::DeviceLabelContextMenu);
    saveTariffOptions = [this] {
        SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SaveTariffOptions(ctx_.ini, reg); });
    };
}

bool MonitorSwitch::checked(const char* name) const {
    QAction* a = ctx_.actions.action(name);
    return a && a->isChecked();
}
void MonitorSwitch::setChecked(const char* name, bool on) {
    if (QAction* a = ctx_.actions.action(name)) a->setChecked(on);
}
void MonitorSwitch::updateStates() { ctx_.actions.updateActionStates(); }

void MonitorSwitch::SetLineCallHeld(bool held) {
    lineCallHeld_ = held;
    updateStates();
}

void MonitorSwitch::setMedium(std::uint32_t medium) {
    if (ctx_.monitors.media) ctx_.monitors.media->Set(medium);
}

bool MonitorSwitch::MeteredNow() const { return connection_.MeteringTimerRunning() || ctx_.state.Metering; }

bool MonitorSwitch::tapiMode() const {
    const MainState& s = ctx_.state;
    return !s.COMMode && !s.CAPIRASMode && !s.VermittlaMode && !checked("Keineberwachung");
}

void MonitorSwitch::refuse(const char* what) {
    ctx_.messages.ProgMsgBox(fromQ(refusalText(what, "eingeschalten")), app::kProductTitle, mkFehler, mbOK);
}

// ---- the lock ------------------------------------------------------------------------------

bool MonitorSwitch::Locked() const { return ctx_.state.ConnectionUnderWay() || ctx_.state.MonitoringSuspended; }

// ---- stopping a mode ------------------------------------------------------------------------

void MonitorSwitch::clearMemo() { ctx_.main.Monitor->clear(); }
void MonitorSwitch::setDevice(const QString& text) { ctx_.main.CurrMonitorDevice->setText(text); }
void MonitorSwitch::setModemLabel(const QString& text) { ctx_.main.ModemActivityLabel->setText(text); }
void MonitorSwitch::comLog(const QString& line) {
    ctx_.main.AddMonitorLine(line);
    if (TDiagnosticLogs* logs = ctx_.engine.DiagnosticLogs) logs->WriteCOMLog(fromQ(line));
}

void MonitorSwitch::stopTapi() {
    if (!ctx_.state.StartTAPI) return;
    ctx_.state.StartTAPI = false;
    if (ctx_.monitors.tapi) ctx_.monitors.tapi->SetActive(false);
    setConfigEnabled(false);
    setInfoEnabled(false);
    setModeItemsEnabled(false);
    setChecked("TAPIMonitor", false);
    setTapiSubmenuEnabled(false);
    ctx_.main.AddMonitorLine(QStringLiteral("TAPI-Überwachung beendet"));
}

void MonitorSwitch::stopHub() {
    if (!ctx_.state.CAPIRASMode) return;
    if (ctx_.monitors.hub) ctx_.monitors.hub->SetActive(false);
    ctx_.state.CAPIRASMode = false;
    setChecked("CAPIRASMonitor", false);
    ctx_.main.B1Label->setVisible(false);
    ctx_.main.B2Label->setVisible(false);
    if (TTrayIcon95* icon = links_.ISDNTrayIcon()) icon->SetActive(false);
}

void MonitorSwitch::stopRemote() {
    if (!ctx_.state.VermittlaMode) return;
    if (ctx_.monitors.remote) ctx_.monitors.remote->SetActive(false);
    ctx_.state.VermittlaMode = false;
    setChecked("ICSMonitor", false);
}

void MonitorSwitch::stopSerial() {
    if (!checked("COMPortMonitor") && !ctx_.state.COMMode) return;
    links_.ShowModemStatus(false);
    ctx_.state.COMMode = false;
    setChecked("COMPortMonitor", false);
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(false);
    comLog(QStringLiteral("COM-Überwachung beendet."));
    updateStates();
}

// ---- starting a mode ------------------------------------------------------------------------

void MonitorSwitch::StartCOMMonitoring() {
    stopTapi();
    stopHub();
    stopRemote();
    setChecked("Keineberwachung", false);
    clearMemo();
    comLog(QStringLiteral("COM-Überwachung aktiv."));
    setChecked("COMPortMonitor", true);
    ctx_.state.COMMode = true;
    carrierWatchStarts();
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(true);
    setMedium(kDataMedia); // a modem connection is a data connection
    setModemLabel(QStringLiteral("Modem: Bereit"));
    setChecked("Modemstatuseinblenden", false);
    setDevice(QStringLiteral("COM %1").arg(ctx_.state.ComPortNumber));
    updateStates();
    links_.RefreshStateWindow();
}

void MonitorSwitch::StartCAPIRASMonitoring() {
    stopTapi();
    stopSerial();
    stopRemote();
    setChecked("Keineberwachung", false);
    setModemLabel(QString());
    clearMemo();
    setChecked("CAPIRASMonitor", true);
    ctx_.state.CAPIRASMode = true;
    if (ctx_.monitors.hub) {
        ctx_.monitors.hub->SetActive(true);
        const bool trace = ctx_.monitors.hub->TraceInstalled();
        ctx_.main.B1Label->setVisible(trace);
        ctx_.main.B2Label->setVisible(trace);
        if (TTrayIcon95* icon = links_.ISDNTrayIcon()) {
            icon->SetShowIcon(0);
            icon->SetActive(trace && ctx_.ini.BChannelStateTrayIcon);
        }
    }
    updateStates();
    links_.RefreshStateWindow();
}

void MonitorSwitch::StartICSMonitoring() {
    stopTapi();
    stopHub();
    stopSerial();
    setChecked("Keineberwachung", false);
    setModemLabel(QString());
    clearMemo();
    setChecked("ICSMonitor", true);
    ctx_.state.VermittlaMode = true;
    if (ctx_.monitors.remote) ctx_.monitors.remote->SetActive(true);
    updateStates();
    links_.RefreshStateWindow();
}

// ---- the telephone line's mode items --------------------------------------------------------

void MonitorSwitch::setModeItemsEnabled(bool on) {
    modeItemsEnabled_ = on;
    updateStates();
}

void MonitorSwitch::setConfigEnabled(bool on) {
    configEnabled_ = on;
    updateStates();
}

void MonitorSwitch::setInfoEnabled(bool on) {
    infoEnabled_ = on;
    updateStates();
}

void MonitorSwitch::setTapiSubmenuEnabled(bool on) {
    if (QMenu* sub = ctx_.main.findChild<QMenu*>(QStringLiteral("TAPIModus1"))) sub->setEnabled(on);
}

// The "TAPI-Modus" menu holds the monitor item and "TAPI-Konfiguration...".
void MonitorSwitch::EnableTAPIModeItems(bool enabled) {
    setModeItemsEnabled(enabled);
    setConfigEnabled(enabled);
}

void MonitorSwitch::DisableTAPIModeMenu() {
    if (ctx_.state.COMMode) return;
    setConfigEnabled(false);
    setTapiSubmenuEnabled(false);
}

void MonitorSwitch::EnableTAPIModeMenu() {
    if (!tapiMode()) return;
    setConfigEnabled(true);
    setTapiSubmenuEnabled(true);
}

void MonitorSwitch::TAPIModeClick(QAction* sender) {
    QAction* menuItem = ctx_.actions.action(kTapiModeMenuItem);
    QAction* monitorItem = ctx_.actions.action(kTapiModePopupItems[0]);
    if (!tapiMode() || !menuItem || !monitorItem) return;
    if (!sender) {
        menuItem->setChecked(monitorItem->isChecked());
    } else {
        menuItem->setChecked(false);
        sender->setChecked(true);
        if (ActionInClientItems(sender, menuItem)) // the sub-menu leads, else the pop-up
            monitorItem->setChecked(menuItem->isChecked());
        else
            menuItem->setChecked(monitorItem->isChecked());
    }
    popupMode_ = popupModes_->checkedAction();
    if (monitorItem->isChecked() && ctx_.monitors.tapi) ctx_.monitors.tapi->SetActive(true);
}

void MonitorSwitch::restorePopupMode(bool monitorChecked) {
    QAction* monitorItem = ctx_.actions.action(kTapiModePopupItems[0]);
    if (monitorChecked || !popupMode_ || popupMode_ == monitorItem)
        monitorItem->setChecked(monitorChecked);
    else
        popupMode_->setChecked(true);
}

// The items are checkable, so their check has already moved when this runs: the menu item
// unchecked now carried its check mark, and the pop-up group holds the item clicked.
void MonitorSwitch::pwdTAPIModeClick(QAction* sender) {
    QAction* menuItem = ctx_.actions.action(kTapiModeMenuItem);
    QAction* monitorItem = ctx_.actions.action(kTapiModePopupItems[0]);
    if (!sender || !menuItem || !monitorItem) return;
    const bool fromMenu = sender == menuItem;
    if (fromMenu && !menuItem->isChecked()) {
        menuItem->setChecked(true); // already monitoring: nothing changes
        return;
    }
    if (!fromMenu && monitorItem->isChecked() == menuItem->isChecked()) {
        popupMode_ = popupModes_->checkedAction(); // "Voice" and "Modem" swapped: the line stays as it is
        return;
    }
    if (!tapiMode() || !links_.MayChangeMonitoring()) {
        if (fromMenu) menuItem->setChecked(false);
        restorePopupMode(menuItem->isChecked());
        return;
    }
    TAPIModeClick(sender);
}

void MonitorSwitch::MnuTAPIModeMonitorClick() { pwdTAPIModeClick(ctx_.actions.action(kTapiModeMenuItem)); }
void MonitorSwitch::ModeMonitorBtnClick() { pwdTAPIModeClick(ctx_.actions.action(kTapiModePopupItems[0])); }
void MonitorSwitch::ModeVoiceBtnClick() { pwdTAPIModeClick(ctx_.actions.action(kTapiModePopupItems[1])); }
void MonitorSwitch::ModeModemBtnClick() { pwdTAPIModeClick(ctx_.actions.action(kTapiModePopupItems[2])); }

void MonitorSwitch::DeviceLabelContextMenu(const QPoint& at) {
    QMenu* menu = tapiMode() ? tapiPopup_ : ctx_.main.MainPopupMenu;
    if (menu) menu->popup(ctx_.main.CurrMonitorDevice->mapToGlobal(at));
}

// ---- the menu switches ----------------------------------------------------------------------
// A checkable action flips its check before the handler runs: each switch sets the check itself.

void MonitorSwitch::TAPIMonitorClick() {
    const bool was = ctx_.state.StartTAPI && tapiMode();
    setChecked("TAPIMonitor", was);
    if (was) return;
    if (connection_.MeteringTimerRunning()) return refuse("TAPI");
    if (ctx_.state.Metering) return;
    // Without a line device the running mode stays as it is.
    if (!ctx_.monitors.tapi || !ctx_.monitors.tapi->Usable()) {
        if (ctx_.monitors.tapi) ctx_.monitors.tapi->ReportUnusable();
        return;
    }
    stopSerial();
    stopHub();
    stopRemote();
    {
        setChecked("Keineberwachung", false);
        setModemLabel(QString());
        setChecked("TAPIMonitor", true);
        ctx_.state.StartTAPI = true;
        setTapiSubmenuEnabled(true);
        links_.ShowModemStatus(false);
        setConfigEnabled(true);
        setInfoEnabled(true);
        setModeItemsEnabled(true);
        EnableTAPIModeMenu();
        TAPIModeClick(nullptr);
        setDevice(toQ(ctx_.monitors.tapi->DeviceCaption()));
    }
    updateStates();
    links_.RefreshStateWindow();
}

void MonitorSwitch::CAPIRASMonitorClick() {
    const bool was = ctx_.state.CAPIRASMode;
    setChecked("CAPIRASMonitor", was);
    if (was || ctx_.state.Metering) return;
    if (connection_.MeteringTimerRunning()) return refuse("RAS");
    StartCAPIRASMonitoring();
    if (ctx_.monitors.hub) setDevice(toQ(ctx_.monitors.hub->SourceDescription()));
}

void MonitorSwitch::ICSMonitorClick() {
    const bool was = ctx_.state.VermittlaMode;
    setChecked("ICSMonitor", was);
    if (was || ctx_.state.Metering) return;
    if (connection_.MeteringTimerRunning()) return refuse("ICS");
    StartICSMonitoring();
    setDevice(QStringLiteral("Vermittla Server"));
}

void MonitorSwitch::COMPortMonitorClick() {
    const bool was = ctx_.state.COMMode;
    setChecked("COMPortMonitor", was);
    if (was) return;
    if (MeteredNow()) return refuse("COM");
    int port = ctx_.state.ComPortNumber > 0 ? ctx_.state.ComPortNumber : 1;
    if (!links_.ChooseComPort(port)) return;
    if (MeteredNow()) return refuse("COM"); // a connection began while the dialog was open
    ctx_.state.ComPortNumber = port;
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetPort(port, 0);
    StartCOMMonitoring();
}

void MonitorSwitch::COMSchnittstellewechseln1Click() {
    if (ctx_.main.Busy() || !ctx_.state.COMMode) return;
    auto refuseSwitch = [this] {
        ctx_.messages.ProgMsgBox(fromQ(refusalText("COM", "umgeschalten")), app::kProductTitle, mkFehler, mbOK);
    };
    if (MeteredNow()) return refuseSwitch();
    int port = ctx_.state.ComPortNumber;
    if (!links_.ChooseComPort(port)) return;
    if (MeteredNow()) return refuseSwitch();
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(false);
    links_.ShowModemStatus(false);
    ctx_.state.COMMode = false;
    setChecked("COMPortMonitor", false);
    comLog(QStringLiteral("COM-Überwachung unterbrochen."));
    comLog(QStringLiteral("Wechsel der COM-Schnittstelle."));
    ctx_.state.ComPortNumber = port;
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetPort(port, 0);
    StartCOMMonitoring();
}

void MonitorSwitch::KeineberwachungClick() {
    stopTapi();
    stopHub();
    stopRemote();
    stopSerial();
    ctx_.state.StartTAPI = false;
    setChecked("Keineberwachung", true);
    setDevice(QString::fromUtf8(app::kNoMonitoringText));
    setModemLabel(QString());
    clearMemo();
    ctx_.main.AddMonitorLine(QString::fromUtf8(app::kNoMonitoringText));
    updateStates();
    links_.RefreshStateWindow();
}

bool MonitorSwitch::refusedByRight(const char* action, bool alreadyOn) {
    if (alreadyOn || links_.MayChangeMonitoring()) return false;
    QAction* a = ctx_.actions.action(action);
    if (a && a->isCheckable()) a->setChecked(!a->isChecked());
    return true;
}

void MonitorSwitch::TAPIMonitorMenuClick() {
    if (!refusedByRight("TAPIMonitor", ctx_.state.StartTAPI && tapiMode())) TAPIMonitorClick();
}
void MonitorSwitch::CAPIRASMonitorMenuClick() {
    if (!refusedByRight("CAPIRASMonitor", ctx_.state.CAPIRASMode)) CAPIRASMonitorClick();
}
void MonitorSwitch::ICSMonitorMenuClick() {
    if (!refusedByRight("ICSMonitor", ctx_.state.VermittlaMode)) ICSMonitorClick();
}
void MonitorSwitch::COMPortMonitorMenuClick() {
    if (!refusedByRight("COMPortMonitor", ctx_.state.COMMode)) COMPortMonitorClick();
}
void MonitorSwitch::COMSchnittstellewechseln1MenuClick() {
    if (!refusedByRight("COMSchnittstellewechseln1", false)) COMSchnittstellewechseln1Click();
}
void MonitorSwitch::KeineberwachungMenuClick() {
    if (!refusedByRight("Keineberwachung", false)) KeineberwachungClick();
}

void MonitorSwitch::ModemstatuseinblendenClick() {
    // The action has flipped its own check already.
    if (ctx_.state.COMMode) links_.ShowModemStatus(checked("Modemstatuseinblenden"));
}

// ---- suspend and resume ---------------------------------------------------------------------

void MonitorSwitch::SuspendMonitoring() {
    ctx_.state.MonitoringResumed = false;
    ctx_.state.MonitoringSuspended = true; // the switches and the budget configuration are locked
    if (tapiMode()) {
        setModeItemsEnabled(false);
        setInfoEnabled(false);
        DisableTAPIModeMenu();
        if (ctx_.monitors.tapi) ctx_.monitors.tapi->SetActive(false);
    } else if (ctx_.state.COMMode) {
        clearMemo();
        comLog(QStringLiteral("COM-Überwachung unterbrochen."));
        if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(false);
        setModemLabel(QStringLiteral("Modem: Unterbrochen"));
    } else if (ctx_.state.CAPIRASMode) {
        if (ctx_.monitors.hub) ctx_.monitors.hub->SetActive(false);
    } else if (ctx_.state.VermittlaMode) {
        if (ctx_.monitors.remote) ctx_.monitors.remote->SetActive(false);
    }
    updateStates();
    links_.MonitoringSuspendedChanged();
}

void MonitorSwitch::ResumeMonitoring() {
    ctx_.state.MonitoringResumed = true;
    ctx_.state.MonitoringSuspended = false;
    if (tapiMode()) {
        TAPIModeClick(nullptr);
        EnableTAPIModeMenu();
        setModeItemsEnabled(true);
        setInfoEnabled(true);
        if (ctx_.monitors.tapi) setDevice(toQ(ctx_.monitors.tapi->DeviceCaption()));
    } else if (ctx_.state.COMMode) {
        clearMemo();
        comLog(QStringLiteral("COM-Überwachung aktiv."));
        carrierWatchStarts();
        if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(true);
        setDevice(QStringLiteral("COM %1").arg(ctx_.state.ComPortNumber));
        setModemLabel(QStringLiteral("Modem: Bereit"));
    } else if (ctx_.state.CAPIRASMode) {
        clearMemo();
        if (ctx_.monitors.hub) {
            ctx_.monitors.hub->SetActive(true);
            setDevice(toQ(ctx_.monitors.hub->SourceDescription()));
        }
    } else if (ctx_.state.VermittlaMode) {
        clearMemo();
        if (ctx_.monitors.remote) ctx_.monitors.remote->SetActive(true);
        setDevice(QStringLiteral("Vermittla Server"));
    } else {
        clearMemo();
        setDevice(QString::fromUtf8(app::kNoMonitoringText));
        ctx_.main.AddMonitorLine(QString::fromUtf8(app::kNoMonitoringText));
    }
    updateStates();
    links_.MonitoringSuspendedChanged();
}

// ---- the manual recording -------------------------------------------------------------------

void MonitorSwitch::RealTimeBtnClick(bool fromMain) {
    if (ctx_.main.Busy()) return;
    QAction* command = ctx_.actions.action("RealTimeBtn");
    if (!CheckUserRight(ctx_, kManualRight)) {
        if (command) command->setChecked(ctx_.state.ManualRecording); // the click changes nothing
        return;
    }
    if (!command) return;
    // A recording that runs stops, also while its start waits its turn (held until the
    // connection before it is stored).
    if (connection_.MeteringTimerRunning() || fromMain || ctx_.state.Metering || ctx_.state.ManualRecording) {
        // The recording's state goes first: a new recording started while its end is stored (a
        // question of the store) is that recording's, and the end below leaves it alone.
        command->setChecked(false);
        command->setToolTip(QStringLiteral("Gebührenaufzeichnung in\rEchtzeit starten."));
        command->setText(QStringLiteral("G&ebührenaufzeichnung starten"));
        ctx_.state.ManualRecording = false;
        connection_.ConnectionEnded();
        if (ctx_.state.ManualRecording) return; // the next recording began meanwhile
        if (!ctx_.state.ExitAfterConnection) ResumeMonitoring();
        updateStates();
        if (ctx_.state.ExitAfterConnection) {
            ctx_.state.DelayedClose = false; // closed here, not by the housekeeping
            links_.CloseMainWindow();
        }
        return;
    }
    ctx_.state.ManualRecording = true;
    setDevice(QStringLiteral("Echtzeit"));
    command->setToolTip(QStringLiteral("Gebührenaufzeichnung\rbeenden."));
    setMedium(kVoiceMedia); // a manual recording is never a data connection
    command->setText(QStringLiteral("G&ebührenaufzeichnung beenden"));
    command->setCheckable(true);
    command->setChecked(true);
    connection_.ConnectionStarted(kSourceManualRecording, false, 0);
    SuspendMonitoring();
}

// ---- monitor events -------------------------------------------------------------------------

void MonitorSwitch::CAPIRASConnected(std::int16_t kind) {
    // Every start goes to the road with its moment: it decides whether the connection is
    // metered now, waits its turn (the end before waits for an operation) or is the one
    // metered already.
    IMonitorHub* hub = ctx_.monitors.hub;
    const std::int64_t earlierMs = hub ? hub->StartSeenEarlierMs() : 0;
    connection_.ConnectionStarted(kind, false, earlierMs);
    updateStates();
}

void MonitorSwitch::endConnectionOf(const char*) {
    // The road knows whether the end is one it waits for (a start held or being classified, a
    // connection metered), or one told twice.
    if (!connection_.EndAwaited()) return;
    try {
        connection_.ConnectionEnded();
    } catch (...) {
        // The menus come back whatever the end of the connection did.
    }
    // Channel bundling that the second B channel switched on ends with the connection.
    if (bundlingByChannel_) {
        bundlingByChannel_ = false;
        if (checked("ISDNDoubleMenuItem1")) storeBundling(false);
    }
    updateStates();
}

void MonitorSwitch::CAPIRASDisconnected() { endConnectionOf("hub"); }

void MonitorSwitch::ICSConnected() { CAPIRASConnected(kSourceRemoteServer); }

void MonitorSwitch::ICSDisconnected() { endConnectionOf("remote"); }

void MonitorSwitch::CAPIRASChannelsChanged(bool b1, bool b2) {
    ctx_.main.B1Label->setEnabled(b1);
    ctx_.main.B2Label->setEnabled(b2);
    // Frame 3 both channels, 1 the first, 2 the second, the default frame none.
    if (TTrayIcon95* icon = links_.ISDNTrayIcon()) icon->SetShowIcon(b1 && b2 ? 3 : b1 ? 1 : b2 ? 2 : 0);
    links_.RefreshStateWindow();
}

std::int32_t MonitorSwitch::secondOfDay() const {
    const LocalDateTime t = ctx_.clock.now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

void MonitorSwitch::storeBundling(bool on) {
    setChecked("ISDNDoubleMenuItem1", on);
    ctx_.ini.ISDNDouble = on;
    if (saveTariffOptions) saveTariffOptions();
}

void MonitorSwitch::SecondChannelUp() {
    if (ctx_.state.Metering && !checked("ISDNDoubleMenuItem1")) {
        auto& segments = ctx_.engine.Running.Segments;
        const std::int32_t now = secondOfDay();
        if (!segments.empty() && segments.back().End == 0) segments.back().End = now;
        segments.push_back({now, 0});
        bundlingByChannel_ = true;
    }
    storeBundling(true);
}

void MonitorSwitch::SecondChannelDown() {
    if (ctx_.state.Metering && checked("ISDNDoubleMenuItem1")) {
        auto& segments = ctx_.engine.Running.Segments;
        // Channel bundling on from the start of the connection: one segment from its start.
        if (segments.empty()) segments.push_back({ctx_.engine.Running.StartSecond, 0});
        segments.back().End = secondOfDay();
    }
    bundlingByChannel_ = false;
    storeBundling(false);
}

void MonitorSwitch::COMPortStatusChanged(bool carrier, bool /*ring*/) {
    if (ctx_.main.Monitor->document()->blockCount() > 10000) clearMemo();
    if (ctx_.state.ManualRecording) return; // the manual recording suspended the poll
    // A carrier that comes up is a connection's start, passed to the road whatever it meters or
    // classifies now; the carrier the poll reports again while it stays up is the same one.
    const bool cameUp = carrier && !carrierUp_, wentDown = !carrier && carrierUp_;
    carrierUp_ = carrier;
    if (cameUp) {
        // The modem's dial-up link that names the connection comes up a moment after the
        // carrier: its name is looked up a second later, without waiting for it.
        if (carrierSeenMs_ < 0) {
            carrierSeenMs_ = ctx_.clock.tickMs();
            if (!carrierWait_) {
                carrierWait_ = std::make_unique<TMyTimer32>();
                carrierWait_->SetInterval(1000);
                carrierWait_->SetOnTimer([this](TMyTimer32*) { carrierConnectionStarts(); });
            }
            carrierWait_->SetEnabled(true);
        }
    } else if (wentDown) {
        // Gone within the second: the connection it was is stored all the same.
        if (carrierSeenMs_ >= 0) carrierConnectionStarts();
        // The end goes to the road as the start did: it knows which connection it ends. Its
        // lines tell the end of a connection whose end the road waited for (metered, being
        // classified or held), not of a carrier the road did not record.
        const bool metered = connection_.EndAwaited();
        connection_.ConnectionEnded();
        if (metered) {
            comLog(QStringLiteral("Verbindung beendet. (No carrier)"));
            ctx_.main.AddMonitorLine(QStringLiteral("COM-Überwachung aktiv."));
        }
    }
    updateStates();
}

void MonitorSwitch::carrierWatchStarts() {
    // What the carrier did while nobody watched is not known: one that is up at the first report
    // is a connection's start, unless it is the one still metered from before.
    carrierUp_ = carrierUp_ && MeteredNow();
}

void MonitorSwitch::carrierConnectionStarts() {
    carrierWait_->SetEnabled(false);
    const std::int64_t seen = std::exchange(carrierSeenMs_, -1);
    if (seen < 0) return;
    connection_.ConnectionStarted(kSourceSerialCarrier, false, ctx_.clock.tickMs() - seen);
    comLog(QStringLiteral("Verbindung (Carrier detected)"));
    updateStates();
}

void MonitorSwitch::COMPortRing() {
    comLog(QStringLiteral("Das Telefon klingelt."));
    QApplication::beep();
}

void MonitorSwitch::ShowMonitorDeviceLine() {
    if (ctx_.state.COMMode) return;
    if (ctx_.main.Monitor->document()->blockCount() > 10000) clearMemo();
    if (tapiMode() && ctx_.monitors.tapi && checked("TAPIMonitor"))
        ctx_.main.AddMonitorLine(QStringLiteral("Überwache TAPI-Gerät #") + toQ(ctx_.monitors.tapi->DeviceCaption()));
}

} // namespace kalmora
