#pragma once
// The main window's side of the core's interfaces: what the engine and the settings helpers
// call when they need the window (busy state, month view, progress, the engine's dialogs).

#include <functional>
#include <optional>

#include "engine/EngineDialogs.h"
#include "settings/Services.h"

namespace kalmora {

class TMain;
class TBudgetClass;
class TMyTimer32;

class MainWindowShell : public IShell {
public:
    explicit MainWindowShell(TMain& main) : main_(main) {}

    std::function<void(bool)> loadMonthView;     // the month view controller
    std::function<void(const std::string&)> setTrayToolTip;
    std::function<void(bool)> closeStartWindow;
    TMyTimer32* housekeeping = nullptr;

    void BeginBusy() override;
    void EndBusy() override;
    void LoadMonthView(bool refreshOnly) override;
    void RequestTerminate() override;
    void RequestTerminateWithCode(int exitCode) override;
    bool SelectTariffZone(std::int32_t structure, std::int32_t zone, bool force) override;
    std::function<bool(std::int32_t, std::int32_t)> selectTariffZone; // the tariff commands
    std::optional<int> exitCode;
    void ConnectionEnded() override {}
    void CloseStartWindow(bool wait) override;
    // The monitor control's (the recalculation suspends the active monitor).
    std::function<void()> suspendMonitoring, resumeMonitoring;
    void SuspendMonitoring() override {
        if (suspendMonitoring) suspendMonitoring();
    }
    void ResumeMonitoring() override {
        if (resumeMonitoring) resumeMonitoring();
    }
    void SetHousekeepingTimer(bool on) override;
    void SetTrayToolTip(const std::string& text) override;
    bool IsMetering() const override;
    void HideTaskbarButton() override {}

private:
    TMain& main_;
};

// The reading label and the status gauge of the main window.
class MainWindowProgress : public IProgress {
public:
    explicit MainWindowProgress(TMain& main) : main_(main) {}
    void setStepText(const std::string& text) override;
    void setPercent(int percent) override;
    void pump() override;

private:
    TMain& main_;
};

class QtEngineDialogs : public IEngineDialogs {
public:
    explicit QtEngineDialogs(TMain& main) : main_(main) {}
    void setBudget(TBudgetClass* budget) { budget_ = budget; }
    void ShowBudgetCompletion(const BudgetCompletionView& view) override;

private:
    TMain& main_;
    TBudgetClass* budget_ = nullptr;
};

} // namespace kalmora
