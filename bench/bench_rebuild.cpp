// The data rebuild over 10 years x 10 users x 12 billing periods x 1 000 connections per user
// and period (1.2 million records, about 760 MB), against reading and writing the same files
// raw (each period and year file read whole, written to a temporary file, flushed and renamed
// over the original). The records of every period file are in random order and one in a
// hundred is dated into the neighbouring period, so the rebuild moves, sorts and rewrites.
// Goal: the rebuild takes at most 3 times as long as the raw read and write.

#include <benchmark/benchmark.h>

#include "bench/BenchFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/TDataRebuild.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

constexpr int Years = 10, Users = 10, Periods = 12, PerUserAndPeriod = 1000;
constexpr int FirstYear = 2000;

std::string userName(int u) { return "Nutzer " + std::to_string(u); }
std::string two(int n) { return kalmora::bench::TwoDigits(n); }

struct Folder {
    bench::TempFolder temp; // first member: removed last
    fs::path root = temp.root;
    TIniEntries ini;
    Folder() {
        ini.ExtendedCfg.USERDEFDATAPATH = root.string();
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
    }
    // The data folder as it is before a rebuild.
    void fill() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root, ec)) fs::remove(e.path(), ec);
        std::string users, yearFile;
        for (int u = 0; u < Users; ++u) {
            auto r = NewUserRecord(userName(u), "", 1, DefaultRights());
            users.append(reinterpret_cast<const char*>(r.data()), r.size());
            auto y = NewYearRecord(userName(u));
            yearFile.append(reinterpret_cast<const char*>(y.data()), y.size());
        }
        std::ofstream(root / "KM-User.dat", std::ios::binary) << users;
        std::mt19937 rng(1996);
        for (int year = FirstYear; year < FirstYear + Years; ++year) {
            std::ofstream(root / ("USR" + std::to_string(year) + ".dat"), std::ios::binary) << yearFile;
            for (int p = 1; p <= Periods; ++p) {
                std::vector<TConnectionRecord> recs;
                recs.reserve(Users * PerUserAndPeriod);
                for (int u = 0; u < Users; ++u)
                    for (int i = 0; i < PerUserAndPeriod; ++i) {
                        ConnectionValues v;
                        v.userName = userName(u);
                        int month = p;
                        if (rng() % 100 == 0) month = p == 12 ? 11 : p + 1;
                        v.date = two(1 + static_cast<int>(rng() % 28));
                        v.date += two(month);
                        v.date += std::to_string(year);
                        v.start = static_cast<int>(rng() % 86000);
                        v.end = v.start + 120;
                        v.charge = 0.12;
                        v.zoneName = "Fern";
                        v.medium = "Voice";
                        auto r = BuildConnectionRecord(v);
                        Conn(r).SetSerial(i + 1);
                        recs.push_back(r);
                    }
                std::shuffle(recs.begin(), recs.end(), rng);
                std::ofstream out(root / ("C" + two(p) + std::to_string(year) + ".dat"), std::ios::binary);
                for (const auto& r : recs) out.write(reinterpret_cast<const char*>(r.data()), r.size());
            }
        }
    }
};

void RawReadWrite(benchmark::State& state) {
    Folder f;
    for (auto _ : state) {
        state.PauseTiming();
        f.fill();
        state.ResumeTiming();
        std::int64_t bytes = 0;
        for (const auto& e : fs::directory_iterator(f.root)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::string all{std::istreambuf_iterator<char>(in), {}};
            bytes += static_cast<std::int64_t>(all.size());
            paths::writeFileAtomic(e.path(), all, 0644);
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(RawReadWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

void Rebuild(benchmark::State& state) {
    Folder f;
    for (auto _ : state) {
        state.PauseTiming();
        f.fill();
        state.ResumeTiming();
        TFileIO io(f.ini, CoreServices{});
        for (int year = FirstYear; year < FirstYear + Years; ++year) io.YearList.Add(year);
        TDataRebuild rebuild(io);
        rebuild.Prepare(TDataRebuild::AllYears, FirstYear);
        if (!rebuild.Run(false)) state.SkipWithError("the rebuild stopped");
    }
}
BENCHMARK(Rebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
