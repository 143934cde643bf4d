// The summary "Verbindung beendet" of the built program on a virtual X server: the connection it
// sums up is on disk at once, the connections that come and go while it is open are metered from
// their own start, and the category a user picks in it with the keyboard ends up in the stored
// record; a notice standing over it outlives it, and a shutdown waits for none of them. (Run by
// the ctest entry program_x11_end_summary; elsewhere skipped.)
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class EndSummary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    // Until the moment has come, while the fakes keep answering.
    static void holdUntil(Clock::time_point until) {
        WaitFor([&] { return Clock::now() >= until; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            until - Clock::now() + 1s));
    }
    // The records in the data folder's period files ("C" with the period and year), counted by
    // their size.
    std::size_t recordsOnDisk() const {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(home.DataFolder(), ec)) {
            const std::string name = f.path().filename().string();
            if (name.size() > 1 && name[0] == 'C' && std::isdigit(static_cast<unsigned char>(name[1])) &&
                f.path().extension() == ".dat")
                bytes += f.file_size(ec);
        }
        return static_cast<std::size_t>(bytes / ConnectionRecordSize);
    }
    // The program's shown summary window, 0 while there is none.
    xcb_window_t summaryWindow() {
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.title(w).starts_with("Verbindung beendet")) return w;
        return 0;
    }

    XDisplay x;
    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

// A lasts 5 s. B starts 1 s after A's end, while A's summary is open, and the user answers A's
// summary (the first category of the list, chosen with the arrow key and taken with Enter) while
// B runs; B's end opens B's summary. C starts 1 s after B's end, while B's summary is open, and
// ends. Each is stored once with its own start and end, each record is on disk as soon as its
// link has ended, before anyone answered its summary, and the category picked in A's summary is
// A's record's.
TEST_F(EndSummary, ConnectionsWhileTheSummaryIsOpenAreMeteredAndItsChoiceIsStored) {
    HomeSetup setup;
    setup.showSummary = true;
    ASSERT_TRUE(home.Prepare(setup));
    const std::uint8_t work = home.AddCategory("Arbeit");
    ASSERT_GT(work, 0);
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    struct Row {
        const char* name;
        std::chrono::milliseconds gap, length; // after the end before; how long it lasts at the least
    };
    const Row rows[] = {{"A", 0s, 5s}, {"B", 1s, 6s}, {"C", 1s, 4s}};
    struct Span {
        std::int32_t from, to; // seconds of the day: before the fake's change, after the program told it
    };
    std::vector<Span> starts, ends;
    Clock::time_point lastEnd = Clock::now();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        holdUntil(lastEnd + row.gap);
        if (i > 0) {
            EXPECT_NE(summaryWindow(), 0u) << "the summary of the connection before is not open";
        }
        const int n = 5 + static_cast<int>(i);
        const auto began = Clock::now();
        starts.push_back({SecondOfDayNow(), 0});
        buses.Activate(n, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(run->WaitMetering(true)) << output();
        starts.back().to = SecondOfDayNow();
        if (i == 1) {
            // A's summary, still open while B runs: the user clicks into it, picks the first
            // category with the arrow key and takes it with Enter.
            const xcb_window_t summary = summaryWindow();
            ASSERT_NE(summary, 0u) << "A's summary is not open while B runs";
            ASSERT_TRUE(ClickInto(x, summary));
            ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == summary; }, 10s)) << "the summary has not the keyboard";
            ASSERT_TRUE(x.type(kKeyDown));
            ASSERT_TRUE(x.type(kKeyReturn));
            EXPECT_TRUE(WaitFor([&] { return !IsShown(x, run->Pid(), summary); }, 10s)) << "the summary did not close";
        }
        holdUntil(began + row.length);
        ends.push_back({SecondOfDayNow(), 0});
        buses.Deactivate(n);
        ASSERT_TRUE(run->WaitMetering(false)) << output();
        ends.back().to = SecondOfDayNow();
        lastEnd = Clock::now();
        // Stored before its summary is answered: a store that waited for the summary would come
        // when it closes by itself, 30 s after it opened.
        EXPECT_TRUE(WaitFor([&] { return recordsOnDisk() == i + 1; }, 10s)) << "not on disk after its end";
        ASSERT_TRUE(WaitFor([&] { return summaryWindow() != 0; }, 10s)) << "no summary\n" << output();
    }
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();

    const auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), std::size(rows)) << output();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const ConstConnView r = Conn(records[i]);
        EXPECT_THAT(r.Start(), Between(starts[i].from, starts[i].to));
        EXPECT_THAT(r.End(), EndBetween(ends[i].from, ends[i].to));
    }
    EXPECT_EQ(Conn(records[0]).CategoryId(), work) << "the category picked in A's summary";
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

