// The built program on a slow disk: every fsync of the process takes half a second longer (a
// preloaded shim, as on a USB stick or a network home), and the disk's thread stands still in a
// flush until the window has been asked whether it answers. The crash-recovery file, saved every
// ten seconds while a connection is metered with a flush of the file and of its folder, and the
// flushes of the store at the connection's end, are the disk's own thread's work: the window
// answers its request socket at once all the while, and the connection is stored and its
// crash-recovery file and journal go all the same. So is the flush of the note that an entry
// deleted by hand writes before its record changes (on a virtual X server: the user marks the
// entry and answers the question; the ctest entry program_x11_slow_disk). So is every flush of
// an entry changed by hand into another billing period: the rebuild of the data that it runs
// (its note "Kalmora.rebuild", the files it replaces, the copies it moves) waits for the disk's
// thread while the window goes on answering.
#include <gtest/gtest.h>

#include <QDate>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "MarkedColumn.h"
#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/ReservedFile.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kSlowFsync = 500ms; // each fsync and fdatasync of the program
constexpr auto kMetered = 12s;     // how long the answers are measured while the link is metered

// The flushes the shim has slowed down so far: by the window's thread, and by any other; and how
// often the disk's thread stood still in a flush.
struct Flushes {
    int window = 0, other = 0, stands = 0, goes = 0;
    std::string windowFiles; // what the window's thread flushed, a line each
};
Flushes flushesIn(const fs::path& log) {
    Flushes f;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("window ")) {
            ++f.window;
            f.windowFiles += line.substr(7) + "\n";
        } else if (line.starts_with("stands ")) {
            ++f.stands;
        } else if (line.starts_with("goes ")) {
            ++f.goes;
        } else if (line.starts_with("other ")) {
            ++f.other;
        }
    return f;
}

// The serials of the home's user's entries of today that are not deleted.
std::set<std::int32_t> LiveSerials(ProgramHome& home) {
    std::set<std::int32_t> out;
    for (const auto& r : home.Records(home.Setup.user, TodayText()))
        if (Conn(r).IsLive()) out.insert(Conn(r).Serial());
    return out;
}

// Three of today's entries of the home's user, shown with the charge column marked, the period and
// year files copied before they change ("CREATEBAK").
void PrepareThreeEntriesCopiedBeforeTheyChange(ProgramHome& home) {
    ASSERT_TRUE(home.Prepare({}));
    TIniEntries ini;
    ASSERT_TRUE(home.LoadSettings(ini));
    ASSERT_TRUE(MarkTheChargeColumn(ini)) << "the layout shows no charge column";
    ini.CREATEBAK = true;
    ASSERT_TRUE(home.SaveSettings(ini));
    ASSERT_TRUE(home.StoreEntries(TodaysEntries(home.Setup.user, {0.10, 0.20, 0.30})));
    ASSERT_EQ(LiveSerials(home).size(), 3u);
}

// Each time the disk's thread comes to a flush it stands there until the request socket has been
// asked once, and then goes on: a window that waits for the disk does not answer while it stands.
// What counts is whether the window answered, not how fast this machine is.
struct WhileTheDiskStood {
    int stands = 0;     // flushes the disk's thread stood in while the window was asked
    int unanswered = 0; // of them, those during which the window did not answer
    std::chrono::milliseconds slowest{0};
};
constexpr auto kGiven = 20s; // far beyond any answer of a window that waits for nothing

WhileTheDiskStood AnswersWhileTheDiskStands(ProgramRun& run, const fs::path& log, const fs::path& stand,
                                           const std::function<bool()>& until, std::chrono::milliseconds deadline) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    WhileTheDiskStood result;
    int seen = flushesIn(log).stands;
    std::error_code ec;
    while (run.Running() && Clock::now() < end) {
        std::ofstream(stand) << "steht\n";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const bool stood = WaitFor([&] { return flushesIn(log).stands > seen || until(); }, left) &&
                           flushesIn(log).stands > seen;
        if (stood) {
            seen = flushesIn(log).stands;
            ++result.stands;
            const auto asked = Clock::now();
            if (!run.Request("7FFC", kGiven)) ++result.unanswered;
            result.slowest =
                std::max(result.slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
        }
        fs::remove(stand, ec);
        // The disk's thread has gone on before the next flush may stand.
        if (stood && !WaitFor([&] { return flushesIn(log).goes >= seen; }, kGiven)) break;
        // A window that did not answer has waited for the disk: once is enough.
        if (!stood || result.unanswered > 0) break;
    }
    fs::remove(stand, ec);
    return result;
}

