// The built program on a virtual X server, its user protected by a password: the start-up waits in
// the log-on window while NetworkManager brings links up. One link ("Kabel") comes and goes under
// the window, then another ("DSL") comes and stays. Each is known from the moment it is seen, in a
// file of its own at once. Logged on, both are stored once, each from its own start, the one that
// went with its own end. Ended while the window is open (SIGTERM, logind's shutdown, the log-on
// cancelled), nothing is stored for a user who has not logged on: both stay in their files, each
// with its moment and its end (the one still up ends with the program), and the next start offers
// them once the user has logged on. (Run by the ctest entry program_x11_log_on_window; elsewhere
// skipped.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LinksUnderAWindow.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinkKilled = LinksUnderAWindowTest::kLinkGone + 1;
constexpr const char* kPassword = "geheim";
constexpr xcb_keysym_t kKeyTab = 0xff09, kKeySpace = 0x20;

// How the log-on window goes.
enum class LogOnEnd {
    LogsOn,    // the user logs on
    Sigterm,   // the program gets SIGTERM
    Shutdown,  // logind announces the shutdown
    Cancelled, // the user leaves it with "Beenden"
};

class LogOnWindowTest : public LinksUnderAWindowTest {
protected:
    void SetUp() override {
        LinksUnderAWindowTest::SetUp();
        if (Stopped()) return;
        HomeSetup setup;
        setup.password = kPassword;               // the start-up waits in the log-on window
        setup.requestOnCrashRecovery = false;     // an offer is accepted without a question
        setup.moreConnections = {{"Kabel", "Deutschland", std::nullopt}};
        ASSERT_TRUE(home.Prepare(setup));
    }
    std::vector<TConnectionRecord> records() const { return home.Records(home.Setup.user, TodayText()); }
    void startOnX11() {
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
    }
    xcb_window_t waitForLogOnWindow() { return waitForWindow("Anmeldung"); }
    // The user's password typed where the window puts the keyboard (the password field of the
    // preselected user), then Return; until the window has gone.
    void logOn(xcb_window_t window) {
        for (const char* c = kPassword; *c; ++c) ASSERT_TRUE(x.pressKey(window, static_cast<xcb_keysym_t>(*c)));
        ASSERT_TRUE(x.pressKey(window, kKeyReturn));
        ASSERT_TRUE(WaitFor([&] { return !IsShown(x, run->Pid(), window); }, 20s))
            << "still in the log-on window; shown:" << ShownTitles(x, run->Pid()) << "\n"
            << output();
    }
    // "Beenden": from the password field past "Neuer Nutzer" and "Anmelden", pressed.
    void cancel(xcb_window_t window) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(x.pressKey(window, kKeyTab));
        ASSERT_TRUE(x.pressKey(window, kKeySpace));
    }
};

class LogOnWindowAfterAKill : public LogOnWindowTest {};
class LogOnWindow : public LogOnWindowTest, public ::testing::WithParamInterface<LogOnEnd> {};

