#pragma once
// Links that come while a window of the start-up waits for the user (the log-on window, the first
// user's window), on a virtual X server: one ("Kabel") comes and goes, then another ("DSL") comes
// and stays, each known from the moment it is seen, in a file of its own at once; and the records
// they become, each judged by its own start and end.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {

class LinksUnderAWindowTest : public ProgramOnX11Test {
public:
    static constexpr int kLinkGone = kActive + 1; // the link that comes and goes

protected:
    // The seconds of the day each link was seen at: from the second before the fake's change to
    // the second its file held it.
    struct Links {
        std::int32_t beforeGone = 0, goneSeen = 0, goneEnd = 0, goneEndSeen = 0;
        std::int32_t beforeStays = 0, staysSeen = 0;
    };

    // The program's window titled `title`, once it is shown and has the keyboard; 0 when it did
    // not come.
    xcb_window_t waitForWindow(const std::string& title) {
        xcb_window_t window = 0;
        if (!WaitFor([&] { return (window = WindowTitled(x, run->Pid(), title)) != 0; }, 60s)) return 0;
        if (!WaitFor([&] { return x.inputFocus() == window; }, 5s) && ClickInto(x, window))
            WaitFor([&] { return x.inputFocus() == window; }, 10s);
        return window;
    }
    // A link comes up under the window: from the second before it came to the second its own
    // file held it; nothing when no file held it within 10 s.
    std::optional<std::pair<std::int32_t, std::int32_t>> linkComes(int n, const std::string& name) {
        const std::int32_t before = SecondOfDayNow();
        buses.Activate(n, QString::fromStdString(name), "pppoe", kNMActivated);
        if (!WaitFor([&] { return home.HeldState(name).has_value(); }, 10s)) return std::nullopt;
        return std::make_pair(before, SecondOfDayNow());
    }
    // Until the wall clock has passed `second` by more than a second.
    static void pastSecond(std::int32_t second) { WaitFor([&] { return SecondOfDayNow() > second + 1; }, 3s); }

    // Under `window`: "Kabel" comes and goes (its end in its file), then "DSL" comes and stays.
    // `earlier`: how many seconds before its link came a start may be dated (the monitor dates a
    // start back by the lag of its report, to the nearest second: with a poll of a second, a
    // start can fall into the second before).
    void linksComeAndOneGoes(xcb_window_t window, Links& links, std::int32_t earlier = 0) {
        const auto goneComes = linkComes(kLinkGone, "Kabel");
        ASSERT_TRUE(goneComes) << "the link under the window was not seen\n" << output();
        std::tie(links.beforeGone, links.goneSeen) = *goneComes;
        links.beforeGone -= earlier;
        pastSecond(links.goneSeen);
        links.goneEnd = SecondOfDayNow();
        buses.Deactivate(kLinkGone);
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto held = home.HeldState("Kabel");
                return held && held->second.TickSecond() >= links.goneEnd;
            },
            10s))
            << "the end of the link under the window is not in its file\n"
            << output();
        links.goneEndSeen = SecondOfDayNow();
        const auto staysComes = linkComes(kActive, "DSL");
        ASSERT_TRUE(staysComes) << "the second link under the window was not seen\n" << output();
        std::tie(links.beforeStays, links.staysSeen) = *staysComes;
        links.beforeStays -= earlier;
        ASSERT_TRUE(IsShown(x, run->Pid(), window)) << "the window went";
    }

    // The window answered and the link that stays metered, it ends: until both links are stored
    // for `user`, with the seconds from before its end to when both were seen stored.
    void theLinkThatStaysEnds(const Links& links, const std::string& user, std::int32_t& end,
                              std::int32_t& endSeen) {
        ASSERT_TRUE(run->WaitMetering(true, 20s)) << "the link that stays is not metered\n" << output();
        pastSecond(links.staysSeen);
        end = SecondOfDayNow();
        buses.Deactivate(kActive);
        ASSERT_TRUE(WaitFor([&] { return home.Records(user, TodayText()).size() >= 2; }, 30s))
            << "not stored\n"
            << output();
        endSeen = SecondOfDayNow();
    }
    // The program ended from outside while the window is open: SIGTERM, or logind's shutdown.
    void endFromOutside(bool shutdown) {
        if (shutdown) {
            ASSERT_TRUE(buses.PrepareForShutdown(true));
        } else {
            run->Signal(SIGTERM);
        }
    }

    // Each link stored once: the one that went from its own start to its own end, the one that
    // stays from its own start to an end between `staysEnd` and `staysEndSeen`.
    void expectEachStoredOnce(const std::vector<TConnectionRecord>& stored, const Links& links,
                              std::int32_t staysEnd, std::int32_t staysEndSeen) {
        ASSERT_EQ(stored.size(), 2u) << "each link stored once\n" << output();
        int gone = 0, stays = 0;
        for (const TConnectionRecord& r : stored) {
            const auto c = Conn(r);
            if (c.Target() == "Kabel") {
                ++gone;
                EXPECT_THAT(c.Start(), Between(links.beforeGone, links.goneSeen))
                    << "the link that went, from its own start";
                EXPECT_THAT(c.End(), EndBetween(links.goneEnd, links.goneEndSeen))
                    << "the link that went, up to its own end";
            } else if (c.Target() == "DSL") {
                ++stays;
                EXPECT_THAT(c.Start(), Between(links.beforeStays, links.staysSeen))
                    << "the link that stays, from its own start";
                EXPECT_THAT(c.End(), EndBetween(staysEnd, staysEndSeen)) << "the link that stays, up to its end";
            }
        }
        EXPECT_EQ(gone, 1);
        EXPECT_EQ(stays, 1);
    }

    ProgramHome home;
};

} // namespace kalmora::test
