// The tariff tools' pricing: the tool policy of the charge walk over small band tables, the
// rounding and the sort of the result list, the walk over compiled structures, and the
// differential check against the engine's own charge where the rules coincide.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "charge_fixture.h"
#include "tool_fixture.h"
#include "engine/TTarifManagerClass.h"
#include "engine/TariffTools.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;
using namespace kalmora::test;
namespace fs = std::filesystem;

namespace {

constexpr double p = 0.1;

ChargeResult Tool(const TariffContext& ctx, const std::string& date, std::int32_t start, std::int32_t end,
                  bool forceWeekend = false) {
    ChargeDay d = ChargeDay::FromText(date);
    ChargeDay n = ChargeDay::FromDate(d.Year, d.Month, d.Day + 1);
    if (!n.Valid) n = ChargeDay::FromDate(d.Year, d.Month + 1, 1);
    if (!n.Valid) n = ChargeDay::FromDate(d.Year + 1, 1, 1);
    ChargeRequest request{date, n.Text, start, end};
    request.ForceWeekend = forceWeekend;
    TChargeBandList list;
    ChargeResult r;
    CalculateChargeWalk(ctx, request, ChargePolicy::Tool, list, r);
    return r;
}

ChargeBand WithConnectPrice(ChargeBand b, double price) {
    return With(std::move(b), [&](ChargeBand& x) { x.ConnectPrice = price; });
}

} // namespace

TEST(ToolCharge, MidnightTakesTheNextDaysBandsAndTooLongIsZeroLength) {
    // 15 March 2005 is a Tuesday; from 16 March the unit costs twice as much.
    TariffContext ctx = MakeContext({WithConnectPrice(MakeBand("00:00", "23:59", 60, p, kAllDays, "0101", "0315"), 0.05),
                                     WithConnectPrice(MakeBand("00:00", "23:59", 60, 2 * p, kAllDays, "0316", "1231"), 0.05)});
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("23:59"), Sec("00:01")).Amount, p + 2 * p + 0.05, 1e-9);
    // An end beyond the day (a duration above 86399 seconds): no time units, the connect price.
    ChargeResult r = Tool(ctx, "15.03.2005", 100, 100 + 86400);
    EXPECT_NEAR(r.Amount, 0.05, 1e-9);
    EXPECT_EQ(r.Units, 0);
}

TEST(ToolCharge, FreeTimeIsAllOrNothing) {
    TariffContext ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    Tables(ctx).WeekdayFreeTimes = {{0, 86399, 300}};
    EXPECT_EQ(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:05")).Amount, 0);           // D = 300
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:05:01")).Amount, 6 * p, 1e-9); // D = 301
}

TEST(ToolCharge, StartUnitsAreChargedAtTheEndInPlaceOfOneMoreUnit) {
    TariffContext ctx = MakeContext({With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) { b.UnitsAtStart = 3; })});
    // 90 seconds: two units walked; the tool takes one back and charges the three start units.
    ChargeResult tool = Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:01:30"));
    EXPECT_NEAR(tool.Amount, p + 3 * p, 1e-9);
    EXPECT_EQ(tool.Units, 1 + 3);
    ChargeResult engine = Price(ctx, "15.03.2005", Sec("10:00"), Sec("10:01:30"));
    EXPECT_NEAR(engine.Amount, 3 * p, 1e-9);
    EXPECT_EQ(engine.Units, 3 + 3);
}

TEST(ToolCharge, ConnectPriceOnceABandWasFoundAlsoWithoutUnits) {
    TariffContext ctx = MakeContext({With(MakeBand("00:00", "23:59", 0, p), [](ChargeBand& b) {
        b.UnitsAtStart = -1;
        b.ConnectPrice = 0.05;
    })});
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:05")).Amount, 0.05, 1e-9);
    bool error = false;
    EXPECT_EQ(Price(ctx, "15.03.2005", Sec("10:00"), Sec("10:05"), &error).Amount, 0);
    EXPECT_TRUE(error);
}

