#pragma once
// The program's links between the shell's controllers: what the exit sequence, the requests of
// other programs, the system's events, the housekeeping timer, the monitor switches, the
// automatic disconnect and the report commands reach in the rest of the program. Each link looks
// up the controller of the assembly that does the work when it is used: the controllers are made
// one after the other and some refer to each other.

#include "shell/assembly/ExternalRequests.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/ExitSequence.h"
#include "shell/commands/ReportCommands.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/road/Housekeeping.h"
#include "shell/road/MonitorControl.h"

namespace kalmora {

class ShellAssembly;

class ShellControllerLinks final : public IExitSteps,
                                   public IExternalRequestLinks,
                                   public IMainWindowRestore,
                                   public IHousekeepingLinks,
                                   public IMonitorSwitchLinks,
                                   public IAutoDisconnectLinks,
                                   public ILeastCostRouterInUse {
public:
    explicit ShellControllerLinks(ShellAssembly& assembly) : a_(assembly) {}

    // The exit sequence.
    TTrayIcon95* MainTrayIcon() override;
    void UnregisterHotKey() override;
    void StopOneShotTimers() override;
    void StopSystemEvents() override;
    bool ConnectionSummaryOpen() override;
    void TellWaitingNotices() override;

    // The requests of other programs and the system's events (the hot key).
    void RestoreFromTray() override;
    TTrayIcon95* DiscTimeTrayIcon() override;
    int AskVolumetra() override;
    void CallMonitorClosed() override;
    void GedenkoClosed() override;

    // The housekeeping timer and the monitor switches: the close query of the exit sequence.
    bool CloseMainWindow() override;
    TTrayIcon95* LCRTrayIcon() override;

    // The monitor switches.
    bool ChooseComPort(int& port) override;
    void RefreshStateWindow() override;
    void ShowModemStatus(bool show) override;
    TTrayIcon95* ISDNTrayIcon() override;
    bool MayChangeMonitoring() override;
    void MonitoringSuspendedChanged() override;

    // The automatic disconnect.
    TTrayIcon95* NamedTrayIcon(const char* name) override;
    bool CheckUserRight(int right) override;
    void SaveDialUpSettings() override;
    void StartInternetServices() override;
    void OpenStartPage(const std::string& url) override;
    bool InternetOptionsOff() override;
    void ClearVolumetraRequest() override;

    // The report commands.
    TLCRClass* LeastCostRouter() override;

private:
    ShellAssembly& a_;
};

} // namespace kalmora
