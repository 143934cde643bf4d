// Recorded results of the charge walk: a few thousand generated calls over generated band tables
// (validity ranges, special bands, holidays, day masks, gaps, time steps, units at start, free
// times, 10plus, the instant discount, two channels and the CityPlus allowance) priced once and
// kept in data/charge-recorded.txt. Every result must come out again, to the last bit of the
// amounts: the walk may get faster, but what it charges stays.
//
// To record the file anew (only when a change of the charges is intended):
//   KALMORA_RECORD_CHARGES=tests/engine/data/charge-recorded.txt
//       build/test/tests/kalmora_tests_engine --gtest_filter='ChargeWalkRecorded.*' (one line)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "charge_fixture.h"
#include "settings/THelpToolsClass.h"

namespace kalmora::test {
namespace {

// A fixed generator (splitmix64), so that the tables and calls are the same on every platform.
class Gen {
public:
    explicit Gen(std::uint64_t seed) : s_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t s_;
};

std::string Mmdd(int month, int day) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d", month, day);
    return buf;
}

// A day's bands: cuts of the day, some left out (a gap), some doubled with another validity or
// day mask, and the special bands of the weekend table.
std::vector<ChargeBand> GenerateTable(Gen& g, bool weekend, int maxBands) {
    static constexpr double lengths[] = {1, 2, 6, 10, 15, 20, 30, 45, 60, 60, 90, 120, 180, 240, 7.5, 0};
    std::vector<int> cuts{0, 1440};
    const int count = g.Range(1, maxBands);
    for (int i = 1; i < count; ++i) cuts.push_back(g.Range(1, 1439));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<ChargeBand> bands;
    const std::uint16_t baseMask = weekend ? kWeekend : kWeekdays;
    int label = 0;
    auto add = [&](int from, int to, std::string validFrom, std::string validTo, std::uint16_t mask) {
        ChargeBand b;
        b.DayMask = mask;
        b.FromSecond = from;
        b.ToSecond = to;
        b.UnitLength = lengths[g.Below(g.Chance(97) ? 15 : 16)];
        b.UnitPrice = 0.01 * (1 + g.Below(12));
        if (g.Chance(30)) {
            b.TimeStep = g.Chance(50) ? 1 : 10;
            b.MinDuration = g.Chance(50) ? 30 : 60;
        }
        if (g.Chance(10) || b.UnitLength == 0) b.UnitsAtStart = g.Range(1, 2);
        b.ConnectPrice = g.Chance(20) ? 0.1 : 0;
        b.Label = (weekend ? "E" : "W") + std::to_string(label++);
        b.ValidFrom = std::move(validFrom);
        b.ValidTo = std::move(validTo);
        bands.push_back(ChargeBand::FromRecord(b.ToRecord()));
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int from = cuts[i] * 60, to = cuts[i + 1] * 60 - 1;
        if (g.Chance(3)) continue; // a gap in the day
        std::uint16_t mask = baseMask;
        if (g.Chance(15)) mask = static_cast<std::uint16_t>(g.Range(0, 0x1FF) & 0x1FE);
        if (g.Chance(12)) {
            // The year in two halves with their own bands.
            const int split = g.Range(2, 12);
            add(from, to, "0101", Mmdd(split - 1, 28), mask);
            add(from, to, Mmdd(split - 1, 29), "1231", mask);
        } else if (g.Chance(4)) {
            add(from, to, Mmdd(g.Range(1, 12), g.Range(1, 28)), Mmdd(g.Range(1, 12), g.Range(1, 28)), mask);
        } else {
            add(from, to, "0101", "1231", mask);
        }
        if (g.Chance(5)) add(from + 60 < to ? from + 60 : from, to, "0101", "1231", kAllDays); // overlap
    }
    auto special = [&](const char* code) {
        const int from = g.Chance(60) ? 0 : g.Range(0, 1439) * 60;
        const int to = g.Chance(60) ? 86399 : std::min(86399, from + g.Range(1, 720) * 60 - 1);
        add(from, to, code, code, g.Chance(80) ? kAllDays : baseMask);
    };
    if (weekend) {
        if (g.Chance(50)) special("9999");
        if (g.Chance(40)) special("8888");
        if (g.Chance(20)) special("8888");
    }
    if (g.Chance(35)) special("7777");
    // Now and then a table in another order than by time.
    if (g.Chance(15)) std::reverse(bands.begin(), bands.end());
    return bands;
}

std::vector<SecondRange> GenerateRanges(Gen& g, bool values) {
    std::vector<SecondRange> out;
    const int n = g.Chance(70) ? 0 : g.Range(1, 3);
    for (int i = 0; i < n; ++i) {
        const int from = g.Range(0, 86000);
        out.push_back({from, std::min(86399, from + g.Range(0, 20000)), values ? static_cast<double>(g.Range(0, 400)) : 0});
    }
    return out;
}

TariffContext GenerateContext(Gen& g, int maxBands) {
    std::vector<std::string> holidays;
    if (g.Chance(80)) holidays = {"0101", "1225", "1226", "0501"};
    for (int i = g.Below(4); i > 0; --i) holidays.push_back(Mmdd(g.Range(1, 12), g.Range(1, 28)));
    if (g.Chance(20)) holidays.push_back("20260406");
    std::sort(holidays.begin(), holidays.end());
    TariffContext ctx = MakeContext(GenerateTable(g, false, maxBands), GenerateTable(g, true, maxBands), holidays);
    ZoneTables& t = Tables(ctx);
    t.WeekdayFreeTimes = GenerateRanges(g, true);
    t.WeekendFreeTimes = GenerateRanges(g, true);
    t.WeekdayNo10plus = GenerateRanges(g, false);
    t.WeekendNo10plus = GenerateRanges(g, false);
    t.TenPlusZone = g.Chance(60);
    ctx.DecemberOption = g.Chance(40);
    ctx.Discounts.RabatteActive = g.Chance(50);
    ctx.Discounts.RABATT = g.Chance(50) ? 0.1 : 0.15;
    ctx.Discounts.MINUTES = g.Chance(70) ? 600 : 120;
    ctx.Discounts.WDRabatt = g.Chance(50) ? 0.05 : 0;
    ctx.Discounts.WERabatt = g.Chance(50) ? 0.1 : 0;
    ctx.Discounts.FDRabatt = g.Chance(50) ? 0.2 : 0;
    ChargeSwitches& sw = ctx.Switches;
    sw.SofortrabattOn = g.Chance(40);
    sw.HolidayTariffOn = g.Chance(8);
    sw.CityWeekendOn = g.Chance(40);
    sw.CityPlusOn = g.Chance(45);
    sw.TwoChannels = g.Chance(15);
    sw.CityWeekendZone = g.Chance(85) ? "City" : "Fern";
    sw.CityPlusZone = g.Chance(85) ? "City" : "Fern";
    Allowance allowance;
    allowance.fallback = g.Chance(30) ? 0 : g.Range(0, 7200);
    for (int m = 1; m <= 12; ++m)
        if (g.Chance(30)) allowance.byMonth[Mmdd(m, 0).substr(0, 2) + "2026"] = g.Range(0, 3000);
    ctx.CityPlusBalance = allowance;
    return ctx;
}

std::string GenerateDate(Gen& g) {
    static const char* const fixed[] = {"24.12.2026", "31.12.2026", "25.12.2026", "01.01.2026", "30.11.2026",
                                        "28.02.2026", "31.03.2026", "19.12.2026", "20.12.2026", "06.04.2026"};
    if (g.Chance(30)) return fixed[g.Below(10)];
    if (g.Chance(1)) return "kein Datum";
    const int month = g.Range(1, 12);
    return ChargeDay::FromDate(2026, month, g.Range(1, THelpToolsClass::DaysInMonth(2026, month))).Text;
}

std::int32_t GenerateDuration(Gen& g) {
    switch (g.Below(6)) {
    case 0: return g.Range(0, 60);
    case 1: return g.Range(0, 600);
    case 2: return g.Range(0, 3600);
    case 3: return g.Range(0, 36000);
    case 4: return g.Range(0, 86399);
    default: return g.Range(80000, 86399);
    }
}

std::string Hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// One line per call: the call, then every output of the walk and the label of its band.
std::string Describe(const std::string& date, const std::string& next, std::int32_t start, std::int32_t end,
                     ChargePolicy policy, bool error, const ChargeResult& r, const TChargeBandList& list) {
    std::ostringstream s;
    s << date << ' ' << next << ' ' << start << ' ' << end << ' ' << (policy == ChargePolicy::Plain ? 'P' : 'A')
      << " | " << error << r.Stopped << r.CityPlusInUse << r.PeriodChanged << ' ' << r.Units << ' '
      << r.CityWeekendUnits << ' ' << r.Duration << ' ' << Hex(r.Amount) << ' ' << Hex(r.AmountOneChannel) << ' '
      << r.BandIndex << ' ' << r.LastUnitRestPercent << ' ' << r.LastUnitRestSeconds << ' ' << r.CityPlusUnits << ' '
      << r.CityPlusSecondsUsed << ' ' << r.CityPlusUnitsFirstPeriod << ' ' << list.size() << ' ';
    if (r.BandIndex >= 0 && r.BandIndex < static_cast<std::int32_t>(list.size()))
        s << list[static_cast<std::size_t>(r.BandIndex)]->Label;
    else
        s << '-';
    return s.str();
}

std::vector<std::string> PriceGeneratedCalls() {
    Gen g(20261214);
    std::vector<std::string> lines;
    TChargeBandList list; // one list for every call, as the metering tick keeps it
    for (int table = 0; table < 64; ++table) {
        const int maxBands = table % 8 == 7 ? 200 : table % 3 == 0 ? 8 : 50;
        TariffContext ctx = GenerateContext(g, maxBands);
        for (int call = 0; call < 50; ++call) {
            const std::string date = GenerateDate(g);
            ChargeDay d = ChargeDay::FromText(date);
            std::string next;
            if (g.Chance(3)) {
                next = date; // a segment whose end date is its start date
            } else if (d.Valid) {
                ChargeDay n = ChargeDay::FromDate(d.Year, d.Month, d.Day + 1);
                if (!n.Valid) n = ChargeDay::FromDate(d.Year, d.Month + 1, 1);
                if (!n.Valid) n = ChargeDay::FromDate(d.Year + 1, 1, 1);
                next = n.Text;
            } else {
                next = "01012027";
            }
            const std::int32_t start = g.Chance(10) ? g.Range(0, 10) * 3600 : g.Range(0, 86399);
            const std::int32_t end = (start + GenerateDuration(g)) % 86400;
            const ChargePolicy policy = g.Chance(40) ? ChargePolicy::WithAllowance : ChargePolicy::Plain;
            ChargeResult r;
            const bool error = CalculateChargeWalk(ctx, {date, next, start, end}, policy, list, r);
            lines.push_back(Describe(date, next, start, end, policy, error, r, list));
        }
    }
    return lines;
}

TEST(ChargeWalkRecorded, EveryRecordedResultComesOutAgain) {
    const std::vector<std::string> lines = PriceGeneratedCalls();
    if (const char* out = std::getenv("KALMORA_RECORD_CHARGES")) {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) f << l << '\n';
        ASSERT_TRUE(f.good()) << out;
        GTEST_SKIP() << "recorded " << lines.size() << " results to " << out;
    }
    std::ifstream f(KALMORA_TEST_DATA "/charge-recorded.txt", std::ios::binary);
    ASSERT_TRUE(f.is_open());
    std::vector<std::string> recorded;
    for (std::string l; std::getline(f, l);) recorded.push_back(l);
    ASSERT_EQ(recorded.size(), lines.size());
    int differences = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != recorded[i] && ++differences <= 10)
            ADD_FAILURE() << "call " << i << "\n  recorded: " << recorded[i] << "\n  now:      " << lines[i];
    EXPECT_EQ(differences, 0);
}