TEST(SlowDisk, TheWindowAnswersAtOnceWhileTheDiskFlushesAndTheConnectionIsStored) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path log = home.root / "flushes.log";
    const fs::path stand = home.root / "stand";
    ProgramRun run(home, buses, {}, OnASlowDisk({}, log, kSlowFsync, {}, stand));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run.WaitMetering(true, 20s)) << "the connection was never metered\n" << run.Output().toStdString();
    // The first save (at the program's shortest interval, 10 s), then at least one more measured.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << "never saved";
    const Flushes before = flushesIn(log);
    const auto until = std::chrono::steady_clock::now() + kMetered;
    const WhileTheDiskStood stood = AnswersWhileTheDiskStands(
        run, log, stand, [&] { return std::chrono::steady_clock::now() >= until; }, kMetered + 1s);
    const Flushes after = flushesIn(log);
    std::cout << "slowest answer of the request socket while the disk's thread stood in a flush: "
              << stood.slowest.count() << " ms (" << stood.stands << " flushes stood in, "
              << after.other - before.other << " flushes meanwhile)" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(stood.slowest.count()));
    // The crash-recovery file was saved, flushes and all, while the answers were measured.
    EXPECT_GE(after.other - before.other, 2) << "no save of the crash-recovery file was measured";
    EXPECT_EQ(after.window, before.window) << "the window's thread flushed while metering:\n"
                                           << after.windowFiles.substr(before.windowFiles.size());
    EXPECT_GE(stood.stands, 1) << "the disk's thread never flushed while the window was asked";
    EXPECT_EQ(stood.unanswered, 0) << "the window waited for the disk";
    EXPECT_EQ(home.CrashBuffer()->UserName(), home.Setup.user);

    // The store at the link's end: its journal on disk before the record, the provider's month
    // costs replaced, the records flushed before the journal and the crash-recovery file go, all
    // by the disk's thread while the window answers.
    const Flushes beforeEnd = flushesIn(log);
    buses.Deactivate(kActive);
    const WhileTheDiskStood stoodAtTheEnd = AnswersWhileTheDiskStands(
        run, log, stand,
        [&] {
            return home.Records(home.Setup.user, TodayText()).size() == 1 && !home.CrashBuffer() &&
                   !ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value();
        },
        60s);
    const Flushes afterEnd = flushesIn(log);
    std::cout << "slowest answer while the connection was stored: " << stoodAtTheEnd.slowest.count() << " ms ("
              << stoodAtTheEnd.stands << " flushes stood in, " << afterEnd.other - beforeEnd.other
              << " flushes by the disk's thread)" << std::endl;
    ASSERT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u) << run.Output().toStdString();
    EXPECT_EQ(afterEnd.window, beforeEnd.window) << "the window's thread flushed while storing:\n"
                                                 << afterEnd.windowFiles.substr(beforeEnd.windowFiles.size());
    EXPECT_GE(stoodAtTheEnd.stands, 1) << "the disk's thread never flushed while the window was asked";
    EXPECT_EQ(stoodAtTheEnd.unanswered, 0) << "the window waited for the disk while storing";
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    // Gone once the record was on disk, before the program ended.
    EXPECT_FALSE(home.CrashBuffer()) << "the crash-recovery file of a stored connection";
    EXPECT_FALSE(ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value());
}

