#include "shell/road/ClockCheckBinding.h"

#include "platform/qt/TMyTimer32.h"
#include "platform/qt/TimedatedClock.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "shell/main/MainState.h"

namespace kalmora {

ClockCheckBinding::ClockCheckBinding(TIniEntries& ini, TTheRegIniFile& registry, IMessages& messages,
                                     const IClock& clock, MainState& state, TMyTimer32& rateTimer,
                                     ISystemClock* systemClock)
    : ini_(ini), registry_(registry), state_(state), rateTimer_(rateTimer) {
    if (!systemClock) {
        ownClock_ = std::make_unique<TimedatedClock>();
        systemClock = ownClock_.get();
    }
    checker_ = std::make_unique<TNTPChecker>(ini, *this, *systemClock, messages, clock);
}

ClockCheckBinding::~ClockCheckBinding() { checker_->SetChecking(false); }

void ClockCheckBinding::PauseMetering() {
    rateTimer_.SetEnabled(false);
    state_.TickAllowed = false;
}

void ClockCheckBinding::ShiftConnectionStart(double differenceDays, const LocalDateTime& corrected) {
    // The connection under way now, whichever it is: its start was read before the clock moved.
    if (shiftConnectionStart && state_.ConnectionUnderWay()) shiftConnectionStart(differenceDays, corrected);
}

void ClockCheckBinding::ResumeMetering() {
    state_.TickAllowed = true;
    if (state_.Metering) rateTimer_.SetEnabled(true);
}

// The clock check's own bookkeeping, saved in the background: a failure goes to the log with its
// cause (the next save the user makes tells it).
void ClockCheckBinding::SaveLastUpdate() {
    settings::SavePartOrReport(registry_, nullptr, [this] { return settings::SaveNTPLastUpdate(ini_, registry_); });
}

} // namespace kalmora
