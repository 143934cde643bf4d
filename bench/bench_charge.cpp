// The charge walk, side by side in one run:
//   CityZone/<s>       calls of 10 s, 1 min, 10 min, 1 h and 10 h on the shipped City zone
//                      (the 2002 tariff, compiled from resources/ in memory);
//   Day24Bands/<s>     the same calls on a day of 24 bands, Day50Bands/<s> on a day of 50;
//   TenHours/<bands>   a 10-hour call on days of 3, 12, 48, 192 and 768 bands: the cost must
//                      grow linearly with the bands it crosses ("ns/band" is the cost per band);
//   EngineTick/<s>/<w> the engine object's text entry points with the long argument lists (the
//                      live settings, the current zone, the date texts; the recalculation prices
//                      so): the same calls as CityZone/<s>, so the two show what they add; <w> 0
//                      the plain call, 1 CityPlus with a user's allowance;
//   RunningTick/<s>/<w> the metering tick's own pricing call: the running connection priced from
//                      its start with the live switches (RunningCharge), the same calls;
//   EngineContext/<s>/<w> the engine object's overloads with a caller's context, the same calls.
// Every call starts on Monday 14.12.2026 at 16:00:17; the 10-hour call runs past midnight.
// Targets: CityZone/10, /60 and /600 at most 40 ns each, /3600 at most 50 ns; RunningTick/<s>/<w>
// within 10 % of EngineContext/<s>/<w> (the walk through the engine object); a 10-hour call on
// the 50-band day in at most 2 us. "allocs/call" counts the heap allocations of one pricing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/ChargeWalk.h"
#include "engine/PhoneFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TRateReaderClass.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

using namespace kalmora;

namespace {
std::atomic<std::uint64_t> allocations{0};
} // namespace

// Every allocation of the program is counted. The replacements stay out of line: inlined into a
// caller, the compiler would pair that caller's `new` with the `free` below and warn of a
// mismatch that is none (both ends are these replacements, over malloc and free).
[[gnu::noinline]] void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocations per iteration of a benchmark loop.
struct AllocationCount {
    std::uint64_t start = allocations.load();
    void Report(benchmark::State& state) const {
        state.counters["allocs/call"] =
            static_cast<double>(allocations.load() - start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    }
};

constexpr std::int32_t kStart = 16 * 3600 + 17;
const char* const kDate = "14.12.2026";
const char* const kNext = "15.12.2026";

// The shipped 2002 tariff, compiled and loaded in memory.
std::unique_ptr<TPhoneProviderInfo> ShippedStructure() {
    const auto text = paths::readFile(std::string(KALMORA_SOURCE_RESOURCES) + "/Rates.t02");
    if (!text) throw std::runtime_error("Rates.t02 missing");
    auto image = TRateReaderClass::CompileImage(*text, {"Rates.t02", 0, 0}, nullptr);
    auto info = std::make_unique<TPhoneProviderInfo>();
    info->FileName = "PHONE.T02";
    ParsePhoneImage({reinterpret_cast<const std::uint8_t*>(image->data()), image->size()}, info->Tables, true);
    return info;
}

TariffContext CityContext() {
    static const auto structure = ShippedStructure();
    TariffContext ctx;
    ctx.Zone = ZoneTables::FromStructure(*structure, 0);
    ctx.StructureIndex = 0;
    ctx.ZoneIndex = 0;
    ctx.ZoneName = "City";
    ctx.Holidays = std::make_shared<std::vector<std::string>>(structure->Tables.Holidays);
    ctx.Discounts.RabatteActive = true;
    return ctx;
}

// A day of `count` bands of equal length with changing unit lengths, prices and time steps.
TariffContext BandDay(int count) {
    auto zone = std::make_shared<ZoneTables>();
    const double lengths[] = {60, 90, 30, 120, 45};
    for (int i = 0; i < count; ++i) {
        ChargeBand b;
        b.DayMask = 0x1FE;
        b.FromSecond = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 86400 / count);
        b.ToSecond = static_cast<std::int32_t>(static_cast<std::int64_t>(i + 1) * 86400 / count - 1);
        b.UnitLength = lengths[i % 5];
        b.UnitPrice = 0.01 * (1 + i % 7);
        if (i % 4 == 0) {
            b.TimeStep = 1;
            b.MinDuration = 60;
        }
        b.ConnectPrice = 0.1;
        b.Label = "Band " + std::to_string(i);
        b.ValidFrom = "0101";
        b.ValidTo = "1231";
        zone->WeekdayBands.push_back(ChargeBand::FromRecord(b.ToRecord()));
    }
    zone->WeekendBands = zone->WeekdayBands;
    zone->TenPlusZone = true;
    TariffContext ctx;
    ctx.Zone = zone;
    ctx.StructureIndex = 0;
    ctx.ZoneIndex = 0;
    ctx.ZoneName = "City";
    ctx.Holidays = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"0101", "1225", "1226"});
    ctx.Discounts.RabatteActive = true;
    ctx.Switches.SofortrabattOn = true;
    ctx.Discounts.WDRabatt = 0.05;
    return ctx;
}

