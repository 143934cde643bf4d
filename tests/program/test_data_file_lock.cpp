// The built program while another program holds the lock of a data file it shares with it (a
// second user's program on a folder shared with the group): a connection's end is stored, its
// bookings wait for the lock with the window going on, answering its request socket, and once the
// lock goes they are made to what the other program left, so that neither undoes the other.
// On a virtual X server (the ctest entry program_x11_data_file_lock): an entry deleted by hand
// waits for the lock of "Provider.dat" while the new-connection wizard opens inside that wait; the
// program takes the lock only once the wizard has been answered, so the other program gets it
// while the wizard is open, and the wait's bound does not run meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "MarkedColumn.h"
#include "ProgramOnX11.h"
#include "ProgramRun.h"
#include "ProgramWindows.h"
#include "X11Display.h"
#include "engine/ConnectionRecord.h"
#include "engine/ReservedFile.h"
#include "engine/SideFiles.h"
#include "platform/Paths.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the other program holds the lock once the connection's record is stored: a window
// that waited for it answers nothing for that long. Well inside the bound a change waits for a
// lock (five seconds), so the bookings are made once the lock goes.
constexpr auto kHeld = 3s;
static_assert(kAnswerWithoutWaiting * 3 <= kHeld, "an answer within a third of the span waited for no lock");

// What the other program books for `user` under its lock: this year's free time left and month
// costs, every month.
std::string Booked(const std::string& bytes, const std::string& user, std::int32_t freeLeft, double costs) {
    TUserProviderList list;
    sidefiles::ParseUserProviders(bytes, list);
    const auto year = static_cast<std::int16_t>(std::stoi(TodayText().substr(4)));
    for (auto& entry : list) {
        if (entry->UserName != user) continue;
        auto at = std::find_if(entry->Years.begin(), entry->Years.end(), [&](const auto& y) { return y.Year == year; });
        if (at == entry->Years.end()) at = entry->Years.insert(entry->Years.end(), TUserProviderEntryForYear::New(year));
        at->FreeLeft.fill(freeLeft);
        at->MonthCosts.fill(costs);
    }
    return sidefiles::SerializeUserProviders(list);
}

TEST(DataFileLock, TheBookingsWaitForAnotherProgramsLockWhileTheWindowAnswers) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome anna, bernd;
    ASSERT_TRUE(PrepareTwoUsersWithFreeTime(anna, bernd));
    // Bernd's user, provider entry and connection defaults beside Anna's in her data folder.
    ASSERT_TRUE(AppendUserFiles(bernd.DataFolder(), anna.DataFolder()));
    const std::int32_t granted = anna.ProviderAccounts("Anna", TodayText()).stored.freeLeft;
    ASSERT_GT(granted, 600) << "the provider grants no free time";

    ProgramRun run(anna, buses, QStringList{QStringLiteral("/USER:Anna")});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run.WaitMetering(true)) << run.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return SavedAfterItsStart(anna); }, 60s)) << "no free time used\n"
                                                                         << run.Output().toStdString();

    // The other program takes the lock of "Provider.dat"; the connection ends meanwhile.
    const fs::path providers = anna.DataFolder() / sidefiles::ProvidersFile;
    const int other = ::open(providers.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    buses.Deactivate(kActive);
    // The store has begun: the record is in its period file, its bookings wait for the lock.
    ASSERT_TRUE(WaitFor([&] { return anna.Records("Anna", TodayText()).size() == 1; }, 30s))
        << "the connection was not stored\n" << run.Output().toStdString();
    const auto held = Clock::now();
    // The other program books Bernd's connection under its lock, in place.
    const std::string before = paths::readFile(providers).value_or(std::string());
    const std::string theOthers = Booked(before, "Bernd", granted - 600, 1.5);
    ASSERT_NE(theOthers, before);
    ASSERT_EQ(::pwrite(other, theOthers.data(), theOthers.size(), 0), static_cast<ssize_t>(theOthers.size()));
    ASSERT_EQ(::ftruncate(other, static_cast<off_t>(theOthers.size())), 0);

    const auto slowest = run.SlowestAnswerUntil([&] { return Clock::now() - held >= kHeld; }, 30s);
    std::cout << "slowest answer of the request socket while another program held Provider.dat's lock: "
              << slowest.count() << " ms" << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count()));
    EXPECT_LT(slowest, kAnswerWithoutWaiting) << "the window waited for the lock";
    EXPECT_EQ(paths::readFile(providers).value_or(std::string()), theOthers) << "written while the lock was held";

    // The lock goes: the bookings are made to what the other program left.
    ::close(other);
    const auto booked = [&] {
        const auto a = anna.ProviderAccounts("Anna", TodayText());
        return a.stored.freeLeft == a.records.freeLeft && a.records.freeLeft < granted;
    };
    EXPECT_TRUE(WaitFor(booked, 30s)) << "the bookings never reached the file\n" << run.Output().toStdString();
    ASSERT_EQ(run.Request("7FFD 32").value_or("<none>"), "7FFD 33") << run.Output().toStdString();
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    EXPECT_EQ(run.Output().indexOf(QStringLiteral("Fehler")), -1) << run.Output().toStdString();

    const auto annas = anna.ProviderAccounts("Anna", TodayText());
    EXPECT_EQ(annas.records.count, 1);
    EXPECT_EQ(annas.stored.freeLeft, annas.records.freeLeft) << "Anna's free time left";
    EXPECT_NEAR(annas.stored.providerCosts, annas.records.providerCosts, 1e-9) << "Anna's month costs";
    const auto bernds = anna.ProviderAccounts("Bernd", TodayText());
    EXPECT_EQ(bernds.stored.freeLeft, granted - 600) << "the other program's booking was undone";
    EXPECT_NEAR(bernds.stored.providerCosts, 1.5, 1e-9) << "the other program's booking was undone";
}