TEST(ToolCharge, TenPlusThresholdAndTimeStep) {
    TariffContext ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    Tables(ctx).TenPlusZone = true;
    ctx.Discounts.RabatteActive = true;
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:15")).Amount, 10 * p + 5 * 0.9 * p, 1e-9);
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:10")).Amount, 10 * p, 1e-9);

    TariffContext step = MakeContext({With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) {
        b.TimeStep = 1;
        b.MinDuration = 60;
    })});
    ChargeResult r = Tool(step, "15.03.2005", Sec("10:00"), Sec("10:01:01"));
    EXPECT_NEAR(r.Amount, p + p / 60, 1e-9);
    EXPECT_TRUE(r.StartBandTimeStep);
}

TEST(ToolCharge, TheTimeStepsTenPlusPriceIsTakenFromTheDiscountedPrice) {
    // 60-second units of p = 0.1 with time steps of one second from 60 s on; 10plus (10 %) from
    // the tenth minute, a weekday instant discount of 20 %: P = 0.08, R = P - 10 % of P = 0.072.
    // Whole units in the walk cost P, then p - 10 % of p = 0.09 (no instant discount there).
    auto stepBand = [](const char* from, const char* to) {
        return With(MakeBand(from, to, 60, p), [](ChargeBand& b) {
            b.TimeStep = 1;
            b.MinDuration = 60;
        });
    };
    struct Case {
        const char* name;
        std::vector<ChargeBand> bands;
        const char *from, *to;
        double expected;
    };
    const Case cases[] = {
        // 930 s: 10 units at P, 6 at 0.09 = 1.34; the last unit (R) is replaced by the 30 steps
        // it needs: 1.34 - R + 30 x R / 60.
        {"at the end of the connection", {stepBand("00:00", "23:59")}, "10:00", "10:15:30", 1.34 - 0.072 / 2},
        // Up to the band end at 10:14:59: 10 units at P, 5 at 0.09 = 1.25; the last unit (R) is
        // replaced by the 30 steps to the band end: 1.25 - R + 30 x R / 60. Then 6 whole
        // units of the next band (0.2, 10plus: 0.18) up to 10:20:30.
        {"at a band change", {stepBand("00:00", "10:14"), MakeBand("10:15", "23:59", 60, 2 * p)}, "10:00:30",
         "10:20:30", 1.25 - 0.072 / 2 + 6 * 0.18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TariffContext ctx = MakeContext(c.bands);
        Tables(ctx).TenPlusZone = true;
        ctx.Discounts.RabatteActive = true;
        ctx.Switches.SofortrabattOn = true;
        ctx.Discounts.WDRabatt = 0.2;
        EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec(c.from), Sec(c.to)).Amount, c.expected, 1e-9);
    }
}

TEST(ToolCharge, InstantDiscountByDayType) {
    // Weekday 20 %, weekend 30 %, holiday 50 %; 19 March 2005 is a Saturday.
    TariffContext ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)}, {MakeBand("00:00", "23:59", 60, p)}, {"0319", "0317"});
    ctx.Switches.SofortrabattOn = true;
    ctx.Discounts.WDRabatt = 0.2;
    ctx.Discounts.WERabatt = 0.3;
    ctx.Discounts.FDRabatt = 0.5;
    struct Case {
        const char* date;
        double wd, we, fd, expected;
    } cases[] = {
        {"15.03.2005", 0.2, 0.3, 0.5, 0.8 * p}, // weekday
        {"17.03.2005", 0.2, 0.3, 0.5, 0.5 * p}, // holiday on a Thursday
        {"19.03.2005", 0.2, 0.3, 0.5, 0.7 * p}, // holiday on a Saturday: the weekend's
        {"19.03.2005", 0.2, 0.0, 0.5, 0.5 * p}, // ... the holiday's when the weekend has none
        {"20.03.2005", 0.2, 0.0, 0.5, 1.0 * p}, // plain Sunday without a weekend discount
    };
    for (const Case& c : cases) {
        ctx.Discounts.WDRabatt = c.wd;
        ctx.Discounts.WERabatt = c.we;
        ctx.Discounts.FDRabatt = c.fd;
        EXPECT_NEAR(Tool(ctx, c.date, Sec("10:00"), Sec("10:01")).Amount, c.expected, 1e-9) << c.date << ' ' << c.we;
    }
    ctx.Switches.SofortrabattOn = false;
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:01")).Amount, p, 1e-9);
}

