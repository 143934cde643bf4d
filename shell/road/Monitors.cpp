/*
 * Picks the connection monitor to run and records the pick before anything starts. Choose gathers
 * the command line, the settings and what the machine offers, lets ChooseMonitor decide, and
 * leaves the result as a Start flag in the shared MainState and a check mark in the menu.
 * StartChosen reads the flags later and starts the monitor through IMonitorModes, so Choose has to
 * run first. SwitchOff clears the flags, after which StartChosen does nothing.
 */
#include "shell/road/Monitors.h"

#include <QLabel>
#include <QMenu>

#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
void setChecked(ActionRegistry& actions, const char* name, bool on) {
    // QAction::setChecked emits toggled but not triggered, so setting a mark from here does not
    // count as a click on the menu item. An unknown name is passed over.
    if (QAction* a = actions.action(name)) a->setChecked(on);
}
void setTapiSubmenu(TMain& main, bool enabled) {
    if (auto* menu = main.findChild<QMenu*>(QStringLiteral("TAPIModus1"))) menu->setEnabled(enabled);
}
} // namespace

Monitors::Monitors(ShellContext& ctx) : ctx_(ctx) {}

MonitorChoiceInput Monitors::GatherInput(const TCommandLineOptions& cmd) {
    MonitorChoiceInput in;
    in.switchTapi = cmd.UseTAPI;
    in.switchSerial = cmd.UseCom;
    in.switchCapiRas = cmd.UseCapiRas;
    in.switchPort = cmd.ComPort;
    in.TAPISTART = ctx_.ini.TAPISTART;
    in.CAPIRASSTART = ctx_.ini.CAPIRASSTART;
    in.VermittlaStart = ctx_.ini.VermittlaStart;
    in.NoMonitoring = ctx_.ini.NoMonitoring;
    in.comPort = ctx_.ini.ComPort;
    // The serial-port monitor reads the lines of a tty read-only: allowed wherever it exists.
    in.isNT = IsWinNT != 0 && !ctx_.monitors.serial;
    in.capiRasAvailable = ctx_.monitors.hub && ctx_.monitors.hub->AnySourceAvailable();
    in.tapiUsable = ctx_.monitors.tapi && ctx_.monitors.tapi->Usable();
    // Ports are tried from 1 to 4, so presentPorts is in ascending order; without a serial monitor
    // it stays empty.
    if (ctx_.monitors.serial)
        for (int port = 1; port <= 4; ++port)
            if (ctx_.monitors.serial->PortPresent(port, ctx_.ini.ExtendedCfg.NoComCheck)) in.presentPorts.push_back(port);
    return in;
}

