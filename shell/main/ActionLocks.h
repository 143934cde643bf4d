#pragma once
// What the program's state forbids, whichever controller binds the command: the one table of
// locks that ActionRegistry::updateActionStates applies besides each command's own rule.
//
// - A connection under way (classified or metered): the monitor switches, the log-off, the
//   data rebuild, the tariff structures, the CityPlus switch, the budget configuration and the
//   manual recording (unless it is the manual recording that runs).
// - Monitoring suspended (manual recording, power, log-off, recalculation): the monitor
//   switches and the budget configuration.
// - The tariff options fixed by the running connection (CityPlus with an allowance left): the
//   tariff option switches and the zone choice; the menu "Tarifzonen" is closed as a whole.

#include <array>
#include <string_view>

namespace kalmora {

struct MainState;

// The ten commands that switch monitors.
inline constexpr std::array<const char*, 10> kMonitorSwitchActions = {
    "TAPIMonitor", "CAPIRASMonitor", "COMPortMonitor", "Modemstatuseinblenden", "COMSchnittstellewechseln1",
    "Keineberwachung", "ICSMonitor", "mnuICSMonitorReconnect", "mnuICSMonitorTest", "CfgICS"};
bool IsMonitorSwitch(std::string_view action);
bool LockedByState(std::string_view action, const MainState& state);
// The menu "Tarifzonen" is closed.
bool TariffMenuLocked(const MainState& state);

} // namespace kalmora
