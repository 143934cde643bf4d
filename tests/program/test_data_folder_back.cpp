// The built program on a virtual X server whose data folder is replaced while it runs. A copy of
// the folder put in its place (a backup restored, a sync tool's swap) is the same folder: the
// connections are stored there, nothing is told, and the run ends well. A link planted at the
// folder's name is not: nothing is read or written behind it, the user is told once, the run
// ends saying it failed, and the next start with the folder back stores the connection once.
// (Run by the ctest entry program_x11_data_folder; elsewhere skipped.)
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "platform/Paths.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderBytes(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? paths::readFile(e.path()).value_or("?") : "";
    return out;
}

class DataFolderOnX11 : public ProgramOnX11Test {
protected:
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }
    // The program's windows once it is ready: its main window.
    bool started() {
        run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
        if (!run->Started() || !run->WaitUntilReady()) return false;
        return WaitFor([&] { return !(mainWindows = x.shownWindowsOf(run->Pid())).empty(); }, 30s);
    }
    // Every window that comes besides the main window is answered with Enter and its title kept
    // in `told`; true once none is shown.
    bool answered() {
        bool shown = false;
        for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
            if (std::find(mainWindows.begin(), mainWindows.end(), w) == mainWindows.end()) {
                shown = true;
                if (told.empty() || told.back() != x.title(w)) told.push_back(x.title(w));
                x.pressKey(w, kKeyReturn);
            }
        return !shown;
    }
    // A connection's link up until it is metered and saved, what it tells answered; its start
    // second.
    std::int32_t metered(int n) {
        buses.Activate(n, "DSL", "pppoe", kNMActivated);
        std::int32_t start = -1;
        EXPECT_TRUE(WaitFor(
            [&] {
                answered();
                const auto b = home.CrashBuffer();
                if (b && b->TickSecond() >= b->StartSecond() + 1) start = b->StartSecond();
                return start >= 0;
            },
            60s))
            << "never metered and saved\n" << output();
        return start;
    }
    // One connection from its link's start to its end, what it tells answered; its start second.
    std::int32_t connection(int n) {
        const std::int32_t start = metered(n);
        buses.Deactivate(n);
        // Until the program has seen the end and answers its request socket with nothing shown.
        EXPECT_TRUE(WaitFor([&] { return answered() && run->Metering() == false && answered(); }, 60s)) << output();
        return start;
    }

    // The next start stores what the crash-recovery file keeps, and the connection started at
    // `start` is stored once.
    void storedOnceByTheNextStart(std::int32_t start) {
        run = std::make_unique<ProgramRun>(home, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        ASSERT_TRUE(WaitFor([&] { return !home.CrashBuffer().has_value(); }, 60s))
            << "the kept connection was not stored\n" << output();
        run->Signal(SIGTERM);
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
        EXPECT_EQ(run->ExitCode(), 0) << output();
        const auto stored = records();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(Conn(stored[0]).Start(), start);
    }

    ProgramHome home;
    std::vector<xcb_window_t> mainWindows;
    std::vector<std::string> told; // the titles of the windows answered
};

std::string toldTitles(const std::vector<std::string>& told) {
    std::string s;
    for (const auto& t : told) s += " \"" + t + "\"";
    return s;
}

TEST_F(DataFolderOnX11, ACopyOfTheFolderInItsPlaceIsUsedWithoutAWord) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    ASSERT_TRUE(started()) << output();
    // Replaced by a copy of itself while nothing is metered.
    const fs::path aside = home.root / "aside";
    fs::rename(home.DataFolder(), aside);
    fs::copy(aside, home.DataFolder(), fs::copy_options::recursive);
    const auto before = folderBytes(aside);

    const std::int32_t first = connection(kActive);
    ASSERT_TRUE(WaitFor([&] { return records().size() == 1; }, 30s)) << "the first was not stored\n" << output();
    const std::int32_t second = connection(kActive + 1);
    EXPECT_EQ(told, std::vector<std::string>{}) << toldTitles(told) << "\n" << output();
    ASSERT_TRUE(WaitFor([&] { return records().size() == 2 && !home.CrashBuffer(); }, 30s))
        << "the second was not stored\n" << output();

    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_TRUE(run->ExitedNormally()) << output();
    EXPECT_EQ(run->ExitCode(), 0) << "nothing was lost\n" << output();
    EXPECT_EQ(output().find("Datenordner"), std::string::npos) << output();
    const auto stored = records();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(Conn(stored[0]).Start(), first);
    EXPECT_EQ(Conn(stored[1]).Start(), second);
    EXPECT_EQ(folderBytes(aside), before) << "the folder moved away was changed";
}

