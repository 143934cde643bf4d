// Start-up of the program to the tray over generated data: 10 years × 10 users, 10 connections
// per user and month (12 000 connection records in 120 period files). Each iteration builds the
// whole shell (settings, engine, main window, controllers), runs both start-up steps and tears
// it down again. The goal is ≤ 0.5 s per start; the resident memory after the start (counter
// "rss_mb", the whole process with Qt's offscreen platform) should stay ≤ 80 MB.

#include <benchmark/benchmark.h>

#include "bench/BenchFolder.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/TCalcFileIO.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/ShellDialogs.h"
#include "shell/assembly/StartUp.h"
#include "shell/main/TMain.h"
#include "tests/support/FakeTrayIcon.h"
#include "tests/support/ShellFakes.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

constexpr int Years = 10, Users = 10, PerMonth = 10, FirstYear = 2017;

struct Silent : IMessages {
    int ProgMsgBox(const std::string&, const std::string&, int, int) override { return mrYes; }
};
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

struct World {
    bench::TempFolder temp; // first member: removed last
    fs::path root = temp.root;
    Silent messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeTrayIcons trays; // a tray area that the bench controls

    World() {
        for (const char* d : {"config", "data", "state", "runtime"}) fs::create_directories(root / d);
        ::setenv("KALMORA_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        dialogs.newUserName = "user0";
        // The first start makes the settings, compiles the shipped tariffs and the first user.
        auto shell = make();
        shell->MainOnCreate();
        shell->Ini().TrayiconVisible = true;
        TCalcFileIO& e = shell->Engine();
        TUserRights rights{};
        rights.fill(1);
        for (int y = FirstYear; y < FirstYear + Years; ++y) {
            for (int u = 0; u < Users; ++u) e.AddUser(y, "user" + std::to_string(u), "", u == 0, rights);
            e.YearList.Add(y);
        }
        TPeriodCounts counts{};
        TPeriodSums sums{};
        for (int y = FirstYear; y < FirstYear + Years; ++y)
            for (int m = 1; m <= 12; ++m)
                for (int u = 0; u < Users; ++u)
                    for (int i = 0; i < PerMonth; ++i) {
                        ConnectionValues v;
                        v.userName = "user" + std::to_string(u);
                        char date[9];
                        std::snprintf(date, sizeof date, "%02d%02d%04d", 1 + i * 2, m, y);
                        v.date = date;
                        v.start = 3600 * (8 + i);
                        v.end = v.start + 600;
                        v.medium = "Daten";
                        v.units = 5;
                        v.zoneName = "City";
                        v.charge = 0.12;
                        v.target = "Provider";
                        e.AddEntry(v, counts, sums);
                    }
        shell->SaveSettings();
    }

    std::unique_ptr<ShellAssembly> make() {
        ShellOptions o;
        o.args = {"kalmora", "/User:user0"};
        o.messages = &messages;
        o.dialogs = &dialogs;
        o.systemMonitors = false;
        o.programDir = KALMORA_SOURCE_RESOURCES;
        o.logOnName = "user0";
        return std::make_unique<ShellAssembly>(std::move(o));
    }
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_startup";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

void StartToTray(benchmark::State& state) {
    app();
    static World world;
    double rss = 0;
    for (auto _ : state) {
        auto shell = world.make();
        bool ok = shell->MainOnCreate();
        if (ok) shell->CompleteStartUp();
        benchmark::DoNotOptimize(ok);
        if (!ok || shell->Main().State.CurrentUser != "user0") state.SkipWithError("start-up did not reach the tray");
        QApplication::processEvents();
        rss = residentMegabytes();
        state.PauseTiming();
        shell.reset();
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(StartToTray)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
