// A year of 50 000 connections of one user: the twelve month summaries of the year evaluation
// (target at most 300 ms) and the connection printout of all of them to a memory sink (target at
// most 500 ms). The counter "max_gap_ms" is the longest time between two progress calls (target
// at most 100 ms): the gauge and the message loop move during long printouts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/ConnectionRecord.h"
#include "reports/ConnectionPrintout.h"
#include "reports/YearEvaluation.h"
#include "BenchFolder.h"

namespace {

using namespace kalmora;
using Clock = std::chrono::steady_clock;

// Both benchmarks run a report over one made-up year held in memory. The records are built before
// the timed loop starts, so only the report is measured, and the fixed seed gives both benchmarks
// the same data. The reports get what they need through callbacks or the stub lookups. Each
// iteration starts a new GapMeter, which the report's Progress callback ticks, and the largest gap
// of all iterations becomes the counter.
constexpr int RecordCount = 50000;

std::vector<std::vector<TConnectionRecord>> makeYear() {
    std::mt19937 rng(11);
    std::vector<std::vector<TConnectionRecord>> periods(12);
    for (int i = 0; i < RecordCount; ++i) {
        // Spreads the records evenly and in rising order over the months by integer division: i =
        // 4166 gives 49992 / 50000 = 0, month 1, and i = 4167 gives 50004 / 50000 = 1, month 2.
        // The last i, 49999, gives 11, month 12, so the index month - 1 stays within the twelve
        // periods.
        const int month = 1 + i * 12 / RecordCount;
        ConnectionValues v;
        v.userName = "Anna";
        // Days stop at 28, so that the date exists in every month, February included.
        const int day = 1 + static_cast<int>(rng() % 28);
        v.date = kalmora::bench::TwoDigits(day) + kalmora::bench::TwoDigits(month) + "2005";
        v.start = static_cast<int>(rng() % 86000);
        v.end = v.start + 30 + static_cast<int>(rng() % 3000);
        v.units = 1 + static_cast<int>(rng() % 40);
        v.charge = v.units * 0.06;
        v.zoneName = "Zone " + std::to_string(rng() % 20);
        v.bandLabel = "Normal";
        if (i % 7 == 0) {
            v.providerCharge = 0.5;
            v.providerUnits = 10;
            v.providerName = "Provider";
        }
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        // Ids run from 0 to 3. Id 0 gets an empty category name from NoLookups, the others a text
        // such as "Kategorie 2".
        Conn(rec).SetCategoryId(static_cast<std::uint8_t>(i % 4));
        periods[static_cast<std::size_t>(month - 1)].push_back(rec);
    }
    return periods;
}

// Timing starts at construction, so the wait before the first tick counts as a gap too. Each tick
// closes one gap and opens the next; without a tick maxMs stays 0.
struct GapMeter {
    Clock::time_point last = Clock::now();
    double maxMs = 0;
    void tick() {
        const auto now = Clock::now();
        maxMs = std::max(maxMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
};

void MonthSummaries(benchmark::State& state) {
    const auto periods = makeYear();
    double gap = 0;
    for (auto _ : state) {
        GapMeter meter;
        reports::YearSources src;
        // Months come in as 1 to 12 and are shifted to the vector's index. The lambda returns by
        // value, so copying the month's records is part of the measured time.
        src.Entries = [&](int p) { return periods[static_cast<std::size_t>(p - 1)]; };
        src.FreeTimeLeft = [](int, int) { return 0; };
        src.Progress = [&](int) { meter.tick(); };
        benchmark::DoNotOptimize(reports::BuildMonthSummaries(src));
        gap = std::max(gap, meter.maxMs);
    }
    state.counters["max_gap_ms"] = gap;
}
BENCHMARK(MonthSummaries)->Unit(benchmark::kMillisecond);

// Answers with constants or a short text, so that the printout's own work dominates the time.
class NoLookups final : public reports::IBillLookups {
public:
    std::string CategoryName(std::uint8_t id) const override { return id ? "Kategorie " + std::to_string(id) : ""; }
    double CityWeekendPrice() const override { return 0; }
    bool ZoneBaseAmount(const std::string&, const std::string&, double&) const override { return false; }
    std::string ProviderName(int) const override { return {}; }
    int IndexOfProvider(const std::string&) const override { return -1; }
    double BaseFee(int, const std::string&) const override { return 0; }
    double CostsPerDay(int) const override { return 0; }
    std::int32_t FreeHours(int, const std::string&) const override { return 0; }
    bool FreeHoursPerDay(int) const override { return false; }
    std::int32_t RemainingFreeSeconds(int, int, const std::string&, const std::string&,
                                      const std::string&) const override {
        return 0;
    }
    // Reports no discount: both output values are set to 0 and the amount comes back unchanged.
    double ApplyVolumeDiscount(double amount, double& discount, double& percent) const override {
        discount = percent = 0;
        return amount;
    }
    std::string PeriodStartDate(int, int) const override { return "01.01.2005"; }
    std::string PeriodEndDate(int, int) const override { return "31.12.2005"; }
    std::int32_t DaysBetween(const std::string&, const std::string&) const override { return 0; }
    std::string HoursText(std::int64_t) const override { return {}; }
    std::string SecondsToTimeText(std::int64_t) const override { return {}; }
};

void ConnectionPrintout(benchmark::State& state) {
    const auto periods = makeYear();
    std::vector<TConnectionRecord> all;
    for (const auto& p : periods) all.insert(all.end(), p.begin(), p.end());
    NoLookups lookups;
    // Argument 0 prints the list ungrouped, argument 1 grouped.
    const bool grouped = state.range(0) != 0;
    double gap = 0;
    for (auto _ : state) {
        GapMeter meter;
        reports::PrintoutContext ctx;
        ctx.Lookups = &lookups;
        ctx.UserName = "Anna";
        ctx.Progress = [&](int) { meter.tick(); };
        // A new sink in each iteration keeps the text of earlier passes from piling up in memory.
        reports::MemoryTextSink sink;
        benchmark::DoNotOptimize(reports::PrintConnections(sink, all, 1, 2005, true, grouped, ctx));
        gap = std::max(gap, meter.maxMs);
    }
    state.counters["max_gap_ms"] = gap;
}
BENCHMARK(ConnectionPrintout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
