// The built program on a virtual X server, ended by logind's shutdown or SIGTERM while something
// waits for the user: a command's window (the connection metered meanwhile is on disk before the
// delay lock goes), or a message the end itself would show (settings that cannot be saved). The
// program is gone within five seconds. (Run by the ctest entry program_x11_end_whatever_is_open;
// elsewhere skipped.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "MarkedColumn.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "settings/TIniEntries.h"
#include "support/ReadOnlyFile.h"

namespace kalmora::test {
namespace {

using Clock = std::chrono::steady_clock;

class EndWhateverIsOpen : public ProgramOnX11Test {
protected:
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }
    // The program's shown window titled `title`, 0 while there is none.
    xcb_window_t windowTitled(const std::string& title) { return WindowTitled(x, run->Pid(), title); }
    // The program's menus shown now.
    std::vector<xcb_window_t> menus() {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (x.isPopup(w)) out.push_back(w);
        return out;
    }

    ProgramHome home;
};

// A connection is metered while the user has marked a stored entry and opened "Verschieben..."
// from the menu bar: the user picker waits. logind's shutdown stores the connection with the
// second the shutdown was seen (its end waits for the command under the picker to return), lets
// the lock go only once the record is on disk, and the program ends within five seconds.
TEST_F(EndWhateverIsOpen, AShutdownWithTheUserPickerOpenStoresTheConnection) {
    ASSERT_TRUE(PrepareHomeWithAMarkedEntry(home));

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const xcb_window_t main = WaitForMainWindow();
    ASSERT_NE(main, 0u) << output();
    const std::optional<ColumnArea> cells = MarkedColumnShown(x, main, 30s);
    ASSERT_TRUE(cells) << "the stored entry is not on the screen";

    const std::int32_t activatedAt = SecondOfDayNow();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    const std::int32_t meteredBy = SecondOfDayNow();
    ASSERT_TRUE(WaitFor([&] { return buses.Logind().inhibits() > 0 && !buses.Logind().allReleased(); }, 5s));

    // The entry marked with a click, then "Eintrag verschieben..." from its context menu.
    const auto place = x.screenPlace(main);
    ASSERT_TRUE(place);
    const int atX = place->first + (cells->left + cells->right) / 2;
    const int atY = place->second + (cells->top + cells->bottom) / 2;
    x.click(atX, atY);
    ASSERT_TRUE(WaitFor([&] { return x.inputFocus() == main; }, 30s)) << "the window did not take the keyboard";
    x.click(atX, atY, 3);
    ASSERT_TRUE(WaitFor([&] { return menus().size() == 1; }, 30s)) << "no context menu opened";
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(x.type(kKeyDown));
    ASSERT_TRUE(x.type(kKeyReturn));
    const std::string picker = "Verschieben von Verbindungseinträgen";
    ASSERT_TRUE(WaitFor([&] { return windowTitled(picker) != 0; }, 30s))
        << "the user picker did not open\n"
        << output();
    ASSERT_TRUE(run->Metering().value_or(false));

    const std::int32_t shutdownAt = SecondOfDayNow();
    const auto asked = Clock::now();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    // The second by which the program had seen the shutdown: its picker has gone (the end leaves
    // every nested loop), or it has let the lock go.
    std::int32_t seenBy = -1;
    std::size_t onDiskAtRelease = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (seenBy < 0 && windowTitled(picker) == 0) seenBy = SecondOfDayNow();
            if (!buses.Logind().allReleased()) return false;
            onDiskAtRelease = records().size();
            if (seenBy < 0) seenBy = SecondOfDayNow();
            return true;
        },
        5s))
        << "the lock is held\n"
        << output();
    EXPECT_EQ(onDiskAtRelease, 2u) << "the lock went before the record was on disk";
    EXPECT_TRUE(run->WaitForExit(5s)) << output();
    EXPECT_LT(Clock::now() - asked, 5s);
    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << output();
    const auto connection = Conn(stored[1]);
    EXPECT_THAT(connection.Start(), Between(activatedAt, meteredBy));
    // The second the shutdown was seen, kept while the end waited for the command under the
    // picker to return; a connection that began in that same second lasts one second (the
    // engine's rule of the end second).
    ASSERT_GE(seenBy, 0);
    EXPECT_THAT(connection.End(), EndBetween(shutdownAt, std::max(seenBy, connection.Start() + 1)));
    EXPECT_FALSE(home.CrashBuffer().has_value());
}

// The configuration folder cannot be written: the start says so (its notice answered with the
// keyboard), and the settings cannot be saved at the end. SIGTERM and logind's shutdown end the
// program within five seconds all the same, nobody being asked to read that; the failure goes to
// the standard error output.
TEST_F(EndWhateverIsOpen, AReadOnlyConfigurationFolderHoldsNoEndUp) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"SIGTERM", [this] { run->Signal(SIGTERM); }},
        {"shutdown", [this] { ASSERT_TRUE(buses.PrepareForShutdown(true)); }},
    };
    ASSERT_TRUE(home.Prepare({}));
    for (const auto& [name, end] : ways) {
        SCOPED_TRACE(name);
        buses.Reset();
        ReadOnlyFile locked(home.config / "kalmora");
        if (!locked.holds()) GTEST_SKIP() << "the folder cannot be made unwritable here";
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        ASSERT_TRUE(run->Started());
        ASSERT_EQ(AnswerNextBox(x, run->Pid(), {"Warnung", "Fehler"}, kKeyReturn, 30s), "")
            << "the start did not tell the folder\n"
            << output();
        ASSERT_TRUE(run->WaitUntilReady()) << output();

        const auto asked = Clock::now();
        end();
        EXPECT_TRUE(run->WaitForExit(5s)) << "still running after five seconds\n" << output();
        EXPECT_LT(Clock::now() - asked, 5s);
        EXPECT_TRUE(run->ExitedNormally());
        EXPECT_NE(output().find("Die Einstellungen können nicht gespeichert werden"), std::string::npos)
            << "the failure is not logged\n"
            << output();
        run.reset();
    }
}

} // namespace
} // namespace kalmora::test