// Every output of a pricing, the amounts to the last bit, and the band list it left.
std::string Everything(bool error, const ChargeResult& r, const TChargeBandList& list) {
    std::ostringstream s;
    s << error << r.Stopped << r.CityPlusInUse << r.PeriodChanged << r.StartBandMissing << r.StartBandTimeStep << ' '
      << r.Units << ' ' << r.CityWeekendUnits << ' ' << r.Duration << ' ' << Hex(r.Amount) << ' '
      << Hex(r.AmountOneChannel) << ' ' << r.BandIndex << ' ' << r.LastUnitRestPercent << ' '
      << r.LastUnitRestSeconds << ' ' << r.CityPlusUnits << ' ' << r.CityPlusSecondsUsed << ' '
      << r.CityPlusUnitsFirstPeriod << " |";
    for (const ChargeBand* b : list) s << ' ' << b->Label;
    s << (list.Tables ? " tables" : " none");
    return s.str();
}

// The short way for a call that ends in its start band gives what the walk band by band gives,
// for the engine, the allowance and the tools, over the generated tables and mostly short calls
// (some of them from the start of a band or to the end of the day, some across midnight); and
// the charge walk, which takes the short way where it can and else lets the walk go on from the
// start the short way found, gives the same for every call. The lists are kept from call to
// call, as the metering tick keeps its list.
TEST(ChargeWalkShortWay, GivesTheWalksResultForEveryCallItTakes) {
    Gen g(20270101);
    TChargeBandList shortList, walkList, chargeList;
    int taken = 0, calls = 0;
    for (int table = 0; table < 48; ++table) {
        TariffContext ctx = GenerateContext(g, table % 4 == 3 ? 50 : 8);
        for (int call = 0; call < 60; ++call) {
            const std::string date = GenerateDate(g);
            const std::int32_t start = g.Chance(15) ? g.Range(0, 23) * 3600 : g.Range(0, 86399);
            const std::int32_t duration = g.Chance(70) ? g.Range(0, 240) : g.Chance(80) ? g.Range(0, 3600) : g.Range(0, 86399);
            const std::int32_t end = g.Chance(5) ? 86399 : (start + duration) % 86400;
            ChargeRequest request{date, "01012027", start, end};
            request.ForceWeekend = g.Chance(10);
            const ChargeDay day = ChargeDay::FromText(date);
            if (g.Chance(20)) request.StartDay = &day;
            for (ChargePolicy policy : {ChargePolicy::Plain, ChargePolicy::WithAllowance, ChargePolicy::Tool}) {
                ++calls;
                ChargeResult walked, shortcut, charged;
                const bool walkError = WalkChargeBands(ctx, request, policy, walkList, walked);
                const bool chargeError = CalculateChargeWalk(ctx, request, policy, chargeList, charged);
                ASSERT_EQ(Everything(chargeError, charged, chargeList), Everything(walkError, walked, walkList))
                    << "table " << table << ", " << date << ' ' << start << ' ' << end << " policy "
                    << static_cast<int>(policy);
                const std::string before = Everything(false, shortcut, shortList);
                if (!PriceWithinStartBand(ctx, request, policy, shortList, shortcut)) {
                    // A call it does not take stays as it was.
                    ASSERT_EQ(Everything(false, shortcut, shortList), before) << date << ' ' << start << ' ' << end;
                    continue;
                }
                ++taken;
                ASSERT_EQ(Everything(false, shortcut, shortList), Everything(walkError, walked, walkList))
                    << "table " << table << ", " << date << ' ' << start << ' ' << end << " policy "
                    << static_cast<int>(policy);
            }
        }
    }
    // The tables leave the short way enough calls to show it.
    EXPECT_GT(taken, calls / 10) << taken << " of " << calls;
}

} // namespace
} // namespace kalmora::test
