#include "shell/road/Housekeeping.h"

#include <utility>

#include "components/TTrayIcon95.h"
#include "engine/TCalcFileIO.h"
#include "engine/TLCRClass.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/TIniEntries.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

Housekeeping::Housekeeping(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, TMyTimer32& timer,
                           TMyTimer32* rateTimer, IHousekeepingLinks& links)
    : ctx_(ctx), road_(road), more_(more), timer_(timer), rateTimer_(rateTimer), links_(links) {
    timer_.SetOnTimer([this](TMyTimer32*) { SysTimeCheckTimerTimer(); });
}

Housekeeping::~Housekeeping() { timer_.SetOnTimer({}); }

void Housekeeping::SysTimeCheckTimerTimer() {
    MainState& st = ctx_.state;
    TCalcFileIO& e = ctx_.engine;
    // Stopped while it works and re-armed at the end: ticks never overlap.
    const bool wasEnabled = timer_.GetEnabled();
    timer_.SetEnabled(false);
    if (wasEnabled) {
        try {
            // The main window is shown: not minimised, not hidden in the tray. The cost text
            // reads the sums as read last while an operation is under way. The holiday lists
            // of a new year wait while the window is away: the next connection's start builds
            // them.
            if (ctx_.main.isVisible() && !ctx_.main.isMinimized()) {
                if (!ctx_.main.Busy()) more_.UpdateCostText(0);
                e.UpdateHolidayYear(ctx_.clock.now().year);
            }
        } catch (const std::exception&) {
            // the next tick tries again
        }
        road_.PlayHourChime();
    }
    // What reads and writes the files of the stored connections goes to the file layer's queue:
    // it runs now, or once the walk held (an operation, one of its messages, a notice) has
    // ended, once for every tick meanwhile; the rest of the tick goes on. What such a step may
    // delete is decided when it runs.
    waitingDataSteps_ = waitingDataSteps_ || wasEnabled;
    if (!std::exchange(waiting_, true))
        e.WhenNoWalk([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            waiting_ = false;
            dataFileSteps(std::exchange(waitingDataSteps_, false));
        });
    if (!(rateTimer_ && rateTimer_->GetEnabled()) && !st.ConnectionStarting && !st.Metering) timer_.SetEnabled(true);
    more_.CheckToolbarAction();
    if (st.DelayedClose) links_.CloseMainWindow();
    SwitchLeastCostRouting();
}

void Housekeeping::dataFileSteps(bool periodCheck) {
    MainState& st = ctx_.state;
    TCalcFileIO& e = ctx_.engine;
    if (periodCheck) {
        try {
            e.CheckPeriodChange(0);
        } catch (const std::exception&) {
            // the next tick tries again
        }
    }
    if (!st.ConnectionStarting && !st.Metering) retryOpenStore();
    // What the disk's thread could not put in place, told once (no walk is held here).
    e.TellDiskFailure();
    // A crash-recovery file left by the last connection goes once (the next tick confirms it);
    // never the file of a connection under way or kept for the next start (the keeper decides
    // as the step runs, whatever began since the tick).
    if (!st.CrashFileCleared) st.CrashFileCleared = e.DeleteCrashFile();
}

void Housekeeping::retryOpenStore() {
    TCalcFileIO& e = ctx_.engine;
    // Not while the program ends on an access error: the store's files stay for the next start.
    if ((!e.StoreOpen() && !e.SummariesOpen()) || e.EndingOnAccessError) return;
    const std::int64_t now = road::MomentOf(ctx_.clock.now());
    if (now < nextStoreTry_ && now >= nextStoreTry_ - kStoreRetrySeconds) return;
    nextStoreTry_ = now + kStoreRetrySeconds;
    // A timer's work on the stored connections waits for a command that walks them.
    e.WhenNoWalk([&e] {
        if ((e.StoreOpen() || e.SummariesOpen()) && e.CompleteOpenStore() && e.Services.shell)
            e.Services.shell->LoadMonthView(false);
    });
}

void Housekeeping::SwitchLeastCostRouting() {
    if (!lcr) return;
    const MainState& st = ctx_.state;
    const TIniEntries& ini = ctx_.ini;
    const bool remote = ctx_.monitors.remote && ctx_.monitors.remote->Active();
    // Routing rests while monitoring is suspended (power, manual recording, recalculation).
    const bool wanted = ini.DialUp.LCRActivated && !st.Metering && timer_.GetEnabled() && !st.ConnectionStarting &&
                        st.LCRAllowed && !remote && st.MonitoringResumed;
    if (wanted == lcr->Running) return;
    try {
        lcr->SetActive(wanted);
        if (TTrayIcon95* icon = links_.LCRTrayIcon()) {
            icon->SetActive(ini.DialUp.LCRActivated && ini.DialUp.ShowLCRIcon && st.LCRAllowed && !remote);
            icon->SetAnimate(lcr->Running && ini.DialUp.AnimLCRIcon);
        }
    } catch (const std::exception&) {
        // tried again at the next tick
    }
}

} // namespace kalmora
