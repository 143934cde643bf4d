// The built program on a virtual X server keeps every connection NetworkManager reports from the
// moment it is seen, whatever window is open: a command's window ("Verschieben..." with its user
// picker), the new-connection wizard, a box of a start. The next link is metered once the window
// has closed, every connection is stored with its own times, and an end of the program (logind's
// shutdown, SIGTERM) lets the delay lock go only once the last record is on disk; what a link's
// tick tells (the budget warning) comes behind the window. (Run by the ctest entry
// program_x11_kept_connections; elsewhere skipped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "MarkedColumn.h"
#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "settings/TIniEntries.h"
#include "settings/WarningModel.h"

namespace kalmora::test {
namespace {

using Clock = std::chrono::steady_clock;

class KeptConnections : public ProgramOnX11Test {
protected:
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }
    static void holdUntil(Clock::time_point until) {
        WaitFor([&] { return Clock::now() >= until; },
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now() + 1s));
    }
    static void holdFor(std::chrono::milliseconds span) { holdUntil(Clock::now() + span); }
    xcb_window_t windowTitled(const std::string& title) { return WindowTitled(x, run->Pid(), title); }
    // Until the program holds a delay lock.
    bool lockHeld() {
        return WaitFor([&] { return buses.Logind().inhibits() > 0 && !buses.Logind().allReleased(); }, 5s);
    }
    // The bytes of the period files now: a look at their sizes only, so that it is taken within
    // moments of what the test waited for.
    std::uintmax_t recordBytes() const {
        std::uintmax_t bytes = 0;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(home.DataFolder(), ec)) {
            const std::string name = f.path().filename().string();
            if (name.size() == 11 && name.front() == 'C' && name.ends_with(".dat")) bytes += f.file_size(ec);
        }
        return bytes;
    }
    // The crash-recovery states in the state folder: the running connection's, the held ones', the
    // ones set aside.
    std::vector<TCrashBuffer> crashStates() const {
        std::vector<TCrashBuffer> out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(home.CrashFile().parent_path(), ec)) {
            TCrashBuffer buffer;
            if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
                out.push_back(buffer);
        }
        return out;
    }
    // The crash-recovery files in the state folder with the seconds each holds, for a message.
    std::string describeCrashStates() const {
        std::string out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(home.CrashFile().parent_path(), ec)) {
            out += f.path().filename().string();
            TCrashBuffer buffer;
            if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
                out += " from " + std::to_string(buffer.StartSecond()) + " to " + std::to_string(buffer.TickSecond());
            out += "\n";
        }
        return out;
    }
    // Waits for the first release of the lock held now and takes the period files' bytes at that
    // very moment; nothing when it was not released within five seconds.
    std::optional<std::uintmax_t> recordBytesAtRelease() {
        const int n = buses.Logind().inhibits();
        if (n == 0 || !buses.Logind().released(static_cast<std::size_t>(n - 1), 5000)) return std::nullopt;
        return recordBytes();
    }

    // A home with one stored entry of today, shown in the charge column the test finds on the
    // screen (prepared with `setup`, its settings then changed by `settings`); the program
    // started there and its window showing the entry.
    void startWithAStoredEntry(const HomeSetup& setup = {},
                               const std::function<void(TIniEntries&)>& settings = nullptr) {
        ASSERT_TRUE(PrepareHomeWithAMarkedEntry(home, setup));
        if (settings) {
            TIniEntries ini;
            ASSERT_TRUE(home.LoadSettings(ini));
            settings(ini);
            ASSERT_TRUE(home.SaveSettings(ini));
        }
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto shown = x.shownWindowsOf(run->Pid());
                main_ = shown.size() == 1 ? shown.front() : 0;
                return main_ != 0;
            },
            30s))
            << output();
        cells_ = MarkedColumnShown(x, main_, 30s);
        ASSERT_TRUE(cells_) << "the stored entry is not on the screen";
    }
    // The stored entry marked, and the user picker of "Verschieben..." opened over it.
    xcb_window_t openThePicker() {
        const xcb_window_t picker = OpenThePicker(x, run->Pid(), main_, *cells_);
        if (picker == 0) ADD_FAILURE() << output();
        return picker;
    }

    // A double click on the stored entry ("Ändern..."), at its charge cell where it stays from one
    // look to the next.
    bool doubleClickTheEntry() {
        std::optional<ColumnArea> lastLook;
        if (!WaitFor(
                [&] {
                    lastLook = cells_;
                    const auto image = x.image(main_);
                    cells_ = image ? markedColumn(*image) : std::nullopt;
                    return cells_ && lastLook && cells_->left == lastLook->left && cells_->right == lastLook->right &&
                           cells_->top == lastLook->top && cells_->bottom == lastLook->bottom;
                },
                30s)) {
            ADD_FAILURE() << "the entry's charge cell is not on the screen";
            return false;
        }
        const auto place = x.screenPlace(main_);
        if (!place) {
            ADD_FAILURE() << "the main window has no place";
            return false;
        }
        const int atX = place->first + (cells_->left + cells_->right) / 2, atY = place->second + cells_->top + 4;
        x.click(atX, atY);
        if (!WaitFor([&] { return x.inputFocus() == main_; }, 30s)) {
            ADD_FAILURE() << "the window did not take the keyboard";
            return false;
        }
        x.click(atX, atY);
        x.click(atX, atY);
        return true;
    }
    // The program's shown window titled `title` other than the main window, 0 while there is none.
    xcb_window_t otherWindowTitled(const std::string& title) { return WindowTitled(x, run->Pid(), title, Title::Is, {main_}); }
    std::string shownTitles() { return ShownTitles(x, run->Pid()); }
    // The stored entry's form ("Ändern..."), while nothing is metered; a box telling that the
    // entry's telephone provider is not known here is answered first.
    xcb_window_t openTheForm() {
        if (!doubleClickTheEntry()) return 0;
        xcb_window_t form = 0;
        WaitFor(
            [&] {
                for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
                    if (w != main_ && !x.isPopup(w) && x.title(w).starts_with("Verbindungseintrag ") &&
                        x.title(w).ends_with(" bearbeiten"))
                        form = w;
                    else if (w != main_ && !x.isPopup(w) && x.title(w) == "Fehler") {
                        EXPECT_EQ(AnswerBox(x, run->Pid(), w), "");
                    }
                return form != 0;
            },
            30s);
        if (form == 0 || !WaitFor([&] { return x.inputFocus() == form; }, 30s)) {
            ADD_FAILURE() << (form == 0 ? "the double click opened no form; shown:" : "the form has no keyboard; shown:")
                          << shownTitles();
            return 0;
        }
        return form;
    }
    // The form saved unchanged: the box "Eintrag N wurde gespeichert." that the command shows
    // before it returns.
    xcb_window_t saveTheForm(xcb_window_t form) {
        // "Speichern": the last but one control of the form, before "Abbrechen".
        constexpr xcb_keysym_t kTab = 0xff09, kShift = 0xffe1, kSpace = 0x20;
        x.type(kTab, {kShift});
        x.type(kTab, {kShift});
        x.type(kSpace);
        xcb_window_t box = 0;
        WaitFor([&] { return (box = otherWindowTitled("Information")) != 0 && box != form; }, 30s);
        EXPECT_NE(box, 0u) << "the change told nothing; shown:" << shownTitles();
        return box;
    }
    // "Ändern..." while A is metered: the refusal "Das Ändern eines Verbindungseintrags ist zur
    // Zeit nicht möglich! Gebührenberechnung läuft." told inside the command.
    xcb_window_t openTheRefusal() {
        if (!doubleClickTheEntry()) return 0;
        xcb_window_t box = 0;
        WaitFor([&] { return (box = otherWindowTitled("Fehler")) != 0; }, 30s);
        EXPECT_NE(box, 0u) << "no refusal; shown:" << shownTitles();
        return box;
    }

    ProgramHome home;
    xcb_window_t main_ = 0;
    std::optional<ColumnArea> cells_;
};

