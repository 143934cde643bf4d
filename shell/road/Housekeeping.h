#pragma once
// The housekeeping timer: while no connection is metered it keeps the idle state current (the
// cost text, the budget's change of period, the holiday lists of a new year, the hourly chime,
// a left-over crash-recovery file, the delayed close after a connection) and switches
// least-cost routing on or off.

#include <cstdint>
#include <memory>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ConnectionRoad;
class TMainMoreDlgs;
class TLCRClass;
class TMyTimer32;
class TTrayIcon95;

// What the housekeeping reaches in the rest of the program; implemented once by the shell.
class IHousekeepingLinks {
public:
    virtual ~IHousekeepingLinks() = default;
    // Closes the main window through its close query (the delayed close after a connection);
    // false when the close was refused (it is tried again at the next tick).
    virtual bool CloseMainWindow() = 0;
    // The tray icon of least-cost routing (null while there is none).
    virtual TTrayIcon95* LCRTrayIcon() = 0;
};

class Housekeeping {
public:
    Housekeeping(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, TMyTimer32& timer,
                 TMyTimer32* rateTimer, IHousekeepingLinks& links);
    ~Housekeeping();

    void SysTimeCheckTimerTimer();

    // The least-cost router (null: none; a user switch replaces it).
    TLCRClass* lcr = nullptr;

    // Least-cost routing runs while it is switched on in the settings, allowed, nothing is
    // metered or starting, this timer runs and the remote-server client is inactive; it is
    // switched only when that changes.
    void SwitchLeastCostRouting();

private:
    // A store that a full disk left open is tried again every so many seconds, until it succeeds.
    void retryOpenStore();
    // The tick's steps over the files of the stored connections: the budget's change of period
    // (`periodCheck`: the timer was running), the open store's retry, the crash-recovery file
    // left by the last connection.
    void dataFileSteps(bool periodCheck);

    ShellContext& ctx_;
    ConnectionRoad& road_;
    TMainMoreDlgs& more_;
    TMyTimer32& timer_;
    TMyTimer32* rateTimer_;
    IHousekeepingLinks& links_;
    static constexpr std::int64_t kStoreRetrySeconds = 10;
    std::int64_t nextStoreTry_ = 0; // the moment of the open store's next try
    bool waiting_ = false;          // a tick's file steps are in the file layer's queue (WhenNoWalk)
    bool waitingDataSteps_ = false; // the waiting steps include the period check
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
};

} // namespace kalmora
