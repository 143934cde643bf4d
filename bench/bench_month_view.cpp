// The month view's first paint of a billing period with 100 000 connection records: the period
// read into the grid's rows (the engine's LoadPeriodIntoGrid), handed to the grid and the grid
// painted once (offscreen). Target: at most 150 ms per iteration.
// With the widths left to the grid (the default layout), the columns are fitted to those rows
// each time the month view loads them. Target: at most 60 ms per fit.

#include <benchmark/benchmark.h>

#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchFolder.h"
#include "bench/BenchShell.h"
#include "components/TCheckBoxGrid.h"
#include "engine/TFileIO.h"
#include "settings/TIniEntries.h"
#include "shell/windows/ConnectionColumns.h"

namespace {

using namespace kalmora;

std::string periodFile(int count) {
    std::mt19937 rng(7);
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * ConnectionRecordSize);
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = "Anna";
        const int day = 1 + static_cast<int>(rng() % 31);
        v.date = kalmora::bench::TwoDigits(day) + "032005";
        v.start = static_cast<int>(rng() % 86400);
        v.end = (v.start + 300) % 86400;
        v.charge = 0.12;
        v.zoneName = "Fern";
        v.bandLabel = "Normal";
        v.medium = "Modem";
        v.target = "DFÜ-Netzwerk";
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

// A data folder with Anna's period of `rows` records and a month view grid set up from the
// layout: 80 pixels a column, or the widths left to the grid.
struct MonthFolder {
    MonthFolder(int rows, bool fixedWidths) {
        bench::monthlyPeriods(ini, folder.root.string());
        ini.ListColumns = gridcols::DefaultLayout();
        if (fixedWidths)
            for (auto& c : ini.ListColumns) c.Width = 80;
        bench::oneUser(folder.root, "Anna");
        std::ofstream(folder.root / "C032005.dat", std::ios::binary) << periodFile(rows);
        io = std::make_unique<TFileIO>(ini, CoreServices{});
        grid.resize(900, 500);
        gridcols::SetupGridColumns(grid, ini.ListColumns, *io);
    }
    // The period read into the grid's rows, as the month view loads it.
    void load() {
        TGridContent content;
        io->LoadPeriodIntoGrid("Anna", 3, 2005, content, counts, sums, true);
        grid.Model().SetDataRows(std::move(content.rows));
    }
    bool appReady = (bench::offscreenApp(), true); // before the grid
    bench::TempFolder folder;
    TIniEntries ini;
    std::unique_ptr<TFileIO> io;
    TCheckBoxGrid grid;
    TPeriodCounts counts{};
    TPeriodSums sums{};
};

void MonthViewFirstPaint(benchmark::State& state) {
    MonthFolder m(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        m.io->ResetEntryCache(true);
        m.load();
        QPixmap shot = m.grid.grab();
        benchmark::DoNotOptimize(shot);
    }
    state.counters["rows"] = m.grid.RowCount() - 1;
}
BENCHMARK(MonthViewFirstPaint)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void MonthViewFitColumns(benchmark::State& state) {
    MonthFolder m(static_cast<int>(state.range(0)), false);
    m.load();
    for (auto _ : state) gridcols::FitColumnsToContent(m.grid);
    state.counters["rows"] = m.grid.RowCount() - 1;
}
BENCHMARK(MonthViewFitColumns)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