// The window of a command that waits for the user while A is metered: the user picker of
// "Verschieben...", the box "Eintrag N wurde gespeichert." of "Ändern..." (its form opened before
// A came and saved while A is metered), or the refusal of "Ändern..." while a connection is metered.
enum class CommandWindow { Picker, ChangesBox, Refusal };
class BehindACommand : public KeptConnections, public ::testing::WithParamInterface<CommandWindow> {};

// A is metered, a command's window is open; A's link ends, B's comes up 2 s later, and the
// window is closed 10 s after that: A is stored with the second its end was seen, and B is
// metered from the second its link came (the program says so at once), then stored with its own
// end.
TEST_P(BehindACommand, TheNextLinkIsMeteredOnceTheWindowCloses) {
    startWithAStoredEntry();
    if (Stopped()) return;
    const xcb_window_t form = GetParam() == CommandWindow::ChangesBox ? openTheForm() : 0;
    if (GetParam() == CommandWindow::ChangesBox) {
        ASSERT_NE(form, 0u);
    }
    const std::int32_t beforeA = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const std::int32_t meteredA = SecondOfDayNow();
    const xcb_window_t window = GetParam() == CommandWindow::Picker       ? openThePicker()
                                : GetParam() == CommandWindow::ChangesBox ? saveTheForm(form)
                                                                          : openTheRefusal();
    ASSERT_NE(window, 0u);
    const std::string title = x.title(window);

    const std::int32_t endA = SecondOfDayNow();
    buses.Deactivate(kActive);
    holdFor(2s);
    const std::int32_t beforeB = SecondOfDayNow();
    buses.Activate(6, "DSL", "pppoe", kNMActivated);
    holdFor(10s);
    ASSERT_EQ(records().size(), 1u) << "stored inside the command";
    const std::int32_t closedAt = SecondOfDayNow();
    ASSERT_EQ(AnswerBox(x, run->Pid(), window, title == kPicker ? kKeyEscape : kKeyReturn), "");
    EXPECT_TRUE(WaitFor([&] { return records().size() == 2; }, 10s)) << "A is not stored\n" << output();
    // B is metered: the program's own answer, once A is through.
    EXPECT_TRUE(WaitFor([&] { return run->Request("7FFD 16").value_or("") == "7FFD 18"; }, 10s))
        << "B is not metered\n"
        << output();
    EXPECT_TRUE(lockHeld()) << "no delay lock for B";

    const std::int32_t endB = SecondOfDayNow();
    buses.Deactivate(6);
    EXPECT_TRUE(WaitFor([&] { return records().size() == 3; }, 10s)) << "B is not stored\n" << output();
    const std::int32_t storedB = SecondOfDayNow();
    const auto stored = records();
    ASSERT_EQ(stored.size(), 3u) << output();
    const auto a = Conn(stored[1]), b = Conn(stored[2]);
    EXPECT_THAT(a.Start(), Between(beforeA, meteredA));
    EXPECT_THAT(a.End(), EndBetween(endA, beforeB));
    // From the second its link came, not from the window's close.
    EXPECT_THAT(b.Start(), Between(beforeB, closedAt - 5));
    EXPECT_THAT(b.End(), EndBetween(endB, storedB));
    // Its crash-recovery file goes on the disk's thread once the record is flushed.
    EXPECT_TRUE(WaitFor([&] { return !home.CrashBuffer().has_value(); }, 10s)) << "B's crash-recovery file is left";
}

