// The built program ended while a connection it knows is not yet stored: the end never deletes
// what protects such a connection before its record is on disk, and all the end's waits for the
// disk together fit in the delay logind grants a shutdown (its InhibitDelayMaxUSec), however many
// connections are stored at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A link NetworkManager reports that the program does not know: its new-connection wizard opens
// (no one answers it: the program runs on no screen anyone sees).
const char* kUnknownLink = "Neuzugang";

class EndOfTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
        HomeSetup setup;
        setup.requestOnCrashRecovery = false; // the next start stores what it finds without asking
        ASSERT_TRUE(home.Prepare(setup));
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }
    std::vector<TConnectionRecord> records() { return home.Records(home.Setup.user, TodayText()); }
    // The crash-recovery states in the state folder: the running connection's and held ones'
    // (`heldOnly`: those of connections held behind another, in files of their own).
    std::vector<TCrashBuffer> crashStates(bool heldOnly = false) const {
        std::vector<TCrashBuffer> out;
        for (const fs::path& f : home.CrashFiles()) {
            TCrashBuffer b;
            if (!(heldOnly && f == home.CrashFile()) && CrashRecoveryFile(f).ReadCrashFile(b)) out.push_back(b);
        }
        return out;
    }
    // A state among `states` kept up to the end seen after `endAt`.
    static bool endKept(const std::vector<TCrashBuffer>& states, std::int32_t endAt) {
        for (const TCrashBuffer& b : states)
            if (b.TickSecond() >= endAt && b.TickSecond() <= endAt + 3) return true;
        return false;
    }
    // The next start with room and a fast disk stores what the run before kept: `count` records.
    void nextStartStores(std::size_t count) {
        run = std::make_unique<ProgramRun>(home, buses);
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitUntilReady()) << output();
        EXPECT_TRUE(WaitFor([&] { return records().size() >= count && crashStates().empty(); }, 60s))
            << records().size() << " stored\n"
            << output();
        ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
        ASSERT_TRUE(run->WaitForExit(30s)) << output();
        EXPECT_EQ(records().size(), count) << "a connection stored twice";
    }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

// A link the program does not know comes up: its wizard waits, and the crash-recovery file keeps
// the connection. The home fills, and SIGTERM ends the program: the connection cannot be stored,
// and its crash-recovery file stays (it is not deleted on the way out before the record is in
// place); the next start with room stores it.
TEST_F(EndOfTheProgram, AConnectionUnderTheWizardKeepsItsFileWhenTheEndCannotStoreIt) {
    const fs::path full = home.root / "full";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnAFullHome(home, full));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, kUnknownLink, "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 30s)) << "never saved\n" << output();
    ASSERT_EQ(run->Metering(), std::optional<bool>(false)) << "metered: no wizard waits";
    const TCrashBuffer saved = *home.CrashBuffer();

    std::ofstream{full};
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(30s)) << output();
    buses.Deactivate(kActive);
    EXPECT_TRUE(records().empty());
    const auto kept = home.CrashBuffer();
    ASSERT_TRUE(kept.has_value()) << "the connection under the wizard was deleted on the way out\n" << output();
    EXPECT_EQ(kept->StartSecond(), saved.StartSecond());

    fs::remove(full);
    nextStartStores(1);
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(Conn(stored[0]).Start(), saved.StartSecond());
}

// Logind grants a shutdown six seconds. Three connections are known and not stored when it
// comes: A, whose link went under its wizard, and B and C held behind it with their ends, each in
// a file of its own.
// The disk has turned slow (every flush eight seconds): each store at the end gives up, and all
// the waits together end within half of it, and the delay lock goes within the six seconds. The
// program ends. The next start with a fast disk stores all three.
TEST_F(EndOfTheProgram, AllWaitsOfAShutdownEndWithinLogindsDelay) {
    constexpr auto kDelay = 6s;
    buses.Logind().setInhibitDelayMax(std::chrono::duration_cast<std::chrono::microseconds>(kDelay).count());
    const fs::path slow = home.root / "slow", log = home.root / "flushes.log";
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnASlowDisk({}, log, 8s, slow));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    buses.Activate(kActive, kUnknownLink, "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return buses.Logind().inhibits() > 0 && !buses.Logind().allReleased(); }, 20s))
        << "no delay lock while the wizard waits\n"
        << output();
    // A's link goes under the wizard (its file keeps its end); then B, then C, each held with a
    // file of its own, and its end seen before the next comes.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 30s)) << "A was never saved\n" << output();
    const std::int32_t savedAt = home.CrashBuffer()->TickSecond();
    ASSERT_TRUE(WaitFor([&] { return SecondOfDayNow() > savedAt; }, 5s));
    std::int32_t endAt = SecondOfDayNow();
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer() && endKept({*home.CrashBuffer()}, endAt); }, 20s))
        << "A's end was not seen\n"
        << output();
    for (int n = 1; n <= 2; ++n) {
        buses.Activate(kActive + n, "DSL", "pppoe", kNMActivated);
        ASSERT_TRUE(WaitFor([&] { return crashStates(true).size() >= static_cast<std::size_t>(n); }, 20s))
            << "connection " << n << " was not held\n"
            << output();
        ASSERT_TRUE(WaitFor([&] { return SecondOfDayNow() > endAt + 1; }, 5s));
        endAt = SecondOfDayNow();
        buses.Deactivate(kActive + n);
        ASSERT_TRUE(WaitFor([&] { return endKept(crashStates(true), endAt); }, 20s))
            << "the end of held connection " << n << " was not seen\n"
            << output();
    }
    ASSERT_EQ(crashStates().size(), 3u);
    const std::size_t lock = static_cast<std::size_t>(buses.Logind().inhibits() - 1);
    ASSERT_FALSE(buses.Logind().released(lock));

    std::ofstream{slow};
    const auto asked = Clock::now();
    ASSERT_TRUE(buses.PrepareForShutdown(true));
    EXPECT_TRUE(buses.Logind().released(lock, static_cast<int>(std::chrono::milliseconds(kDelay).count())))
        << "the delay lock outlasted logind's delay\n"
        << output();
    const auto released = Clock::now() - asked;
    ASSERT_TRUE(run->WaitForExit(60s)) << output();
    const auto ended = Clock::now() - asked;
    std::printf("lock released after %lld ms, program ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(released).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()));

    fs::remove(slow);
    nextStartStores(3);
}

} // namespace
} // namespace kalmora::test
