// One metering tick of a running data connection in hour 10 on the shipped tariffs, through the
// whole shell with the main window hidden (so nothing is drawn): pricing from the start, the
// crash-recovery file at its interval, warnings, budget, tooltip and the running figures. The
// goal is ≤ 10 µs of work per tick outside the drawing of the window; argument 0 leaves the
// crash-recovery file out, argument 1 writes it at its interval of 30 s.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchFolder.h"
#include "monitoring/MediaMode.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/ShellDialogs.h"
#include "shell/assembly/StartUp.h"
#include "tests/support/FakeTrayIcon.h"
#include "tests/support/ShellFakes.h"

namespace {

using namespace kalmora;

struct Silent : IMessages {
    int ProgMsgBox(const std::string&, const std::string&, int, int) override { return mrOk; }
};
struct NoWarnings : IWarnings {
    void FireWarning(int, std::int32_t, const TTariffChangeData*, double) override {}
};
struct Quiet : ISound {
    void play(const std::string&) override {}
    void beep() override {}
};
struct StepClock : IClock {
    LocalDateTime t;
    LocalDateTime now() const override { return t; }
    std::int64_t tickMs() const override { return 0; }
};

void BM_MeteringTick(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_tick";
    char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    bench::TempFolder folder;
    for (const char* d : {"config", "data", "state", "runtime"}) std::filesystem::create_directories(folder.root / d);
    ::setenv("KALMORA_CONFIG_DIR", (folder.root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.root / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder.root / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder.root / "runtime").c_str(), 1);

    StepClock clk;
    clk.t = LocalDateTime{2026, 3, 16, 10, 0, 0, 0}; // a Monday
    setClock(&clk);
    Silent messages;
    NoWarnings warnings;
    Quiet sound;
    test::ScriptedShellDialogs dialogs;
    dialogs.newUserName = "Anna";
    test::FakeTrayIcons trays;
    test::FakeMonitorHub hub;
    TMediaMode media;
    media.Set(kMediaDataModem);
    ShellOptions o;
    o.args = {"kalmora"};
    o.messages = &messages;
    o.dialogs = &dialogs;
    o.clock = &clk;
    o.systemMonitors = false;
    o.monitors.hub = &hub;
    o.monitors.media = &media;
    o.programDir = KALMORA_SOURCE_RESOURCES;
    o.logOnName = "bench";
    o.warnings = &warnings;
    o.sound = &sound;
    {
        ShellAssembly shell(std::move(o));
        shell.StartUpSteps().currencySymbol = "€";
        if (!shell.MainOnCreate()) {
            state.SkipWithError("start-up failed");
            setClock(nullptr);
            return;
        }
        shell.CompleteStartUp();
        // Argument 1: with the crash-recovery file written every 30 s (an atomic, synced write).
        shell.Ini().ExtendedCfg.CrashRecoveryEnabled = state.range(0) != 0;
        shell.Ini().ExtendedCfg.CrashRecoveryInterval = 30;
        shell.Ini().UseDefaultsForConnections = false; // no wizard
        ConnectionRoad& road = shell.Road();
        road.MainWindowShown = [] { return false; };
        hub.OnConnect(source::RAS);
        int second = 0;
        for (auto _ : state) {
            ++second;
            clk.t = LocalDateTime{2026, 3, 16, 10, second / 60 % 50, second % 60, 0};
            road.RateTimerTick();
            benchmark::DoNotOptimize(road.Figures().Total);
        }
        hub.OnDisconnect();
    }
    setClock(nullptr);
}
BENCHMARK(BM_MeteringTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
