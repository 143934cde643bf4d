// The built program in a sandbox of its own process numbers (unshare -pf, as containers and
// sandboxes run programs): every run is process 1 there. A run killed with SIGKILL leaves its lock
// file behind, and the next run in the same kind of sandbox comes up: the single instance is the
// kernel's lock, which went with the killed process, not a number written in the file.
#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"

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
