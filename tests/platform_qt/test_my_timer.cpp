// The paced timer, driven by virtual time (no sleeping).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/qt/TMyTimer32.h"
#include "support/FakeTimerSteps.h"

using namespace kalmora;
using kalmora::test::FakeTimerSteps;

namespace {

// Ticks are recorded at the virtual time they come.
struct TickLog {
    FakeTimerSteps& steps;
    std::vector<std::uint64_t> at;
    TMyTimer32::TNotifyEvent handler() {
        return [this](TMyTimer32*) { at.push_back(steps.now()); };
    }
};

// The program's own step source needs an application to deliver its steps.
void programEventLoop() {
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

} // namespace

TEST(MyTimer, StepAndTickTimeFollowTheInterval) {
    struct Case {
        std::uint32_t interval, step, tickAfter;
    };
    const Case cases[] = {
        {300, 300, 300},   {400, 400, 400},   {750, 750, 750},
        {1000, 500, 1000}, {1001, 500, 1500}, {1300, 650, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        FakeTimerSteps steps;
        TickLog log{steps, {}};
        TMyTimer32 timer;
        timer.SetInterval(c.interval);
        EXPECT_EQ(timer.SleepStep(), c.step);
        timer.SetOnTimer(log.handler());
        timer.SetEnabled(true);
        steps.advance(3 * c.tickAfter);
        EXPECT_EQ(log.at, (std::vector<std::uint64_t>{c.tickAfter, 2 * c.tickAfter, 3 * c.tickAfter}));
    }
    EXPECT_EQ(TMyTimer32::SleepStepFor(1200), 600u);
    EXPECT_EQ(TMyTimer32::SleepStepFor(0), 0u);
}

TEST(MyTimer, StartsInTheDocumentedState) {
    FakeTimerSteps steps;
    TMyTimer32 timer;
    EXPECT_FALSE(timer.GetEnabled());
    EXPECT_EQ(timer.GetInterval(), 1000u);
    EXPECT_EQ(timer.GetPriority(), tpTimeCritical);
    EXPECT_EQ(timer.SleepStep(), 500u);
    EXPECT_FALSE(timer.Running());
    // The priority is kept for the caller; the pace does not change.
    TickLog log{steps, {}};
    timer.SetPriority(tpNormal);
    timer.SetOnTimer(log.handler());
    timer.SetEnabled(true);
    steps.advance(2000);
    EXPECT_EQ(timer.GetPriority(), tpNormal);
    EXPECT_EQ(log.at, (std::vector<std::uint64_t>{1000, 2000}));
}

TEST(MyTimer, IntervalZeroOrMissingHandlerKeepsEnabledButGivesNoTick) {
    FakeTimerSteps steps;
    TickLog log{steps, {}};
    TMyTimer32 timer;
    timer.SetEnabled(true); // before OnTimer
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_FALSE(timer.Running());
    steps.advance(5000);
    EXPECT_TRUE(log.at.empty());

    timer.SetInterval(0);
    timer.SetOnTimer(log.handler());
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_FALSE(timer.Running());
    steps.advance(5000);
    EXPECT_TRUE(log.at.empty());

    timer.SetInterval(400); // the missing piece starts the ticks
    EXPECT_TRUE(timer.Running());
    steps.advance(800);
    EXPECT_EQ(log.at, (std::vector<std::uint64_t>{10400, 10800}));

    timer.SetOnTimer({});
    EXPECT_TRUE(timer.GetEnabled());
    EXPECT_FALSE(timer.Running());
}

TEST(MyTimer, TheSumSurvivesAPauseAndANewInterval) {
    FakeTimerSteps steps;
    TickLog log{steps, {}};
    TMyTimer32 timer;
    timer.SetOnTimer(log.handler());
    timer.SetEnabled(true); // 1000 in steps of 500
    steps.advance(500);
    timer.SetEnabled(false);
    steps.advance(5000);
    EXPECT_TRUE(log.at.empty());
    timer.SetEnabled(true);
    steps.advance(499);
    EXPECT_TRUE(log.at.empty());
    steps.advance(1); // 500 before and 500 after the pause
    EXPECT_EQ(log.at, (std::vector<std::uint64_t>{6000}));

    // 300 gives a tick every 300 ms; changed to 400, a tick every 400 ms.
    log.at.clear();
    timer.SetInterval(300);
    steps.advance(600);
    timer.SetInterval(400);
    steps.advance(800);
    EXPECT_EQ(log.at, (std::vector<std::uint64_t>{6300, 6600, 7000, 7400}));

    // 500 stepped towards 1000, then the interval becomes 1001 (steps of 500): the next tick
    // comes after one more step of 500 and then another (500 + 500 < 1001 <= 1500).
    log.at.clear();
    timer.SetInterval(1000);
    steps.advance(500);
    timer.SetInterval(1001);
    steps.advance(999);
    EXPECT_TRUE(log.at.empty());
    steps.advance(1);
    EXPECT_EQ(log.at, (std::vector<std::uint64_t>{8900}));
}

TEST(MyTimer, HandlerThatSwitchesItsTimerOffStopsTheTicksUntilSwitchedOn) {
    FakeTimerSteps steps;
    std::vector<std::uint64_t> at;
    TMyTimer32 timer;
    timer.SetInterval(750);
    timer.SetOnTimer([&](TMyTimer32* sender) {
        EXPECT_EQ(sender, &timer);
        at.push_back(steps.now());
        sender->SetEnabled(false);
    });
    timer.SetEnabled(true);
    steps.advance(3000);
    EXPECT_EQ(at, (std::vector<std::uint64_t>{750}));
    EXPECT_FALSE(timer.GetEnabled());
    timer.SetEnabled(true); // the sum was set to 0 by the tick
    steps.advance(750);
    EXPECT_EQ(at, (std::vector<std::uint64_t>{750, 3750}));
}

TEST(MyTimer, AStepDuringARunningHandlerIsNotCounted) {
    FakeTimerSteps steps;
    std::vector<std::uint64_t> at;
    TMyTimer32 timer;
    timer.SetInterval(300);
    int nested = 0;
    timer.SetOnTimer([&](TMyTimer32*) {
        at.push_back(steps.now());
        if (at.size() == 1) {
            // A modal dialog's event loop delivers more steps while the handler runs.
            for (int i = 0; i < 3; ++i)
                steps.stepAll();
            ++nested;
        }
    });
    timer.SetEnabled(true);
    steps.advance(900);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(at, (std::vector<std::uint64_t>{300, 600, 900}));
}

TEST(MyTimer, ExceptionsFromTheHandlerAreDroppedAndTheTicksGoOn) {
    FakeTimerSteps steps;
    int calls = 0;
    TMyTimer32 timer;
    timer.SetInterval(500);
    timer.SetOnTimer([&](TMyTimer32*) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    timer.SetEnabled(true);
    steps.advance(2000);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(timer.GetEnabled());
}

TEST(MyTimer, DestructionWithAStepPendingRunsNoHandler) {
    FakeTimerSteps steps;
    int secondCalls = 0;
    auto second = std::make_unique<TMyTimer32>();
    TMyTimer32 first;
    // Both are due at 500; the first runs first (it was started first) and destroys the second.
    first.SetInterval(500);
    second->SetInterval(500);
    first.SetOnTimer([&](TMyTimer32*) { second.reset(); });
    first.SetEnabled(true);
    second->SetOnTimer([&](TMyTimer32*) { ++secondCalls; });
    second->SetEnabled(true);
    steps.advance(1000);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(steps.activeCount(), 1u);

    // A handler may also destroy its own timer (the step in progress ends cleanly).
    auto self = std::make_unique<TMyTimer32>();
    int selfCalls = 0;
    self->SetInterval(300);
    self->SetOnTimer([&](TMyTimer32*) {
        ++selfCalls;
        self.reset();
    });
    self->SetEnabled(true);
    steps.advance(1000);
    EXPECT_EQ(selfCalls, 1);
}

TEST(MyTimer, OwnerDestroysTheTimerAndAHandedInSourceIsUsed) {
    FakeTimerSteps steps;
    auto owned = steps.source();
    FakeTimerSteps::Source* source = owned.get();
    int calls = 0;
    {
        QObject owner;
        auto* timer = new TMyTimer32(&owner, std::move(owned));
        timer->SetInterval(1300);
        timer->SetOnTimer([&](TMyTimer32*) { ++calls; });
        timer->SetEnabled(true);
        EXPECT_EQ(source->stepMs(), 650u);
        timer->SetPriority(tpLower); // re-applying at the same pace does not restart the steps
        EXPECT_EQ(source->starts, 1);
        steps.advance(1300);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(steps.activeCount(), 0u);
    steps.advance(5000);
    EXPECT_EQ(calls, 1);
}

TEST(MyTimer, TheProgramsStepSourceIsAQtTimer) {
    programEventLoop();
    TMyTimer32 timer;
    timer.SetOnTimer([](TMyTimer32*) {});
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Running());
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
}

// A handler that has done its tick's work and then waits in a modal window (the dial-up watch's
// report of a start opens the new-connection wizard) gets the steps of the program's own source
// inside that window once it released its tick: Qt never fires a timer inside its own timeout.
TEST(MyTimer, TheProgramsStepsReachAReleasedHandlerInsideItsModalLoop) {
    programEventLoop();
    TMyTimer32 timer;
    timer.SetInterval(20);
    int ticks = 0;
    int insideTheWindow = 0;
    bool closed = false;
    timer.SetOnTimer([&](TMyTimer32* self) {
        if (++ticks > 1) return;
        self->ReleaseTick();
        QEventLoop window;
        QTimer poll; // the window waits for the user; it sees when the watch polled again
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (ticks >= 3) window.quit();
        });
        poll.start(5);
        QTimer::singleShot(5000, &window, &QEventLoop::quit); // fails the test, never waited for
        window.exec();
        insideTheWindow = ticks - 1;
        closed = true;
    });
    timer.SetEnabled(true);
    QEventLoop run;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &run, [&] {
        if (closed) run.quit();
    });
    done.start(5);
    QTimer::singleShot(10000, &run, &QEventLoop::quit);
    run.exec();
    timer.SetEnabled(false);
    EXPECT_GE(insideTheWindow, 2) << "no step reached the handler while its window was open";
}