// The file's identity: a change replaces it (a new inode). The test keeps the file it started
// with open, so that no later replacement's temporary can be given its number again.
ino_t InodeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another program holds the lock of "Provider.dat" when the user deletes an entry; while the
// deletion waits for the lock, a link the program does not know comes up and its new-connection
// wizard opens inside that wait. The other program lets go: the program leaves the lock free
// while the wizard is open (the other program takes it again at once and holds it until well past
// the wait's bound of five seconds), writes nothing, and once the wizard has been answered and
// the lock is free makes the deletion's change.
class DataFileLockOnX11 : public ProgramOnX11Test {};

TEST_F(DataFileLockOnX11, AWindowInsideTheLockWaitLeavesTheLockToOthersUntilItIsAnswered) {
    if (Stopped()) return;
    ProgramHome home;
    HomeSetup setup;
    setup.provider = "freenet.de_Standard";
    ASSERT_TRUE(PrepareHomeWithAMarkedEntry(home, setup));
    const auto live = [&] {
        int n = 0;
        for (const auto& r : home.Records(home.Setup.user, TodayText())) n += Conn(r).IsLive() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(live(), 1);
    const fs::path providers = home.DataFolder() / sidefiles::ProvidersFile;
    const fs::path note = home.state / "kalmora" / "Kalmora.summaries";

    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const xcb_window_t mainWindow = WaitForMainWindow();
    ASSERT_NE(mainWindow, 0u) << output();
    const std::optional<ColumnArea> cells = MarkedColumnShown(x, mainWindow, 30s);
    ASSERT_TRUE(cells) << "the charge column is not on the screen";

    // The other program holds the lock.
    const int held = ::open(providers.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ino_t before = InodeOf(providers);
    const int pinned = ::open(providers.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(pinned, 0);

    // The entry's charge cell marks it; the Delete key asks, "j" answers.
    ASSERT_NE(AskToDeleteTheMarkedEntry(x, run->Pid(), mainWindow, *cells), 0u);
    ASSERT_TRUE(x.type('j'));
    // The record is gone from its file: the deletion books its accounts, and waits for the lock.
    ASSERT_TRUE(WaitFor([&] { return live() == 0; }, 30s)) << "the entry was not deleted\n" << output();
    const auto waits = Clock::now();
    ASSERT_TRUE(ReadProtectingFile(note).has_value()) << "the deletion's note is gone: it waited for no lock";

    // A link the program does not know: its wizard opens inside the deletion's wait.
    buses.Activate(kActive, "Neuzugang", "pppoe", kNMActivated);
    xcb_window_t wizard = 0;
    ASSERT_TRUE(WaitFor([&] { return (wizard = WindowTitled(x, run->Pid(), "Kalmora - Neue Verbindung")) != 0; }, 20s))
        << "no wizard; shown:" << ShownTitles(x, run->Pid()) << "\n" << output();
    ASSERT_LT(Clock::now() - waits, 5s) << "the wizard came after the wait's bound";
    ::close(held);
    // The program's loop (the wizard's) has run many times over once it has answered thrice.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run->Request("7FFC").has_value()) << output();
    const int other = ::open(providers.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const bool taken = WaitFor([&] { return ::flock(other, LOCK_EX | LOCK_NB) == 0; }, 10s);
    EXPECT_TRUE(taken) << "the program took the lock under the wizard";
    if (taken) {
        // Held until well past the wait's bound, the wizard open all the while.
        const auto slowest = run->SlowestAnswerUntil([&] { return Clock::now() - waits >= 7s; }, 30s);
        std::cout << "slowest answer of the request socket under the wizard: " << slowest.count() << " ms" << std::endl;
    }
    EXPECT_TRUE(IsShown(x, run->Pid(), wizard)) << "the wizard went unanswered";
    EXPECT_EQ(InodeOf(providers), before) << "Provider.dat was changed under the wizard";
    EXPECT_TRUE(ReadProtectingFile(note).has_value()) << "the deletion was finished under the wizard";
    ::close(other);

    ASSERT_EQ(AnswerTheWizard(x, run->Pid()), "") << output();
    std::cout << "the deletion waited " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - waits).count()
              << " ms in all, the wizard open for the most of it" << std::endl;
    // The deletion's change is made once the wizard has been answered: within its bound.
    EXPECT_TRUE(WaitFor([&] { return InodeOf(providers) != before && !ReadProtectingFile(note).has_value(); }, 30s))
        << "the deletion's change was not made; shown:" << ShownTitles(x, run->Pid())
        << "\nProvider.dat replaced: " << (InodeOf(providers) != before)
        << ", the deletion's note left: " << ReadProtectingFile(note).has_value() << "\n" << output();
    EXPECT_EQ(WindowTitled(x, run->Pid(), "Fehler"), 0u) << "told a failure\n" << output();
    EXPECT_EQ(live(), 0);
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    ::close(pinned);
}

} // namespace
} // namespace kalmora::test
