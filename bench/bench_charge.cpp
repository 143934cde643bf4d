// Prices calls over a day of 50 bands: 1 s, 1 min, 1 h and 24 h, and a 10-hour connection
// re-priced from its start as every metering tick does.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/ChargeWalk.h"
#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"

using namespace kalmora;

namespace {

TariffContext FiftyBandDay() {
    auto zone = std::make_shared<ZoneTables>();
    const double lengths[] = {60, 90, 30, 120, 45};
    for (int i = 0; i < 50; ++i) {
        ChargeBand b;
        b.DayMask = 0x1FE;
        b.FromSecond = i * 1728;
        b.ToSecond = i == 49 ? 86399 : (i + 1) * 1728 - 1;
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

// Prices the call from `start` to `end` on every iteration.
void Run(benchmark::State& state, const TariffContext& ctx, std::int32_t start, std::int32_t end, ChargePolicy policy) {
    TChargeBandList list;
    ChargeResult r;
    for (auto _ : state) {
        bool error = CalculateChargeWalk(ctx, {"14.12.2026", "15.12.2026", start, end}, policy, list, r);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(r.Amount);
    }
    state.counters["units"] = r.Units;
}

void PriceCall(benchmark::State& state) {
    const auto duration = static_cast<std::int32_t>(state.range(0));
    const std::int32_t start = 8 * 3600 + 17;
    Run(state, FiftyBandDay(), start, (start + duration) % 86400, ChargePolicy::Plain);
}
BENCHMARK(PriceCall)->Arg(1)->Arg(60)->Arg(3600)->Arg(86399)->Unit(benchmark::kMicrosecond);

// A connection started at 20:00 and metered for 10 hours: each tick prices it from its start.
void RepriceTenHourConnection(benchmark::State& state) {
    Run(state, FiftyBandDay(), 20 * 3600, 6 * 3600, ChargePolicy::Plain);
}
BENCHMARK(RepriceTenHourConnection)->Unit(benchmark::kMicrosecond);

// The same with the CityPlus allowance walk (no CityPlus band: priced in the ordinary bands).
void RepriceTenHourConnectionWithAllowance(benchmark::State& state) {
    TariffContext ctx = FiftyBandDay();
    ctx.Switches.CityPlusOn = true;
    ctx.Switches.CityPlusZone = "City";
    ctx.CityPlusBalance = [](const std::string&) { return 36000; };
    Run(state, ctx, 20 * 3600, 6 * 3600, ChargePolicy::WithAllowance);
}
BENCHMARK(RepriceTenHourConnectionWithAllowance)->Unit(benchmark::kMicrosecond);

// The metering tick through the engine object: the context of the live settings and the
// current zone is built (the decoded zone checked against the loaded records), then priced.
void EngineTickTenHourConnection(benchmark::State& state) {
    TIniEntries ini;
    ini.RabatteActive = true;
    ini.RABATT = 0.1;
    ini.MINUTES = 600;
    TCalcFileIO engine(ini, CoreServices{});
    auto structure = std::make_unique<TPhoneProviderInfo>();
    structure->FileName = "PHONE.BENCH";
    TTariffZoneRecord zone;
    zone.SetName("&City");
    zone.SetTakes10plus(true);
    structure->Tables.Zones.push_back(zone);
    TBandList bands;
    for (const ChargeBand& b : FiftyBandDay().Zone->WeekdayBands) {
        TTariffBandRecord r;
        r.data = b.Record;
        bands.push_back(r);
    }
    structure->Tables.WeekdayBands.push_back(bands);
    structure->Tables.WeekendBands.push_back(bands);
    structure->Tables.Holidays = {"0101", "1225", "1226"};
    engine.Structures.push_back(std::move(structure));
    if (!engine.SelectTarifZone(0, 0)) state.SkipWithError("no zone");
    TChargeBandList list;
    std::int32_t units = 0, cw = 0, duration = 0, band = 0, pct = 0, secs = 0;
    double amount = 0, one = 0;
    for (auto _ : state) {
        bool error = engine.CalculateCharge("14.12.2026", "15.12.2026", list, 20 * 3600, 6 * 3600, units, cw, duration,
                                            amount, one, band, pct, secs, true, false, false, false, "", "", false);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(amount);
    }
    state.counters["units"] = units;
}
BENCHMARK(EngineTickTenHourConnection)->Unit(benchmark::kMicrosecond);

} // namespace
