// The built program on a virtual X server when the next connection comes while the end of the one
// before still tells something: the notice of a new link's defaults entry waits for its OK, and
// the next link is metered at once (the program's own answer, its crash-recovery file and the
// delay lock); a shutdown meanwhile stores both. A manual recording started and stopped there
// from the tray's menu is stored with its true length. (Run by the ctest entry
// program_x11_next_connection; elsewhere skipped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <QDBusConnection>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "support/FakeStatusNotifierWatcher.h"

namespace kalmora::test {
namespace {

using Clock = std::chrono::steady_clock;
// The crash-recovery file's interval, the least the settings take.
constexpr std::chrono::seconds kInterval = 10s;

class NextConnection : public ProgramOnX11Test {
protected:
    static void holdUntil(Clock::time_point until) {
        WaitFor([&] { return Clock::now() >= until; },
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now() + 1s));
    }
    // A, the first connection of the new link "Neuzugang" (its wizard answered), has ended and
    // the notice of its defaults entry is open: the notice's window.
    xcb_window_t firstConnectionEndsIntoTheNotice() {
        buses.Activate(5, "Neuzugang", "pppoe", kNMActivated);
        const std::string wizard = AnswerTheWizard(x, run->Pid());
        EXPECT_EQ(wizard, "") << output();
        if (!wizard.empty() || !run->WaitMetering(true)) return 0;
        const std::vector<xcb_window_t> before = x.shownWindowsOf(run->Pid());
        holdUntil(Clock::now() + 2s);
        buses.Deactivate(5);
        xcb_window_t notice = 0;
        WaitFor([&] { return (notice = NewWindowOf(x, run->Pid(), before)) != 0; }, 10s);
        EXPECT_NE(notice, 0u) << "no notice\n" << output();
        return notice;
    }

    // The tray menu's start/stop command of the manual recording, chosen with the keyboard: the
    // entry after "Anzeigen" ("Minimieren" is off while the window is not shown).
    bool recordingFromTheTray(const QDBusConnection& host, const QString& icon) {
        const auto popups = [&] {
            std::vector<xcb_window_t> out;
            for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
                if (x.isPopup(w)) out.push_back(w);
            return out;
        };
        if (!ShowItemContextMenu(host, icon, 600, 10)) return false;
        if (!WaitFor([&] { return popups().size() == 1; }, 10s)) {
            ADD_FAILURE() << "the tray menu did not open";
            return false;
        }
        for (int i = 0; i < 2; ++i)
            if (!x.type(kKeyDown)) return false;
        return x.type(kKeyReturn) && WaitFor([&] { return popups().empty(); }, 10s);
    }