INSTANTIATE_TEST_SUITE_P(Commands, BehindACommand,
                         ::testing::Values(CommandWindow::Picker, CommandWindow::ChangesBox, CommandWindow::Refusal),
                         [](const auto& info) {
                             return info.param == CommandWindow::Picker       ? "Picker"
                                    : info.param == CommandWindow::ChangesBox ? "ChangesBox"
                                                                              : "Refusal";
                         });

// This month has a budget of 0,02 € and the budget warning comes at half of it. The user picker
// of "Verschieben..." is open when a link comes up: the warning window opens while the picker is
// still open, from the link's own cost on the budget read last, not once the picker has closed.
TEST_F(KeptConnections, TheBudgetWarningComesBehindACommandsWindow) {
    HomeSetup setup;
    setup.budget = 0.02;
    startWithAStoredEntry(setup, [](TIniEntries& ini) {
        ini.Warnings.resize(std::max<std::size_t>(ini.Warnings.size(), kWarnBudget + 1));
        TWarningEntry& warning = ini.Warnings[kWarnBudget];
        warning.Active = warning.WarnWindow = true;
        warning.Value = 50;
    });
    if (Stopped()) return;
    const xcb_window_t picker = openThePicker();
    ASSERT_NE(picker, 0u);
    const std::vector<xcb_window_t> before = x.shownWindowsOf(run->Pid());
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    xcb_window_t warning = 0;
    EXPECT_TRUE(WaitFor([&] { return (warning = NewWindowOf(x, run->Pid(), before)) != 0; }, 20s))
        << "no warning behind the picker\n"
        << output();
    if (warning) {
        EXPECT_EQ(x.title(warning), "Warnung");
    }
    EXPECT_NE(windowTitled(kPicker), 0u) << "the picker has closed";

    // The warning may have taken the keyboard: the user clicks into the picker and closes it.
    ASSERT_TRUE(ClickInto(x, picker));
    ASSERT_EQ(AnswerBox(x, run->Pid(), picker, kKeyEscape), "");
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    buses.Deactivate(kActive);
    EXPECT_TRUE(WaitFor([&] { return records().size() == 2; }, 10s)) << "the link is not stored\n" << output();
}

