// The built program on a full home: the data and state folders lie on one file system that has
// no free block left (a preloaded shim, switched on and off by a file while the program runs). A
// connection that ends then cannot be stored with its protection; the program is ended (SIGTERM)
// before space returns, and the next start with room stores it: the provider's month costs, its
// free time and the used budget are what the records say.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "engine/ReservedFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// Connections that cost something: a provider that charges every minute and a budget; a
// connection left by a killed run is stored at the next start without a question.
HomeSetup ChargedHome() {
    HomeSetup setup;
    setup.provider = "freenet.de_Standard"; // 2,51 ct a minute
    setup.budget = 50;
    setup.requestOnCrashRecovery = false;
    return setup;
}

// The program started on a home that fills while the file `full` exists: a link comes up and is
// metered until its state is saved past its start, then the home fills and the link ends. Returns
// once its end is seen (the store has been tried: it runs before the end is answered).
::testing::AssertionResult StartedAndLinkEndedOnAFullHome(ProgramHome& home, ProgramBuses& buses,
                                                          const fs::path& full, std::unique_ptr<ProgramRun>& run) {
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnAFullHome(home, full));
    if (!run->Started() || !run->WaitUntilReady())
        return ::testing::AssertionFailure() << "the program did not come up\n" << run->Output().toStdString();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    if (!run->WaitMetering(true, 20s))
        return ::testing::AssertionFailure() << "the link was not metered\n" << run->Output().toStdString();
    if (!WaitFor(
            [&] {
                const auto b = home.CrashBuffer();
                return b && b->TickSecond() >= b->StartSecond() + 2;
            },
            30s))
        return ::testing::AssertionFailure() << "never saved";
    std::ofstream{full};
    buses.Deactivate(kActive);
    if (!run->WaitMetering(false, 20s))
        return ::testing::AssertionFailure() << "the end was not seen\n" << run->Output().toStdString();
    return ::testing::AssertionSuccess();
}

// Two connections over a provider that charges every minute, a budget set: the first is stored
// with room; the home fills while the second is metered, the second ends, and the program is
// ended by SIGTERM. The next start, with room again, stores the second (from its crash-recovery
// file or its journal): both records once, and every account of the month is what they say.
TEST(FullDisk, AConnectionEndedOnAFullHomeIsBookedWholeByTheNextStartWithRoom) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare(ChargedHome()));
    const fs::path full = home.root / "full";
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()).size(); };
    auto run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnAFullHome(home, full));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();

    // The first connection, stored with room.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    // Saved past its start (its state is on disk from its start on): it lasts a few seconds.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = home.CrashBuffer();
            return b && b->TickSecond() >= b->StartSecond() + 2;
        },
        30s))
        << "never saved";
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
            return records() == 2 && !home.CrashBuffer() && !ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value() &&
                   !ReadProtectingFile(home.CrashFile().parent_path() / "Kalmora.summaries").has_value();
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

// A connection ends on a full home: its journal goes into its reserved room and its record into
// the room of the period file's last block; its bookings cannot be written, so the journal still
// holds the stored connection when the program is killed (SIGKILL). The next start, with room,
// completes that journal: the record stays once, and the month costs, the free time and the used
// budget are what the records say (set to the values the journal holds, never added again).
TEST(FullDisk, AStoredConnectionsJournalLeftByAKillIsNotBookedTwice) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare(ChargedHome()));
    // An entry of no charge at the day's start: the period file is there with room in its block.
    ConnectionValues early;
    early.userName = home.Setup.user;
    early.date = TodayText();
    early.start = 0;
    early.end = 1;
    early.medium = "Modem";
    early.bandLabel = "Tag";
    ASSERT_TRUE(home.StoreEntries({early}));
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()).size(); };
    const fs::path journal = BookingJournalPath(home.CrashFile());
    const fs::path full = home.root / "full";
    std::unique_ptr<ProgramRun> run;
    ASSERT_TRUE(StartedAndLinkEndedOnAFullHome(home, buses, full, run));
    ASSERT_TRUE(WaitFor([&] { return records() == 2; }, 20s)) << "the record was not appended at its end";
    ASSERT_TRUE(ReadProtectingFile(journal).has_value()) << "the bookings were written on a full home";

    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    fs::remove(full);

    // The next start with room.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return records() == 2 && !home.CrashBuffer() && !ReadProtectingFile(journal).has_value() &&
                   !ReadProtectingFile(home.CrashFile().parent_path() / "Kalmora.summaries").has_value();
        },
        60s))
        << records() << " records\n"
        << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();

    const auto accounts = home.ProviderAccounts(home.Setup.user, TodayText());
    ASSERT_EQ(accounts.records.count, 2) << "the connection stored once";
    EXPECT_GT(accounts.records.providerCosts, 0.02) << "a connection of at least a minute";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
}

