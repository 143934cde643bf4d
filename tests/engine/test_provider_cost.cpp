#include <gtest/gtest.h>

#include <limits>

#include "engine/ProviderCost.h"

namespace kalmora {
namespace {

ProviderBand band(std::int32_t from, std::int32_t to, double unit, double price) {
    return ProviderBand{from, to, unit, price, "Test_Provider", ""};
}

struct Fixture {
    TProviderOptions opt;
    ProviderBandList today{band(0, 86399, 60, 0.01)};
    ProviderBandList tomorrow{band(0, 86399, 60, 0.01)};
    bool freeRange = true;

    ProviderCostInput input(std::int32_t start, std::int32_t end) {
        ProviderCostInput in;
        in.Options = &opt;
        in.StartDate = "14122026";
        in.NextDate = "15122026";
        in.StartSecond = start;
        in.EndSecond = end;
        in.BandsOfDay = [this](const std::string& d) { return d == "14122026" ? today : tomorrow; };
        in.InFreeHoursRange = [this](const std::string&, std::int32_t) { return freeRange; };
        return in;
    }
};

TEST(ProviderCost, WholeUnitsAndTimingSteps) {
    struct Case {
        const char* what;
        std::int32_t start, end;
        double timing;
        std::int32_t units;
        double total;
        std::int32_t secondsLeft;
    } cases[] = {
        {"61 s, no timing: two units", 36000, 36061, -1, 2, 0.02, 59},
        {"60 s exactly: one unit", 36000, 36060, -1, 1, 0.01, 60},
        {"61 s with 1-s timing: a unit and one step", 36000, 36061, 1, 2, 0.01 + 0.01 / 60, -99},
        {"59 s below the minimum connect time: timing off", 36000, 36059, -1, 1, 0.01, 1},
        {"150 s with 60-s timing step", 36000, 36150, 60, 3, 0.03, 30},
        {"zero length", 36000, 36000, -1, 0, 0, 60},
        {"end beyond a day is priced as zero length", 100, 100000, -1, 0, 0, 60},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto in = f.input(c.start, c.end);
        in.Timing = c.timing;
        auto r = WalkProviderCosts(in);
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(r.Ok);
        EXPECT_EQ(r.Units, c.units);
        EXPECT_NEAR(r.Total, c.total, 1e-12);
        EXPECT_EQ(r.SecondsLeft, c.secondsLeft);
        EXPECT_EQ(r.DisplayName, "Test Provider");
        EXPECT_EQ(r.Bands.size(), 1u);
        EXPECT_EQ(r.BandIndex, 0);
    }
}

TEST(ProviderCost, ConnectPriceAndPercentOfTheLastUnit) {
    Fixture f;
    f.opt.BaseConnectPrice = 0.059;
    f.today = {band(0, 86399, 60, 0.0078)};
    auto r = WalkProviderCosts(f.input(0, 2710)); // freenet by call, 2710 s: 46 units
    EXPECT_EQ(r.Units, 46);
    EXPECT_NEAR(r.Total, 0.059 + 46 * 0.0078, 1e-12);
    EXPECT_NEAR(r.SingleChannel, r.Total, 1e-12);
    EXPECT_EQ(r.SecondsLeft, 50);
    EXPECT_EQ(r.Percent, 83);
}

TEST(ProviderCost, FreeTimeUsedUpMidConnection) {
    Fixture f;
    auto in = f.input(0, 180); // three whole units in one step
    in.FreeAvailable = 90;
    auto r = WalkProviderCosts(in);
    EXPECT_EQ(r.Units, 3);
    EXPECT_NEAR(r.Total, 0.01, 1e-12); // 1.5 units not covered, truncated to one
    EXPECT_EQ(r.FreeUsed, 90);

    in.FreeAvailable = 600; // covered entirely
    r = WalkProviderCosts(in);
    EXPECT_NEAR(r.Total, 0, 1e-12);
    EXPECT_EQ(r.FreeUsed, 180);

    f.freeRange = false; // outside the free-hours ranges the free time is not touched
    r = WalkProviderCosts(in);
    EXPECT_NEAR(r.Total, 0.03, 1e-12);
    EXPECT_EQ(r.FreeUsed, 0);
}

TEST(ProviderCost, StartedUnitPartlyCoveredIsFreeForOneChannel) {
    Fixture f;
    auto in = f.input(0, 30); // one started unit of 60 s
    in.FreeAvailable = 20;
    auto r = WalkProviderCosts(in);
    EXPECT_EQ(r.FreeUsed, 20);
    EXPECT_NEAR(r.Total, 0, 1e-12);
}

TEST(ProviderCost, FreeHoursCostsAddedWhateverTheFeeFactor) {
    Fixture f;
    f.opt.FreeHoursCosts = 0.005;
    auto in = f.input(0, 600);
    in.FreeAvailable = 600;
    auto r = WalkProviderCosts(in);
    EXPECT_EQ(r.FreeUsed, 600);
    EXPECT_NEAR(r.Total, 0.05, 1e-12);
}

TEST(ProviderCost, TwoChannels) {
    {   // bundling doubles units, unit costs and the connect price, and eats free time twice as fast
        Fixture f;
        f.opt.BaseConnectPrice = 0.05;
        auto in = f.input(0, 61);
        in.Bundling = true;
        auto r = WalkProviderCosts(in);
        EXPECT_EQ(r.Units, 4);
        EXPECT_NEAR(r.Total, 0.1 + 0.04, 1e-12);
        EXPECT_NEAR(r.SingleChannel, 0.05 + 0.02, 1e-12);
        in.FreeAvailable = 600;
        in.EndSecond = 120;
        r = WalkProviderCosts(in);
        EXPECT_EQ(r.FreeUsed, 240);
    }
    {   // the entry does not double: one channel's price
        Fixture f;
        auto in = f.input(0, 61);
        in.Bundling = true;
        in.DoubleWhenBundled = false;
        EXPECT_EQ(WalkProviderCosts(in).Units, 2);
    }
    {   // ISDNDoubleCosts: the free time covers one channel, the second pays
        Fixture f;
        f.opt.ISDNDoubleCosts = true;
        auto in = f.input(0, 120);
        in.Bundling = true;
        in.FreeAvailable = 600;
        auto r = WalkProviderCosts(in);
        EXPECT_EQ(r.Units, 2);
        EXPECT_EQ(r.FreeUsed, 120);
        EXPECT_NEAR(r.Total, 0.02, 1e-12);
        EXPECT_NEAR(r.SingleChannel, 0, 1e-12);

        in.FreeAvailable = 0; // no free time: from the first charged unit on, both channels pay
        r = WalkProviderCosts(in);
        EXPECT_EQ(r.Units, 4);
        EXPECT_NEAR(r.Total, 0.04, 1e-12);
    }
    {   // a second-channel segment of such a provider
        Fixture f;
        f.opt.ISDNDoubleCosts = true;
        auto in = f.input(0, 60);
        in.SecondChannel = true;
        in.FreeAvailable = 600;
        auto r = WalkProviderCosts(in);
        EXPECT_NEAR(r.Total, 0.01, 1e-12);
    }
}

TEST(ProviderCost, MidnightUsesTheNextDaysBandsAndItsFreeTime) {
    Fixture f;
    f.tomorrow = {band(0, 86399, 60, 0.02)};
    auto in = f.input(85800, 600); // 23:50:00 to 00:10:00
    in.FreeNextPeriod = 300;
    auto r = WalkProviderCosts(in);
    EXPECT_EQ(r.Units, 20);
    EXPECT_EQ(r.FreeUsedBeforeMidnight, 0);
    EXPECT_EQ(r.FreeUsed, 300);
    EXPECT_NEAR(r.Total, 10 * 0.01 + 5 * 0.02, 1e-12);
    EXPECT_EQ(r.EffectiveEnd, 87000);

    in.FreeNextPeriod = -1; // the same free-time period
    r = WalkProviderCosts(in);
    EXPECT_EQ(r.FreeUsedBeforeMidnight, -1);
    EXPECT_NEAR(r.Total, 10 * 0.01 + 10 * 0.02, 1e-12);
}

TEST(ProviderCost, CostLimit) {
    {   // cut back to the limit, then one more unit
        Fixture f;
        f.today = {band(0, 86399, 60, 0.02)};
        auto in = f.input(0, 300);
        in.CostLimit = 10;
        in.MonthCosts = 9.95;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.LimitReached);
        EXPECT_EQ(r.Units, 3);
        EXPECT_NEAR(r.Total, 0.06, 1e-12);
        EXPECT_EQ(r.SecondsLeft, -99);
    }
    {   // reached before the start: nothing charged, no bands
        Fixture f;
        auto in = f.input(0, 300);
        in.CostLimit = 10;
        in.MonthCosts = 10;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.Ok);
        EXPECT_TRUE(r.LimitReached);
        EXPECT_EQ(r.Total, 0);
        EXPECT_TRUE(r.Bands.empty());
        EXPECT_EQ(r.BandIndex, -1);
    }
    {   // timing step after a run of whole units: the month ends at or just above the limit
        Fixture f;
        f.today = {band(0, 86399, 60, 0.02)};
        auto in = f.input(0, 300);
        in.CostLimit = 10;
        in.MonthCosts = 9.95;
        in.Timing = 1;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.LimitReached);
        double step = 0.02 / 60;
        EXPECT_GE(9.95 + r.Total, 10 - 1e-12);
        EXPECT_LE(9.95 + r.Total, 10 + 2 * step);
        EXPECT_GE(r.Total, 0.04 + step - 1e-12);
    }
    {   // a price too small to move the sum when taken back one unit at a time: the walk still ends
        Fixture f;
        f.today = {band(0, 59, 60, 1.0), band(60, 86399, 0.001, 1e-17)};
        auto in = f.input(0, 600);
        in.CostLimit = 10;
        in.MonthCosts = 9 - 1e-12;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.LimitReached);
        EXPECT_NEAR(in.MonthCosts + r.Total, 10, 1e-12);
        // The same with an overshoot of only a few hundred such units.
        f.today[1].UnitLength = 1;
        in = f.input(0, 600);
        in.CostLimit = 10;
        in.MonthCosts = 9 - 1e-15;
        r = WalkProviderCosts(in);
        EXPECT_TRUE(r.LimitReached);
        EXPECT_NEAR(in.MonthCosts + r.Total, 10, 1e-12);
    }
    {   // -1 month costs: no limit applied
        Fixture f;
        auto in = f.input(0, 300);
        in.CostLimit = 0.01;
        in.MonthCosts = -1;
        EXPECT_FALSE(WalkProviderCosts(in).LimitReached);
    }
}

