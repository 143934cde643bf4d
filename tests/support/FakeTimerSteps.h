#pragma once
// Virtual time for the paced timers (TMyTimer32): while a FakeTimerSteps lives, every timer
// that makes its own step source (when it is first switched on) gets a fake one, and
// advance(ms) delivers the steps that would have come in that time, in time order, without
// sleeping. A timer handed a source of its own can take one from source(). Sources that are
// destroyed or stopped during advance() get no more steps.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/TMyTimer32.h"

namespace kalmora::test {

class FakeTimerSteps {
public:
    class Source final : public ITimerStepSource {
    public:
        explicit Source(FakeTimerSteps& hub) : hub_(&hub) { hub_->sources_.push_back(this); }
        ~Source() override {
            if (hub_) std::erase(hub_->sources_, this);
        }
        void start(std::uint32_t stepMs, std::function<void()> step) override {
            step_ = std::move(step);
            stepMs_ = stepMs;
            active_ = true;
            due_ = (hub_ ? hub_->now_ : 0) + stepMs;
            ++starts;
        }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }
        std::uint32_t stepMs() const { return stepMs_; }
        int starts = 0;

    private:
        friend class FakeTimerSteps;
        FakeTimerSteps* hub_;
        std::function<void()> step_;
        std::uint32_t stepMs_ = 0;
        bool active_ = false;
        std::uint64_t due_ = 0;
    };

    // Installs itself as the factory of new timers' step sources.
    FakeTimerSteps() {
        setTimerStepSourceFactory([this] { return source(); });
    }
    ~FakeTimerSteps() {
        setTimerStepSourceFactory({});
        for (Source* s : sources_)
            s->hub_ = nullptr;
    }
    FakeTimerSteps(const FakeTimerSteps&) = delete;
    FakeTimerSteps& operator=(const FakeTimerSteps&) = delete;

    std::unique_ptr<Source> source() { return std::make_unique<Source>(*this); }

    // Lets `ms` milliseconds of virtual time pass.
    void advance(std::uint64_t ms) {
        const std::uint64_t end = now_ + ms;
        for (;;) {
            Source* next = nullptr;
            for (Source* s : sources_)
                if (s->active_ && s->stepMs_ > 0 && s->due_ <= end && (!next || s->due_ < next->due_))
                    next = s;
            if (!next) break;
            now_ = std::max(now_, next->due_);
            next->due_ += next->stepMs_;
            auto step = next->step_; // the step may destroy the source
            if (step) step();
        }
        now_ = std::max(now_, end); // a step may have let more time pass (a modal window inside it)
    }
    // One step of every active source, as a nested event loop would deliver them.
    void stepAll() {
        std::vector<Source*> snapshot = sources_;
        for (Source* s : snapshot) {
            if (std::find(sources_.begin(), sources_.end(), s) == sources_.end() || !s->active_) continue;
            auto step = s->step_;
            if (step) step();
        }
    }
    std::uint64_t now() const { return now_; }
    std::size_t activeCount() const {
        return static_cast<std::size_t>(
            std::count_if(sources_.begin(), sources_.end(), [](Source* s) { return s->active_; }));
    }

private:
    std::vector<Source*> sources_;
    std::uint64_t now_ = 0;
};

} // namespace kalmora::test
