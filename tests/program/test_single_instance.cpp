// The built program in a sandbox of its own process numbers (unshare -pf, as containers and
// sandboxes run programs): every run is process 1 there. A run killed with SIGKILL leaves its lock
// file behind, and the next run in the same kind of sandbox comes up: the single instance is the
// kernel's lock, which went with the killed process, not a number written in the file.
#include <gtest/gtest.h>

#include <QProcess>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "engine/BookingJournal.h"
#include "engine/CrashFilesAside.h"
#include "engine/ReservedFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// The program run by unshare in a new process-number space with its own /proc; unshare passes
// its own end on to the program (SIGKILL).
RunOptions InAPidNamespace() {
    RunOptions options;
    options.program = QStringLiteral("unshare");
    return options;
}
const QStringList kSandboxed{QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                             QStringLiteral("--kill-child=SIGKILL"), QStringLiteral(KALMORA_PROGRAM)};

// Whether this machine lets the test make such a space (the superuser, or user namespaces).
bool SandboxesWork() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                            QStringLiteral("--mount-proc"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The program's process number inside its sandbox: the last number of "NSpid" of unshare's child.
std::optional<int> NumberInTheSandbox(qint64 unsharePid) {
    std::ifstream children("/proc/" + std::to_string(unsharePid) + "/task/" + std::to_string(unsharePid) + "/children");
    long child = 0;
    if (!(children >> child)) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("NSpid:")) continue;
        std::istringstream numbers(line.substr(6));
        int last = -1;
        for (int n = 0; numbers >> n;) last = n;
        return last;
    }
    return std::nullopt;
}

TEST(SingleInstanceInASandbox, TheNextStartComesUpAfterAKilledRunWithTheSameProcessNumber) {
    if (!SandboxesWork()) GTEST_SKIP() << "unshare --pid --fork --mount-proc is not allowed here";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path lock = home.runtime / "kalmora" / "Kalmora32.lock";

    auto run = std::make_unique<ProgramRun>(home, buses, kSandboxed, InAPidNamespace());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << run->Output().toStdString();
    EXPECT_EQ(NumberInTheSandbox(run->Pid()), std::optional<int>(1)) << "not run as process 1 of its own space";
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(10s));
    ASSERT_TRUE(fs::exists(lock)) << "the killed run left no lock file to take over";

    // The same sandbox again: the program is process 1 once more, as the killed one was.
    run = std::make_unique<ProgramRun>(home, buses, kSandboxed, InAPidNamespace());
    ASSERT_TRUE(run->Started());
    EXPECT_TRUE(run->WaitUntilReady(30s)) << "the next start did not come up\n" << run->Output().toStdString();
    EXPECT_EQ(run->Output().toStdString().find("läuft bereits"), std::string::npos);
    EXPECT_EQ(NumberInTheSandbox(run->Pid()), std::optional<int>(1));
    // The running one holds the lock: a start beside it (outside any sandbox) ends as a second instance.
    if (run->Running()) {
        ProgramRun second(home, buses, {QStringLiteral("/MAKRO")});
        ASSERT_TRUE(second.Started());
        EXPECT_TRUE(second.WaitForExit(30s)) << second.Output().toStdString();
        EXPECT_TRUE(second.ExitedNormally());
        EXPECT_EQ(second.ExitCode(), 0);
        EXPECT_TRUE(run->Running());
        EXPECT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33");
        EXPECT_TRUE(run->WaitForExit(30s)) << run->Output().toStdString();
    }
}

// The files a run's connections are kept in, each holding a connection: "Kalmora.crash", those a
// run holds ("Kalmora.held.<run>.<n>.crash") and those a start set aside ("Kalmora.<n>.crash").
struct KeptFiles {
    std::vector<fs::path> own, held, setAside;
};
KeptFiles KeptFilesOf(const ProgramHome& home) {
    KeptFiles out;
    for (const fs::path& f : home.CrashFiles()) {
        const std::string name = f.filename().string();
        if (f == home.CrashFile())
            out.own.push_back(f);
        else if (name.starts_with("Kalmora.held."))
            out.held.push_back(f);
        else
            out.setAside.push_back(f);
    }
    return out;
}

// The files of the state folder whose names begin with `head` and end with `tail`.
std::vector<fs::path> NamesIn(const fs::path& folder, const std::string& head, const std::string& tail) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec)) {
        const std::string name = f.path().filename().string();
        if (name.starts_with(head) && name.ends_with(tail)) out.push_back(f.path());
    }
    return out;
}