void Price(benchmark::State& state, const TariffContext& ctx, std::int32_t duration) {
    TChargeBandList list;
    ChargeResult r;
    const ChargeRequest request{kDate, kNext, kStart, (kStart + duration) % 86400};
    CalculateChargeWalk(ctx, request, ChargePolicy::Plain, list, r); // the list's room, the zone's lists
    const AllocationCount count;
    for (auto _ : state) {
        bool error = CalculateChargeWalk(ctx, request, ChargePolicy::Plain, list, r);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(r.Amount);
    }
    count.Report(state);
    state.counters["units"] = r.Units;
}

void CityZone(benchmark::State& state) { Price(state, CityContext(), static_cast<std::int32_t>(state.range(0))); }
void Day24Bands(benchmark::State& state) { Price(state, BandDay(24), static_cast<std::int32_t>(state.range(0))); }
void Day50Bands(benchmark::State& state) { Price(state, BandDay(50), static_cast<std::int32_t>(state.range(0))); }
BENCHMARK(CityZone)->Arg(10)->Arg(60)->Arg(600)->Arg(3600)->Arg(36000);
BENCHMARK(Day24Bands)->Arg(10)->Arg(60)->Arg(600)->Arg(3600)->Arg(36000);
BENCHMARK(Day50Bands)->Arg(10)->Arg(60)->Arg(600)->Arg(3600)->Arg(36000);