TEST_F(DataFolderOnX11, ALinkPlantedAtItsNameIsToldOnceAndNothingGoesBehindIt) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    ASSERT_TRUE(started()) << output();
    const fs::path aside = home.root / "aside", elsewhere = home.root / "elsewhere";
    fs::rename(home.DataFolder(), aside);
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, home.DataFolder());
    const auto before = folderBytes(aside);

    const std::int32_t start = connection(kActive);
    EXPECT_EQ(told, std::vector<std::string>{"Datenordner nicht vorhanden"}) << toldTitles(told) << "\n" << output();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_TRUE(run->ExitedNormally()) << output();
    EXPECT_EQ(run->ExitCode(), 1) << "the run did not say it failed\n" << output();
    EXPECT_EQ(output().find("Kalmora: "), std::string::npos) << "told once more on the way out\n" << output();
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "read or written behind the planted link (ConnDef.dat?)";
    EXPECT_EQ(folderBytes(aside), before) << "the folder moved away was changed";
    const auto kept = home.CrashBuffer();
    ASSERT_TRUE(kept.has_value()) << "the connection's crash-recovery file went\n" << output();
    EXPECT_EQ(kept->StartSecond(), start);

    // The real folder back: the next start stores the connection there, once.
    fs::remove(home.DataFolder());
    fs::rename(aside, home.DataFolder());
    storedOnceByTheNextStart(start);
}

// A link planted at the folder's name while a connection is metered; the connection ends, and
// the real folder is back once the link has been told, before that message is answered (a sync
// tool's swap undone). The user is told once: a store refused while the link stood is not told
// again as a failure when the folder is back by the time the store is through. The connection is
// stored once, in this run: at once when its store came after the folder was back, else by the
// try of the open store that follows the folder's return. The run then has lost nothing, and the
// next start has nothing left to store.
TEST_F(DataFolderOnX11, TheFolderBackJustAfterTheLinkWasToldIsToldOnce) {
    if (Stopped()) return;
    ASSERT_TRUE(home.Prepare({}));
    ASSERT_TRUE(started()) << output();
    const std::int32_t start = metered(kActive);
    ASSERT_GE(start, 0);
    ASSERT_EQ(told, std::vector<std::string>{}) << toldTitles(told);
    const fs::path aside = home.root / "aside", elsewhere = home.root / "elsewhere";
    fs::rename(home.DataFolder(), aside);
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, home.DataFolder());
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor(
        [&] {
            for (xcb_window_t w : x.shownWindowsOf(run->Pid()))
                if (x.title(w) == "Datenordner nicht vorhanden") return true;
            return false;
        },
        60s))
        << "the link was not told\n" << output();
    fs::remove(home.DataFolder());
    fs::rename(aside, home.DataFolder());
    ASSERT_TRUE(WaitFor([&] { return answered() && run->Metering() == false && answered(); }, 60s)) << output();
    const bool storedAtOnce = !records().empty();
    // Stored in this run, what it tells answered.
    ASSERT_TRUE(WaitFor([&] { return answered() && records().size() == 1 && answered(); }, 60s))
        << "the connection was not stored in this run; told:" << toldTitles(told) << "\n" << output();
    const std::vector<std::string> once{"Datenordner nicht vorhanden"};
    const std::vector<std::string> onceAndBack{"Datenordner nicht vorhanden", "Datenordner wieder vorhanden"};
    EXPECT_THAT(told, ::testing::AnyOf(once, onceAndBack)) << toldTitles(told) << "\n" << output();
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the planted link";
    std::cout << "told:" << toldTitles(told) << "; the connection was stored "
              << (storedAtOnce ? "at once" : "once the folder was back") << std::endl;
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_TRUE(run->ExitedNormally()) << output();
    // The connection refused meanwhile is stored: nothing was lost.
    EXPECT_EQ(run->ExitCode(), 0) << output();
    // A message still open at the end is told on standard error.
    EXPECT_EQ(output().find("Die Verbindung bleibt für den nächsten Programmstart gesichert."), std::string::npos)
        << "the refused store told again as a failure\n" << output();
    EXPECT_EQ(output().find("beim nächsten Programmstart"), std::string::npos) << output();

    storedOnceByTheNextStart(start);
}

} // namespace
} // namespace kalmora::test