// Two instances at once, the second started with "/MULTI": each keeps the protection of its
// connections (the crash-recovery file, the store's journal, the summaries note) in files of its
// own, reserved and locked by it while it runs: the second's store neither replaces nor removes
// the first's journal. Both are killed with SIGKILL in the middle of a connection; the next start
// stores each connection once, takes over what the killed runs held and leaves nothing of theirs.
TEST(SingleInstance, TwoInstancesKeepTheirOwnProtectionAndAKilledPairLosesNothing) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    const fs::path state = home.CrashFile().parent_path();
    const fs::path journal = BookingJournalPath(home.CrashFile());
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()); };
    const auto inode = [](const fs::path& file) {
        struct stat st {};
        return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };

    auto first = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(first->Started());
    ASSERT_TRUE(first->WaitUntilReady()) << first->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return LockedByLiveRun(journal); }, 20s)) << "the first run reserved no journal";
    const ino_t firstJournal = inode(journal);
    auto second = std::make_unique<ProgramRun>(home, buses, QStringList{QStringLiteral("/MULTI")});
    ASSERT_TRUE(second->Started());
    // Up: its crash-recovery file of its own reserved beside the first's.
    ASSERT_TRUE(WaitFor([&] { return !NamesIn(state, "Kalmora.held.", ".crash").empty() || !second->Running(); }, 60s))
        << second->Output().toStdString();
    ASSERT_TRUE(second->Running()) << second->Output().toStdString();

    // A link both meter and store, each through its own journal.
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(first->WaitMetering(true, 20s)) << first->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashFiles().size() == 2; }, 30s)) << "the link is not on disk twice";
    buses.Deactivate(kActive);
    ASSERT_TRUE(WaitFor([&] { return records().size() == 2 && home.CrashFiles().empty(); }, 60s))
        << records().size() << " records\n"
        << first->Output().toStdString() << second->Output().toStdString();
    EXPECT_EQ(inode(journal), firstJournal) << "the first run's journal was replaced or removed by the second";
    EXPECT_TRUE(LockedByLiveRun(journal)) << "the first run's journal is no longer its own";
    const auto secondsJournal = NamesIn(state, "Kalmora.held.", ".bookings");
    ASSERT_EQ(secondsJournal.size(), 1u) << "the second run has no journal of its own";
    EXPECT_TRUE(LockedByLiveRun(secondsJournal.front()));
    EXPECT_EQ(NamesIn(state, "Kalmora.held.", ".summaries").size(), 1u) << "the second run has no note of its own";

    // The next link, metered by both, and both killed in its middle. It starts after the second
    // the first link ended in, so that the records tell the two links apart.
    std::int32_t firstEnd = 0;
    for (const TConnectionRecord& r : records()) firstEnd = std::max(firstEnd, Conn(r).End());
    ASSERT_TRUE(WaitFor([&] { return SecondOfDayNow() > firstEnd + 1; }, 10s)) << "the clock stands";
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(WaitFor([&] { return home.CrashFiles().size() == 2; }, 30s)) << "the next link is not on disk twice";
    std::set<std::int32_t> starts;
    for (const fs::path& file : home.CrashFiles()) {
        TCrashBuffer buffer;
        ASSERT_TRUE(CrashRecoveryFile(file).ReadCrashFile(buffer));
        starts.insert(buffer.StartSecond());
    }
    first->Signal(SIGKILL);
    second->Signal(SIGKILL);
    ASSERT_TRUE(first->WaitForExit(30s));
    ASSERT_TRUE(second->WaitForExit(30s));
    buses.Deactivate(kActive + 1);

    // The next start stores the link the killed runs metered, once for each start at most (a
    // second run's file of the same link a second later may be taken as the connection already
    // stored), and takes over and lets go of the killed runs' files.
    const std::size_t atLeast = 3;
    const std::size_t atMost = 2 + starts.size();
    auto next = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(next->Started());
    ASSERT_TRUE(next->WaitUntilReady()) << next->Output().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return records().size() >= atLeast && home.CrashFiles().empty() &&
                   NamesIn(state, "Kalmora.held.", ".bookings").empty() &&
                   NamesIn(state, "Kalmora.held.", ".summaries").empty();
        },
        60s))
        << records().size() << " records of " << atLeast << ".." << atMost << ", " << home.CrashFiles().size() << " states left, "
        << NamesIn(state, "Kalmora.held.", "").size() << " held files left\n"
        << next->Output().toStdString();
    next->Signal(SIGTERM);
    ASSERT_TRUE(next->WaitForExit(60s)) << next->Output().toStdString();
    const auto stored = records();
    EXPECT_GE(stored.size(), atLeast) << "the link killed in its middle is lost";
    EXPECT_LE(stored.size(), atMost) << "a connection stored twice";
    // The records after the first link's two.
    const std::vector<TConnectionRecord> killed(stored.begin() + std::min<std::size_t>(2, stored.size()), stored.end());
    for (const TConnectionRecord& r : killed)
        EXPECT_TRUE(starts.contains(Conn(r).Start())) << "a record of the killed link with a start it never had";
    for (const std::int32_t start : starts)
        EXPECT_LE(std::count_if(killed.begin(), killed.end(), [&](const TConnectionRecord& r) { return Conn(r).Start() == start; }), 1)
            << "the link killed in its middle, started at " << start;
    EXPECT_FALSE(ReadProtectingFile(journal).has_value()) << "the journal still holds a store";
}