TEST(ToolCharge, DecemberOptionOfThePricedStructure) {
    // 24 December 2003 is a Wednesday; the weekday band is for Mondays only.
    TariffContext ctx = MakeContext({MakeBand("00:00", "23:59", 60, p, 1u << 2)},
                                    {MakeBand("00:00", "23:59", 60, 3 * p, kWeekend, "8888", "8888")});
    ChargeResult without = Tool(ctx, "24.12.2003", Sec("10:00"), Sec("10:01"));
    EXPECT_EQ(without.Amount, 0);
    EXPECT_TRUE(without.StartBandMissing);
    ctx.DecemberOption = true;
    ChargeResult with = Tool(ctx, "24.12.2003", Sec("10:00"), Sec("10:01"));
    EXPECT_NEAR(with.Amount, p, 1e-9);
    EXPECT_FALSE(with.StartBandMissing);
    // The engine takes that fallback only with the CityWeekend or CityPlus option on.
    EXPECT_EQ(Price(ctx, "24.12.2003", Sec("10:00"), Sec("10:01")).Amount, 0);
    // With CityWeekend on for this zone, the CityWeekend bands come first on these days.
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = ctx.ZoneName;
    EXPECT_NEAR(Tool(ctx, "31.12.2003", Sec("10:00"), Sec("10:01")).Amount, 3 * p, 1e-9);
    EXPECT_EQ(Tool(ctx, "23.12.2003", Sec("10:00"), Sec("10:01")).Amount, 0);
}

TEST(ToolCharge, ForcedWeekendAndHoliday) {
    TariffContext ctx = MakeContext({MakeBand("00:00", "23:59", 60, p, kWeekdays)},
                                    {MakeBand("00:00", "23:59", 60, 2 * p)});
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:01")).Amount, p, 1e-9);
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:01"), true).Amount, 2 * p, 1e-9);
    ctx.Switches.HolidayTariffOn = true;
    EXPECT_NEAR(Tool(ctx, "15.03.2005", Sec("10:00"), Sec("10:01")).Amount, 2 * p, 1e-9);
}

TEST(ToolRounding, RoundCostUpToWholeCents) {
    struct Case {
        std::int32_t roundTo;
        double cost, expected;
    } cases[] = {{1, 0.1204, 0.12}, {1, 0.1234, 0.13}, {1, 0.1299, 0.13}, {1, 0.12, 0.12},
                 {1, 1.2305, 1.24}, {0, 0.1234, 0.1234}, {7, 0.0001, 0.0}, {1, 0.0005, 0.01}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundCostUp(c.roundTo, c.cost), c.expected) << c.cost;
}

TEST(ToolSort, HoarePartitionWithEqualCosts) {
    std::vector<TCalcInfo> list;
    for (auto [cost, text] : std::vector<std::pair<double, const char*>>{
             {0.3, "a"}, {0.1, "b"}, {0.2, "c"}, {0.1, "d"}, {0.2, "e"}, {0.1, "f"}}) {
        TCalcInfo c;
        c.Cost = cost;
        c.Text = text;
        list.push_back(c);
    }
    SortByCost(list);
    std::string order;
    for (const TCalcInfo& c : list) order += c.Text;
    // Pivot 0.2 (entry 2 of 0..5), then the partitions' own exchanges: the three entries of
    // 0.1 come out as d, b, f.
    EXPECT_EQ(order, "dbfeca");
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].Cost, list[i].Cost);
    std::vector<TCalcInfo> empty;
    SortByCost(empty);
}

