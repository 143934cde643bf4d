#pragma once
// The program's timers and tray icons: a QTimer and a QSystemTrayIcon behind the shell's seams.

#include <map>
#include <memory>
#include <string>

#include "shell/ShellSeams.h"

class QMenu;

namespace kalmora {

class QtShellParts : public IShellParts {
public:
    QtShellParts();
    ~QtShellParts() override;
    ITimerSeam* MakeTimer(const std::string& name) override;
    ITrayIconSeam* MakeTrayIcon(const std::string& name) override;
    bool TrayAvailable() override;
    // The menu of the main tray icon.
    void SetTrayMenu(const std::string& icon, QMenu* menu);

private:
    std::map<std::string, std::unique_ptr<ITimerSeam>> timers_;
    std::map<std::string, std::unique_ptr<ITrayIconSeam>> icons_;
};

} // namespace kalmora