// The housekeeping's steps over the data files wait while the user picker of "Verschieben..." is
// open; a link comes up behind it and is metered past a save of its crash-recovery file. When the
// picker closes, the waiting steps run and leave the running connection's file alone: killed
// then, the next start stores the link.
TEST_F(KeptConnections, TheHousekeepingBehindACommandsWindowLeavesTheRunningConnectionsFile) {
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    startWithAStoredEntry(setup);
    if (Stopped()) return;
    const xcb_window_t picker = openThePicker();
    ASSERT_NE(picker, 0u);
    // The housekeeping ticks behind the picker (every second at the most).
    holdFor(2s);
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = home.CrashBuffer();
            return b && b->TickSecond() >= b->StartSecond() + 2;
        },
        30s))
        << "the link was never saved past its start\n"
        << output();
    ASSERT_TRUE(x.pressKey(picker, kKeyEscape));
    ASSERT_TRUE(WaitFor([&] { return windowTitled(kPicker) == 0; }, 10s)) << "the picker stays open";
    // The steps that waited have run once the window answers again (twice: a loop's turn each).
    ASSERT_TRUE(run->Request("7FFC").has_value());
    ASSERT_TRUE(run->Request("7FFC").has_value());
    EXPECT_TRUE(home.CrashBuffer().has_value()) << "the running connection's crash-recovery state has gone";
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    buses.Deactivate(kActive);

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_TRUE(WaitFor([&] { return records().size() == 2; }, 30s)) << "the link was lost\n" << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
}

// A shutdown with the user picker open while A is metered: the delay lock is let go for the first
// time only once A's record is on disk.
TEST_F(KeptConnections, TheLockGoesOnlyOnceTheRecordBehindACommandsWindowIsOnDisk) {
    startWithAStoredEntry();
    if (Stopped()) return;
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(lockHeld());
    ASSERT_NE(openThePicker(), 0u);

    const std::int32_t shutdownAt = SecondOfDayNow();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    const auto atRelease = recordBytesAtRelease();
    ASSERT_TRUE(atRelease.has_value()) << "the lock is held\n" << output();
    EXPECT_TRUE(run->WaitForExit(5s)) << output();
    EXPECT_EQ(*atRelease, recordBytes()) << "the lock went before the record was on disk";
    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << output();
    // A connection that began in the second of the shutdown lasts one second (the engine's rule
    // of the end second).
    EXPECT_THAT(Conn(stored[1]).End(), EndBetween(shutdownAt, std::max(SecondOfDayNow(), Conn(stored[1]).Start() + 1)));
}