// The program in a process namespace of its own (as sandboxes and containers run programs: the
// same process number every run). A link ends on a full disk and its store cannot be completed;
// the next link comes meanwhile and is metered into a file of its own, on disk at once. Killed then, and started again the same way, the program comes up and stores
// both: the held file belongs to the run that held it by a lock the kernel let go, whatever
// number the new run has.
TEST(FullDisk, InAProcessNamespaceAKilledRunsHeldConnectionIsStoredByTheNextRun) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs unshare as the superuser";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const QStringList sandboxed{QStringLiteral("-pf"), QStringLiteral("--kill-child"), QStringLiteral("--mount-proc"),
                                QStringLiteral(KALMORA_PROGRAM)};
    RunOptions inANamespace;
    inANamespace.program = QStringLiteral("/usr/bin/unshare");
    // The program's own process (the namespace's first), gone with its locks.
    const auto programOf = [](qint64 unshare) {
        std::ifstream children("/proc/" + std::to_string(unshare) + "/task/" + std::to_string(unshare) + "/children");
        long child = 0;
        children >> child;
        return child;
    };
    const auto heldStates = [&] {
        std::vector<TCrashBuffer> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path(), ec)) {
            TCrashBuffer buffer;
            if (f.path().filename().string().starts_with("Kalmora.held.") &&
                CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
                out.push_back(buffer);
        }
        return out;
    };

    const fs::path full = home.root / "full";
    auto run = std::make_unique<ProgramRun>(home, buses, sandboxed, OnAFullHome(home, full, inANamespace));
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    const auto link = std::chrono::steady_clock::now() + 3s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= link; }, 4s);
    std::ofstream{full};
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    // The next link while "Kalmora.crash" keeps the first one, whose store could not be completed:
    // in a file of its own, on disk at once.
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return !heldStates().empty(); }, 5s))
        << "the held connection has no state on disk\n"
        << run->Output().toStdString();
    const long program = programOf(run->Pid());
    ASSERT_GT(program, 0);
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    ASSERT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(program)); }, 30s));
    buses.Deactivate(kActive + 1);

    // Started again the same way, on a disk with room: it comes up, and both are stored.
    run = std::make_unique<ProgramRun>(home, buses, sandboxed, inANamespace);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return home.Records(home.Setup.user, TodayText()).size() == 2 && heldStates().empty(); }, 60s))
        << "the connections were not stored\n"
        << run->Output().toStdString();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << run->Output().toStdString();
    ASSERT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 2u) << "each stored once";
}

// The states of the connections in the state folder (the crash-recovery file, those held, those
// set aside) that hold a connection.
std::vector<TCrashBuffer> StatesIn(const ProgramHome& home) {
    std::vector<TCrashBuffer> out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path(), ec)) {
        TCrashBuffer buffer;
        if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
            out.push_back(buffer);
    }
    return out;
}