bool Monitors::Choose(const TCommandLineOptions& cmd) {
    auto& state = ctx_.state;
    const bool tapiUsable = ctx_.monitors.tapi && ctx_.monitors.tapi->Usable();
    const bool serialAsked = cmd.UseCom || ctx_.ini.ComPort != 0;
    // Example with a hub that has no source and no usable line: ComPort 0 and no serial switch
    // ends here without monitoring, while ComPort 2 goes on to ChooseMonitor.
    if (!ctx_.monitors.hub || (!tapiUsable && !serialAsked && !ctx_.monitors.hub->AnySourceAvailable())) {
        // Without the hub, or with a hub that has no source, no line device and no serial port
        // asked for, the program runs without monitoring instead of ending.
        setTapiSubmenu(ctx_.main, false);
        SwitchOff();
        return true;
    }
    MonitorChoice choice = ChooseMonitor(GatherInput(cmd));
    for (const auto& m : choice.messages) ctx_.messages.ProgMsgBox(m.text, m.caption, mkFehler, mbOK);
    if (choice.tapiMissing && ctx_.monitors.tapi) ctx_.monitors.tapi->ReportUnusable();
    // The start values the choice settled on replace those in the settings held in memory; this
    // method does not save them.
    ctx_.ini.CAPIRASSTART = choice.CAPIRASSTART;
    ctx_.ini.TAPISTART = choice.TAPISTART;
    if (QAction* a = ctx_.actions.action("CAPIRASMonitor")) a->setVisible(true);
    setTapiSubmenu(ctx_.main, choice.tapiSubmenuEnabled);
    // The cases only set flags, marks and the serial port. No monitor is started until
    // StartChosen.
    switch (choice.mode) {
    case MonitorMode::None:
        SwitchOff();
        break;
    case MonitorMode::Tapi:
        state.StartTAPI = true;
        setChecked(ctx_.actions, "TAPIMonitor", true);
        break;
    case MonitorMode::CapiRas:
        state.StartCAPIRAS = true;
        setChecked(ctx_.actions, "CAPIRASMonitor", true);
        break;
    case MonitorMode::Remote:
        state.StartVermittla = true;
        setChecked(ctx_.actions, "CAPIRASMonitor", false);
        setChecked(ctx_.actions, "ICSMonitor", true);
        break;
    case MonitorMode::Serial:
        state.StartCOM = true;
        state.ComPortNumber = choice.port;
        if (ctx_.monitors.serial) {
            const auto& cfg = ctx_.ini.ExtendedCfg;
            const std::uint16_t bases[] = {cfg.COM1BaseAddress, cfg.COM2BaseAddress, cfg.COM3BaseAddress,
                                           cfg.COM4BaseAddress};
            // Port 1 takes index 0 and port 4 index 3; the mask keeps the index inside the four
            // entries whatever the port number is.
            ctx_.monitors.serial->SetPort(choice.port, bases[(choice.port - 1) & 3]);
        }
        break;
    }
    return true;
}

void Monitors::StartChosen(IMonitorModes& modes) {
    auto& state = ctx_.state;
    auto* device = ctx_.main.CurrMonitorDevice;
    // The first flag whose monitor exists wins; a flag without its monitor falls through to the
    // next test. The caption is set after the start call, so it replaces a text which that call
    // may have put on the label. With no match the label is left as it is.
    if (state.StartTAPI && ctx_.monitors.tapi) {
        modes.OpenTapiLine();
        device->setText(toQ(ctx_.monitors.tapi->DeviceCaption()));
    } else if (state.StartCAPIRAS && ctx_.monitors.hub) {
        modes.StartCAPIRASMonitoring();
        device->setText(toQ(ctx_.monitors.hub->SourceDescription()));
    } else if (state.StartVermittla && ctx_.monitors.remote) {
        modes.StartICSMonitoring();
        device->setText(QStringLiteral("Vermittla Server"));
    } else if (state.StartCOM && ctx_.monitors.serial) {
        modes.StartCOMMonitoring();
        device->setText(QStringLiteral("COM %1").arg(state.ComPortNumber));
    }
}

void Monitors::SwitchOff() {
    auto& state = ctx_.state;
    if (ctx_.monitors.hub) ctx_.monitors.hub->SetActive(false);
    if (ctx_.monitors.tapi) ctx_.monitors.tapi->SetActive(false);
    if (ctx_.monitors.serial) ctx_.monitors.serial->SetActive(false);
    if (ctx_.monitors.remote) ctx_.monitors.remote->SetActive(false);
    // Both the running modes and the pending start flags are reset, so a StartChosen that follows
    // a switch-off finds nothing to start.
    state.COMMode = state.CAPIRASMode = state.VermittlaMode = false;
    state.StartTAPI = state.StartCAPIRAS = state.StartVermittla = state.StartCOM = false;
    for (const char* name : {"TAPIMonitor", "CAPIRASMonitor", "COMPortMonitor", "ICSMonitor"})
        setChecked(ctx_.actions, name, false);
    setChecked(ctx_.actions, "Keineberwachung", true);
    ctx_.main.CurrMonitorDevice->setText(QString::fromUtf8(app::kNoMonitoringText));
}

} // namespace kalmora
