#include "shell/road/ClockCheckBinding.h"

#include "platform/qt/TMyTimer32.h"
#include "platform/qt/TimedatedClock.h"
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
    timerWasRunning_ = rateTimer_.GetEnabled();
    rateTimer_.SetEnabled(false);
    state_.TickAllowed = false;
}

void ClockCheckBinding::ShiftConnectionStart(double differenceDays, const LocalDateTime& corrected) {
    if (shiftConnectionStart) shiftConnectionStart(differenceDays, corrected);
}

void ClockCheckBinding::ResumeMetering(bool connectionRuns) {
    state_.TickAllowed = true;
    if (timerWasRunning_ && connectionRuns) rateTimer_.SetEnabled(true);
}

void ClockCheckBinding::SaveLastUpdate() { settings::SaveNTPLastUpdate(ini_, registry_); }

} // namespace kalmora
