// The monthly bill of a period with 10 000 connections: the records read from the period file
// and the bill computed, without a window. Target: at most 50 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "bench/BenchFolder.h"
#include "engine/TCalcFileIO.h"
#include "reports/BillCalculator.h"
#include "reports/PeriodRecords.h"
#include "settings/TIniEntries.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

constexpr int RecordCount = 10000;

using Folder = bench::TempFolder;

// Connections of one user over the month in the order they ended, as the program stores them:
// twenty zones, every fifth at the CityWeekend rate, every seventh with a provider, four categories.
std::string makePeriodFile(int count) {
    std::mt19937 rng(7);
    std::string out;
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = "Anna";
        const int day = 1 + i * 31 / count;
        v.date = kalmora::bench::TwoDigits(day) + "032005";
        v.start = (i % (count / 31 + 1)) * 80;
        v.end = v.start + 30 + static_cast<int>(rng() % 3000);
        v.units = 1 + static_cast<int>(rng() % 40);
        v.charge = v.units * 0.06;
        v.zoneName = "Zone " + std::to_string(rng() % 20);
        v.bandLabel = i % 5 == 0 ? "CityWeekend" : "Normal";
        if (i % 7 == 0) {
            v.providerCharge = 0.5;
            v.providerUnits = 10;
            v.providerName = "Provider_" + std::to_string(rng() % 3);
        }
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        Conn(rec).SetCategoryId(static_cast<std::uint8_t>(i % 4));
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

void MonthlyBill(benchmark::State& state) {
    Folder folder;
    TIniEntries ini;
    ini.ExtendedCfg.USERDEFDATAPATH = folder.root.string();
    ini.ExtendedCfg.CURRENCYBASE = 100;
    ini.TAX = 16;
    ini.PHONEPRICE = 15.66;
    static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                   "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
    for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
    std::ofstream(folder.root / "KM-User.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(NewUserRecord("Anna", "", 1, DefaultRights()).data()), UserRecordSize);
    std::ofstream(folder.root / "C032005.dat", std::ios::binary) << makePeriodFile(RecordCount);
    TCalcFileIO engine(ini, CoreServices{});
    engine.LoadUsers(3, 2005);
    reports::EngineBillLookups lookups(engine, nullptr);
    reports::PeriodRequest request;
    request.Users = {reports::AllUsersText, "Anna"};
    request.UserIndex = 1;
    request.Month = 3;
    request.Year = 2005;
    const int part = static_cast<int>(state.range(0));
    const reports::PeriodRecords once = reports::ReadPeriodRecords(engine, request);
    if (once.Records.size() != RecordCount) state.SkipWithError("records missing");
    for (auto _ : state) {
        if (part != 2) {
            engine.ResetEntryCache(true); // read from the file every time
            const reports::PeriodRecords records = reports::ReadPeriodRecords(engine, request);
            benchmark::DoNotOptimize(records.Records.data());
            if (part == 1) continue;
        }
        reports::BillCalculator calc(ini, lookups);
        const reports::BillModel model = calc.Compute(once, {});
        benchmark::DoNotOptimize(model.Phone.Gross);
    }
}
// 0 the whole bill (the target); its parts: 1 the read alone, 2 the computation alone.
BENCHMARK(MonthlyBill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
