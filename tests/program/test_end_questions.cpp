// The built program on a virtual X server, ended while one of its questions is open: "Beenden"
// asks once whether to end while a connection is metered, also when the link ends under the
// question; and SIGTERM or logind's shutdown while the start offers a buffered connection
// ("Zwischenpuffer gefunden") end the program at once, the connection staying for the next start.
// (Run by the ctest entry program_x11_end_questions; elsewhere skipped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class EndAndItsQuestions : public ProgramOnX11Test {
protected:
    // The program's shown window titled `title`, 0 while there is none.
    xcb_window_t windowTitled(const std::string& title) {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.title(w) == title) return w;
        return 0;
    }
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }

    ProgramHome home;
};

// A connection is metered and the user chooses "Beenden" from the menu "Datei": the question
// "Gebührenberechnung läuft. ..." opens, the link ends under it, and "Ja" ends the program:
// the question does not come a second time, the connection is stored once with its end, and
// the program waits for nothing on its way out. logind grants a long delay here (60 s): an end
// that ran its waits to their bound (half of it) would take 30 s, while the end's own steps
// take a second or two on a loaded machine with the sanitizers.
TEST_F(EndAndItsQuestions, TheExitQuestionComesOnceAlsoWhenTheLinkEndsUnderIt) {
    constexpr auto kDelay = 60s;
    buses.Logind().setInhibitDelayMax(std::chrono::duration_cast<std::chrono::microseconds>(kDelay).count());
    ASSERT_TRUE(home.Prepare({}));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const xcb_window_t main = WaitForMainWindow();
    ASSERT_NE(main, 0u) << output();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const std::int32_t meteredBy = SecondOfDayNow();

    // "Datei" of the menu bar with the mouse, then its last item, "Beenden", with the keyboard.
    const auto place = x.screenPlace(main);
    ASSERT_TRUE(place);
    const auto question = [&] {
        const xcb_window_t w = NewWindowOf(x, run->Pid(), {main});
        return w != 0 && !x.isPopup(w) && x.title(w) == "Kalmora 3.75" ? w : 0;
    };
    xcb_window_t asked = 0;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        x.click(place->first + 18, place->second + 10);
        if (!WaitFor([&] { return NewWindowOf(x, run->Pid(), {main}) != 0; }, 10s)) continue;
        ASSERT_TRUE(x.type(kKeyUp));
        ASSERT_TRUE(x.type(kKeyReturn));
        WaitFor([&] { return (asked = question()) != 0; }, 10s);
    }
    ASSERT_NE(asked, 0u) << "no question after \"Beenden\"\n" << output();

    // The link ends under the question: the program has seen it once the crash-recovery file
    // keeps the connection up to that second (no tick's save comes so soon after the start).
    ASSERT_TRUE(WaitFor([&] { return SecondOfDayNow() > meteredBy; }, 5s));
    const std::int32_t deactivatedAt = SecondOfDayNow();
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = home.CrashBuffer();
            return b && b->TickSecond() >= deactivatedAt && b->TickSecond() <= deactivatedAt + 3;
        },
        20s))
        << "the end was not seen under the question\n"
        << output();
    const std::int32_t seenBy = SecondOfDayNow();

    // "Ja": the program ends, and no second question comes. The question asked again is a window
    // of the program's title besides the main window and the question answered, seen in one look
    // at the program's windows (two looks would see the answered one go in between).
    const auto answered = Clock::now();
    ASSERT_TRUE(x.pressKey(asked, kKeyReturn));
    const auto askedAgain = [&] {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (w != main && w != asked && !x.isPopup(w) && x.title(w) == "Kalmora 3.75") return true;
        return false;
    };
    bool again = false;
    EXPECT_TRUE(WaitFor(
        [&] {
            again = again || askedAgain();
            return !run->Running() || again;
        },
        kDelay))
        << output();
    EXPECT_FALSE(again) << "the question came a second time";
    ASSERT_TRUE(run->WaitForExit(kDelay)) << output();
    const auto took = Clock::now() - answered;
    std::printf("the program ended %lld ms after \"Ja\"\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, kDelay / 4) << "the end waited for something after the answer";
    EXPECT_TRUE(run->ExitedNormally());
    EXPECT_EQ(run->ExitCode(), 0);

    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u) << output();
    EXPECT_THAT(Conn(stored[0]).End(), EndBetween(deactivatedAt, seenBy));
    EXPECT_TRUE(home.CrashFiles().empty());
}

// A run is killed during a connection; the next start offers it ("Zwischenpuffer gefunden").
// SIGTERM, and logind's shutdown in a second round, come while the question waits: the program
// ends without an answer, and the connection stays; a third start offers it
// again, and "Ja" stores it once with the times its file kept.
TEST_F(EndAndItsQuestions, AnEndWhileABufferedConnectionIsOfferedComesAtOnceAndKeepsIt) {
    ASSERT_TRUE(home.Prepare({}));
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = home.CrashBuffer();
            return b && b->TickSecond() >= b->StartSecond() + 3;
        },
        30s))
        << output();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(10s));
    buses.Deactivate(kActive);
    const TCrashBuffer killed = *home.CrashBuffer();

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"SIGTERM", [this] { run->Signal(SIGTERM); }},
        {"shutdown", [this] { ASSERT_TRUE(buses.PrepareForShutdown(true)); }},
    };
    for (const auto& [name, end] : ways) {
        SCOPED_TRACE(name);
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(WaitFor([&] { return windowTitled("Zwischenpuffer gefunden") != 0; }, 60s)) << output();
        const auto asked = Clock::now();
        end();
        // Ended without an answer: before, it waited for one (23 minutes in a user's run).
        EXPECT_TRUE(run->WaitForExit(30s)) << "the end waited for the answer\n" << output();
        const auto took = Clock::now() - asked;
        std::printf("%s: the program ended after %lld ms\n", name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        ASSERT_TRUE(run->WaitForExit(60s)) << output();
        EXPECT_TRUE(run->ExitedNormally());
        EXPECT_TRUE(records().empty()) << "stored without an answer";
        EXPECT_EQ(home.CrashFiles().size(), 1u) << "the offered connection was not kept";
    }

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    xcb_window_t offer = 0;
    ASSERT_TRUE(WaitFor([&] { return (offer = windowTitled("Zwischenpuffer gefunden")) != 0; }, 60s))
        << "not offered again\n"
        << output();
    ASSERT_TRUE(x.pressKey(offer, kKeyReturn));
    xcb_window_t told = 0;
    ASSERT_TRUE(WaitFor([&] { return (told = windowTitled("Information")) != 0; }, 30s)) << output();
    ASSERT_TRUE(x.pressKey(told, kKeyReturn));
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u) << output();
    EXPECT_EQ(Conn(stored[0]).Start(), killed.StartSecond());
    EXPECT_EQ(Conn(stored[0]).End(), killed.TickSecond());
    EXPECT_TRUE(home.CrashFiles().empty());
}

} // namespace
} // namespace kalmora::test