// Every flush slower than the store waits before the cursor shows it busy (4 s): the store at
// the link's end writes the record only once its journal is in place. The program is killed the
// moment the record appears, before its bookings are in place; the next start completes them from
// the journal: the provider's free time and month costs and the used budget are what the records
// say.
TEST(SlowDisk, KilledAsTheRecordAppearsTheNextStartBooksWhatTheRecordSays) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.provider = "T-Online_surftime_30_(umgerechnet)"; // with free time
    setup.budget = 50;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const fs::path periodFile = home.PeriodFile(TodayText());
    const fs::path journal = BookingJournalPath(home.CrashFile());
    const std::int32_t granted = home.ProviderAccounts(home.Setup.user, TodayText()).stored.freeLeft;
    ASSERT_GT(granted, 0) << "the provider grants no free time";

    const fs::path log = home.root / "flushes.log";
    auto run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk({}, log, 4s));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 60s)) << "never saved";
    // A few seconds of the provider's free time.
    const auto link = std::chrono::steady_clock::now() + 3s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= link; }, 4s);
    buses.Deactivate(kActive);
    // Killed as the record appears.
    std::error_code ec;
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(periodFile, ec) >= ConnectionRecordBytes && !ec; }, 120s))
        << "never stored\n" << run->Output().toStdString();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));

    // The next start, on a disk with room and speed, completes the store.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !ReadProtectingFile(journal).has_value() && !home.CrashBuffer(); }, 60s))
        << "the store was not completed\n" << run->Output().toStdString();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << run->Output().toStdString();
    ASSERT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();

    const auto accounts = home.ProviderAccounts(home.Setup.user, TodayText());
    ASSERT_EQ(accounts.records.count, 1) << "the connection stored once";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
    EXPECT_LT(accounts.records.freeLeft, granted) << "the connection used no free time";
}

// A link shorter than the save interval on a slow disk (every flush 4.5 s longer): its state is
// in place the moment it is seen and its end the moment the end is seen, whatever the disk's
// thread is still flushing. Killed 3.5 s after the end, while the store still waits for its
// journal, the next start stores it once, from its start to its end.
TEST(SlowDisk, AShortLinkKilledSoonAfterItsEndIsStoredByTheNextStart) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const fs::path log = home.root / "flushes.log";
    auto run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk({}, log, 4500ms));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();

    const std::int32_t up = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    const std::int32_t metered = SecondOfDayNow();
    // Safe before it is needed: on disk before the first save interval has passed.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 2s))
        << "no state of the connection on disk";
    const auto link = std::chrono::steady_clock::now() + 5s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= link; }, 6s);
    const std::int32_t down = SecondOfDayNow();
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    const std::int32_t seen = SecondOfDayNow();
    const auto kill = std::chrono::steady_clock::now() + 3500ms;
    WaitFor([&] { return std::chrono::steady_clock::now() >= kill; }, 4s);
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    // Its journal in its reserved room, the store waits for no flush: the record may be there
    // before the kill; stored or not, the next start leaves it stored once.
    // What the kill cut short in the state folder (the journal's temporary, still being flushed).
    const auto temporaries = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path(), ec))
            if (paths::isInterruptedWrite(f.path().filename().string())) out.push_back(f.path().filename().string());
        return out;
    };
    std::cout << "temporaries the kill left:";
    for (const std::string& name : temporaries()) std::cout << " " << name;
    std::cout << std::endl;

    // The next start, on a disk with speed, stores it, and removes its own temporaries.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return home.Records(home.Setup.user, TodayText()).size() == 1 && !home.CrashBuffer(); }, 60s))
        << "the connection was not stored\n"
        << run->Output().toStdString();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << run->Output().toStdString();
    ASSERT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();
    const auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), 1u) << "stored once";
    EXPECT_THAT(Conn(records[0]).Start(), Between(up - 1, metered));
    EXPECT_THAT(Conn(records[0]).End(), EndBetween(down, seen)) << "stored up to its end";
    EXPECT_THAT(temporaries(), ::testing::IsEmpty()) << "the temporaries of the killed run stay";
}

