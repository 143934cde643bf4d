// The built program on a full home: the data and state folders lie on one file system that has
// no free block left (a preloaded shim, switched on and off by a file while the program runs). A
// connection that ends then cannot be stored with its protection; the program is ended (SIGTERM)
// before space returns, and the next start with room stores it: the provider's month costs, its
// free time and the used budget are what the records say.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PreloadedShims.h"
#include "ProgramRun.h"
#include "engine/BookingJournal.h"
#include "engine/CrashFile.h"
#include "engine/ReservedFile.h"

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

// A file system of its own (a tmpfs of 4 MiB) mounted over the home's ~/.local, which holds its
// data and state folders, or over its state folder only (`stateOnly`), for the object's life.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const ProgramHome& home, bool stateOnly = false)
        : at_(stateOnly ? home.state : home.home / ".local") {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
        if (mounted_) fs::create_directories(home.data), fs::create_directories(home.state);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Fills it up to `left` bytes.
    bool FillBut(std::size_t left) {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string chunk(65536, 'x');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0) break;
            size += n;
        }
        const bool ok = errno == ENOSPC && ::ftruncate(fd, size - static_cast<off_t>(left)) == 0;
        ::close(fd);
        struct statvfs st {};
        return ok && ::statvfs(at_.c_str(), &st) == 0 && st.f_bavail * st.f_frsize == left;
    }
    void Empty() { fs::remove(filler()); }

private:
    fs::path filler() const { return at_ / "filler"; }
    fs::path at_;
    bool mounted_ = false;
};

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

// Which file system fills up, and how much room it keeps.
struct Filled {
    std::size_t left = 0;
    bool stateOnly = false; // the state folder's own file system; the data folder has room
};

// Data and state on one file system that fills up while the program runs (0 or 4 KiB left), or
// the state folder's alone: two connections end there, the second while the first one's store
// may still be open; the program is ended by SIGTERM. Each connection's state, the store's journal
// and the summaries note are written in room reserved while there was room, so each connection is
// stored (its record appended where the period file has room) or kept, never dropped: the next
// start with room stores both, once each, and the accounts of the month are what the two records
// say: nothing was booked for a record that was not there.
void PrintTo(const Filled& f, std::ostream* os) {
    *os << (f.stateOnly ? "the state folder" : "data and state") << ", " << f.left << " bytes left";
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
    HomeSetup setup;
    setup.provider = "freenet.de_Standard"; // 2,51 ct a minute
    setup.budget = 50;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()).size(); };
    auto run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();

    // A comes up with room, and the file system fills.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << run->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 5s)) << "A is not on disk";
    const std::int32_t startA = home.CrashBuffer()->StartSecond();
    ASSERT_TRUE(small.FillBut(GetParam().left)) << "the file system could not be filled";
    const auto metered = std::chrono::steady_clock::now() + 2s;
    WaitFor([&] { return std::chrono::steady_clock::now() >= metered; }, 3s);
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false, 20s)) << run->Output().toStdString();
    // B while A's store is open.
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
    ASSERT_EQ(accounts.records.count, 2) << "each connection stored once";
    EXPECT_NEAR(accounts.stored.providerCosts, accounts.records.providerCosts, 1e-9) << "the month costs";
    EXPECT_EQ(accounts.stored.freeLeft, accounts.records.freeLeft) << "the provider's free time";
    EXPECT_NEAR(accounts.stored.usedBudget, accounts.records.usedBudget, 1e-9) << "the used budget";
}

INSTANTIATE_TEST_SUITE_P(Left, FullHome,
                         ::testing::Values(Filled{0, false}, Filled{4096, false}, Filled{0, true}),
                         [](const ::testing::TestParamInfo<Filled>& info) {
                             return std::string(info.param.stateOnly ? "StateFolder" : "Home") +
                                    std::to_string(info.param.left / 1024) + "KiB";
                         });

} // namespace
} // namespace kalmora::test
