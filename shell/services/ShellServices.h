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

// What the main window's side of the core reaches in the shell's controllers: the month view, the
// tray, the start window, the tariff commands and the monitor control. The program implements it
// once (ShellMainWindowLinks); a missing link is a compile error, not a call that does nothing.
class IMainWindowLinks {
public:
    virtual ~IMainWindowLinks() = default;
    virtual void LoadMonthView(bool refreshOnly) = 0;
    virtual void SetTrayToolTip(const std::string& text) = 0;
    virtual void CloseStartWindow(bool atOnce) = 0;
    // The tariff commands' choice of a zone; false when it was not taken.
    virtual bool SelectTariffZone(std::int32_t structure, std::int32_t zone) = 0;
    // The recalculation suspends the active monitor and resumes it afterwards.
    virtual void SuspendMonitoring() = 0;
    virtual void ResumeMonitoring() = 0;
    // Ends the metered connection and every start held meanwhile, and stores them: the program
    // is about to end. A connection that cannot be stored stays in the crash-recovery file for
    // the next start.
    virtual void EndConnection() = 0;
    // Tells the notices that wait (an access error that ends the program is seen and answered
    // before it ends); false while an operation still holds them back.
    virtual bool TellWaitingNotices() = 0;
};

class MainWindowShell : public IShell {
public:
    MainWindowShell(TMain& main, IMainWindowLinks& links) : main_(main), links_(links) {}

    TMyTimer32* housekeeping = nullptr;

    void BeginBusy() override;
    void EndBusy() override;
    void LoadMonthView(bool refreshOnly) override;
    void RequestTerminate() override;
    void RequestTerminateWithCode(int exitCode) override;
    bool SelectTariffZone(std::int32_t structure, std::int32_t zone, bool force) override;
    std::optional<int> exitCode;
    void ConnectionEnded() override { links_.EndConnection(); }
    void CloseStartWindow(bool atOnce) override;
    void SuspendMonitoring() override { links_.SuspendMonitoring(); }
    void ResumeMonitoring() override { links_.ResumeMonitoring(); }
    void SetHousekeepingTimer(bool on) override;
    void SetTrayToolTip(const std::string& text) override;
    bool IsMetering() const override;
    void HideTaskbarButton() override {}

private:
    TMain& main_;
    IMainWindowLinks& links_;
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
