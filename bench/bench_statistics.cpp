// The year statistic of every user: 10 users, 12 period files, 5 000 connections per user and
// period (600 000 records), read through the engine and summed into the month slots.
// Target: at most 200 ms.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "bench/BenchFolder.h"
#include "engine/TCalcFileIO.h"
#include "engine/UserRecords.h"
#include "reports/Statistics.h"
#include "settings/TIniEntries.h"

namespace {

using namespace kalmora;

// Writes a user file and twelve period files into a temporary folder, then lets the engine compute
// the year statistic from them. Users, periods and files must be in place before the engine is
// created and loads its users. One trial computation checks that the request gives values, and
// only then does the timed loop repeat it, with the entry cache reset each time.
constexpr int Users = 10;
constexpr int PerUserAndPeriod = 5000;

std::string userName(int u) { return "Nutzer" + std::to_string(u + 1); }

// The connections of a billing month in the order they ended, the users' calls interleaved.
std::string makePeriodFile(int month, std::mt19937& rng) {
    // The generator is passed by reference and carried on from month to month, so the files differ
    // from each other but are the same in each run.
    std::string out;
    const int days = THelpToolsClass::DaysInMonth(2005, month);
    const int count = Users * PerUserAndPeriod;
    out.reserve(static_cast<std::size_t>(count) * ConnectionRecordSize);
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = userName(i % Users);
        // Days rise with i and stay within the month. For January, i = 1612 gives 49972 / 50000 =
        // 0, day 1; i = 1613 gives 50003 / 50000 = 1, day 2; the last i gives day 31.
        const int day = 1 + i * days / count;
        v.date = kalmora::bench::TwoDigits(day) + kalmora::bench::TwoDigits(month) + "2005";
        v.start = static_cast<int>(rng() % 86000);
        v.end = v.start + 30 + static_cast<int>(rng() % 3000);
        v.units = 1 + static_cast<int>(rng() % 40);
        v.charge = v.units * 0.06;
        v.zoneName = "Zone " + std::to_string(rng() % 20);
        // At most 200 different numbers, which limits the groups in the variant that groups by
        // target.
        v.target = "0301" + std::to_string(rng() % 200);
        // Since 7 and 10 share no factor, these records fall on all ten users in turn.
        if (i % 7 == 0) {
            v.providerCharge = 0.5;
            v.providerUnits = 10;
        }
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

void YearOfEveryUser(benchmark::State& state) {
    bench::TempFolder folder;
    TIniEntries ini;
    ini.ExtendedCfg.USERDEFDATAPATH = folder.root.string();
    ini.ExtendedCfg.CURRENCYBASE = 100;
    static const char* months[] = {"0101-3101", "0102-2802", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                   "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
    // Cuts each text at fixed positions and skips the dash: "0102-2802" becomes "0102" and "2802".
    // February ends on the 28th, as 2005 is no leap year.
    for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
    {
        // The inner block closes the stream, so the records are on disk before the engine reads
        // them.
        std::ofstream users(folder.root / "KM-User.dat", std::ios::binary);
        for (int u = 0; u < Users; ++u)
            users.write(reinterpret_cast<const char*>(NewUserRecord(userName(u), "", 1, DefaultRights()).data()),
                        UserRecordSize);
    }
    std::mt19937 rng(11);
    for (int m = 1; m <= 12; ++m) {
        const std::string name = std::string("C").append(kalmora::bench::TwoDigits(m)).append("2005.dat");
        std::ofstream(folder.root / name, std::ios::binary) << makePeriodFile(m, rng);
    }
    TCalcFileIO engine(ini, CoreServices{});
    engine.LoadUsers(3, 2005);
    reports::EngineStatisticSource source(engine, nullptr);
    reports::StatisticRequest request;
    request.View = reports::StatView::Year;
    request.Users = {"<Alle Nutzer>"};
    for (int u = 0; u < Users; ++u) request.Users.push_back(userName(u));
    // Index 0 is the entry for all users; a single user u would be at u + 1.
    request.UserIndex = 0;
    request.Year = 2005;
    request.Variant = static_cast<int>(state.range(0));
    const auto once = reports::ComputeStatistic(source, request);
    // SkipWithError makes the loop below end without running its body, so no return is needed
    // here.
    if (once.What != reports::StatisticResult::Kind::Bars && once.What != reports::StatisticResult::Kind::Groups)
        state.SkipWithError("no values");
    for (auto _ : state) {
        // Inside the timed part on purpose: entries kept from the trial run or the previous
        // iteration would otherwise shorten the measurement.
        engine.ResetEntryCache(true);
        const auto result = reports::ComputeStatistic(source, request);
        benchmark::DoNotOptimize(result.Values.data());
    }
}
// Variants: -1 the charges (the target), 6 the targets (one group per number).
BENCHMARK(YearOfEveryUser)->Arg(-1)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace
