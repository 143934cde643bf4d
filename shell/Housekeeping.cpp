#include "shell/Housekeeping.h"

#include "engine/TCalcFileIO.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/ConnectionRoad.h"
#include "shell/MainState.h"
#include "shell/TMain.h"
#include "shell/TMainMoreDlgs.h"

namespace kalmora {

Housekeeping::Housekeeping(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, TMyTimer32& timer,
                           TMyTimer32* rateTimer)
    : ctx_(ctx), road_(road), more_(more), timer_(timer), rateTimer_(rateTimer) {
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
            const bool shown = mainWindowShown ? mainWindowShown()
                                               : ctx_.main.isVisible() && !ctx_.main.isMinimized();
            if (shown) {
                if (!ctx_.main.Busy()) more_.UpdateCostText(0);
                e.CheckPeriodChange(0);
                e.UpdateHolidayYear(ctx_.clock.now().year);
            } else {
                e.CheckPeriodChange(0);
            }
        } catch (const std::exception&) {
            // the next tick tries again
        }
        road_.PlayHourChime();
    }
    if (!(rateTimer_ && rateTimer_->GetEnabled()) && !st.ConnectionStarting && !st.Metering) timer_.SetEnabled(true);
    // A crash-recovery file left by the last connection goes once (the next tick confirms it).
    if (!st.CrashFileCleared) st.CrashFileCleared = e.DeleteCrashFile();
    if (st.DelayedClose && closeMainWindow) closeMainWindow();
}

} // namespace kalmora