// A link ends on a full home: its journal goes into its reserved room, its record is refused, and
// the program is killed (SIGKILL) with the store open. Before the next start a short link of the
// same entry from the very second the killed one began is stored (by the project's own writer, as
// the entry form stores one, so that the seconds fall where they must whatever the machine's
// speed). The next start, with room, stores the killed link from its journal all the same: two
// records, no state file or journal left, and the month costs, the free time and the used budget
// what the records say (the link booked once, not again from its state file).
TEST(FullDisk, AJournalsLinkIsStoredBesideAnotherRecordFromItsStartSecond) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare(ChargedHome()));
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()); };
    const fs::path journal = BookingJournalPath(home.CrashFile());
    const fs::path full = home.root / "full";
    std::unique_ptr<ProgramRun> run;
    ASSERT_TRUE(StartedAndLinkEndedOnAFullHome(home, buses, full, run));
    ASSERT_TRUE(ReadProtectingFile(journal).has_value()) << "no journal in its reserved room";
    ASSERT_TRUE(records().empty()) << "the record was stored on a full home";
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(30s));
    fs::remove(full);
    const std::optional<TCrashBuffer> killed = home.CrashBuffer();
    ASSERT_TRUE(killed) << "the killed run left no state";

    ConnectionValues shortLink;
    shortLink.userName = killed->UserName();
    shortLink.date = killed->StartDate();
    shortLink.start = killed->StartSecond();
    shortLink.end = (killed->StartSecond() + 1) % 86400;
    shortLink.medium = killed->Medium();
    shortLink.zoneName = killed->ZoneName();
    shortLink.target = killed->Target();
    ASSERT_TRUE(home.StoreEntries({shortLink}));
    ASSERT_EQ(records().size(), 1u);

    // The next start with room.
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return records().size() == 2 && StatesIn(home).empty() && !ReadProtectingFile(journal).has_value() &&
                   !ReadProtectingFile(home.CrashFile().parent_path() / "Kalmora.summaries").has_value();
        },
        60s))
        << "the killed link was not stored: " << records().size() << " records, " << StatesIn(home).size()
        << " states\n"
        << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();

    const auto all = records();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const TConnectionRecord& r) {
                                return Conn(r).Start() == killed->StartSecond() &&
                                       Conn(r).End() != shortLink.end;
                            }),
              1)
        << "the killed link stored once";
    const auto accounts = home.ProviderAccounts(home.Setup.user, TodayText());
    ASSERT_EQ(accounts.records.count, 2);
    EXPECT_GT(accounts.records.providerCosts, 0.02) << "a link of at least a minute";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
}

// Which file system fills up, and how much room it keeps.
struct Filled {
    std::size_t left = 0;
    bool stateOnly = false; // the state folder's own file system; the data folder has room
    // Today's period file holds a record already, its block room for more: a connection's record
    // is appended at its end however full the disk is.
    bool periodFileRoom = false;
    // Full before the first link (the program came up with room): no room is made at a link.
    bool beforeFirstLink = false;
};

// Data and state on one file system that fills up while the program runs (0 or 4 KiB left; while
// the first connection is metered, or before it comes), or the state folder's alone: two
// connections end there, the second while the first one's store may still be open; the program is
// ended by SIGTERM. Each connection's state, the store's journal and the summaries note are
// written in room reserved while there was room (the second connection's state in the spare file
// reserved at the start), so each connection is stored (its record appended where the period file
// has room) or kept, never dropped, and no empty file is left: the next start with room stores
// both, once each, and the accounts of the month are what the two records say: nothing was booked
// for a record that was not there.
void PrintTo(const Filled& f, std::ostream* os) {
    *os << (f.stateOnly ? "the state folder" : "data and state") << ", " << f.left << " bytes left"
        << (f.periodFileRoom ? ", room in the period file's block" : "")
        << (f.beforeFirstLink ? ", full before the first link" : "");
}

class FullHome : public ::testing::TestWithParam<Filled> {};

