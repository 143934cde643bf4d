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

} // namespace
} // namespace kalmora::test