// An entry deleted by hand: its note is on disk before its record changes, flushed by the disk's
// thread while the window goes on answering, as are the copies made of the files it changes;
// the entry goes, and so does the note.
TEST(SlowDiskOnX11, AnEntryDeletedByHandWaitsForItsNoteWhileTheWindowAnswers) {
    XDisplay x;
    if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(PrepareThreeEntriesCopiedBeforeTheyChange(home));
    auto live = [&] { return LiveSerials(home); };

    const fs::path log = home.root / "flushes.log";
    const fs::path stand = home.root / "stand";
    ProgramRun run(home, buses, {}, OnASlowDisk(OnThisDisplay(), log, kSlowFsync, {}, stand));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run.Pid())).empty(); }, 30s))
        << run.Output().toStdString();
    ASSERT_EQ(shown.size(), 1u);
    const xcb_window_t mainWindow = shown.front();
    const std::optional<ColumnArea> cells = SteadyMarkedColumn(x, mainWindow, 30s);
    ASSERT_TRUE(cells) << "the charge column is not on the screen";

    // The first row's charge cell marks its entry; the Delete key asks.
    ASSERT_NE(AskToDeleteTheMarkedEntry(x, run.Pid(), mainWindow, *cells), 0u);

    const fs::path note = home.state / "kalmora" / "Kalmora.summaries";
    const Flushes before = flushesIn(log);
    ASSERT_TRUE(x.type('j'));
    const WhileTheDiskStood stood = AnswersWhileTheDiskStands(
        run, log, stand, [&] { return live().size() == 2 && !ReadProtectingFile(note).has_value(); }, 60s);
    const Flushes after = flushesIn(log);
    std::cout << "slowest answer of the request socket during the deletion while the disk's thread stood in a "
              << "flush: " << stood.slowest.count() << " ms (" << stood.stands << " flushes stood in, "
              << after.other - before.other
              << " flushes by the disk's thread)" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(stood.slowest.count()));
    EXPECT_EQ(live().size(), 2u) << "the marked entry did not go";
    EXPECT_FALSE(ReadProtectingFile(note).has_value()) << "the note stayed";
    // The copies hold the three entries as they were before the deletion.
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(home.DataFolder()))
        if (e.path().extension() == ".bak") ++copies;
    EXPECT_EQ(copies, 2u) << "the period and year files were not copied";
    // The note and its folder, then the records, flushed by the disk's thread.
    EXPECT_GE(after.other - before.other, 2) << "nothing was flushed";
    EXPECT_EQ(after.window, before.window) << "the window's thread flushed during the deletion:\n"
                                           << after.windowFiles.substr(before.windowFiles.size());
    EXPECT_GE(stood.stands, 1) << "the disk's thread never flushed while the window was asked";
    EXPECT_EQ(stood.unanswered, 0) << "the window waited for the disk";

    ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33") << run.Output().toStdString();
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

// An entry deleted by hand with copies made before the change ("CREATEBAK"), on a disk whose data
// folder cannot be flushed (a preloaded shim fails the folder's fsync from the question on): the
// copies are in place, so the deletion goes on and the entry goes, but a power cut may still take
// them. That failure, after the state the deletion waited for, is told ("Fehler beim Speichern"),
// not passed over.
TEST(SlowDiskOnX11, ACopyWhoseFolderCannotBeFlushedAfterItIsInPlaceIsTold) {
    XDisplay x;
    if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(PrepareThreeEntriesCopiedBeforeTheyChange(home));
    auto live = [&] { return LiveSerials(home); };

    const fs::path log = home.root / "flushes.log";
    const fs::path fails = home.root / "fails";
    ProgramRun run(home, buses, {},
                   WithAFolderFlushFailing(OnASlowDisk(OnThisDisplay(), log, 0ms), home.DataFolder(), fails));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run.Pid())).empty(); }, 30s))
        << run.Output().toStdString();
    ASSERT_EQ(shown.size(), 1u);
    const xcb_window_t mainWindow = shown.front();
    const std::optional<ColumnArea> cells = SteadyMarkedColumn(x, mainWindow, 30s);
    ASSERT_TRUE(cells) << "the charge column is not on the screen";

    ASSERT_NE(AskToDeleteTheMarkedEntry(x, run.Pid(), mainWindow, *cells), 0u);
    std::ofstream(fails) << "fails\n";
    ASSERT_TRUE(x.type('j'));

    // Told (each failed replacement once at most), each box answered; the entry goes all the same.
    int told = 0;
    const auto failedFlushes = [&] {
        int n = 0;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) n += line.starts_with("fails ");
        return n;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            if (const xcb_window_t box = WindowTitled(x, run.Pid(), {"Fehler beim Speichern"})) {
                EXPECT_EQ(AnswerBox(x, run.Pid(), box), "");
                ++told;
                std::error_code ec;
                fs::remove(fails, ec); // no flush fails from here on
            }
            return told > 0 && live().size() == 2;
        },
        60s))
        << "the failed flush was not told (" << failedFlushes() << " flushes of the data folder failed, " << told
        << " told)\n"
        << ShownTitles(x, run.Pid()) << run.Output().toStdString();
    EXPECT_GE(failedFlushes(), 1) << "the shim failed no flush of the data folder";
    EXPECT_LE(told, failedFlushes()) << "a failed flush told more than once";
    EXPECT_EQ(live().size(), 2u) << "the marked entry did not go";
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(home.DataFolder()))
        if (e.path().extension() == ".bak") ++copies;
    EXPECT_EQ(copies, 2u) << "the period and year files were not copied";

    ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33") << run.Output().toStdString();
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

