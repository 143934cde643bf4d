#pragma once
// The housekeeping timer: while no connection is metered it keeps the idle state current (the
// cost text, the budget's change of period, the holiday lists of a new year, the hourly chime,
// a left-over crash-recovery file, the delayed close after a connection) and switches
// least-cost routing on or off.

#include <functional>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ConnectionRoad;
class TMainMoreDlgs;
class TLCRClass;
class TMyTimer32;
class TTrayIcon95;

class Housekeeping {
public:
    Housekeeping(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, TMyTimer32& timer,
                 TMyTimer32* rateTimer);
    ~Housekeeping();

    void SysTimeCheckTimerTimer();

    // Closes the main window through its close query; false when the close was refused (it is
    // tried again at the next tick). Empty: the program is not closed from here.
    std::function<bool()> closeMainWindow;
    // Whether the main window is shown (not minimised, not hidden in the tray).
    std::function<bool()> mainWindowShown;
    // The least-cost router (null: none) and its tray icon.
    TLCRClass* lcr = nullptr;
    std::function<TTrayIcon95*()> lcrTrayIcon;

    // Least-cost routing runs while it is switched on in the settings, allowed, nothing is
    // metered or starting, this timer runs and the remote-server client is inactive; it is
    // switched only when that changes.
    void SwitchLeastCostRouting();

private:
    ShellContext& ctx_;
    ConnectionRoad& road_;
    TMainMoreDlgs& more_;
    TMyTimer32& timer_;
    TMyTimer32* rateTimer_;
};

} // namespace kalmora