// The first connection of a new link: at its end the notice of the link's new defaults entry
// stands over the summary. Nobody answers it; the next connection, which comes and goes
// meanwhile, is metered and stored with its own times at its end, its summary taking the place of
// the first one's. That summary closes itself after its countdown and the program goes on, the
// notice waiting for its OK.
TEST_F(EndSummary, TheSummaryClosesItselfUnderTheNoticeOfANewLink) {
    HomeSetup setup;
    setup.showSummary = true;
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    buses.Activate(5, "Neuzugang", "pppoe", kNMActivated);
    ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const std::vector<xcb_window_t> before = x.shownWindowsOf(run->Pid());
    holdUntil(Clock::now() + 2s);
    buses.Deactivate(5);
    ASSERT_TRUE(WaitFor([&] { return recordsOnDisk() == 1; }, 5s)) << output();
    xcb_window_t notice = 0;
    ASSERT_TRUE(WaitFor([&] { return summaryWindow() != 0 && (notice = NewWindowOf(x, run->Pid(), before)) != 0; }, 10s))
        << output();
    const xcb_window_t summaryA = summaryWindow();

    // The next connection, while the notice waits.
    const std::int32_t beginB = SecondOfDayNow();
    buses.Activate(6, "Neuzugang", "pppoe", kNMActivated);
    EXPECT_TRUE(run->WaitMetering(true)) << "not metered under the notice\n" << output();
    holdUntil(Clock::now() + 3s);
    const std::int32_t endB = SecondOfDayNow();
    buses.Deactivate(6);
    const std::int32_t goneB = SecondOfDayNow();
    EXPECT_TRUE(WaitFor([&] { return recordsOnDisk() == 2; }, 10s)) << "not on disk at its end\n" << output();
    const std::int32_t storedBy = SecondOfDayNow();
    xcb_window_t summaryB = 0;
    ASSERT_TRUE(WaitFor([&] { return (summaryB = summaryWindow()) != 0 && summaryB != summaryA; }, 10s))
        << "no summary of the next connection\n"
        << output();
    const auto summaryShown = Clock::now();

    // The summary's countdown runs out under the notice.
    EXPECT_TRUE(WaitFor([&] { return !IsShown(x, run->Pid(), summaryB) || !run->Running(); }, 40s));
    EXPECT_GT(Clock::now() - summaryShown, 25s) << "the summary did not wait for its countdown";
    ASSERT_TRUE(run->Running()) << output();
    EXPECT_EQ(run->Request("7FFC").value_or("<none>"), "7FFC 1") << output();
    const auto shown = x.shownWindowsOf(run->Pid());
    ASSERT_NE(std::find(shown.begin(), shown.end(), notice), shown.end()) << "the notice went with the summary";
    // The summary took the keyboard from it: the user clicks into the notice, and answers it.
    ASSERT_TRUE(ClickInto(x, notice));
    ASSERT_EQ(AnswerBox(x, run->Pid(), notice), "") << output();
    EXPECT_FALSE(run->Metering().value_or(true));
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();

    const auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), 2u);
    // Its own times as the program saw them: the start while the link was up; the end by the
    // engine's rule of the end second, no later than the record was on disk.
    EXPECT_THAT(Conn(records[1]).Start(), Between(beginB, goneB));
    EXPECT_THAT(Conn(records[1]).End(), EndBetween(endB, storedBy));
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

// A shutdown during a connection stores it without asking anybody and lets the delay lock go
// within five seconds, then the program ends: over a link the program knows, over one the wizard
// has just classified (whose notice nobody is there to answer), and with the summary of the
// connection before still open.
TEST_F(EndSummary, AShutdownDuringAConnectionWaitsForNobody) {
    struct Row {
        const char* name;
        const char* link;
        bool summaryBefore; // a connection before, its summary open
    };
    const Row rows[] = {
        {"known link", "DSL", false},
        {"link classified in this connection", "Neuzugang", false},
        {"summary of the connection before open", "DSL", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        buses.Reset();
        ProgramHome rowHome;
        HomeSetup setup;
        setup.showSummary = true;
        ASSERT_TRUE(rowHome.Prepare(setup));
        run = std::make_unique<ProgramRun>(rowHome, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        std::size_t records = 0;
        if (row.summaryBefore) {
            buses.Activate(4, "DSL", "pppoe", kNMActivated);
            ASSERT_TRUE(run->WaitMetering(true)) << output();
            holdUntil(Clock::now() + 1s);
            buses.Deactivate(4);
            ASSERT_TRUE(WaitFor([&] { return summaryWindow() != 0; }, 10s)) << output();
            EXPECT_TRUE(WaitFor([&] { return buses.Logind().allReleased(); }, 5s)) << "held while the summary is open";
            ++records;
        }
        buses.Activate(5, row.link, "pppoe", kNMActivated);
        if (std::string(row.link) != "DSL") {
            ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
        }
        ASSERT_TRUE(run->WaitMetering(true)) << output();
        ASSERT_TRUE(WaitFor([&] { return buses.Logind().inhibits() > 0 && !buses.Logind().allReleased(); }, 5s));
        holdUntil(Clock::now() + 2s);

        ASSERT_TRUE(buses.PrepareForShutdown(true));
        // The promise, within five seconds: the connection on disk and the delay lock released,
        // so that the shutdown goes on. The exit itself follows as every exit of the suite does
        // (the leak check of a sanitizer build runs then), and leaves no crash-recovery file.
        EXPECT_TRUE(WaitFor(
            [&] {
                return buses.Logind().allReleased() && rowHome.Records(setup.user, TodayText()).size() == records + 1;
            },
            5s))
            << "lock released: " << buses.Logind().allReleased() << ", "
            << rowHome.Records(setup.user, TodayText()).size() << " records\n"
            << output();
        EXPECT_TRUE(run->WaitForExit(10s)) << output();
        EXPECT_EQ(rowHome.Records(setup.user, TodayText()).size(), records + 1);
        EXPECT_FALSE(rowHome.CrashBuffer().has_value());
        run.reset(); // before its home goes
    }
}

} // namespace
} // namespace kalmora::test
