// The charge walk without the allowance: units, amounts, band index, rest of the last unit.

#include <gtest/gtest.h>

#include <stdexcept>

#include "charge_fixture.h"

namespace kalmora::test {
namespace {

constexpr double p = 0.06;
const std::string kMonday = "14.12.2026";
const std::string kFriday = "18.12.2026";

struct Case {
    const char* name;
    std::int32_t start, end;
    std::int32_t units;
    double amount;
    std::int32_t restPercent, restSeconds;
};

TEST(ChargeWalk, OneBandOfMinuteUnits) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    const Case cases[] = {
        {"1 second", 3600, 3601, 1, p, 98, 59},
        {"150 seconds", 3600, 3750, 3, 3 * p, 50, 30},
        {"120 seconds", 3600, 3720, 2, 2 * p, 0, 60},
        {"60 seconds", 3600, 3660, 1, p, 0, 60},
        {"61 seconds", 3600, 3661, 2, 2 * p, 98, 59},
        {"zero seconds is free", 3600, 3600, 0, 0, 0, -99},
        {"ends on the last second of the day", 86340, 86399, 1, p, 2, 1},
    };
    for (const Case& c : cases) {
        bool error = true;
        ChargeResult r = Price(ctx, kMonday, c.start, c.end, &error);
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(error);
        EXPECT_EQ(r.Units, c.units);
        EXPECT_DOUBLE_EQ(r.Amount, c.amount);
        EXPECT_EQ(r.LastUnitRestPercent, c.restPercent);
        EXPECT_EQ(r.LastUnitRestSeconds, c.restSeconds);
        EXPECT_EQ(r.BandIndex, 0);
        EXPECT_EQ(r.Duration, c.end - c.start);
    }
}

TEST(ChargeWalk, ConnectPriceIsAddedOnceUnlessTheSegmentIsFree) {
    auto band = With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) { b.ConnectPrice = 0.1; });
    auto ctx = MakeContext({band});
    EXPECT_DOUBLE_EQ(Price(ctx, kMonday, 100, 160).Amount, p + 0.1);
    EXPECT_DOUBLE_EQ(Price(ctx, kMonday, 100, 100).Amount, 0);
    // A duration of a whole day or more (here an end past the day) charges no time units.
    ChargeResult r = Price(ctx, kMonday, 100, 100 + 86400);
    EXPECT_EQ(r.Units, 0);
    EXPECT_DOUBLE_EQ(r.Amount, 0.1);
    EXPECT_EQ(r.Duration, 86400);
}

