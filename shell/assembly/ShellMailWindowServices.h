#pragma once
// The program's services for the mail windows: the mail tray icon, the check command's state,
// the new-mail warning, the main window and its command that lists the new messages.

#include "netservices/ui/MailWindows.h"

namespace kalmora {

class ShellAssembly;

class ShellMailWindowServices final : public IMailWindowServices {
public:
    // The controllers are looked up when a service is used: the windows are made after them.
    explicit ShellMailWindowServices(ShellAssembly& assembly) : a_(assembly) {}

    void SetMailIcon(bool on, const std::string& toolTip) override;
    void SetCheckCommandEnabled(bool enabled) override;
    void FireNewMailWarning() override;
    void BringToFront() override;
    void HideTaskbarButton() override;
    void ShowNewMessages() override;
    void ApplyFormFont(QWidget* window) override;

private:
    ShellAssembly& a_;
};

} // namespace kalmora
