// The built program on a slow disk: every fsync of the process takes half a second longer (a
// preloaded shim, as on a USB stick or a network home). The crash-recovery file, saved every
// ten seconds while a connection is metered with a flush of the file and of its folder, and the
// flushes of the store at the connection's end, are the disk's own thread's work: the window
// answers its request socket at once all the while, and the connection is stored and its
// crash-recovery file and journal go all the same.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "ProgramRun.h"
#include "engine/BookingJournal.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kSlowFsync = 500ms;  // each fsync and fdatasync of the program
constexpr auto kMetered = 12s;      // how long the answers are measured while the link is metered
constexpr auto kAtOnce = 250ms;     // half of one flush: an answer that waited for none

// The flushes the shim has slowed down so far: by the window's thread, and by any other.
struct Flushes {
    int window = 0, other = 0;
};
Flushes flushesIn(const fs::path& log) {
    Flushes f;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) (line == "window" ? f.window : f.other)++;
    return f;
}

TEST(SlowDisk, TheWindowAnswersAtOnceWhileTheDiskFlushesAndTheConnectionIsStored) {
    ProgramBuses& buses = ProgramBuses::Shared();
    ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
    buses.Reset();
    ProgramHome home;
    ASSERT_TRUE(home.Prepare({}));
    const fs::path log = home.root / "flushes.log";
    RunOptions options;
    options.environment = [&](QProcessEnvironment& env) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KALMORA_SLOW_FSYNC));
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_MS"), QString::number(kSlowFsync.count()));
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_LOG"), QString::fromStdString(log.string()));
        // The sanitizers' runtime then comes second in the list of libraries loaded first.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    };
    ProgramRun run(home, buses, {}, options);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitUntilReady()) << run.Output().toStdString();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run.WaitMetering(true, 20s)) << "the connection was never metered\n" << run.Output().toStdString();
    // The first save (at the program's shortest interval, 10 s), then at least one more measured.
    ASSERT_TRUE(WaitFor([&] { return home.CrashBuffer().has_value(); }, 20s)) << "never saved";
    const Flushes before = flushesIn(log);
    const auto until = std::chrono::steady_clock::now() + kMetered;
    const auto slowest =
        run.SlowestAnswerUntil([&] { return std::chrono::steady_clock::now() >= until; }, kMetered + 1s);
    const Flushes after = flushesIn(log);
    std::cout << "slowest answer of the request socket while each fsync took " << kSlowFsync.count()
              << " ms: " << slowest.count() << " ms (" << after.other - before.other << " flushes meanwhile)"
              << std::endl;
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest.count()));
    // The crash-recovery file was saved, flushes and all, while the answers were measured.
    EXPECT_GE(after.other - before.other, 2) << "no save of the crash-recovery file was measured";
    EXPECT_EQ(after.window, before.window) << "the window's thread flushed while metering";
    EXPECT_LT(slowest, kAtOnce) << "the window waited for the disk";
    EXPECT_EQ(home.CrashBuffer()->UserName(), home.Setup.user);

    buses.Deactivate(kActive);
    ASSERT_TRUE(run.WaitMetering(false, 20s)) << run.Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1; }, 20s))
        << run.Output().toStdString();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit(30s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    // Gone once the record was on disk, before the program ended.
    EXPECT_FALSE(home.CrashBuffer()) << "the crash-recovery file of a stored connection";
    EXPECT_FALSE(fs::exists(BookingJournalPath(home.CrashFile())));
}

} // namespace
} // namespace kalmora::test