TEST(ChargeWalk, OverMidnightPricesTheSecondDayFromItsFirstSecond) {
    auto ctx = MakeContext({MakeBand("00:00", "07:59", 60, 0.02, kWeekdays), MakeBand("08:00", "23:59", 60, p, kWeekdays)},
                           {MakeBand("00:00", "23:59", 60, 0.01, kWeekend)});
    struct MidnightCase {
        const char* name;
        std::string date;
        std::int32_t start, end;
        std::int32_t units;
        double amount;
        std::int32_t bandIndex;
    } cases[] = {
        {"weekday to weekday", "17.12.2026", Sec("23:59"), 60, 2, p + 0.02, 0},
        {"Friday to Saturday", kFriday, Sec("23:59"), 60, 2, p + 0.01, 0},
        {"two minutes into the night", "17.12.2026", Sec("23:58:30"), 90, 3, 2 * p + 0.02, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool error = true;
        ChargeResult r = Price(ctx, c.date, c.start, c.end, &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(r.Duration, 86400 - c.start + c.end);
        EXPECT_EQ(r.Units, c.units);
        EXPECT_NEAR(r.Amount, c.amount, 1e-12);
        EXPECT_EQ(r.BandIndex, c.bandIndex);
    }
}

TEST(ChargeWalk, BandChangePricesEachBandsUnits) {
    auto ctx = MakeContext({MakeBand("00:00", "08:59", 60, 0.02), MakeBand("09:00", "23:59", 60, p)});
    ChargeResult r = Price(ctx, kMonday, Sec("08:59"), Sec("09:01"));
    EXPECT_EQ(r.Units, 2);
    EXPECT_NEAR(r.Amount, 0.02 + p, 1e-12);
    EXPECT_EQ(r.BandIndex, 1);
    // A started unit that runs past the band end moves the walk into the next band at its end.
    r = Price(ctx, kMonday, Sec("08:58:30"), Sec("09:01"));
    EXPECT_EQ(r.Units, 3);
    EXPECT_NEAR(r.Amount, 2 * 0.02 + p, 1e-12);
}

// The last unit of a band with time-based billing: the call ends inside the band or runs past it.
TEST(ChargeWalk, LastUnitAtABandEndIsPricedOnce) {
    auto stepped = With(MakeBand("00:00", "08:59", 60, 0.02), [](ChargeBand& b) {
        b.TimeStep = 1;
        b.MinDuration = 30;
    });
    auto ctx = MakeContext({stepped, MakeBand("09:00", "23:59", 60, p)});
    struct StepCase {
        const char* name;
        std::int32_t start, end, units;
        double amount;
        std::int32_t bandIndex;
    } cases[] = {
        {"60 s ending on the band end", Sec("08:59"), Sec("09:00"), 1, 0.02, 0},
        {"20 s inside the last minute", Sec("08:59:30"), Sec("08:59:50"), 1, 0.02, 0},
        {"40 s ending in the next band", Sec("08:59:30"), Sec("09:00:10"), 1, 0.01 + p, 1},
        {"70 s into the next band", Sec("08:59:30"), Sec("09:00:40"), 2, 0.01 + p, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeResult r = Price(ctx, kMonday, c.start, c.end);
        EXPECT_EQ(r.Units, c.units);
        EXPECT_NEAR(r.Amount, c.amount, 1e-12);
        EXPECT_EQ(r.BandIndex, c.bandIndex);
    }
}

TEST(ChargeWalk, TimeBasedStepReplacesTheLastUnit) {
    auto band = With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) {
        b.TimeStep = 1;
        b.MinDuration = 60;
    });
    auto ctx = MakeContext({band});
    ChargeResult r = Price(ctx, kMonday, 1000, 1061);
    EXPECT_EQ(r.Units, 2);
    EXPECT_NEAR(r.Amount, p + p / 60, 1e-12);
    EXPECT_EQ(r.LastUnitRestPercent, 0);
    EXPECT_EQ(r.LastUnitRestSeconds, -99);
    // Below the minimum duration the units stay whole, and the rest is still not computed.
    Tables(ctx).WeekdayBands[0].MinDuration = 120;
    r = Price(ctx, kMonday, 1000, 1061);
    EXPECT_EQ(r.Units, 2);
    EXPECT_NEAR(r.Amount, 2 * p, 1e-12);
    EXPECT_EQ(r.LastUnitRestPercent, 0);
    EXPECT_EQ(r.LastUnitRestSeconds, -99);
    // Ten-second steps: 75 s need one unit and two steps of 10 s.
    Tables(ctx).WeekdayBands[0].MinDuration = 60;
    Tables(ctx).WeekdayBands[0].TimeStep = 10;
    r = Price(ctx, kMonday, 1000, 1075);
    EXPECT_NEAR(r.Amount, p + 2 * p / 6, 1e-12);
}

TEST(ChargeWalk, TenPlusDiscountAfterTheThreshold) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    Tables(ctx).TenPlusZone = true;
    ctx.Discounts.RabatteActive = true;
    EXPECT_NEAR(Price(ctx, kMonday, 0, 900).Amount, 10 * p + 5 * 0.9 * p, 1e-12);
    EXPECT_NEAR(Price(ctx, kMonday, 0, 600).Amount, 10 * p, 1e-12);  // not strictly longer
    EXPECT_NEAR(Price(ctx, kMonday, 0, 630).Amount, 10 * p + 0.9 * p, 1e-12);
    // A no-10plus range at the start second keeps the plain price.
    Tables(ctx).WeekdayNo10plus = {{0, 3599, 0}};
    EXPECT_NEAR(Price(ctx, kMonday, 0, 900).Amount, 15 * p, 1e-12);
    // A zone outside the discount, or the discount not booked.
    Tables(ctx).WeekdayNo10plus.clear();
    Tables(ctx).TenPlusZone = false;
    EXPECT_NEAR(Price(ctx, kMonday, 0, 900).Amount, 15 * p, 1e-12);
    Tables(ctx).TenPlusZone = true;
    ctx.Discounts.RabatteActive = false;
    EXPECT_NEAR(Price(ctx, kMonday, 0, 900).Amount, 15 * p, 1e-12);
}

