// The clock service of the clock check: systemd-timedated, as a fake timedate1 service on a private
// bus served from a thread of its own. Every answer arrives as an event; nothing waits for it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/TimedatedClock.h"
#include "support/FakeTimedate1.h"
#include "support/PrivateBus.h"
#include "support/PumpUntil.h"

using namespace kalmora;
using kalmora::test::PrivateBus;
using kalmora::test::pumpUntil;

namespace {

// The answer to SetTime, once the event loop has delivered it.
std::pair<bool, std::string> setTime(ISystemClock& clock, std::int64_t usec) {
    std::optional<std::pair<bool, std::string>> answer;
    clock.SetTime(usec, [&](bool set, const std::string& reason) { answer.emplace(set, reason); });
    EXPECT_FALSE(answer.has_value()) << "answered inside the call";
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::pair{false, std::string("<no answer>")});
}

ClockSynchronisation synchronisation(ISystemClock& clock) {
    std::optional<ClockSynchronisation> answer;
    clock.AskSynchronisation([&](const ClockSynchronisation& s) { answer = s; });
    EXPECT_FALSE(answer.has_value()) << "answered inside the call";
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(ClockSynchronisation{});
}

} // namespace

class TimedatedClockTest : public kalmora::test::BusServiceTest<kalmora::test::FakeTimedate1> {
protected:
    void startFake() { startService(QStringLiteral("/org/freedesktop/timedate1"), QStringLiteral("org.freedesktop.timedate1")); }
};

// The clock moves relative to the time timedated reads when it sets it: the call's own delay is
// not lost.
TEST_F(TimedatedClockTest, MovesTheClockRelativeToItsOwnReadingWithoutAsking) {
    startFake();
    TimedatedClock clock(address);
    const auto [set, reason] = setTime(clock, -10000000);
    EXPECT_TRUE(set);
    EXPECT_TRUE(reason.empty());
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].usec, -10000000);
    EXPECT_TRUE(calls[0].relative);
    EXPECT_FALSE(calls[0].interactive);
}

TEST_F(TimedatedClockTest, RefusalsComeBackWithAReason) {
    startFake();
    TimedatedClock clock(address);
    struct Case {
        const char* error;
        const char* reason;
    };
    for (const Case& c : {Case{"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "automatische Zeitsynchronisierung"},
                          Case{"org.freedesktop.DBus.Error.AccessDenied", "Keine Berechtigung"},
                          Case{"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Keine Berechtigung"},
                          Case{"org.example.Other", "hat abgelehnt"}}) {
        fake->refuseWith(QString::fromUtf8(c.error), QStringLiteral("nope"));
        const auto [set, reason] = setTime(clock, 1);
        EXPECT_FALSE(set) << c.error;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST_F(TimedatedClockTest, TellsWhetherTheSystemKeepsTheClock) {
    startFake();
    TimedatedClock clock(address);
    for (auto [automatic, synchronised] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        fake->automatic = automatic;
        fake->synchronised = synchronised;
        const ClockSynchronisation s = synchronisation(clock);
        EXPECT_EQ(s.Automatic, automatic);
        EXPECT_EQ(s.Synchronised, synchronised);
        EXPECT_TRUE(s.Silence.empty());
    }
    EXPECT_TRUE(fake->calls().empty()); // asking sets nothing
}

TEST_F(TimedatedClockTest, NoServiceOrNoBus) {
    TimedatedClock clock(address);
    auto [set, reason] = setTime(clock, 1);
    EXPECT_FALSE(set);
    EXPECT_NE(reason.find("systemd-timedated ist nicht erreichbar"), std::string::npos) << reason;
    const ClockSynchronisation s = synchronisation(clock);
    EXPECT_FALSE(s.Synchronised); // no service: nothing keeps the clock
    EXPECT_TRUE(s.Silence.empty()); // and it said so at once
    TimedatedClock nowhere(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    std::tie(set, reason) = setTime(nowhere, 1);
    EXPECT_FALSE(set);
    EXPECT_NE(reason.find("Der Systembus ist nicht erreichbar"), std::string::npos) << reason;
}

// A timedated that hangs: both questions return at once, and each is answered "antwortet nicht"
// once its deadline has passed; a clock that goes meanwhile answers nothing more.
TEST_F(TimedatedClockTest, ASilentServiceIsAnsweredAtItsDeadline) {
    startFake();
    TimedatedClock clock(address);
    // A question answered first: the bus connection is made then, so that what follows measures
    // the questions alone.
    EXPECT_TRUE(synchronisation(clock).Silence.empty());
    fake->silent = true;
    clock.DeadlineMs = 400;
    std::optional<ClockSynchronisation> sync;
    std::optional<std::pair<bool, std::string>> set;
    const auto asked = std::chrono::steady_clock::now();
    clock.AskSynchronisation([&](const ClockSynchronisation& s) { sync = s; });
    clock.SetTime(1, [&](bool ok, const std::string& reason) { set.emplace(ok, reason); });
    // A caller that waited for timedated would have waited for the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(clock.DeadlineMs))
        << "the caller waited";
    EXPECT_FALSE(sync || set) << "answered inside the call";
    ASSERT_TRUE(pumpUntil([&] { return sync && set; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300)) << "answered before the deadline";
    EXPECT_EQ(fake->received.load(), 3);
    EXPECT_FALSE(sync->Automatic);
    EXPECT_EQ(sync->Silence, "Der Zeitdienst systemd-timedated antwortet nicht.");
    EXPECT_FALSE(set->first);
    EXPECT_EQ(set->second, "Der Zeitdienst systemd-timedated antwortet nicht.");

    bool answered = false;
    {
        TimedatedClock going(address);
        going.DeadlineMs = 200;
        going.SetTime(1, [&](bool, const std::string&) { answered = true; });
        ASSERT_TRUE(pumpUntil([&] { return fake->received.load() == 4; }));
    }
    EXPECT_FALSE(pumpUntil([&] { return answered; }, 600));
}
