#pragma once
// The program's services for the main window's companion TMainMoreDlgs: each reaches the
// controller of the assembly that does the work (month view, housekeeping timer, connection road,
// report and entry commands, tray, left bar, live windows, the exit sequence).

#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

class ShellAssembly;

class ShellMainWindowServices final : public IMainWindowServices {
public:
    // The controllers are looked up when a service is used: the companion is made before them.
    explicit ShellMainWindowServices(ShellAssembly& assembly) : a_(assembly) {}

    void SetCurrentUser(const std::string& user) override;
    void LoadMonthView() override;
    void SetupGridColumns() override;
    void ApplySort(bool ascending) override;
    bool StopHousekeeping() override;
    void StartHousekeeping() override;
    bool HousekeepingRunning() const override;
    std::int32_t LeadTimeOf(const std::string& target, const std::string& user) override;
    std::int32_t ProviderFreeSecondsUsed() const override;
    void SyncCaptionText() override;
    void BudgetCutNotice(const std::string& caption, const std::string& text) override;
    void ShowStatistics() override;
    void PrintMarkedConnections(const TCheckBoxGrid& grid) override;
    void ExportListToOffice(const std::vector<std::string>& lines, bool word) override;
    void ShowTrayIcon(bool visible) override;
    void AnimateTrayIcon(bool animate) override;
    void SyncDisconnectTrayIcons() override;
    void RenewIsdnTrayIcons() override;
    void RelayoutLeftBar() override;
    QWidget* MiniStatus() override;
    bool CloseMainWindow() override;
    std::string Homepage() override;

private:
    ShellAssembly& a_;
};

} // namespace kalmora
