// The dial-up watch against a scripted service: one poll per step, the events it raises.

#include <gtest/gtest.h>

#include "FakeDialUp.h"
#include "monitoring/RASMessages.h"
#include "monitoring/TRASBase.h"
#include "platform/qt/TMyTimer32.h"
#include "support/FakeTimerSteps.h"

#include <string>
#include <vector>

namespace kalmora {
namespace {

// Drives the watch poll by poll and compares the exact, ordered list of events it raises. Each
// test scripts links, states and failures in the fake service, calls tick() for a single poll and
// reads back the strings the callbacks pushed. SetUp initialises and starts the watch, then drops
// what starting raised, so a test begins with an empty list. While no link is connected a poll
// enumerates; once connected it follows the held handle until the link ends, then watching begins
// again.
struct WatchFixture : ::testing::Test {
    test::FakeTimerSteps steps;
    test::FakeDialUp svc;
    std::vector<std::string> events; // outlives the watch, which reports while it goes
    // Holds a pointer to svc, so it has to be declared after it: members are destroyed in reverse
    // order, and the service must still exist while the watch goes.
    TRASBase watch{&svc};

    void SetUp() override {
        watch.OnConnect = [this](std::uint16_t s) { events.push_back("connect " + std::to_string(s)); };
        watch.OnDisconnect = [this] { events.push_back("disconnect"); };
        watch.OnWatching = [this] { events.push_back("watching"); };
        watch.OnStopped = [this] { events.push_back("stopped"); };
        watch.OnStateChange = [this](std::int32_t s) { events.push_back("state " + std::to_string(s)); };
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // watch that refused its service.
        ASSERT_TRUE(watch.Init(1000));
        watch.Start();
        events.clear();
    }
    // Clears before polling, so the result holds this poll's events alone. Events raised by Stop,
    // Start or Reset between two ticks would be lost, which is why those tests read the events
    // member directly.
    std::vector<std::string> tick() {
        events.clear();
        watch.PollTick();
        return events;
    }
};

using Ev = std::vector<std::string>;

TEST_F(WatchFixture, NoLinkRaisesNothing) {
    EXPECT_EQ(tick(), Ev{});
    EXPECT_EQ(tick(), Ev{});
    EXPECT_FALSE(watch.Connected);
    EXPECT_TRUE(watch.TimerRunning());
    // Without an enumerated link there is no handle to ask about, so the status query is never
    // reached.
    EXPECT_EQ(svc.statusCalls, 0);
}

TEST_F(WatchFixture, LogOnIsReportedEveryTickThenConnectOnFirstConnectedState) {
    auto& l = svc.addLink(7, kRasAuthenticate);
    EXPECT_EQ(tick(), (Ev{"state 5"}));
    EXPECT_EQ(tick(), (Ev{"state 5"}));  // the same state again: nothing is kept while not connected
    // The handle is already held during log-on, while Connected is still false; a handle other
    // than 0 does not mean a connection.
    EXPECT_EQ(watch.Handle, 7u);
    l.status.State = kRasConnected;
    EXPECT_EQ(tick(), (Ev{"state 8192", "connect 8192"}));
    EXPECT_TRUE(watch.Connected);
    // The first connected tick reports the state once more (nothing was kept before); then
    // only a change is reported.
    EXPECT_EQ(tick(), (Ev{"state 8192"}));
    EXPECT_EQ(tick(), Ev{});
    EXPECT_EQ(svc.enumCalls, 3); // connected ticks do not enumerate
}

TEST_F(WatchFixture, LinkGoneWhileConnectedEndsIt) {
    svc.addLink(3, kRasConnected);
    tick();
    tick();
    svc.links.clear();
    // The service never gave state 8193 here, the link merely vanished. The watch supplies it, so
    // listeners see the same sequence as for a link that reports its own disconnection.
    EXPECT_EQ(tick(), (Ev{"state 8193", "disconnect", "watching"}));
    EXPECT_FALSE(watch.Connected);
    EXPECT_EQ(watch.Handle, 0u);
    EXPECT_TRUE(watch.TimerRunning());
}

// A service that does not answer for a while (it hangs, restarts or left the bus) says nothing
// about the link: the connection goes on, once, and ends only when the link is gone.
TEST_F(WatchFixture, AnUnansweredStatusIsNoEnd) {
    auto& l = svc.addLink(3, kRasConnected);
    tick();
    tick();
    l.statusFails = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick(), Ev{});
    EXPECT_TRUE(watch.Connected);
    EXPECT_EQ(watch.Handle, 3u);
    svc.enumFails = true; // the whole service is away
    EXPECT_EQ(tick(), Ev{});
    svc.enumFails = false;
    l.statusFails = false;
    EXPECT_EQ(tick(), Ev{}); // back: the same connection, no second start
    // Only the first tick enumerated. Failing status queries do not fall back to a new
    // enumeration, which could otherwise find the link again and raise a second connect.
    EXPECT_EQ(svc.enumCalls, 1);
    svc.links.clear();
    EXPECT_EQ(tick(), (Ev{"state 8193", "disconnect", "watching"}));
}

TEST_F(WatchFixture, DisconnectedStateEndsTheLink) {
    auto& l = svc.addLink(3, kRasConnected);
    tick();
    l.status.State = kRasDisconnected;
    // The repeated 8192 report was still due after a single connected tick; the new state takes
    // its place and is reported once.
    EXPECT_EQ(tick(), (Ev{"state 8193", "disconnect", "watching"}));
    EXPECT_EQ(watch.Handle, 0u);
}

TEST_F(WatchFixture, InvalidHandleErrorReportsMinus9999AndEnds) {
    auto& l = svc.addLink(3, kRasConnected);
    tick();
    tick();
    l.status.Error = kRasErrorInvalidHandle;
    EXPECT_EQ(tick(), (Ev{"state -9999", "disconnect", "watching"}));
    // The value kept differs from the one reported: listeners get -9999 while LastState holds
    // -9000, so the two must not be compared.
    EXPECT_EQ(watch.LastState, -9000);
    EXPECT_FALSE(watch.Connected);
}

TEST_F(WatchFixture, StopWhileConnectedEndsWatchWithoutDisconnectAndStartBeginsAnew) {
    svc.addLink(3, kRasConnected);
    tick();
    events.clear();
    watch.Stop();
    // Stop forgets the held link without a disconnect event, unlike Reset. The link is still up in
    // the service, so the first poll after Start finds it and reports a fresh connect.
    EXPECT_EQ(events, (Ev{"stopped"}));
    EXPECT_FALSE(watch.Connected);
    EXPECT_FALSE(watch.TimerRunning());
    events.clear();
    watch.Start();
    EXPECT_EQ(events, (Ev{"watching"}));
    EXPECT_FALSE(watch.Connected);
    EXPECT_EQ(tick(), (Ev{"state 8192", "connect 8192"}));
}

TEST_F(WatchFixture, ResetReportsTheEndOfAHeldLink) {
    svc.addLink(3, kRasConnected);
    tick();
    events.clear();
    watch.Reset();
    EXPECT_EQ(events, (Ev{"disconnect", "stopped"}));
    EXPECT_FALSE(watch.Watching);
}

TEST_F(WatchFixture, FailingEnumerationOrStatusLeavesTheWatchRunning) {
    svc.enumFails = true;
    EXPECT_EQ(tick(), Ev{});
    svc.enumFails = false;
    svc.addLink(4, kRasConnected).statusFails = true;
    EXPECT_EQ(tick(), Ev{});
    // The link was listed but its status could not be read, so it is not taken over and the next
    // poll starts from nothing.
    EXPECT_EQ(watch.Handle, 0u);
    EXPECT_TRUE(watch.TimerRunning());
}

TEST_F(WatchFixture, ConnectionInfoOfTheWatchedLink) {
    svc.addLink(2, kRasConnected, "Andere");
    auto& l = svc.addLink(9, kRasConnected, "Arcor");
    l.status.DeviceType = "ISDN";
    l.status.DeviceName = "capi0";
    // Set by hand instead of through a poll, to pick the second of two connected links: the lookup
    // has to go by handle, not by position.
    watch.Handle = 9;
    watch.Connected = true;
    std::string entry, type, device;
    std::uint16_t state = 0;
    watch.GetConnectionInfo(entry, type, state, device);
    EXPECT_EQ(entry, "Arcor");
    EXPECT_EQ(type, "ISDN");
    EXPECT_EQ(device, "capi0");
    EXPECT_EQ(state, kRasConnected);
}

TEST_F(WatchFixture, TheTimerPacesThePollAndStopEndsIt) {
    watch.SetInterval(1500);
    EXPECT_EQ(watch.Timer().GetInterval(), 1500u);
    // With no link each poll enumerates, so enumCalls counts polls. At 1500 ms per poll, 1000 ms
    // gives none, 1500 ms the first, and 3000 ms more brings two, making three.
    steps.advance(1000);
    EXPECT_EQ(svc.enumCalls, 0);
    steps.advance(500);
    EXPECT_EQ(svc.enumCalls, 1);
    steps.advance(3000);
    EXPECT_EQ(svc.enumCalls, 3);
    watch.Stop();
    steps.advance(3000);
    EXPECT_EQ(svc.enumCalls, 3);
}

TEST(RASWatch, NotUsableWithoutService) {
    TRASBase watch(nullptr);
    EXPECT_FALSE(watch.Init(500));
    // A refused Init leaves the interval at 1000 instead of taking over the 500 it was given.
    EXPECT_EQ(watch.Interval, 1000);
    test::FakeDialUp svc;
    svc.usable = false;
    TRASBase watch2(&svc);
    EXPECT_FALSE(watch2.Init(500));
}

TEST(RASStateTexts, Table) {
    const struct {
        std::int32_t state;
        const char* text;
    } cases[] = {
        {0, "Öffne Anschluss..."}, {5, "Anmeldung..."}, {14, "Anmeldung erfolgreich."},
        {600, "Unbekannter Zustand."}, {4099, "Passwort bereits abgelaufen."}, {8193, "Verbindung beendet."},
        {-9999, "Verbindungshandle wurde aus unbekannten Grund für ungültig erklärt!"},
        {8192, "unverändert"}, {6, "unverändert"}, {4098, "unverändert"},
    };
    for (const auto& c : cases) {
        // Refilled for each row, because RASStateText leaves the text alone for states it has no
        // words for, such as 6 or 8192; a leftover from the row before would hide that.
        std::string text = "unverändert";
        RASStateText(c.state, text);
        EXPECT_EQ(text, c.text) << c.state;
    }
}

} // namespace
} // namespace kalmora