TEST(ChargeWalk, TenPlusThresholdPassedAfterABandChange) {
    auto ctx = MakeContext({MakeBand("00:00", "00:04", 60, p), MakeBand("00:05", "23:59", 60, 2 * p)});
    Tables(ctx).TenPlusZone = true;
    ctx.Discounts.RabatteActive = true;
    // 5 units in the first band (the started fifth adds no charged seconds: 240 s), then 15 in
    // the second: the 6 that reach 600 charged seconds at the plain price, the other 9 with 10plus.
    ChargeResult r = Price(ctx, kMonday, 0, 1200);
    EXPECT_EQ(r.Units, 20);
    EXPECT_NEAR(r.Amount, 5 * p + 6 * 2 * p + 9 * 0.9 * 2 * p, 1e-12);
}

TEST(ChargeWalk, CityWeekendBandNeverGetsTenPlus) {
    auto cw = MakeBand("00:00", "23:59", 60, p, kWeekend, "8888", "8888");
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, 2 * p)}, {cw});
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = "City";
    Tables(ctx).TenPlusZone = true;
    ctx.Discounts.RabatteActive = true;
    ChargeResult r = Price(ctx, "19.12.2026", 0, 900);
    EXPECT_NEAR(r.Amount, 15 * p, 1e-12);
    EXPECT_EQ(r.CityWeekendUnits, 15);
}

TEST(ChargeWalk, InstantDiscountOnPlainPriceOnly) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    ctx.Switches.SofortrabattOn = true;
    ctx.Discounts.WDRabatt = 0.2;
    EXPECT_NEAR(Price(ctx, kMonday, 0, 60).Amount, 0.8 * p, 1e-12);
    ctx.Switches.SofortrabattOn = false;
    EXPECT_NEAR(Price(ctx, kMonday, 0, 60).Amount, p, 1e-12);
    // CityWeekend and CityPlus bands keep the full price.
    auto special = MakeContext({MakeBand("00:00", "23:59", 90, p, kWeekdays, "7777", "7777")},
                               {MakeBand("00:00", "23:59", 60, p, kWeekend, "8888", "8888")});
    special.Switches = ChargeSwitches::Of(true, false, true, true, "City", "City", false);
    special.Discounts.WDRabatt = special.Discounts.WERabatt = 0.2;
    special.CityPlusBalance = [](const std::string&) { return 600; };
    EXPECT_NEAR(Price(special, "19.12.2026", 0, 60).Amount, p, 1e-12);
    EXPECT_NEAR(Price(special, kMonday, 0, 60).Amount, p, 1e-12);
}

TEST(ChargeWalk, FreeTime) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, p)});
    Tables(ctx).WeekdayFreeTimes = {{0, 7199, 300}};
    ChargeResult r = Price(ctx, kMonday, 60, 360);
    EXPECT_EQ(r.Units, 0);
    EXPECT_DOUBLE_EQ(r.Amount, 0);
    EXPECT_EQ(r.Duration, 300);
    r = Price(ctx, kMonday, 60, 361);
    EXPECT_EQ(r.Units, 6);
    EXPECT_NEAR(r.Amount, 6 * p, 1e-12);
    // Outside the free-time range nothing is free.
    EXPECT_EQ(Price(ctx, kMonday, 7200, 7260).Units, 1);
    // Two channels: 2 x 200 s are more than 300 free seconds; the free value is 5 units.
    ctx.Switches.TwoChannels = true;
    Tables(ctx).WeekdayBands[0].ConnectPrice = 0.1;
    r = Price(ctx, kMonday, 60, 260);
    EXPECT_EQ(r.Units, 8);
    EXPECT_NEAR(r.Amount, 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(r.AmountOneChannel, 0);
    EXPECT_EQ(Price(ctx, kMonday, 60, 210).Units, 0);
}

TEST(ChargeWalk, TwoChannelsDoubleAmountUnitsAndConnectPrice) {
    auto band = With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) { b.ConnectPrice = 0.1; });
    auto ctx = MakeContext({band});
    ctx.Switches.TwoChannels = true;
    ChargeResult r = Price(ctx, kMonday, 0, 150);
    EXPECT_EQ(r.Units, 6);
    EXPECT_NEAR(r.Amount, 6 * p + 0.2, 1e-12);
    EXPECT_NEAR(r.AmountOneChannel, 3 * p, 1e-12);
}

