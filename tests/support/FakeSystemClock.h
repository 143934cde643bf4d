#pragma once
// The clock service as the clock check sees it (ISystemClock, systemd-timedated in the program):
// every answer arrives through the event loop, as timedated's do; `hold` keeps the answers back
// until release(). A set that is accepted moves the test's fixed clock (`moves`) by its amount
// before it is answered, as timedated moves the system clock.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/TimedatedClock.h"
#include "support/Fakes.h"

namespace kalmora::test {

// Moves a fixed clock by `microseconds` (whole milliseconds count).
inline void MoveClock(FixedClock& clock, std::int64_t microseconds) {
    const std::int64_t ms = LocalToUtc(clock.t) * 1000 + clock.t.millisecond + microseconds / 1000;
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    clock.t = UtcToLocal(seconds, static_cast<int>(ms - seconds * 1000));
}

class FakeSystemClock : public ISystemClock {
public:
    explicit FakeSystemClock(FixedClock* moves = nullptr) : moves_(moves) {}

    void AskSynchronisation(SynchronisationAnswer answered) override {
        ++asked;
        answer([answered, s = sync] { answered(s); });
    }
    void SetTime(std::int64_t microseconds, SetAnswer answered) override {
        sets.push_back(microseconds);
        answer([this, answered, r = refusal, microseconds] {
            if (r.empty() && moves_) MoveClock(*moves_, microseconds);
            answered(r.empty(), r);
        });
    }
    // Delivers the answers held back (each through the event loop).
    void release() {
        hold = false;
        for (auto& a : std::exchange(held_, {})) QTimer::singleShot(0, &context_, a);
    }

    ClockSynchronisation sync;
    std::string refusal; // the refusal of the next sets; empty: accepted
    bool hold = false;
    int asked = 0;
    std::vector<std::int64_t> sets; // the amounts asked for, in microseconds

private:
    void answer(std::function<void()> a) {
        if (hold)
            held_.push_back(std::move(a));
        else
            QTimer::singleShot(0, &context_, std::move(a));
    }
    FixedClock* moves_;
    QObject context_;
    std::vector<std::function<void()>> held_;
};

} // namespace kalmora::test
