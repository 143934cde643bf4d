// The built program while another program holds the lock of a data file it shares with it (a
// second user's program on a folder shared with the group): a connection's end is stored, its
// bookings wait for the lock with the window going on, answering its request socket, and once the
// lock goes they are made to what the other program left, so that neither undoes the other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "ProgramRun.h"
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

} // namespace
} // namespace kalmora::test
