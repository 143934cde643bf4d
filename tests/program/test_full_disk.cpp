// The built program on a full home: the data and state folders lie on one file system that has
// no free block left (a preloaded shim, switched on and off by a file while the program runs). A
// connection that ends then cannot be stored with its protection; the program is ended (SIGTERM)
// before space returns, and the next start with room stores it: the provider's month costs, its
// free time and the used budget are what the records say.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "engine/BookingJournal.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// Two connections over a provider that charges every minute, a budget set: the first is stored
// with room; the home fills while the second is metered, the second ends, and the program is
// ended by SIGTERM. The next start, with room again, stores the second (from its crash-recovery
// file or its journal): both records once, and every account of the month is what they say.
TEST(FullDisk, AConnectionEndedOnAFullHomeIsBookedWholeByTheNextStartWithRoom) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.provider = "freenet.de_Standard"; // 2,51 ct a minute
    setup.budget = 50;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const fs::path full = home.root / "full";
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()).size(); };
    auto run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnAFullHome(home, full));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();

    // The first connection, stored with room.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 30s)) << "never saved";
    const std::int32_t first = home.CrashBuffer()->StartSecond();
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return records() == 1 && !home.CrashBuffer(); }, 60s)) << run->Output().toStdString();

    // The second: saved for the next start with room, then the home fills, and it ends.
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = home.CrashBuffer();
            return b && b->StartSecond() != first && b->TickSecond() >= b->StartSecond() + 2;
        },
        30s))
        << "the second connection was never saved";
    std::ofstream{full};
    buses.Deactivate(kActive + 1);
    // Its end seen: the store has been tried (it runs before the end is answered).
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();

    // The next start with room.
    fs::remove(full);
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return records() == 2 && !home.CrashBuffer() && !fs::exists(BookingJournalPath(home.CrashFile())) &&
                   !fs::exists(home.CrashFile().parent_path() / "Kalmora.summaries");
        },
        60s))
        << "the second connection was not stored\n"
        << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();

    const auto accounts = home.ProviderAccounts(home.Setup.user, TodayText());
    ASSERT_EQ(accounts.records.count, 2) << "each connection stored once";
    EXPECT_GT(accounts.records.providerCosts, 0.05) << "two connections of at least a minute each";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
}

} // namespace
} // namespace kalmora::test
