#include "platform/qt/TMyTimer32.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace kalmora {

namespace {

class QtTimerStepSource final : public ITimerStepSource {
public:
    QtTimerStepSource() : timer_(new QTimer), state_(std::make_shared<State>()) {
        timer_->setTimerType(Qt::PreciseTimer);
        // Each step is delivered from the event queue, not from the QTimer's own activation:
        // Qt never fires a timer again inside its own timeout, so a handler that waits in a
        // modal window after releasing its tick would get no more steps.
        // Neither lambda reads this source before its state says it still exists: a timeout may
        // be delivered after the source went (the QTimer outlives it while a step runs).
        QObject::connect(timer_, &QTimer::timeout, timer_, [this, timer = timer_, state = state_] {
            if (state->gone) return;
            QMetaObject::invokeMethod(
                timer,
                [this, state, run = state->run] {
                    if (state->gone || state->run != run) return; // stopped or started anew since
                    Deliver();
                },
                Qt::QueuedConnection);
        });
    }
    ~QtTimerStepSource() override {
        timer_->stop();
        state_->gone = true;
        // Destroyed by its own step (OnTimer freed the timer): the QTimer is still delivering.
        // It goes once that step is through.
        if (state_->delivering > 0)
            timer_->deleteLater();
        else
            delete timer_;
    }
    void start(std::uint32_t stepMs, std::function<void()> step) override {
        step_ = std::move(step);
        ++state_->run;
        timer_->start(static_cast<int>(std::min<std::uint32_t>(stepMs, INT32_MAX)));
    }
    void stop() override {
        ++state_->run;
        timer_->stop();
    }
    bool isActive() const override { return timer_->isActive(); }

private:
    struct State {
        int delivering = 0; // steps running (one may run inside another's modal window)
        bool gone = false;
        std::uint64_t run = 0; // counts starts and stops: a step queued before one is dropped
    };
    void Deliver() {
        // Locals only after the call: the step may destroy this source.
        std::function<void()> step = step_;
        std::shared_ptr<State> state = state_;
        ++state->delivering;
        // Counted down however the step ends (an exception reaches the application's handler).
        struct Delivered {
            State& s;
            ~Delivered() { --s.delivering; }
        } delivered{*state};
        if (step) step();
    }

    QTimer* timer_;
    std::shared_ptr<State> state_;
    std::function<void()> step_;
};

TimerStepSourceFactory& factory() {
    static TimerStepSourceFactory f;
    return f;
}

} // namespace

std::unique_ptr<ITimerStepSource> makeTimerStepSource() {
    if (factory()) return factory()();
    return std::make_unique<QtTimerStepSource>();
}

void setTimerStepSourceFactory(TimerStepSourceFactory f) {
    factory() = std::move(f);
}

TMyTimer32::TMyTimer32(QObject* owner, std::unique_ptr<ITimerStepSource> source)
    : QObject(owner), source_(std::move(source)), alive_(std::make_shared<bool>(true)) {}

TMyTimer32::~TMyTimer32() {
    // Stop the steps; a step that would still come finds nothing to call.
    enabled_ = false;
    *alive_ = false;
    try {
        if (source_) source_->stop();
    } catch (...) {
    }
}

std::uint32_t TMyTimer32::SleepStepFor(std::uint32_t interval) {
    if (interval < 500) return interval;
    if (interval % 500 == 0) return 500;
    return interval / (interval / 500);
}

void TMyTimer32::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    UpdateTimer();
}

void TMyTimer32::SetInterval(std::uint32_t value) {
    if (value == interval_) return;
    interval_ = value;
    sleepStep_ = SleepStepFor(value);
    UpdateTimer();
}

void TMyTimer32::SetPriority(TThreadPriority value) {
    if (value == priority_) return;
    priority_ = value;
    UpdateTimer();
}

void TMyTimer32::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    UpdateTimer();
}

void TMyTimer32::UpdateTimer() {
    if (!source_ && enabled_) source_ = makeTimerStepSource();
    if (!source_) return;
    const bool run = enabled_ && interval_ > 0 && onTimer_;
    if (!run) {
        // Paused: the sum stays for the next run.
        if (source_->isActive()) source_->stop();
        return;
    }
    // A running source at the same pace goes on, so that re-applying loses no part of a step.
    if (!source_->isActive() || pace_ != sleepStep_) {
        pace_ = sleepStep_;
        source_->start(sleepStep_, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) Step();
        });
    }
    enabled_ = source_->isActive();
}

void TMyTimer32::Step() {
    // A step during a running tick is not counted: ticks never overlap.
    if (inTick_) return;
    sum_ += pace_;
    if (sum_ < interval_) return;
    tick();
}

void TMyTimer32::tick() {
    std::shared_ptr<bool> alive = alive_;
    inTick_ = true;
    DoTimer();
    if (!*alive) return; // OnTimer destroyed its own timer
    inTick_ = false;
    sum_ = 0;
}

void TMyTimer32::TickNow() {
    if (!inTick_ && Running()) tick();
}

void TMyTimer32::ReleaseTick() {
    if (!inTick_) return;
    inTick_ = false;
    sum_ = 0; // the next tick after a full interval
}

void TMyTimer32::DoTimer() {
    if (!enabled_ || !onTimer_) return;
    // A copy: the handler may replace itself.
    TNotifyEvent handler = onTimer_;
    try {
        handler(this);
    } catch (...) {
    }
}

} // namespace kalmora
