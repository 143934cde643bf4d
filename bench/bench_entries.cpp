// Loading and sorting a period file of 100 000 connection records.
//   LoadPeriod: reads the file into the entry cache for one user (all records are his).
//   SortPeriod: loads, sorts by date and start, renumbers and writes the file again.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/TFileIO.h"
#include "settings/TIniEntries.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

constexpr int RecordCount = 100000;

struct Folder {
    fs::path root;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "kalmora-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Writes records of one user (and a few tombstones) in random order of date and start.
std::string makePeriodFile(int count) {
    std::mt19937 rng(42);
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * ConnectionRecordSize);
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = "Anna";
        int day = 1 + static_cast<int>(rng() % 31);
        v.date = (day < 10 ? "0" : "") + std::to_string(day) + "032005";
        v.start = static_cast<int>(rng() % 86400);
        v.end = v.start + 120;
        v.charge = 0.1;
        v.zoneName = "Fern";
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        if (i % 50 == 0) Conn(rec).MakeTombstone();
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

struct Engine {
    Folder folder;
    TIniEntries ini;
    std::unique_ptr<TFileIO> io;
    std::string image = makePeriodFile(RecordCount);
    Engine() {
        ini.ExtendedCfg.USERDEFDATAPATH = folder.root.string();
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        std::ofstream(folder.root / "KM-User.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(NewUserRecord("Anna", "", 1, DefaultRights()).data()),
                   UserRecordSize);
        io = std::make_unique<TFileIO>(ini, CoreServices{});
        io->LoadUsers(3, 2005);
    }
    void resetFile() {
        std::ofstream(folder.root / "C032005.dat", std::ios::binary | std::ios::trunc) << image;
        io->ResetEntryCache(true);
    }
};

void LoadPeriod(benchmark::State& state) {
    Engine e;
    e.resetFile();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    for (auto _ : state) {
        e.io->ResetEntryCache(true);
        e.io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false);
        benchmark::DoNotOptimize(e.io->EntryCache->records.Count());
    }
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(LoadPeriod)->Unit(benchmark::kMillisecond);

void SortPeriod(benchmark::State& state) {
    Engine e;
    for (auto _ : state) {
        state.PauseTiming();
        e.resetFile();
        state.ResumeTiming();
        e.io->SortPeriodEntries("Anna", 3, 2005, false);
    }
    state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(SortPeriod)->Unit(benchmark::kMillisecond);

} // namespace