// Where the rules coincide (one channel, no start units, no CityPlus, no instant discount, no
// December fallback, no band without units, the first unit of a further band longer than the
// call's rest), the tool's price is the engine's.
TEST(ToolCharge, EqualsTheEngineWhereTheRulesCoincide) {
    std::mt19937 g(33);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    const char* dates[] = {"15.03.2005", "19.03.2005", "20.03.2005", "31.12.2004", "28.02.2005", "17.03.2005"};
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        auto bandsOf = [&](std::uint16_t mask) {
            std::vector<ChargeBand> bands;
            int from = 0;
            while (from < 1440) {
                const int to = std::min(1439, from + pick(30, 700));
                char f[6], t[6];
                std::snprintf(f, sizeof f, "%02u:%02u", unsigned(from / 60) % 100u, unsigned(from % 60));
                std::snprintf(t, sizeof t, "%02u:%02u", unsigned(to / 60) % 100u, unsigned(to % 60));
                ChargeBand b = MakeBand(f, t, pick(1, 4) * 30, pick(1, 20) / 100.0, mask);
                b = With(b, [&](ChargeBand& x) {
                    x.ConnectPrice = pick(0, 2) * 0.05;
                    if (pick(0, 3) == 0) {
                        x.TimeStep = pick(1, 10);
                        x.MinDuration = pick(1, 120);
                    }
                });
                bands.push_back(b);
                from = to + 1;
            }
            return bands;
        };
        TariffContext ctx = MakeContext(bandsOf(kAllDays), bandsOf(kAllDays), {"0317"});
        Tables(ctx).TenPlusZone = pick(0, 1) == 1;
        ctx.Discounts.RabatteActive = pick(0, 1) == 1;
        if (pick(0, 2) == 0) Tables(ctx).WeekdayFreeTimes = {{0, 86399, static_cast<double>(pick(0, 400))}};
        const std::string date = dates[pick(0, 5)];
        for (int call = 0; call < 20; ++call) {
            const std::int32_t start = pick(0, 86399);
            const std::int32_t duration = pick(121, 5000);
            const std::int32_t end = (start + duration) % 86400;
            const ChargeResult tool = Tool(ctx, date, start, end);
            bool error = false;
            const ChargeResult engine = Price(ctx, date, start, end, &error);
            ASSERT_NEAR(tool.Amount, engine.Amount, 1e-9) << date << ' ' << start << ' ' << end << " round " << round;
            ASSERT_EQ(tool.Units, engine.Units) << date << ' ' << start << ' ' << end;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 6000);
}

// ---- the walk over compiled structures ----------------------------------------------------

namespace {

struct CountingProgress : IProgress {
    std::vector<int> percents;
    int pumps = 0;
    void setStepText(const std::string&) override {}
    void setPercent(int percent) override { percents.push_back(percent); }
    void pump() override { ++pumps; }
};

} // namespace

TEST_F(ToolFixture, LoadsEveryFileSortedByTitleAndPricesAGroup) {
    compile("b", Source("Zweiter"));
    compile("a", Source("Dritter"));
    compile("c", Source("Erster"));
    TTariffTool tool(engine);
    CountingProgress progress;
    ASSERT_TRUE(tool.Load(&progress));
    ASSERT_EQ(tool.Structures().size(), 3u);
    EXPECT_EQ(tool.Structures()[0].Info.FileInfo.Title, "Dritter");
    EXPECT_EQ(tool.Structures()[1].Info.FileName, "PHONE.C");
    EXPECT_EQ(tool.Structures()[2].Info.FileInfo.Title, "Zweiter");
    EXPECT_EQ(progress.percents, (std::vector<int>{0, 50, 100}));
    EXPECT_TRUE(tool.Structures()[0].Tables.Applications.empty());

    tool.Structures()[1].Info.Active = false;
    tool.SetHolidayYear(2005);
    ToolCall call{"15.03.2005", Sec("10:00"), Sec("10:00:10")};
    std::vector<TCalcInfo> rows = tool.PriceGroup(kInternetRegionGroup, call);
    ASSERT_EQ(rows.size(), 4u); // NETZ and KONTO of the two active structures
    EXPECT_EQ(rows[0].Text, "Netz");
    EXPECT_EQ(rows[0].Structure, 0);
    EXPECT_EQ(rows[0].Zone, 1);
    EXPECT_TRUE(rows[0].PerSecond);
    EXPECT_DOUBLE_EQ(rows[0].Cost, 0.01); // 0.0123 / 60 x 10 = 0.00205, rounded up
    EXPECT_EQ(rows[1].Text, "Konto");
    EXPECT_DOUBLE_EQ(rows[1].Cost, 0.01);
    EXPECT_FALSE(rows[1].PerSecond);
    EXPECT_EQ(rows[2].Structure, 2);

    // The account filter and the per-second filter of the search.
    TTariffTool::Walk walk;
    walk.SkipZone = [](const TTariffZoneRecord& z) { return z.Registration() != 0; };
    walk.Keep = [](const ToolPrice& price) { return price.PerSecond; };
    rows = tool.PriceGroup(kInternetRegionGroup, call, walk);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Text, "Netz");

    EXPECT_TRUE(tool.PriceGroup(16, call).empty());
    EXPECT_EQ(tool.NextZoneOfGroup(0, 0, 0), 0);
    EXPECT_EQ(tool.NextZoneOfGroup(0, 1, 0), -1);
}

