// Randomized band tables: every computation ends, and below a whole day a longer call never
// has fewer units than a shorter one from the same start.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "charge_fixture.h"

namespace kalmora::test {
namespace {

// Draws random tariffs from one seeded generator and prices calls of growing length against each,
// from a single start per tariff. RandomDay builds the bands of one table, RandomTariff joins a
// weekday and a weekend table with random switches, and the test compares each plain result with
// the one before it, then prices the tariff again with an allowance. All draws share the
// generator, so adding, dropping or reordering one changes the tables and calls after it.
struct Generated {
    TariffContext ctx;
    std::string description;
};

// A day cut into 1..50 bands that cover it without gaps.
std::vector<ChargeBand> RandomDay(std::mt19937& rng, std::uint16_t mask, std::ostringstream& text) {
    static constexpr double lengths[] = {1, 2, 6, 10, 15, 20, 30, 45, 60, 60, 90, 120, 180, 240, 7.5};
    std::uniform_int_distribution<int> bandCount(1, 50), minuteOfDay(1, 1439), pick(0, 14), percent(0, 99);
    // The fixed ends 0 and 1440 make the bands reach over the whole day, even when no inner cut is
    // drawn.
    std::vector<int> cuts{0, 1440};
    int count = bandCount(rng);
    for (int i = 1; i < count; ++i) cuts.push_back(minuteOfDay(rng));
    std::sort(cuts.begin(), cuts.end());
    // Equal cuts would give a band that ends before it starts, so they are merged; a table can
    // therefore have fewer bands than were drawn.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<ChargeBand> bands;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        ChargeBand b;
        b.DayMask = mask;
        b.FromSecond = cuts[i] * 60;
        // The end second is inclusive: cuts at 0 and 90 minutes give 0..5399, and the next band
        // starts at 5400.
        b.ToSecond = cuts[i + 1] * 60 - 1;
        b.UnitLength = lengths[pick(rng)];
        // The remainder is 0 to 11, so prices run from 0.01 to 0.12.
        b.UnitPrice = 0.01 * (1 + percent(rng) % 12);
        if (percent(rng) < 30) {
            b.TimeStep = percent(rng) < 50 ? 1 : 10;
            b.MinDuration = percent(rng) < 50 ? 30 : 60;
        }
        if (percent(rng) < 10) b.UnitsAtStart = 1;
        b.ConnectPrice = percent(rng) < 20 ? 0.1 : 0;
        b.Label = "B" + std::to_string(i);
        b.ValidFrom = "0101";
        b.ValidTo = "1231";
        bands.push_back(ChargeBand::FromRecord(b.ToRecord()));
        text << " [" << b.FromSecond << ".." << b.ToSecond << " ul " << b.UnitLength << " step " << b.TimeStep << "/"
             << b.MinDuration << " start " << b.UnitsAtStart << "]";
    }
    return bands;
}

Generated RandomTariff(std::mt19937& rng) {
    std::ostringstream text;
    text << "weekday:";
    // Separate statements fix the order of the draws; as two arguments of one call their order
    // would be unspecified.
    auto weekday = RandomDay(rng, kWeekdays, text);
    text << " weekend:";
    auto weekend = RandomDay(rng, kWeekend, text);
    Generated g{MakeContext(std::move(weekday), std::move(weekend)), {}};
    std::uniform_int_distribution<int> coin(0, 1);
    g.ctx.Discounts.RabatteActive = coin(rng);
    Tables(g.ctx).TenPlusZone = coin(rng);
    g.ctx.Switches.SofortrabattOn = coin(rng);
    g.ctx.Discounts.WDRabatt = 0.1;
    // True for about one tariff in four; the second coin is drawn only when the first is 1.
    g.ctx.Switches.TwoChannels = coin(rng) && coin(rng);
    text << " 10plus " << g.ctx.Discounts.RabatteActive << " two " << g.ctx.Switches.TwoChannels;
    g.description = text.str();
    return g;
}

TEST(ChargeWalkRandom, EveryComputationEndsAndUnitsNeverDecrease) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> second(0, 86399), step(1, 400), dayOfMonth(1, 28);
    int violations = 0, startUnitCases = 0, negative = 0;
    for (int table = 0; table < 60; ++table) {
        Generated g = RandomTariff(rng);
        const std::string startDate = ChargeDay::FromDate(2026, 6, dayOfMonth(rng)).Text;
        const std::int32_t start = second(rng);
        // Starting at -1 keeps the zero-length call from counting as a fall.
        std::int32_t lastUnits = -1, lastDuration = -1;
        bool lastEndsWithStartUnits = false;
        // Durations from 0 up to a whole day, in random steps with runs of single seconds.
        for (std::int32_t d = 0; d < 86400;) {
            bool error = false;
            TChargeBandList list;
            // The end is a time of day: start 80000 with 10000 s ends at 3600 on the next day. A
            // full 86400 s would look like a call of no length, so d stays below it.
            ChargeResult r = Price(g.ctx, startDate, start, (start + d) % 86400, &error, ChargePolicy::Plain, {}, &list);
            ASSERT_FALSE(r.Stopped) << g.description << " start " << start << " duration " << d;
            ASSERT_EQ(r.Duration, d);
            if (r.Amount < 0 && ++negative <= 3)
                ADD_FAILURE() << "negative amount " << r.Amount << " (" << d << " s), start " << start << " on "
                              << startDate << ":" << g.description;
            if (r.Units < lastUnits) {
                // Units at start belong to the band where the call ends, with the closing unit of
                // that rule: a call that ends in such a band can count more than a longer one.
                if (lastEndsWithStartUnits) {
                    ++startUnitCases;
                } else if (++violations <= 5) {
                    ADD_FAILURE() << "units fell from " << lastUnits << " (" << lastDuration << " s) to " << r.Units
                                  << " (" << d << " s), start " << start << " on " << startDate << ":"
                                  << g.description;
                }
            }
            // The baseline is the previous call, not the highest count so far, so after a
            // tolerated fall the lower count is the new measure.
            lastUnits = r.Units;
            lastDuration = d;
            // The index is checked against the list before use, and the answer is kept as a flag
            // because the list lasts for one pass only.
            lastEndsWithStartUnits = r.BandIndex >= 0 && r.BandIndex < static_cast<int>(list.size()) &&
                                     list[static_cast<std::size_t>(r.BandIndex)]->UnitsAtStart > 0;
            // The first 40 durations of each 997 advance by one second: landing on 1010 (remainder
            // 13) steps singly up to 1037, where random steps of 1 to 400 resume.
            d += (d % 997 < 40) ? 1 : step(rng);
        }
        // The same tables with the allowance walk end as well.
        auto cp = g.ctx;
        Tables(cp).WeekdayBands.push_back(MakeBand("00:00", "23:59", 90, 0, kWeekdays, "7777", "7777"));
        cp.Switches.CityPlusOn = true;
        cp.Switches.CityPlusZone = "City";
        // No monthly entries, only the fallback of 0 to 5000 s, drawn once and used for all call
        // lengths of this tariff.
        cp.CityPlusBalance = Allowance{{}, std::uniform_int_distribution<int>(0, 5000)(rng)};
        // Steps of 20 to 8000 s, drawn anew each time.
        for (std::int32_t d = 0; d < 86400; d += step(rng) * 20) {
            ChargeResult r = Price(cp, startDate, start, (start + d) % 86400, nullptr, ChargePolicy::WithAllowance);
            ASSERT_FALSE(r.Stopped) << g.description << " allowance, start " << start << " duration " << d;
            EXPECT_GE(r.Amount, 0) << g.description << " allowance, start " << start << " duration " << d;
            EXPECT_GE(r.CityPlusUnits, 0);
        }
    }
    EXPECT_EQ(violations, 0);
    // Tolerated falls go into the test report as a number and do not fail the test.
    RecordProperty("StartUnitCases", startUnitCases);
}

} // namespace
} // namespace kalmora::test
