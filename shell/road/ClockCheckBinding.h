#pragma once
// The clock check as the main window sees it: the checker (netservices/) with the system's clock
// service behind it, and the main window's side of a correction (the metering timer and tick
// flag, the running connection's start, the stored LastUpdate and LastDiff).

#include <functional>
#include <memory>

#include "netservices/ClockCheck.h"
#include "shell/main/ShellSeams.h"

namespace kalmora {

class IClock;
class IMessages;
class ISystemClock;
class TIniEntries;
class TMyTimer32;
class TTheRegIniFile;
struct MainState;

class ClockCheckBinding final : public IClockChecker, public IClockCheckHost {
public:
    // `systemClock` null: systemd-timedated on the system bus.
    ClockCheckBinding(TIniEntries& ini, TTheRegIniFile& registry, IMessages& messages, const IClock& clock,
                      MainState& state, TMyTimer32& rateTimer, ISystemClock* systemClock = nullptr);
    ~ClockCheckBinding() override;

    // IClockChecker
    void LoadSettings() override { checker_->LoadSettings(); }
    // The clock is only corrected when the running connection's start can move with it.
    void SetChecking(bool on) override { checker_->SetChecking(on && shiftConnectionStart != nullptr); }

    // IClockCheckHost
    void PauseMetering() override;
    void ShiftConnectionStart(double differenceDays, const LocalDateTime& corrected) override;
    void ResumeMetering() override;
    void SaveLastUpdate() override;

    // The main window's ShiftConnectionStart (moves the running connection's start and rebuilds
    // its start texts and provider free time); bound by the connection road.
    std::function<void(double differenceDays, const LocalDateTime& corrected)> shiftConnectionStart;

    TNTPChecker& Checker() { return *checker_; }

private:
    TIniEntries& ini_;
    TTheRegIniFile& registry_;
    MainState& state_;
    TMyTimer32& rateTimer_;
    std::unique_ptr<ISystemClock> ownClock_;
    std::unique_ptr<TNTPChecker> checker_;
};

} // namespace kalmora