    ProgramHome home;
};

// B comes up while A's notice waits: the program says at once that it meters, writes B's
// crash-recovery file within its interval and holds the delay lock. logind's shutdown, with the
// notice still open, stores B too, lets the lock go and ends the program.
TEST_F(NextConnection, TheNextLinkBehindTheNoticeIsMeteredAndAShutdownStoresBoth) {
    HomeSetup setup;
    setup.crashRecoveryInterval = static_cast<int>(kInterval.count());
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const xcb_window_t notice = firstConnectionEndsIntoTheNotice();
    ASSERT_NE(notice, 0u);
    ASSERT_TRUE(WaitFor([&] { return home.Records(setup.user, TodayText()).size() == 1; }, 10s)) << output();
    ASSERT_TRUE(WaitFor([&] { return buses.Logind().allReleased(); }, 5s)) << "A's lock is held";

    const std::int32_t beforeB = SecondOfDayNow();
    buses.Activate(6, "Neuzugang", "pppoe", kNMActivated);
    EXPECT_TRUE(run->WaitMetering(true)) << "B is not metered behind the notice\n" << output();
    EXPECT_EQ(run->Request("7FFD 16").value_or("<none>"), "7FFD 18");
    const std::int32_t seenB = SecondOfDayNow();
    std::optional<TCrashBuffer> crash;
    // Its first save comes once the interval has passed (a second after it, the way the tick
    // counts), told with a margin for a loaded machine.
    EXPECT_TRUE(WaitFor([&] { return (crash = home.CrashBuffer()).has_value(); }, kInterval + 5s))
        << "no crash-recovery file";
    if (crash) {
        EXPECT_THAT(crash->StartSecond(), Between(beforeB, seenB));
    }
    EXPECT_TRUE(WaitFor([&] { return buses.Logind().inhibits() > 1 && !buses.Logind().allReleased(); }, 5s))
        << "no delay lock for B";
    const auto shown = x.shownWindowsOf(run->Pid());
    EXPECT_NE(std::find(shown.begin(), shown.end(), notice), shown.end()) << "the notice is gone";
    holdUntil(Clock::now() + 2s);

    const std::int32_t shutdownAt = SecondOfDayNow();
    const auto asked = Clock::now();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    EXPECT_TRUE(WaitFor([&] { return buses.Logind().allReleased(); }, 5s)) << output();
    EXPECT_TRUE(run->WaitForExit(5s)) << output();
    EXPECT_LT(Clock::now() - asked, 5s);
    const auto records = home.Records(setup.user, TodayText());
    ASSERT_EQ(records.size(), 2u) << output();
    EXPECT_THAT(Conn(records[1]).Start(), Between(beforeB, seenB));
    EXPECT_THAT(Conn(records[1]).End(), EndBetween(shutdownAt, SecondOfDayNow()));
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

// A manual recording started from the tray's menu while A's notice waits, and stopped there by
// the same command 6 s later: it is metered at once, ends at the stop and is stored with its
// true length; the notice still waits for its OK.
TEST_F(NextConnection, AManualRecordingUnderTheNoticeStopsByItsCommand) {
    ASSERT_TRUE(home.Prepare({}));
    VirtualService<FakeStatusNotifierWatcher> tray{kWatcherService, kWatcherPath};
    ASSERT_TRUE(tray.publish(buses.SessionAddress()));
    QDBusConnection host = QDBusConnection::connectToBus(buses.SessionAddress(), QStringLiteral("tray-host"));
    ASSERT_TRUE(host.isConnected());
    const struct Gone {
        VirtualService<FakeStatusNotifierWatcher>& tray;
        ~Gone() {
            QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
            tray.stop();
        }
    } gone{tray};
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    QString icon;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const QString& item : tray.fake->items())
                if (ItemToolTipTitle(host, item).value_or(QString()).startsWith(QStringLiteral("Kalmora"))) icon = item;
            return !icon.isEmpty();
        },
        30s))
        << "the program's icon did not come to the tray\n"
        << output();
    const xcb_window_t notice = firstConnectionEndsIntoTheNotice();
    ASSERT_NE(notice, 0u);
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1; }, 10s)) << output();

    const std::int32_t beforeStart = SecondOfDayNow();
    ASSERT_TRUE(recordingFromTheTray(host, icon));
    // The recording is a connection of its own: the wizard names it.
    ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
    ASSERT_TRUE(run->WaitMetering(true)) << "the recording is not metered\n" << output();
    const std::int32_t started = SecondOfDayNow();
    holdUntil(Clock::now() + 6s);
    const std::int32_t beforeStop = SecondOfDayNow();
    EXPECT_TRUE(recordingFromTheTray(host, icon));
    EXPECT_TRUE(run->WaitMetering(false)) << "the stop was not taken\n" << output();
    const std::int32_t stopped = SecondOfDayNow();
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 2; }, 10s)) << output();
    const auto shown = x.shownWindowsOf(run->Pid());
    EXPECT_NE(std::find(shown.begin(), shown.end(), notice), shown.end()) << "the notice is gone";

    ASSERT_TRUE(buses.PrepareForShutdown(true));
    EXPECT_TRUE(run->WaitForExit(5s)) << output();
    const auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), 2u) << output();
    EXPECT_THAT(Conn(records[1]).Start(), Between(beforeStart, started));
    EXPECT_THAT(Conn(records[1]).End(), EndBetween(beforeStop, stopped));
}

} // namespace
} // namespace kalmora::test