// Two more instances ("/MULTI"), each in a sandbox of its own where it is process 1 as the first
// one is, start while the first meters a link: each saves the link into a file of its own, and
// none sets aside a file of an instance that is alive (the first's "Kalmora.crash", the second's
// held file), whatever the process numbers say. Once the link has ended each has stored it, and
// with every instance gone nothing is left to offer.
TEST(SingleInstanceInASandbox, AnotherInstanceNeverSetsAsideTheFilesOfARunThatIsAlive) {
    if (!SandboxesWork()) GTEST_SKIP() << "unshare --pid --fork --mount-proc is not allowed here";
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    HomeSetup setup;
    setup.requestOnCrashRecovery = false;
    ASSERT_TRUE(home.Prepare(setup));
    ProgramRun first(home, buses, kSandboxed, InAPidNamespace());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitUntilReady()) << first.Output().toStdString();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(first.WaitMetering(true, 20s)) << first.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << "the first run saved nothing";
    const std::int32_t start = home.CrashBuffer()->StartSecond();

    std::vector<std::unique_ptr<ProgramRun>> others;
    for (std::size_t n = 1; n <= 2; ++n) {
        others.push_back(std::make_unique<ProgramRun>(home, buses, kSandboxed + QStringList{QStringLiteral("/MULTI")},
                                                      InAPidNamespace()));
        ASSERT_TRUE(others.back()->Started());
        // Up and metering the link: its own held file.
        ASSERT_TRUE(WaitFor([&] { return KeptFilesOf(home).held.size() == n || !others.back()->Running(); }, 60s))
            << "instance " << n + 1 << " saved nothing\n" << others.back()->Output().toStdString();
        ASSERT_TRUE(others.back()->Running()) << others.back()->Output().toStdString();
        EXPECT_EQ(NumberInTheSandbox(others.back()->Pid()), std::optional<int>(1));
        const KeptFiles kept = KeptFilesOf(home);
        EXPECT_TRUE(kept.setAside.empty()) << "instance " << n + 1 << " set aside " << kept.setAside.front();
        ASSERT_EQ(kept.own.size(), 1u) << "the first run's file was taken";
        EXPECT_EQ(home.CrashBuffer()->StartSecond(), start);
    }

    buses.Deactivate(kActive);
    ASSERT_TRUE(first.WaitMetering(false, 20s)) << first.Output().toStdString();
    // Each instance stores the link as it metered it (from the moment it saw it) and lets its
    // file go; nothing is left to offer once they are gone.
    EXPECT_TRUE(WaitFor([&] { return home.CrashFiles().empty(); }, 60s)) << home.CrashFiles().front();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 3u) << "each instance's record once";
    for (auto& run : others) run->Signal(SIGKILL);
    for (auto& run : others) EXPECT_TRUE(run->WaitForExit(30s));
    // unshare passes no SIGTERM on: the first ends on the request to end.
    EXPECT_EQ(first.Request("7FFD 32").value_or("<none>"), "7FFD 33");
    EXPECT_TRUE(first.WaitForExit(30s)) << first.Output().toStdString();
    EXPECT_TRUE(home.CrashFiles().empty()) << home.CrashFiles().front();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 3u);
}

} // namespace
} // namespace kalmora::test
