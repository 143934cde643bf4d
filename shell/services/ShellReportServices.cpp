/*
 * Lets report windows check rights, pause the housekeeping timer and ask whether a connection is
 * being metered. A caller that pauses should read HousekeepingRunning first, to restore that same
 * state.
 */
#include "shell/services/ShellReportServices.h"

#include "platform/qt/TMyTimer32.h"
#include "shell/main/MainState.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

bool ShellReportServices::CheckUserRight(int right) { return more_.CheckUserRight(right); }

bool ShellReportServices::HousekeepingRunning() const { return housekeeping_.GetEnabled(); }

void ShellReportServices::SetHousekeeping(bool run) { housekeeping_.SetEnabled(run); }

bool ShellReportServices::ConnectionMetered() const {
    // One sign is enough: a connection still starting counts before Metering is set.
    return state_.Metering || state_.ConnectionStarting || rateTimer_.GetEnabled();
}

} // namespace kalmora