// A's crash-recovery file cannot be written any more (a folder has taken its name) while A is
// metered: the warning "Die laufende Verbindung kann nicht für den Fall eines Programmabbruchs
// gesichert werden …" comes and is left open. A's link ends: A is stored at once with its own
// times, behind the open warning, not when the program ends.
TEST_F(KeptConnections, TheEndBehindTheCrashSavesWarningIsStoredAtOnce) {
    HomeSetup setup;
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const std::vector<xcb_window_t> before = x.shownWindowsOf(run->Pid());
    const std::int32_t beforeA = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const std::int32_t meteredA = SecondOfDayNow();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << "A's crash saves never came";
    // A folder in the file's place: the next save cannot replace it.
    const std::filesystem::path crashFile = home.CrashFile();
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            std::filesystem::remove(crashFile, ec);
            return std::filesystem::create_directory(crashFile, ec);
        },
        10s));
    xcb_window_t warning = 0;
    // The next save comes once the save interval (ten seconds) has passed.
    ASSERT_TRUE(WaitFor([&] { return (warning = NewWindowOf(x, run->Pid(), before)) != 0; }, 30s))
        << "no warning\n"
        << output();
    EXPECT_EQ(x.title(warning), "Fehler beim Speichern");
    EXPECT_EQ(run->Metering(), std::optional<bool>(true)) << "the warning ended the metering";

    const std::int32_t endA = SecondOfDayNow();
    buses.Deactivate(kActive);
    EXPECT_TRUE(WaitFor([&] { return records().size() == 1; }, 10s)) << "A is not stored behind the warning\n"
                                                                        << output();
    const std::int32_t storedA = SecondOfDayNow();
    {
        const auto shown = x.shownWindowsOf(run->Pid());
        EXPECT_NE(std::find(shown.begin(), shown.end(), warning), shown.end()) << "the warning has gone by itself";
    }
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u) << output();
    EXPECT_THAT(Conn(stored[0]).Start(), Between(beforeA, meteredA));
    EXPECT_THAT(Conn(stored[0]).End(), EndBetween(endA, storedA));

    ASSERT_EQ(AnswerBox(x, run->Pid(), warning), "");
    run->Signal(SIGTERM);
    EXPECT_TRUE(run->WaitForExit(10s)) << output();
    EXPECT_EQ(records().size(), 1u) << "stored again at the end";
}

// The links after a start that waits for the user: A's start, B coming and going, D running.
struct WaitingStart {
    const char* name;
    // The home, and the link A comes as.
    std::function<void(HomeSetup&)> setup;
    QString linkA;
    // The window A's start shows: its title when it is known, else the first new one.
    const char* window;
    // Answers it as a user does; empty when answered, else what went wrong.
    std::function<std::string(XDisplay&, qint64 pid, xcb_window_t)> answer;
};

// A's start waits in a window (the new-connection wizard of an unknown link, the box of a
// defaults entry whose tariff is not loaded); meanwhile A's link ends, B's comes and goes and D's
// comes up. The end of the program (logind's shutdown, SIGTERM) or the window's answer: A, B and
// D are each stored with their own times, and the delay lock, held all the while, goes only once
// the last of them is on disk. Killed instead, the program leaves each of them in a
// crash-recovery state of its own, and the next start stores all three: A and B with their ends,
// D up to its last save. No crash-recovery file is left.
class KeptBehindAStart : public KeptConnections,
                         public ::testing::WithParamInterface<std::tuple<WaitingStart, const char*>> {};