void TenHours(benchmark::State& state) {
    const auto bands = static_cast<int>(state.range(0));
    Price(state, BandDay(bands), 36000);
    // A 10-hour call crosses about 10/24 of the day's bands.
    state.counters["ns/band"] = benchmark::Counter(static_cast<double>(state.iterations()) * bands * 10 / 24,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TenHours)->Arg(3)->Arg(12)->Arg(48)->Arg(192)->Arg(768);

// The engine object with the shipped 2002 tariff, its City zone current and 10plus booked;
// every user has an hour of CityPlus left (read as from the period file, on every pricing that
// asks for it).
struct CityEngine {
    struct Engine : TCalcFileIO {
        using TCalcFileIO::TCalcFileIO;
        std::int32_t ReadCityPlusValue(int, int, const std::string&) override { return 3600; }
    };
    TIniEntries ini;
    Engine engine{ini, CoreServices{}};
    explicit CityEngine(benchmark::State& state) {
        ini.RabatteActive = true;
        ini.RABATT = 0.1;
        ini.MINUTES = 600;
        engine.Structures.push_back(ShippedStructure());
        if (!engine.SelectTarifZone(0, 0)) state.SkipWithError("no zone");
    }
};

// The second argument of the engine benchmarks: 0 the plain tick, 1 CityPlus with the allowance
// of the user "Anna".
constexpr std::int64_t kPlain = 0, kAllowance = 1;
const std::string kUser = "Anna";

// The text entry points with the long argument lists: the engine object prices with the live
// settings; the context is kept by the engine between calls.
void EngineTick(benchmark::State& state) {
    CityEngine city(state);
    TCalcFileIO& engine = city.engine;
    const std::string date = kDate, next = kNext;
    const auto end = static_cast<std::int32_t>((kStart + state.range(0)) % 86400);
    const bool allowance = state.range(1) == kAllowance;
    TChargeBandList list;
    ChargeResult r;
    const std::string zone = "City";
    auto tick = [&] {
        if (allowance)
            return engine.CalculateChargeWithAllowance(
                kUser, date, next, list, kStart, end, r.Units, r.CityPlusUnits, r.CityWeekendUnits, r.Duration,
                r.CityPlusSecondsUsed, r.Amount, r.AmountOneChannel, r.BandIndex, r.LastUnitRestPercent,
                r.LastUnitRestSeconds, r.CityPlusInUse, r.PeriodChanged, r.CityPlusUnitsFirstPeriod, false, false,
                false, true, zone, zone, false);
        return engine.CalculateCharge(date, next, list, kStart, end, r.Units, r.CityWeekendUnits, r.Duration, r.Amount,
                                      r.AmountOneChannel, r.BandIndex, r.LastUnitRestPercent, r.LastUnitRestSeconds,
                                      false, false, false, false, zone, zone, false);
    };
    tick();
    const AllocationCount count;
    for (auto _ : state) {
        bool error = tick();
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(r.Amount);
    }
    count.Report(state);
    state.counters["units"] = r.Units + r.CityPlusUnits;
}

// The metering tick's pricing: the running connection (no second-channel segments) from its
// start with the switches of the tick, as the tick calls it once a second.
void RunningTick(benchmark::State& state) {
    CityEngine city(state);
    TCalcFileIO& engine = city.engine;
    RunningConnection& running = engine.Running;
    running.StartDate = kDate;
    running.NextDate = kNext;
    running.StartSecond = kStart;
    running.EndSecond = static_cast<std::int32_t>((kStart + state.range(0)) % 86400);
    const std::string zone = "City";
    const bool allowance = state.range(1) == kAllowance;
    const LiveChargeSwitches switches{.CityPlusOn = allowance, .CityWeekendZone = zone, .CityPlusZone = zone};
    const std::string* user = allowance ? &kUser : nullptr;
    TChargeBandList list;
    ChargeResult r;
    engine.RunningCharge(switches, user, list, r);
    const AllocationCount count;
    for (auto _ : state) {
        bool error = engine.RunningCharge(switches, user, list, r);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(r.Amount);
    }
    count.Report(state);
    state.counters["units"] = r.Units + r.CityPlusUnits;
}

// The engine object's overloads with a context of the caller's (least-cost routing prices so):
// the same calls without the long argument lists and the live settings.
void EngineContext(benchmark::State& state) {
    CityEngine city(state);
    TCalcFileIO& engine = city.engine;
    const bool allowance = state.range(1) == kAllowance;
    ChargeSwitches switches;
    switches.CityPlusOn = allowance;
    switches.CityPlusZone = "City";
    const TariffContext ctx = engine.MakeTariffContext(switches, kUser);
    const ChargeRequest request{kDate, kNext, kStart, static_cast<std::int32_t>((kStart + state.range(0)) % 86400)};
    TChargeBandList list;
    ChargeResult r;
    auto price = [&] {
        return allowance ? engine.CalculateChargeWithAllowance(ctx, request, list, r)
                         : engine.CalculateCharge(ctx, request, list, r);
    };
    price();
    const AllocationCount count;
    for (auto _ : state) {
        bool error = price();
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(r.Amount);
    }
    count.Report(state);
    state.counters["units"] = r.Units + r.CityPlusUnits;
}

void EngineCalls(benchmark::internal::Benchmark* b) {
    for (std::int64_t way : {kPlain, kAllowance})
        for (std::int64_t seconds : {10, 60, 600, 3600, 36000}) b->Args({seconds, way});
}
BENCHMARK(EngineTick)->Apply(EngineCalls);
BENCHMARK(RunningTick)->Apply(EngineCalls);
BENCHMARK(EngineContext)->Apply(EngineCalls);

} // namespace
