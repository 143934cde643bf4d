// The clock service of the clock check: systemd-timedated, as a fake timedate1 service on a private
// bus served from a thread of its own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/qt/TimedatedClock.h"
#include "support/FakeTimedate1.h"
#include "support/PrivateBus.h"

using namespace kalmora;
using kalmora::test::PrivateBus;

class TimedatedClockTest : public kalmora::test::BusServiceTest<kalmora::test::FakeTimedate1> {
protected:
    void startFake() { startService(QStringLiteral("/org/freedesktop/timedate1"), QStringLiteral("org.freedesktop.timedate1")); }
};

TEST_F(TimedatedClockTest, SetsAnAbsoluteInstantWithoutAsking) {
    startFake();
    TimedatedClock clock(address);
    std::string reason = "left over";
    EXPECT_TRUE(clock.SetTime(1711929600123456, reason));
    EXPECT_TRUE(reason.empty());
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].usec, 1711929600123456);
    EXPECT_FALSE(calls[0].relative);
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
        std::string reason;
        EXPECT_FALSE(clock.SetTime(1, reason)) << c.error;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST_F(TimedatedClockTest, TellsWhetherTheSystemKeepsTheClock) {
    startFake();
    TimedatedClock clock(address);
    for (auto [automatic, synchronised] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        fake->automatic = automatic;
        fake->synchronised = synchronised;
        const ClockSynchronisation s = clock.Synchronisation();
        EXPECT_EQ(s.Automatic, automatic);
        EXPECT_EQ(s.Synchronised, synchronised);
    }
    EXPECT_TRUE(fake->calls().empty()); // asking sets nothing
}

TEST_F(TimedatedClockTest, NoServiceOrNoBus) {
    TimedatedClock clock(address);
    std::string reason;
    EXPECT_FALSE(clock.SetTime(1, reason));
    EXPECT_NE(reason.find("systemd-timedated ist nicht erreichbar"), std::string::npos) << reason;
    EXPECT_FALSE(clock.Synchronisation().Synchronised); // no service: nothing keeps the clock
    TimedatedClock nowhere(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    EXPECT_FALSE(nowhere.SetTime(1, reason));
    EXPECT_NE(reason.find("Der Systembus ist nicht erreichbar"), std::string::npos) << reason;
}

