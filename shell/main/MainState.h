#pragma once
// The main window's own state fields. What the core shares (the user's year list, the shown
// period and year, the running connection) lives in the engine object and is only mirrored
// by the window's controls.

#include <array>
#include <cstdint>
#include <string>

namespace kalmora {

struct MainState {
    std::string CurrentUser;
    // While the log-on window is open: the user it proposes (the one chosen without it, once
    // known), whose a connection seen before anyone logged on is kept as, should the program end
    // before the log-on.
    std::string ProposedUser;
    bool Metering = false;
    bool TickAllowed = true;
    bool StartingUp = false;
    bool ConnectionStarting = false;
    bool ConnectionOpen = false;
    std::int16_t CurrentSource = 0;
    bool DataConnection = false;
    bool ManualRecording = false;
    bool ExitAfterConnection = false;
    bool DelayedClose = false;
    bool SessionEnding = false;
    bool SettingsComplete = false;
    bool FirstStart = false;
    bool ExceptionLog = false;
    bool UserFromCommandLine = false;
    // The monitor chosen at creation and started by CompleteStartUp.
    bool StartTAPI = false, StartCAPIRAS = false, StartVermittla = false, StartCOM = false;
    int ComPortNumber = 0;
    // The active monitoring mode; all false means telephony, or none when "Keineberwachung" is checked.
    bool COMMode = false, CAPIRASMode = false, VermittlaMode = false;
    bool MonitoringResumed = true;
    // The active monitor is stopped for a while (manual recording, power, log-off, recalculation).
    bool MonitoringSuspended = false;
    // The running connection fixed the tariff options (CityPlus with an allowance left).
    bool TariffOptionsFixed = false;
    // A connection is being classified or metered.
    bool ConnectionUnderWay() const { return ConnectionStarting || Metering; }
    bool LCRAllowed = true;
    bool CrashFileCleared = true;
    bool ShowCostValue = true;
    bool NoUnitInfo = false;
    // The traffic monitor asked to hang up at the end of the unit (at once without unit
    // information), or was told not to ask again during this connection.
    bool VolumetraDisconnectRequested = false;
    bool VolumetraRequestDeclined = false;
    bool ResourcesReady = false;
    bool ColumnWidthsChanged = false;
    bool SplashShown = false;
    // This process ends without a main window: a second instance, a fatal start-up check or a
    // cancelled log-on.
    bool AnotherInstance = false;
    bool Fatal = false;
    // The end was asked for (SIGTERM, a shutdown) while the main window was being made: the
    // start-up stops at its next step.
    bool EndRequested = false;
    std::array<std::int32_t, 12> PeriodCounts{};
    std::array<double, 12> PeriodSums{};
};

} // namespace kalmora
