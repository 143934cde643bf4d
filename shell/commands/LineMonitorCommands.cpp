/*
 * Lets the user choose the telephone device and look at its details, each in a modal dialog. Both
 * actions are enabled only while the main window is not busy and MonitorSwitch permits them. A
 * choice comes back through a callback that stops the line, updates the settings, saves them and
 * hands over to MonitorSwitch.
 */
#include "shell/commands/LineMonitorCommands.h"

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "monitoring/TTAPIClass.h"
#include "monitoring/ui/TapiDlgs.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/MonitorControl.h"
#include "shell/main/TMain.h"

namespace kalmora {

LineMonitorCommands::LineMonitorCommands(ShellContext& ctx, TTAPIClass& tapi, MonitorSwitch& monitors,
                                         std::function<void()> save)
    : ctx_(ctx), tapi_(tapi), monitors_(monitors), save_(std::move(save)) {
    ctx_.actions.bind("GeraeteKonfiguration1", this, &LineMonitorCommands::GeraeteKonfiguration1Click,
                      [this] { return !ctx_.main.Busy() && monitors_.TAPIConfigEnabled(); });
    ctx_.actions.bind("Geraeteinformation1", this, &LineMonitorCommands::Geraeteinformation1Click,
                      [this] { return !ctx_.main.Busy() && monitors_.TAPIInfoEnabled(); });
}

void LineMonitorCommands::GeraeteKonfiguration1Click() {
    TWinDeviceCfgDlg dlg(
        tapi_, &ctx_.messages,
        [this](int id) {
            // The line closes, the choice is stored, and the mode's own switch opens the line
            // again on the new device.
            tapi_.StopMonitoring();
            const auto& devices = tapi_.Devices();
            ctx_.ini.Device.DEVICEID = id;
            // An id outside the list, such as -1, or 3 with three devices, gets an empty name,
            // while the id itself is stored unchanged.
            ctx_.ini.Device.DeviceName = id >= 0 && id < static_cast<int>(devices.size()) ? devices[static_cast<std::size_t>(id)] : std::string();
            // Without a save function the choice stays in the settings in memory. Both fields are
            // set before this call and before the mode switch, which has to find the new device.
            if (save_) save_();
            monitors_.TAPIModeClick(nullptr);
        },
        &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    ExecModal(dlg);
}

void LineMonitorCommands::Geraeteinformation1Click() {
    TDeviceInfoDlg dlg(tapi_, &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    ExecModal(dlg);
}

} // namespace kalmora