// The user changes the date of today's entry to the first day of the month before ("Ändern..."
// by a double click on the entry, the date typed, "Speichern"), answers that the data is rebuilt,
// and the rebuild moves the entry into the other period's file: all the while the request socket
// answers at once, and the window's thread flushes nothing; the note goes once it is done.
TEST(SlowDiskOnX11, AnEntryChangedIntoAnotherPeriodIsRebuiltWhileTheWindowAnswers) {
    XDisplay x;
    if (!RunningOnX11(x)) GTEST_SKIP() << "not running on X11";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(PrepareHomeWithAMarkedEntry(home));
    const QDate moved = QDate::currentDate().addMonths(-1).addDays(1 - QDate::currentDate().day());
    const std::string movedText = moved.toString(QStringLiteral("ddMMyyyy")).toStdString();
    auto live = [&](const std::string& date) {
        int n = 0;
        for (const auto& r : home.Records(home.Setup.user, date))
            if (Conn(r).IsLive() && Conn(r).Date() == date) ++n;
        return n;
    };
    ASSERT_EQ(live(TodayText()), 1);
    ASSERT_EQ(live(movedText), 0);

    const fs::path log = home.root / "flushes.log";
    const fs::path stand = home.root / "stand";
    ProgramRun run(home, buses, {}, OnASlowDisk(OnThisDisplay(), log, kSlowFsync, {}, stand));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = x.shownWindowsOf(run.Pid())).empty(); }, 30s))
        << run.Output().toStdString();
    ASSERT_EQ(shown.size(), 1u);
    const xcb_window_t mainWindow = shown.front();
    // The entry's charge cell, where it stays from one look to the next.
    std::optional<ColumnArea> cells, lastLook;
    ASSERT_TRUE(WaitFor(
        [&] {
            lastLook = cells;
            const auto image = x.image(mainWindow);
            cells = image ? markedColumn(*image) : std::nullopt;
            return cells && lastLook && cells->left == lastLook->left && cells->right == lastLook->right &&
                   cells->top == lastLook->top && cells->bottom == lastLook->bottom;
        },
        30s))
        << "the entry's charge cell is not on the screen";
    const auto place = x.screenPlace(mainWindow);
    ASSERT_TRUE(place);

    // A double click on the entry's charge cell opens its form (after telling that the entry's
    // telephone provider is not known here: the form offers the current one).
    const int cellX = place->first + (cells->left + cells->right) / 2, cellY = place->second + cells->top + 4;
    x.click(cellX, cellY);
    x.click(cellX, cellY);
    xcb_window_t form = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (xcb_window_t w : x.shownWindowsOf(run.Pid()))
                if (w != mainWindow && !x.isPopup(w) && x.title(w).starts_with("Verbindungseintrag ") &&
                    x.title(w).ends_with(" bearbeiten"))
                    form = w;
                else if (w != mainWindow && !x.isPopup(w) && x.title(w) == "Fehler") {
                    EXPECT_EQ(AnswerBox(x, run.Pid(), w), "");
                }
            return form != 0;
        },
        30s))
        << "the double click opened no form; shown:" << [&] {
               std::string titles;
               for (xcb_window_t w : x.shownWindowsOf(run.Pid())) titles += " \"" + x.title(w) + "\"";
               return titles;
           }();
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == form; }, 30s)) << "the keyboard is not at the form";
    // The date field has the keyboard: its eight digits typed over from its start.
    constexpr xcb_keysym_t kHome = 0xff50, kTab = 0xff09, kShift = 0xffe1, kSpace = 0x20;
    ASSERT_TRUE(x.type(kHome));
    for (char digit : movedText) ASSERT_TRUE(x.type(static_cast<xcb_keysym_t>(digit)));
    // "Speichern": the last but one control of the form, before "Abbrechen".
    ASSERT_TRUE(x.type(kTab, {kShift}));
    ASSERT_TRUE(x.type(kTab, {kShift}));

    const fs::path note = home.state / "kalmora" / "Kalmora.rebuild";
    const Flushes before = flushesIn(log);
    ASSERT_TRUE(x.type(kSpace));
    // The notice that the data is rebuilt is answered as it comes; the rebuild has ended once the
    // entry lies in the other period's file alone and the note is gone.
    // (Its key is typed once it has the keyboard, between two questions: the questions go on
    // meanwhile.)
    xcb_window_t notice = 0;
    bool answered = false;
    const WhileTheDiskStood stood = AnswersWhileTheDiskStands(
        run, log, stand,
        [&] {
            if (!notice) notice = WindowTitled(x, run.Pid(), "Information", Title::Is, {mainWindow, form});
            if (notice && !answered && x.inputFocus() == notice) answered = x.pressKey(notice, kKeyReturn);
            return answered && live(movedText) == 1 && live(TodayText()) == 0 && !ReadProtectingFile(note).has_value();
        },
        90s);
    const Flushes after = flushesIn(log);
    std::cout << "slowest answer of the request socket while the change into another period was rebuilt and the "
              << "disk's thread stood in a flush: " << stood.slowest.count() << " ms (" << stood.stands
              << " flushes stood in, " << after.other - before.other << " flushes by the disk's thread, "
              << after.window - before.window << " by the window's)" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(stood.slowest.count()));
    ASSERT_TRUE(answered) << (notice ? "the notice of the rebuild never had the keyboard\n"
                                     : "no notice of the rebuild was shown\n")
                          << run.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !IsShown(x, run.Pid(), notice); }, 20s)) << "the notice stays after its answer";
    EXPECT_EQ(live(movedText), 1) << "the entry is not in the other period's file";
    EXPECT_EQ(live(TodayText()), 0) << "the entry stayed in today's period";
    EXPECT_FALSE(ReadProtectingFile(note).has_value()) << "the rebuild's note stayed";
    EXPECT_GE(after.other - before.other, 2) << "nothing was flushed by the disk's thread";
    EXPECT_EQ(after.window, before.window) << "the window's thread flushed during the change:\n"
                                           << after.windowFiles.substr(before.windowFiles.size());
    EXPECT_GE(stood.stands, 1) << "the disk's thread never flushed while the window was asked";
    EXPECT_EQ(stood.unanswered, 0) << "the window waited for the disk";

    // What the rebuild tells at its end is answered; then the program is ended. While a box of the
    // rebuild is still to come the program refuses the end ("7FFD 34"): asked again once it is
    // answered.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (const xcb_window_t other = OtherWindowOf(x, run.Pid(), {mainWindow})) {
                EXPECT_EQ(AnswerBox(x, run.Pid(), other), "");
                return false;
            }
            return run.Request("7FFD 32").value_or("<none>") == "7FFD 33";
        },
        30s))
        << run.Output().toStdString();
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

} // namespace
} // namespace kalmora::test