TEST_P(LogOnWindow, EveryLinkUnderItIsStoredOnceFromItsOwnStart) {
    startOnX11();
    const xcb_window_t window = waitForLogOnWindow();
    ASSERT_NE(window, 0u) << "no log-on window; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();

    Links links;
    linksComeAndOneGoes(window, links);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(records().empty()) << "stored before anyone logged on";

    std::int32_t staysEnd = 0, staysEndSeen = 0;
    if (GetParam() == LogOnEnd::LogsOn) {
        logOn(window);
        theLinkThatStaysEnds(links, home.Setup.user, staysEnd, staysEndSeen);
        if (HasFatalFailure()) return;
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
    } else {
        staysEnd = SecondOfDayNow();
        if (GetParam() == LogOnEnd::Cancelled)
            cancel(window);
        else
            endFromOutside(GetParam() == LogOnEnd::Shutdown);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
        staysEndSeen = SecondOfDayNow();
        EXPECT_TRUE(run->ExitedNormally()) << output();
        // The link goes with the machine: the next start finds none up (one up would be metered,
        // and the offer waits until it has ended).
        buses.Deactivate(kActive);
        ASSERT_TRUE(records().empty()) << "stored for a user who did not log on";
        // Both in their files for the next start, the one still up ended with the program.
        const auto gone = home.HeldState("Kabel"), stays = home.HeldState("DSL");
        ASSERT_TRUE(gone && stays) << "a link under the log-on window has no file left\n" << output();
        EXPECT_EQ(stays->second.UserName(), home.Setup.user);
        EXPECT_THAT(stays->second.TickSecond(), EndBetween(staysEnd, staysEndSeen));

        // The next start offers them once the user has logged on.
        startOnX11();
        const xcb_window_t again = waitForLogOnWindow();
        ASSERT_NE(again, 0u) << "no log-on window at the next start\n" << output();
        logOn(again);
        ASSERT_TRUE(WaitFor([&] { return records().size() >= 2 && home.CrashFiles().empty(); }, 60s))
            << "the links kept were not offered and stored\n"
            << output();
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
    }

    expectEachStoredOnce(records(), links, staysEnd, staysEndSeen);
}

// A run killed while it metered a connection left it in "Kalmora.crash". At the next start a link
// comes under the log-on window and is up when the user logs on: the connection left is set aside
// for its offer before the kept link is metered into "Kalmora.crash" (its offer is refused while
// the link is metered, and comes again once it has ended), and both are stored once.
TEST_F(LogOnWindowAfterAKill, TheConnectionLeftIsStoredBesideTheLinkUnderIt) {
    startOnX11();
    xcb_window_t window = waitForLogOnWindow();
    ASSERT_NE(window, 0u) << output();
    logOn(window);
    buses.Activate(kLinkKilled, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << output();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(10s));
    buses.Deactivate(kLinkKilled);
    const TCrashBuffer left = *home.CrashBuffer();

    startOnX11();
    window = waitForLogOnWindow();
    ASSERT_NE(window, 0u) << output();
    const auto comes = linkComes(kActive, "DSL");
    ASSERT_TRUE(comes) << "the link under the log-on window was not seen\n" << output();
    const auto [before, seen] = *comes;
    logOn(window);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    ASSERT_EQ(AnswerNextBox(x, run->Pid(), "Fehler"), "") << output(); // "Die Wiederherstellung ist nicht möglich, ..."
    pastSecond(seen);
    const std::int32_t end = SecondOfDayNow();
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return records().size() >= 2 && home.CrashFiles().empty(); }, 30s))
        << "not both stored\n"
        << output();
    const std::int32_t endSeen = SecondOfDayNow();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();

    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << output();
    int leftStored = 0, kept = 0;
    for (const TConnectionRecord& r : stored) {
        const auto c = Conn(r);
        if (c.Start() == left.StartSecond() && c.End() == left.TickSecond()) {
            ++leftStored;
        } else {
            ++kept;
            EXPECT_THAT(c.Start(), Between(before, seen)) << "the link under the log-on window, from its own start";
            EXPECT_THAT(c.End(), EndBetween(end, endSeen));
        }
    }
    EXPECT_EQ(leftStored, 1) << "the connection the killed run left";
    EXPECT_EQ(kept, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, LogOnWindow,
                         ::testing::Values(LogOnEnd::LogsOn, LogOnEnd::Sigterm, LogOnEnd::Shutdown,
                                           LogOnEnd::Cancelled),
                         [](const auto& info) {
                             switch (info.param) {
                             case LogOnEnd::LogsOn:
                                 return "LogsOn";
                             case LogOnEnd::Sigterm:
                                 return "Sigterm";
                             case LogOnEnd::Shutdown:
                                 return "Shutdown";
                             default:
                                 return "Cancelled";
                             }
                         });

} // namespace
} // namespace kalmora::test