TEST_P(KeptBehindAStart, EveryConnectionIsStoredWithItsOwnTimes) {
    const auto& [start, way] = GetParam();
    const bool killed = std::string(way) == "killed";
    HomeSetup setup;
    start.setup(setup);
    setup.requestOnCrashRecovery = !killed; // the next start stores what it finds without asking
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const std::vector<xcb_window_t> before = x.shownWindowsOf(run->Pid());

    const std::int32_t beforeA = SecondOfDayNow();
    buses.Activate(5, start.linkA, "pppoe", kNMActivated);
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = *start.window ? windowTitled(start.window) : NewWindowOf(x, run->Pid(), before);
            return window != 0;
        },
        30s))
        << "A's start shows no window\n"
        << output();
    const std::int32_t shownA = SecondOfDayNow();
    EXPECT_TRUE(lockHeld()) << "no delay lock while A's start waits";

    const std::int32_t endA = SecondOfDayNow();
    buses.Deactivate(5);
    holdFor(2s);
    const std::int32_t beforeB = SecondOfDayNow();
    buses.Activate(6, "DSL", "pppoe", kNMActivated);
    holdFor(2s);
    const std::int32_t endB = SecondOfDayNow();
    buses.Deactivate(6);
    holdFor(2s);
    const std::int32_t beforeD = SecondOfDayNow();
    buses.Activate(7, "DSL", "pppoe", kNMActivated);
    holdFor(2s);
    {
        const auto shown = x.shownWindowsOf(run->Pid());
        ASSERT_NE(std::find(shown.begin(), shown.end(), window), shown.end()) << "A's window has gone by itself";
    }
    EXPECT_TRUE(lockHeld()) << "no delay lock while the links wait";

    const std::int32_t endAll = SecondOfDayNow();
    std::int32_t savedD = -1;
    if (killed) {
        // D's state saved after it has run a while: its first save after the one of its start
        // comes once the save interval (ten seconds) has passed.
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const TCrashBuffer& c : crashStates())
                    if (c.StartSecond() >= beforeD && c.TickSecond() >= c.StartSecond() + 2) {
                        savedD = c.TickSecond();
                        return true;
                    }
                return false;
            },
            30s))
            << "D, seen from " << beforeD << ", has no crash-recovery state saved after its start\n"
            << describeCrashStates() << output();
        run->Signal(SIGKILL);
        ASSERT_TRUE(run->WaitForExit(10s));
        buses.Deactivate(7);
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        EXPECT_TRUE(WaitFor([&] { return records().size() >= 3; }, 30s))
            << "the next start did not store every connection\n"
            << output();
        run->Signal(SIGTERM);
        EXPECT_TRUE(run->WaitForExit(10s)) << output();
    } else if (std::string(way) == "shutdown") {
        ASSERT_TRUE(buses.PrepareForShutdown(true));
        const auto atRelease = recordBytesAtRelease();
        EXPECT_TRUE(atRelease.has_value()) << "the lock is held\n" << output();
        EXPECT_TRUE(run->WaitForExit(5s)) << output();
        EXPECT_EQ(atRelease.value_or(0), recordBytes()) << "a record was written after the lock went";
    } else if (std::string(way) == "SIGTERM") {
        run->Signal(SIGTERM);
        EXPECT_TRUE(run->WaitForExit(5s)) << output();
    } else {
        ASSERT_EQ(start.answer(x, run->Pid(), window), "") << output();
        EXPECT_TRUE(WaitFor([&] { return records().size() == 2; }, 10s)) << output();
        EXPECT_TRUE(WaitFor([&] { return run->Request("7FFD 16").value_or("") == "7FFD 18"; }, 10s))
            << "D is not metered\n"
            << output();
        const std::int32_t endD = SecondOfDayNow();
        buses.Deactivate(7);
        EXPECT_TRUE(WaitFor([&] { return records().size() == 3; }, 10s)) << output();
        ASSERT_TRUE(buses.PrepareForShutdown(true));
        EXPECT_TRUE(run->WaitForExit(5s)) << output();
        const auto stored = records();
        ASSERT_EQ(stored.size(), 3u) << output();
        EXPECT_THAT(Conn(stored[2]).End(), EndBetween(endD, SecondOfDayNow()));
    }
    const std::int32_t goneAt = SecondOfDayNow();
    const auto stored = records();
    ASSERT_EQ(stored.size(), 3u) << output();
    const auto a = Conn(stored[0]), b = Conn(stored[1]), d = Conn(stored[2]);
    EXPECT_THAT(a.Start(), Between(beforeA, shownA));
    EXPECT_THAT(a.End(), EndBetween(endA, beforeB));
    EXPECT_THAT(b.Start(), Between(beforeB, endB));
    EXPECT_THAT(b.End(), EndBetween(endB, beforeD));
    EXPECT_THAT(d.Start(), Between(beforeD, endAll));
    if (killed) {
        EXPECT_THAT(d.End(), Between(savedD, goneAt));
    } else if (std::string(way) != "answered") {
        EXPECT_THAT(d.End(), EndBetween(endAll, goneAt));
    }
    EXPECT_FALSE(home.CrashBuffer().has_value());
    EXPECT_TRUE(crashStates().empty()) << "a crash-recovery state is left";
}

const WaitingStart kWaitingStarts[] = {
    {"Wizard", [](HomeSetup&) {}, QStringLiteral("Neuzugang"), "Kalmora - Neue Verbindung",
     [](XDisplay& x, qint64 pid, xcb_window_t) { return AnswerTheWizard(x, pid); }},
    {"TariffBox", [](HomeSetup& s) { s.unloadedTariffConnection = "Fremdnetz"; }, QStringLiteral("Fremdnetz"), "",
     [](XDisplay& x, qint64 pid, xcb_window_t box) { return AnswerBox(x, pid, box); }},
};

INSTANTIATE_TEST_SUITE_P(Ends, KeptBehindAStart,
                         ::testing::Combine(::testing::ValuesIn(kWaitingStarts),
                                            ::testing::Values("shutdown", "SIGTERM", "answered", "killed")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

} // namespace
} // namespace kalmora::test