TEST_P(FullHome, TwoConnectionsEndedOnAFullFileSystemAreStoredByTheNextStartWithRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs the superuser";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    SmallFileSystem small(home, GetParam().stateOnly);
    if (!small.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(home.Prepare(ChargedHome()));
    // An entry of no charge at the day's start: the period file is there with room in its block.
    std::size_t before = 0;
    if (GetParam().periodFileRoom) {
        ConnectionValues early;
        early.userName = home.Setup.user;
        early.date = TodayText();
        early.start = 0;
        early.end = 1;
        early.medium = "Modem";
        early.bandLabel = "Tag";
        ASSERT_TRUE(home.StoreEntries({early}));
        before = 1;
    }
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()).size() - before; };
    auto run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();

    // A comes up with room, and the file system fills (or is full before A comes).
    if (GetParam().beforeFirstLink) {
        ASSERT_TRUE(small.FillBut(GetParam().left)) << "the file system could not be filled";
    }
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 5s)) << "A is not on disk";
    const std::int32_t startA = home.CrashBuffer()->StartSecond();
    if (!GetParam().beforeFirstLink) {
        ASSERT_TRUE(small.FillBut(GetParam().left)) << "the file system could not be filled";
    }
    const auto metered = std::chrono::steady_clock::now() + 2s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= metered; }, 3s);
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    // Its journal in its reserved room, A's record is appended where the period file has room.
    if (GetParam().periodFileRoom || GetParam().stateOnly) {
        EXPECT_TRUE(WaitFor([&] { return records() == 1; }, 20s)) << "A's record was not appended at its end";
    }
    // B while A's store may be open.
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto states = StatesIn(home);
            return std::any_of(states.begin(), states.end(),
                               [&](const TCrashBuffer& b) { return b.StartSecond() != startA; });
        },
        5s))
        << "B is not on disk";
    const auto meteredB = std::chrono::steady_clock::now() + 2s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= meteredB; }, 3s);
    buses.Deactivate(kActive + 1);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();
    // A store that failed is told once: why, and what becomes of the connection, in one message
    // (those nobody answered are told on standard error at the end).
    {
        std::istringstream out(run->Output().toStdString());
        for (std::string line; std::getline(out, line);) {
            if (!line.starts_with("Kalmora: ") || line.find("konnte nicht gespeichert werden") == std::string::npos)
                continue;
            EXPECT_NE(line.find("Programmstart"), std::string::npos) << "told without what becomes of it: " << line;
        }
    }
    // No empty file is left behind (a state file made without a block for it).
    {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(home.CrashFile().parent_path(), ec))
            if (f.path().filename().string().starts_with("Kalmora.held.")) {
                EXPECT_GT(fs::file_size(f.path(), ec), 0u) << "an empty file is left: " << f.path();
            }
    }

    // The next start with room.
    small.Empty();
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return records() == 2 && StatesIn(home).empty() && !ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value() &&
                   !ReadProtectingFile(home.CrashFile().parent_path() / "Kalmora.summaries").has_value();
        },
        60s))
        << "the connections were not stored: " << records() << " records, " << StatesIn(home).size() << " states\n"
        << run->Output().toStdString();
    run->Signal(SIGTERM);
    ASSERT_TRUE(run->WaitForExit(60s)) << run->Output().toStdString();

    const auto accounts = home.ProviderAccounts(home.Setup.user, TodayText());
    ASSERT_EQ(accounts.records.count, static_cast<int>(2 + before)) << "each connection stored once";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
}

INSTANTIATE_TEST_SUITE_P(Left, FullHome,
                         ::testing::Values(Filled{0, false, false}, Filled{4096, false, false},
                                           Filled{0, false, true}, Filled{0, true, false},
                                           Filled{0, false, false, true}),
                         [](const ::testing::TestParamInfo<Filled>& info) {
                             return std::string(info.param.stateOnly ? "StateFolder" : "Home") +
                                    std::to_string(info.param.left / 1024) + "KiB" +
                                    (info.param.periodFileRoom ? "RecordFits" : "") +
                                    (info.param.beforeFirstLink ? "BeforeTheFirstLink" : "");
                         });

} // namespace
} // namespace kalmora::test