TEST(ChargeWalk, FlatFeeAndUnitsAtStart) {
    auto flat = With(MakeBand("00:00", "23:59", 0, 0.5), [](ChargeBand& b) { b.UnitsAtStart = 1; });
    bool error = true;
    ChargeResult r = Price(MakeContext({flat}), kMonday, 0, 5000, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(r.Units, 1);
    EXPECT_DOUBLE_EQ(r.Amount, 0.5);
    EXPECT_EQ(r.BandIndex, 0);
    // Units at start on a timed band: charged once, plus the closing unit of a call that ends on a unit end.
    auto atStart = With(MakeBand("00:00", "23:59", 60, p), [](ChargeBand& b) { b.UnitsAtStart = 1; });
    r = Price(MakeContext({atStart}), kMonday, 0, 150, &error);
    EXPECT_EQ(r.Units, 5);
    EXPECT_NEAR(r.Amount, 4 * p, 1e-12);
}

TEST(ChargeWalk, NoBandIsAnError) {
    auto ctx = MakeContext({MakeBand("08:00", "17:59", 60, p)});
    bool error = false;
    ChargeResult r = Price(ctx, kMonday, 100, 200, &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(r.BandIndex, -1);
    EXPECT_DOUBLE_EQ(r.Amount, 0);
    // A band without unit length and without units at start.
    r = Price(MakeContext({MakeBand("00:00", "23:59", 0, p)}), kMonday, 100, 200, &error);
    EXPECT_TRUE(error);
    EXPECT_DOUBLE_EQ(r.Amount, 0);
    // A gap reached during the walk ends it without an error; what was charged stands.
    r = Price(ctx, kMonday, Sec("17:58"), Sec("18:30"), &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(r.Units, 2);
    EXPECT_NEAR(r.Amount, 2 * p, 1e-12);
}

TEST(ChargeWalk, DateThatDoesNotConvertIsPricedAsASaturday) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, p, kWeekdays)}, {MakeBand("00:00", "23:59", 60, 0.01, kWeekend)});
    bool error = true;
    ChargeResult r = Price(ctx, "kein Datum", 0, 60, &error, ChargePolicy::Plain, "31.12.1899");
    EXPECT_FALSE(error);
    EXPECT_NEAR(r.Amount, 0.01, 1e-12);
}

TEST(ChargeWalk, PassThatDoesNotAdvanceStopsTheWalk) {
    // A one-second band whose unit is too short to move the position on.
    auto tiny = With(MakeBand("00:01", "00:01", 1e-20, p), [](ChargeBand& b) { b.ToSecond = b.FromSecond; });
    auto ctx = MakeContext({MakeBand("00:00", "00:00", 60, p), tiny, MakeBand("00:02", "23:59", 60, p)});
    bool error = false;
    ChargeResult r = Price(ctx, kMonday, 0, 180, &error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(r.Stopped);
    EXPECT_DOUBLE_EQ(r.Amount, 0);
}

TEST(ChargeWalk, FailingAllowanceReadIsAnErrorNotAFreeConnection) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 90, p, kWeekdays, "7777", "7777"), MakeBand("00:00", "23:59", 60, p)});
    ctx.Switches = ChargeSwitches::Of(false, false, false, true, "", "City", false);
    ctx.CityPlusBalance = [](const std::string&) -> std::int32_t { throw std::runtime_error("unreadable"); };
    for (ChargePolicy policy : {ChargePolicy::Plain, ChargePolicy::WithAllowance}) {
        bool error = false;
        ChargeResult r = Price(ctx, kMonday, 0, 600, &error, policy);
        EXPECT_TRUE(error);
        EXPECT_TRUE(r.Stopped);
        EXPECT_DOUBLE_EQ(r.Amount, 0);
    }
}

TEST(ChargeWalk, DegenerateBandsStopTheWalkWithAnError) {
    for (double ul : {1e-300, std::numeric_limits<double>::quiet_NaN(), 1e300, -5.0}) {
        SCOPED_TRACE(ul);
        auto ctx = MakeContext({MakeBand("00:00", "23:59", ul, p)});
        bool error = false;
        ChargeResult r = Price(ctx, kMonday, 0, 3600, &error);
        EXPECT_TRUE(error);
        EXPECT_DOUBLE_EQ(r.Amount, 0);
    }
}

} // namespace
} // namespace kalmora::test