TEST(ProviderCost, WalkAlwaysAdvances) {
    // A first band of 99.5-s units leaves the position at 99.5; the second band has 60-s units
    // and a 1-s timing step, the connection ends at 100. The started unit rounds to no step at
    // all; the walk still moves on by one step.
    Fixture f;
    f.today = {band(0, 98, 99.5, 0.10), band(99, 86399, 60, 0.06)};
    auto in = f.input(0, 100);
    in.Timing = 1;
    auto r = WalkProviderCosts(in);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Units, 2);
    EXPECT_NEAR(r.Total, 0.10 + 0.06 / 60, 1e-12);
}

TEST(ProviderCost, BandErrorsAndGaps) {
    {
        Fixture f;
        f.today = {band(3600, 86399, 60, 0.01)};
        auto r = WalkProviderCosts(f.input(100, 200));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.BandIndex, -1);
    }
    {
        Fixture f;
        f.today = {band(0, 86399, 0, 0.01)};
        EXPECT_FALSE(WalkProviderCosts(f.input(100, 200)).Ok);
    }
    // Unit lengths the walk cannot count in: it stops at the band as at a band of no length.
    for (double unit : {1e-300, std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(unit);
        for (std::int32_t start : {100, 86000}) {
            Fixture f;
            f.today = {band(0, 86399, 60, 0.01)};
            f.today[0].UnitLength = unit;
            f.tomorrow = f.today;
            auto in = f.input(start, start + 600 > 86399 ? start + 600 - 86400 : start + 600);
            in.Timing = 1;
            auto r = WalkProviderCosts(in);
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(r.Units, 0);
            EXPECT_DOUBLE_EQ(r.Total, 0);
        }
    }
    // A timing step too short to count in is no timing step.
    for (double timing : {1e-300, 1e300}) {
        SCOPED_TRACE(timing);
        Fixture f;
        auto in = f.input(36000, 36061);
        in.Timing = timing;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.Ok);
        EXPECT_EQ(r.Units, 2);
        EXPECT_NEAR(r.Total, 0.02, 1e-12);
    }
    {   // a gap later on: charged up to the gap, true, no current band
        Fixture f;
        f.opt.FreeHoursCosts = 0.005;
        f.today = {band(0, 119, 60, 0.01)};
        auto in = f.input(0, 600);
        in.FreeAvailable = 60;
        auto r = WalkProviderCosts(in);
        EXPECT_TRUE(r.Ok);
        EXPECT_EQ(r.Units, 2);
        EXPECT_EQ(r.DisplayName, "");
        // free seconds priced on the unit of the last band walked
        EXPECT_NEAR(r.Total, 0.01 + 60.0 / 60 * 0.005, 1e-12);
    }
}

} // namespace
} // namespace kalmora
