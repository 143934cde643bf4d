// The charge walk with the CityPlus allowance.

#include <gtest/gtest.h>

#include "charge_fixture.h"

namespace kalmora::test {
namespace {

constexpr double kUnitPrice = 0.06;
const std::string kMondayDate = "14.12.2026";

// Ordinary 60-second units at kUnitPrice, CityPlus bands of 90-second units, every day.
TariffContext CityPlusZone(Allowance allowance, double connectPrice = 0) {
    auto connect = [&](ChargeBand b) { return With(std::move(b), [&](ChargeBand& x) { x.ConnectPrice = connectPrice; }); };
    std::vector<ChargeBand> bands{connect(MakeBand("00:00", "23:59", 60, kUnitPrice)),
                                  connect(MakeBand("00:00", "23:59", 90, 0.04, kAllDays, "7777", "7777"))};
    auto ctx = MakeContext(bands, bands);
    ctx.Switches.CityPlusOn = true;
    ctx.Switches.CityPlusZone = "City";
    ctx.CityPlusBalance = allowance;
    return ctx;
}

ChargeResult WithAllowance(const TariffContext& ctx, const std::string& date, std::int32_t start, std::int32_t end,
                           bool* error = nullptr) {
    return Price(ctx, date, start, end, error, ChargePolicy::WithAllowance);
}

TEST(CityPlusAllowance, CallsWithinAndBeyondTheAllowance) {
    struct Case {
        const char* name;
        std::int32_t allowance, duration;
        std::int32_t cityPlusUnits, secondsUsed, units;
        double amount;
        std::int32_t restPercent, restSeconds;
        bool inUse;
    } cases[] = {
        {"300 s inside the allowance", 900, 300, 4, 360, 0, 0, 67, 60, true},
        {"1200 s: the last 300 s in the ordinary band", 900, 1200, 10, 900, 5, 5 * kUnitPrice, 0, 60, false},
        {"less than one unit left", 30, 200, 1, 90, 2, 2 * kUnitPrice, 17, 10, false},
        {"nothing left: priced as without the allowance", 0, 300, 0, 0, 5, 5 * kUnitPrice, 0, 60, false},
        // The allowance is not a whole number of units: once exhausted the CityPlus list stays refused.
        {"950 s, 1200 s call", 950, 1200, 10, 900, 5, 5 * kUnitPrice, 0, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = CityPlusZone(Allowance{{}, c.allowance});
        bool error = true;
        ChargeResult r = WithAllowance(ctx, kMondayDate, 3600, 3600 + c.duration, &error);
        EXPECT_FALSE(error);
        EXPECT_EQ(r.CityPlusUnits, c.cityPlusUnits);
        EXPECT_EQ(r.CityPlusSecondsUsed, c.secondsUsed);
        EXPECT_EQ(r.Units, c.units);
        EXPECT_NEAR(r.Amount, c.amount, 1e-12);
        EXPECT_EQ(r.LastUnitRestPercent, c.restPercent);
        EXPECT_EQ(r.LastUnitRestSeconds, c.restSeconds);
        EXPECT_EQ(r.CityPlusInUse, c.inUse);
        EXPECT_FALSE(r.PeriodChanged);
        EXPECT_EQ(r.Duration, c.duration);
    }
}

TEST(CityPlusAllowance, ConnectPriceIsStillCharged) {
    auto ctx = CityPlusZone(Allowance{{}, 900}, 0.1);
    ChargeResult r = WithAllowance(ctx, kMondayDate, 3600, 3900);
    EXPECT_EQ(r.CityPlusUnits, 4);
    EXPECT_NEAR(r.Amount, 0.1, 1e-12);
}

TEST(CityPlusAllowance, WithoutAllowanceMatchesThePlainCharge) {
    auto ctx = CityPlusZone(Allowance{{}, 0});
    for (std::int32_t d : {1, 59, 60, 61, 3599, 7200}) {
        ChargeResult a = WithAllowance(ctx, kMondayDate, 3600, 3600 + d);
        ChargeResult b = Price(ctx, kMondayDate, 3600, 3600 + d);
        EXPECT_EQ(a.Units, b.Units) << d;
        EXPECT_DOUBLE_EQ(a.Amount, b.Amount) << d;
        EXPECT_EQ(a.LastUnitRestSeconds, b.LastUnitRestSeconds) << d;
    }
}

TEST(CityPlusAllowance, PeriodChangeAtMidnight) {
    // 30 November 2026 23:50 to 1 December 00:10, calendar months as billing periods.
    auto ctx = CityPlusZone(Allowance{{{"112026", 36000}, {"122026", 36000}}, 0});
    bool error = true;
    ChargeResult r = WithAllowance(ctx, "30.11.2026", Sec("23:50"), Sec("00:10"), &error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(r.PeriodChanged);
    EXPECT_EQ(r.CityPlusUnitsFirstPeriod, 7); // 600 s before midnight: 6 whole units and a started one
    EXPECT_EQ(r.CityPlusUnits, 14);
    EXPECT_EQ(r.CityPlusSecondsUsed, 1260);
    EXPECT_EQ(r.Units, 0);
    EXPECT_EQ(r.Duration, 1200);
    // The new period's allowance runs out after midnight: only its own units are taken back;
    // the first period's seven units stand.
    ctx.CityPlusBalance = Allowance{{{"112026", 36000}, {"122026", 100}}, 0};
    r = WithAllowance(ctx, "30.11.2026", Sec("23:50"), Sec("00:10"));
    EXPECT_TRUE(r.PeriodChanged);
    EXPECT_EQ(r.CityPlusUnitsFirstPeriod, 7);
    EXPECT_EQ(r.CityPlusUnits, 8);
    EXPECT_EQ(r.Units, 8);
    EXPECT_NEAR(r.Amount, 8 * kUnitPrice, 1e-12);
    // Within one period at midnight, no change.
    r = WithAllowance(ctx, "14.12.2026", Sec("23:50"), Sec("00:10"));
    EXPECT_FALSE(r.PeriodChanged);
    EXPECT_EQ(r.CityPlusUnitsFirstPeriod, 0);
}

TEST(CityPlusAllowance, ExhaustedBeforeMidnightAndRenewedByTheNextPeriod) {
    auto ctx = CityPlusZone(Allowance{{{"112026", 100}, {"122026", 36000}}, 0});
    ChargeResult r = WithAllowance(ctx, "30.11.2026", Sec("23:50"), Sec("00:10"));
    // One CityPlus unit in November, 510 s in the ordinary band, then the December allowance.
    EXPECT_TRUE(r.PeriodChanged);
    EXPECT_EQ(r.CityPlusUnitsFirstPeriod, 1);
    EXPECT_EQ(r.CityPlusUnits, 8);
    EXPECT_EQ(r.CityPlusSecondsUsed, 720);
    EXPECT_EQ(r.Units, 9);
    EXPECT_NEAR(r.Amount, 9 * kUnitPrice, 1e-12);
    EXPECT_TRUE(r.CityPlusInUse);
    // Without a new period the rest of the call stays in the ordinary band.
    ctx.CityPlusBalance = Allowance{{}, 100};
    r = WithAllowance(ctx, "14.12.2026", Sec("23:50"), Sec("00:10"));
    EXPECT_EQ(r.CityPlusUnits, 1);
    EXPECT_EQ(r.Units, 19);
    EXPECT_FALSE(r.CityPlusInUse);
}

TEST(CityPlusAllowance, TwoChannels) {
    auto ctx = CityPlusZone(Allowance{{}, 900}, 0.1);
    ctx.Switches.TwoChannels = true;
    // Both channels use the allowance: 4 units each.
    ChargeResult r = WithAllowance(ctx, kMondayDate, 3600, 3900);
    EXPECT_EQ(r.CityPlusUnits, 8);
    EXPECT_EQ(r.CityPlusSecondsUsed, 720);
    EXPECT_EQ(r.Units, 0);
    EXPECT_NEAR(r.Amount, 0.2, 1e-12);
    // 300 s of allowance for two channels: the channels split; one unit of the second channel is
    // priced at half the price before the walk goes on in the ordinary band.
    ctx.CityPlusBalance = Allowance{{}, 300};
    Tables(ctx).WeekdayBands[0].ConnectPrice = 0;
    r = WithAllowance(ctx, kMondayDate, 3600, 3900);
    EXPECT_EQ(r.CityPlusUnits, 3);
    EXPECT_EQ(r.CityPlusSecondsUsed, 270);
    EXPECT_EQ(r.Units, 3);
    EXPECT_NEAR(r.Amount, 3 * kUnitPrice, 1e-12);
    EXPECT_NEAR(r.AmountOneChannel, 1.5 * kUnitPrice, 1e-12);
}

TEST(CityPlusAllowance, TimeBasedStepDoesNotChargeTheAllowance) {
    auto ctx = CityPlusZone(Allowance{{}, 36000});
    for (auto& b : Tables(ctx).WeekdayBands) {
        b.TimeStep = 1;
        b.MinDuration = 30;
        b.ToSecond = Sec("08:59") + 59;
    }
    Tables(ctx).WeekdayBands.push_back(MakeBand("09:00", "23:59", 60, kUnitPrice));
    // 08:59:00 to 09:01:00: one CityPlus unit runs past the band end, then the day band.
    ChargeResult r = WithAllowance(ctx, kMondayDate, Sec("08:59"), Sec("09:01"));
    EXPECT_GE(r.Amount, 0);
    EXPECT_EQ(r.CityPlusUnits, 1);
    EXPECT_EQ(r.Units, 1);
    EXPECT_NEAR(r.Amount, kUnitPrice, 1e-12);
}

} // namespace
} // namespace kalmora::test
