#pragma once
// The paced timer that drives metering and polling. It raises OnTimer on the main thread after
// enough short "sleep steps" have passed to make up its interval; the steps come from a step
// source (a precise QTimer in the program, a fake in the tests), so there is no worker thread.
//
// Pacing: every step adds the step's length to a running sum; when the sum reaches the interval
// OnTimer runs and the sum starts again at 0. The sum survives a pause and a new interval: after
// a pause the first tick comes when the steps before and after it together reach the interval.
// A step that arrives while OnTimer still runs (a modal dialog inside a tick) is skipped and not
// counted, so ticks never overlap, unless the handler released its tick (ReleaseTick) before it
// reported what it found. Exceptions from OnTimer are dropped; the timer goes on.
//
// Re-applying the state (every setter): the steps stop; they start again when Enabled is on,
// Interval is above 0 and OnTimer is assigned. Enabled may read true while no steps come
// (Interval 0 or no OnTimer); assigning the missing piece starts the ticks.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace kalmora {

// Where the steps come from.
class ITimerStepSource {
public:
    virtual ~ITimerStepSource() = default;
    // Calls `step` every `stepMs` milliseconds until stopped; a running source takes the new pace.
    virtual void start(std::uint32_t stepMs, std::function<void()> step) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using TimerStepSourceFactory = std::function<std::unique_ptr<ITimerStepSource>()>;

// The step source that new timers get: a precise QTimer, unless a test installed a factory.
std::unique_ptr<ITimerStepSource> makeTimerStepSource();
// Empty: back to the QTimer.
void setTimerStepSourceFactory(TimerStepSourceFactory factory);

// The priorities callers set from the settings; kept for them, the pace does not depend on it.
enum TThreadPriority : int { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TMyTimer32 : public QObject {
public:
    using TNotifyEvent = std::function<void(TMyTimer32* sender)>;

    // `source` empty: makeTimerStepSource(), taken when the timer first runs.
    explicit TMyTimer32(QObject* owner = nullptr, std::unique_ptr<ITimerStepSource> source = {});
    ~TMyTimer32() override;
    TMyTimer32(const TMyTimer32&) = delete;
    TMyTimer32& operator=(const TMyTimer32&) = delete;

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t GetInterval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    TThreadPriority GetPriority() const { return priority_; }
    void SetPriority(TThreadPriority value);
    const TNotifyEvent& GetOnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

    // The length of one step for the present interval.
    std::uint32_t SleepStep() const { return sleepStep_; }
    // The length of one step for an interval: below 500 the interval itself, else the interval
    // cut into as many equal steps of at least 500 as fit (the remainder dropped).
    static std::uint32_t SleepStepFor(std::uint32_t interval);
    // True while steps come.
    bool Running() const { return source_ && source_->isActive(); }

    // Runs one tick now: OnTimer when enabled and assigned; exceptions are dropped.
    void DoTimer();
    // A tick of the running timer now, unless one runs (ticks never overlap); the next one comes
    // a full interval after it.
    void TickNow();
    // Called by an OnTimer handler that has done its tick's work and now reports it: the steps
    // that come while the report still runs (a modal window it opened) count again and tick, so
    // the handler runs again inside its report. Nothing outside a tick.
    void ReleaseTick();

private:
    void UpdateTimer();
    void Step();
    void tick();

    bool enabled_ = false;
    std::uint32_t interval_ = 1000;
    TThreadPriority priority_ = tpTimeCritical;
    TNotifyEvent onTimer_;
    std::uint32_t sleepStep_ = 500;

    std::unique_ptr<ITimerStepSource> source_;
    std::uint32_t pace_ = 0; // the step the running source was started with
    std::uint64_t sum_ = 0;  // milliseconds stepped since the last tick
    bool inTick_ = false;
    std::shared_ptr<bool> alive_;
};

} // namespace kalmora