TEST_F(ToolFixture, HolidaysOfTheYearAndOfTheStructure) {
    ini.Holidays[0] = true; // 1 January
    compile("a", Source("Eins"));
    TTariffTool tool(engine);
    ASSERT_TRUE(tool.Load());
    tool.SetHolidayYear(2005);
    auto city = [&](const std::string& date) {
        return tool.CalculateCharge(0, 0, ToolCall{date, Sec("10:00"), Sec("10:01")}).Cost;
    };
    EXPECT_DOUBLE_EQ(city("15.03.2005"), 0.06);
    EXPECT_DOUBLE_EQ(city("17.03.2005"), 0.03); // the structure's own, dated 2005
    EXPECT_DOUBLE_EQ(city("03.01.2005"), 0.06);
    EXPECT_DOUBLE_EQ(city("01.01.2005"), 0.03); // a Saturday anyway
    tool.SetHolidayYear(2006);
    EXPECT_DOUBLE_EQ(city("17.03.2006"), 0.06); // dated for 2005 only
    EXPECT_TRUE(tool.CalculateCharge(0, 7, ToolCall{"15.03.2005", 0, 60}).Skip);
}

// A call past midnight goes on in the next day's bands: from Sunday (weekend price) into Monday.
TEST_F(ToolFixture, ACallPastMidnightGoesOnInTheNextDaysBands) {
    compile("a", Source("Eins"));
    TTariffTool tool(engine);
    ASSERT_TRUE(tool.Load());
    tool.SetHolidayYear(2005);
    EXPECT_DOUBLE_EQ(tool.CalculateCharge(0, 0, ToolCall{"20.03.2005", Sec("23:59"), Sec("00:01")}).Cost, 0.03 + 0.06);
    EXPECT_DOUBLE_EQ(tool.CalculateCharge(0, 0, ToolCall{"21.03.2005", Sec("23:59"), Sec("00:01")}).Cost, 0.06 + 0.06);
}

TEST_F(ToolFixture, NoCompiledFileAndAFileThatFails) {
    TTariffTool tool(engine);
    EXPECT_FALSE(tool.Load());
    compile("a", Source("Eins"));
    compile("b", Source("Zwei"));
    std::ofstream(data / "Phone.b", std::ios::binary | std::ios::trunc) << "kaputt";
    msgs.expect("Fehler beim Lesen der Tarifinformationen!"); // once
    ASSERT_TRUE(tool.Load());
    ASSERT_EQ(tool.Structures().size(), 1u);
    EXPECT_EQ(tool.Structures()[0].Info.FileInfo.Title, "Eins");
}

TEST(ToolTimes, TimeToAndDuration) {
    EXPECT_EQ(ComputeTimeTo(Sec("23:00"), 7200, ':'), "01:00:00");
    EXPECT_EQ(ComputeTimeTo(Sec("10:00"), 60, ':'), "10:01:00");
    EXPECT_EQ(ComputeTimeTo(Sec("12:00"), 43200, ':'), "00:00:00"); // 24:00:00 reads 00
    EXPECT_EQ(ComputeDuration(Sec("23:00"), Sec("01:00"), ':'), "02:00:00");
    EXPECT_EQ(ComputeDuration(Sec("10:00"), Sec("10:00"), '.'), "00.00.00");
    EXPECT_EQ(ComputeDuration(0, 25 * 3600, ':'), std::nullopt);
    EXPECT_EQ(ComputeDuration(0, 86399, ':'), "23:59:59");
}
