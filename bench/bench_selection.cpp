// A marking of about 10 000 rows in the month view's grid extended and shrunk by one row from
// the keyboard (Shift+Up and Shift+Down, press and release, alternately), through the whole
// shell: the grid's own selection, the selection's sums and their labels. The period holds
// 12 000 connections of the user. Target: under 1 ms a key (CPU time), however many rows are
// marked.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchFolder.h"
#include "components/TCheckBoxGrid.h"
#include "engine/ConnectionRecord.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/commands/MonthView.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/TMain.h"
#include "tests/support/FakeTrayIcon.h"
#include "tests/support/ShellFakes.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

constexpr int Connections = 12000;

struct Silent : IMessages {
    int ProgMsgBox(const std::string&, const std::string&, int, int) override { return mrOk; }
};
struct StepClock : IClock {
    LocalDateTime t;
    LocalDateTime now() const override { return t; }
    std::int64_t tickMs() const override { return 0; }
};

// The user's connections of March 2026, numbered 1 to `count`, a few a day.
std::string periodFile(const std::string& user, int count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * ConnectionRecordSize);
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = user;
        const int day = 1 + i * 31 / count;
        v.date = kalmora::bench::TwoDigits(day) + "032026";
        v.start = (i * 37) % 80000;
        v.end = v.start + 60 + i % 600;
        v.charge = 0.01 * (1 + i % 97);
        v.providerCharge = 0.0037 * (i % 5);
        v.zoneName = "City";
        v.bandLabel = "Tag";
        v.medium = "Voice";
        v.target = "0301234567";
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

void key(QWidget& to, int k, QEvent::Type type, Qt::KeyboardModifiers mods = Qt::ShiftModifier) {
    QKeyEvent e(type, k, mods);
    QApplication::sendEvent(&to, &e);
}

void ExtendSelectionByKey(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_selection";
    char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    bench::TempFolder folder;
    for (const char* d : {"config", "data", "state", "runtime"}) fs::create_directories(folder.root / d);
    ::setenv("KALMORA_CONFIG_DIR", (folder.root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.root / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder.root / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder.root / "runtime").c_str(), 1);

    StepClock clk;
    clk.t = LocalDateTime{2026, 3, 31, 10, 0, 0, 0};
    setClock(&clk);
    Silent messages;
    test::ScriptedShellDialogs dialogs;
    dialogs.newUserName = "Anna";
    test::FakeTrayIcons trays;
    ShellOptions o;
    o.args = {"kalmora"};
    o.messages = &messages;
    o.dialogs = &dialogs;
    o.clock = &clk;
    o.systemMonitors = false;
    o.programDir = KALMORA_SOURCE_RESOURCES;
    o.logOnName = "bench";
    {
        ShellAssembly shell(std::move(o));
        shell.StartUpSteps().currencySymbol = "€";
        if (!shell.MainOnCreate()) {
            state.SkipWithError("start-up failed");
            setClock(nullptr);
            return;
        }
        shell.CompleteStartUp();
        TCalcFileIO& e = shell.Engine();
        std::int32_t period = 0, year = 0;
        e.GetPeriodOfDate("31032026", period, year);
        std::ofstream(folder.root / "data" / "Kalmora" / "C032026.dat", std::ios::binary)
            << periodFile("Anna", Connections);
        e.InvalidateCaches();
        e.RecountPeriod(period, year, "Anna");
        shell.Month().LoadMonthView(false);
        shell.Main().show(); // the keys go to a grid on the screen, as the user's do
        QApplication::processEvents();
        TCheckBoxGrid& grid = *shell.Main().Connections;
        const int rows = grid.RowCount() - 1;
        if (rows != Connections) {
            state.SkipWithError(("the grid shows " + std::to_string(rows) + " rows").c_str());
            setClock(nullptr);
            return;
        }
        // Rows 2 to 10 001 marked from the bottom up, the current cell on row 2: Shift+Up marks
        // row 1 as well, Shift+Down gives it back.
        const int bottom = 10001;
        // A plain key onto the bottom row makes it the anchor of the keys with Shift.
        grid.SetRow(bottom + 1);
        key(grid, Qt::Key_Up, QEvent::KeyPress, Qt::NoModifier);
        key(grid, Qt::Key_Up, QEvent::KeyRelease, Qt::NoModifier);
        grid.SetSelection({1, 2, grid.ColCount() - 1, bottom});
        key(grid, Qt::Key_Up, QEvent::KeyPress);
        key(grid, Qt::Key_Up, QEvent::KeyRelease);
        if (grid.Selection().Top != 1 || grid.Selection().Bottom != bottom) {
            const std::string why = "Shift+Up marked rows " + std::to_string(grid.Selection().Top) + " to " +
                                    std::to_string(grid.Selection().Bottom);
            state.SkipWithError(why.c_str());
            setClock(nullptr);
            return;
        }
        bool up = false;
        for (auto _ : state) {
            const int k = up ? Qt::Key_Up : Qt::Key_Down;
            key(grid, k, QEvent::KeyPress);
            key(grid, k, QEvent::KeyRelease);
            up = !up;
            benchmark::DoNotOptimize(shell.Month().Selection().Cost);
        }
        state.counters["marked"] = grid.Selection().Bottom - grid.Selection().Top + 1;
    }
    setClock(nullptr);
}
BENCHMARK(ExtendSelectionByKey)->Unit(benchmark::kMicrosecond);

} // namespace
