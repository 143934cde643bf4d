// The printout of the marked rows of a connection grid over a billing period of 100 000 records:
// the stored records of the marked rows looked up (MarkedRows, as the print command and the
// selection sums do) and printed to a memory sink. Target: 10 000 marked rows take less than
// 10 times what 1 000 take, with the cache kept and with the setting that empties it after every
// read ("CLRCACHE"): the marked rows cost one read of their period, not one read or one search
// of the period per row.

#include <benchmark/benchmark.h>


#include <fstream>
#include <random>
#include <string>

#include "bench/BenchFolder.h"
#include "bench/BenchShell.h"
#include "components/TCheckBoxGrid.h"
#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"
#include "reports/ConnectionPrintout.h"
#include "settings/TIniEntries.h"
#include "shell/windows/SelectionSums.h"

namespace {

using namespace kalmora;

constexpr int PeriodRecords = 100000;

std::string two(int v) { return kalmora::bench::TwoDigits(v); }

// The period file and, for every record, its date as the grid shows it.
std::string periodFile(std::vector<std::string>& dates) {
    std::mt19937 rng(5);
    std::string out;
    out.reserve(static_cast<std::size_t>(PeriodRecords) * ConnectionRecordSize);
    for (int i = 0; i < PeriodRecords; ++i) {
        ConnectionValues v;
        v.userName = "Anna";
        const int day = 1 + i * 31 / PeriodRecords;
        v.date = two(day) + "032005";
        v.start = static_cast<int>(rng() % 86000);
        v.end = v.start + 30 + static_cast<int>(rng() % 300);
        v.units = 1 + static_cast<int>(rng() % 20);
        v.charge = v.units * 0.06;
        v.zoneName = "Fern";
        v.bandLabel = "Normal";
        v.medium = "Modem";
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        dates.push_back(two(day) + ".03.2005");
    }
    return out;
}

void MarkedRowsPrintout(benchmark::State& state) {
    bench::offscreenApp();
    const int marked = static_cast<int>(state.range(0));
    bench::TempFolder folder;
    TIniEntries ini;
    bench::monthlyPeriods(ini, folder.root.string());
    ini.ExtendedCfg.CLRCACHE = state.range(1) != 0;
    bench::oneUser(folder.root, "Anna");
    std::vector<std::string> dates;
    std::ofstream(folder.root / "C032005.dat", std::ios::binary) << periodFile(dates);
    TFileIO io(ini, CoreServices{});

    // The marked rows spread over the whole period, newest first as the month view lists them.
    TCheckBoxGrid grid;
    grid.SetColCount(2);
    grid.SetRowCount(marked + 1);
    for (int r = 1; r <= marked; ++r) {
        const int serial = PeriodRecords - (r - 1) * (PeriodRecords / marked);
        grid.SetCells(0, r, std::to_string(serial));
        grid.SetCells(1, r, dates[static_cast<std::size_t>(serial - 1)]);
    }
    reports::PrintoutContext pc;
    pc.UserName = "Anna";
    std::size_t lines = 0;
    for (auto _ : state) {
        io.ResetEntryCache(true);
        std::vector<TConnectionRecord> records;
        for (const MarkedRow& row : MarkedRows(io, "Anna", grid, {0, 1, 1, marked}))
            if (row.state == MarkedRow::Found) records.push_back(row.record);
        reports::MemoryTextSink sink;
        reports::PrintConnections(sink, std::move(records), 3, 2005, false, false, pc);
        lines = sink.Jobs.empty() ? 0 : static_cast<std::size_t>(sink.Jobs[0].Lines.size());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(MarkedRowsPrintout)
    ->ArgNames({"marked", "clrcache"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
