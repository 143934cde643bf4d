#pragma once
// The program's links for the main window's side of the core (MainWindowShell): each reaches the
// controller of the assembly that does the work.

#include "shell/services/ShellServices.h"

namespace kalmora {

class ShellAssembly;

class ShellMainWindowLinks final : public IMainWindowLinks {
public:
    // The controllers are looked up when a link is used: the core's side is made before them, and
    // what the engine asks while the program is still being assembled finds none yet.
    explicit ShellMainWindowLinks(ShellAssembly& assembly) : a_(assembly) {}

    void LoadMonthView(bool refreshOnly) override;
    void SetTrayToolTip(const std::string& text) override;
    void CloseStartWindow(bool atOnce) override;
    bool SelectTariffZone(std::int32_t structure, std::int32_t zone) override;
    void SuspendMonitoring() override;
    void ResumeMonitoring() override;
    void EndConnection() override;
    bool TellWaitingNotices() override;

    // The assembly is being taken down: later calls reach no controller.
    void Detach() { detached_ = true; }

private:
    ShellAssembly& a_;
    bool detached_ = false;
};

} // namespace kalmora
