// Day types, the band list of a day, the band covering a second and the instant discount.

#include <gtest/gtest.h>

#include "charge_fixture.h"

namespace kalmora::test {
namespace {

// Checks how a tariff zone's bands are chosen for a day and how one of them is then picked for a
// second of that day. A test builds a context in memory, sets its switches, and lets
// BuildChargeBandList fill a band list and the day flags; FindTariffInterval turns that list into
// a band index and an instant discount. The context and the list are often reused within a test,
// so later expectations depend on the switches set before them and on each build replacing the
// previous list. Other tests call the holiday lookup, the single band getters, the discount, the
// tariff graph and the date parser directly.
const ChargeDay kMonday = ChargeDay::FromText("14.12.2026");
const ChargeDay kSunday = ChargeDay::FromText("20.12.2026");
const ChargeDay kChristmasEve = ChargeDay::FromText("24.12.2026"); // a Thursday

// Labels are how the tests tell bands apart: Labels(list) is compared with the expected names, so
// bands that may compete for a day need different ones.
ChargeBand Named(ChargeBand b, const std::string& label) {
    return With(std::move(b), [&](ChargeBand& x) { x.Label = label; });
}

// A zone with every kind of band: ordinary weekday and weekend bands, holiday, CityWeekend and CityPlus bands.
TariffContext FullZone() {
    // The first list holds the weekday table, the second the weekend table. The pairs "9999",
    // "8888" and "7777" stand where a validity range would and mark holiday, CityWeekend and
    // CityPlus bands. Every band runs the whole day, so the day type and the switches alone decide
    // which are listed.
    return MakeContext(
        {Named(MakeBand("00:00", "23:59", 60, 0.06, kWeekdays), "Werktag"),
         Named(MakeBand("00:00", "23:59", 90, 0.0, kWeekdays, "7777", "7777"), "CityPlus Werktag")},
        {Named(MakeBand("00:00", "23:59", 60, 0.03, kWeekend), "Wochenende"),
         Named(MakeBand("00:00", "23:59", 60, 0.01, kWeekend, "9999", "9999"), "Feiertag"),
         Named(MakeBand("00:00", "23:59", 60, 0.02, kWeekend, "8888", "8888"), "CityWeekend"),
         Named(MakeBand("00:00", "23:59", 90, 0.0, kWeekend, "7777", "7777"), "CityPlus Wochenende")});
}

// The flags start fresh on each call, while the list is the caller's and is refilled. `used` is
// the CityPlus time already spent, set against the balance the context reports.
DayFlags Build(const TariffContext& ctx, const ChargeDay& day, TChargeBandList& list, std::int32_t used = 0) {
    DayFlags f;
    charge::BuildChargeBandList(ctx, day, 3600, used, list, f);
    return f;
}

TEST(DayTypes, SundayThatIsAHolidayTriesHolidayThenCityWeekendThenWeekendBands) {
    auto ctx = FullZone();
    // Holidays are kept as month and day without a year, so "1220" matches 20.12.2026.
    ctx.Holidays = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"1220"});
    TChargeBandList list;
    DayFlags f = Build(ctx, kSunday, list);
    EXPECT_TRUE(f.IsWeekend);
    EXPECT_TRUE(f.IsHoliday);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Feiertag"});
    // CityWeekend on for this zone refuses the holiday bands.
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = "City";
    Build(ctx, kSunday, list);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityWeekend"});
    // CityWeekend for another zone: the holiday bands again; without holiday bands the weekend bands.
    ctx.Switches.CityWeekendZone = "Region";
    Build(ctx, kSunday, list);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Feiertag"});
    // This empties the list of holiday dates, not the zone's holiday bands: "Feiertag" is still in
    // the weekend table, but the Sunday no longer counts as a holiday and gets the plain weekend
    // band.
    ctx.Holidays = std::make_shared<std::vector<std::string>>();
    DayFlags plain = Build(ctx, kSunday, list);
    EXPECT_FALSE(plain.IsHoliday);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Wochenende"});
}

TEST(DayTypes, ChristmasEveWithTheDecemberOption) {
    auto ctx = FullZone();
    ctx.DecemberOption = true;
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = "City";
    ctx.Switches.CityPlusOn = true;
    ctx.Switches.CityPlusZone = "City";
    // With 36000 s of balance and none used, CityPlus would be available, so its absence below is
    // due to the December option.
    ctx.CityPlusBalance = [](const std::string&) { return 36000; };
    ctx.Switches.SofortrabattOn = true;
    // Both fractions are above zero, so the discount of 0 expected below cannot come from a
    // missing fraction.
    ctx.Discounts.WDRabatt = 0.2;
    ctx.Discounts.WERabatt = 0.2;
    TChargeBandList list;
    DayFlags f = Build(ctx, kChristmasEve, list);
    EXPECT_FALSE(f.CityPlusInUse);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityWeekend"});
    // The start value differs from the expected 0, which shows that the call writes the discount
    // itself.
    double discount = -1;
    // The CityWeekend band has no weekday bit but is taken on this day, without instant discount.
    EXPECT_EQ(charge::FindTariffInterval(ctx, list, 3600, kChristmasEve, f.IsHoliday, f.IsWeekend, discount), 0);
    EXPECT_DOUBLE_EQ(discount, 0);
    // Without the December option the day is an ordinary weekday (CityPlus first).
    ctx.DecemberOption = false;
    // CityWeekend is still on for this zone, but without the option a Thursday does not qualify
    // for it.
    f = Build(ctx, kChristmasEve, list);
    EXPECT_TRUE(f.CityPlusInUse);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityPlus Werktag"});
    ctx.Switches.CityPlusOn = false;
    Build(ctx, kChristmasEve, list);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Werktag"});
}

TEST(DayTypes, HolidayTariffSwitchMakesEveryDayAHoliday) {
    auto ctx = MakeContext({MakeBand("00:00", "23:59", 60, 0.06, kWeekdays)},
                           {Named(MakeBand("00:00", "23:59", 60, 0.03, 0x80 /*Saturday*/), "Samstag"),
                            Named(MakeBand("00:00", "23:59", 60, 0.02, 0x02 /*Sunday*/), "Sonntag"),
                            Named(MakeBand("00:00", "11:59", 60, 0.01, 0x100 /*holiday*/), "Feiertag")});
    ctx.Switches.HolidayTariffOn = true;
    TChargeBandList list;
    DayFlags f = Build(ctx, kMonday, list);
    EXPECT_TRUE(f.IsHoliday);
    EXPECT_FALSE(f.IsWeekend);
    // Without a "9999" band the whole weekend table becomes the list; the weekday band is left out
    // although the day is a Monday.
    EXPECT_EQ(list.size(), 3u);
    double discount = 0;
    // The holiday bit first, then a Sunday band.
    EXPECT_EQ(charge::FindTariffInterval(ctx, list, 3600, kMonday, true, false, discount), 2);
    // 50000 is 13:53:20, past the holiday band's 11:59, so the Sunday band at index 1 is taken;
    // the Saturday band at index 0 is passed over.
    EXPECT_EQ(charge::FindTariffInterval(ctx, list, 50000, kMonday, true, false, discount), 1);
    // With holiday bands in the zone, they form the list.
    Tables(ctx).WeekendBands.push_back(Named(MakeBand("00:00", "23:59", 60, 0.005, kWeekend, "9999", "9999"), "F"));
    // "Feiertag" drops out here: it has only the holiday bit, and once a "9999" band exists the
    // list is made of such bands alone.
    Build(ctx, kMonday, list);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"F"});
}

TEST(DayTypes, NoBandCoveringTheSecond) {
    auto ctx = MakeContext({MakeBand("08:00", "17:59", 60, 0.06, kWeekdays)});
    TChargeBandList list;
    DayFlags f = Build(ctx, kMonday, list);
    // Starting at 1 shows that the discount is reset to 0 even when no band is found.
    double discount = 1;
    EXPECT_EQ(charge::FindTariffInterval(ctx, list, 3600, kMonday, f.IsHoliday, f.IsWeekend, discount), -1);
    EXPECT_DOUBLE_EQ(discount, 0);
    // The end minute counts in full: a band to "17:59" still covers 17:59:59.
    EXPECT_EQ(charge::FindTariffInterval(ctx, list, Sec("17:59:59"), kMonday, false, false, discount), 0);
    // No zone: an empty list.
    ctx.ZoneIndex = -1;
    // The list still holds the band from the first build, so this also checks that a build without
    // a zone clears it.
    Build(ctx, kMonday, list);
    EXPECT_TRUE(list.empty());
}

TEST(DayTypes, CityPlusListNeedsAllowanceLeft) {
    auto ctx = FullZone();
    ctx.Switches.CityPlusOn = true;
    ctx.Switches.CityPlusZone = "City";
    ctx.CityPlusBalance = [](const std::string&) { return 900; };
    TChargeBandList list;
    // One second left of the 900 is enough for the CityPlus list; at 900 used nothing is left and
    // the ordinary weekday band takes over.
    EXPECT_TRUE(Build(ctx, kMonday, list, 899).CityPlusInUse);
    EXPECT_FALSE(Build(ctx, kMonday, list, 900).CityPlusInUse);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Werktag"});
    // Another zone name (case counts) refuses it.
    ctx.Switches.CityPlusZone = "city";
    EXPECT_FALSE(Build(ctx, kMonday, list).CityPlusInUse);
    // On a weekend with CityWeekend for the same zone, CityWeekend wins.
    ctx.Switches.CityPlusZone = "City";
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = "City";
    EXPECT_FALSE(Build(ctx, kSunday, list).CityPlusInUse);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityWeekend"});
}

TEST(DayTypes, ValidityRangeIsComparedAsText) {
    std::vector<ChargeBand> bands{Named(MakeBand("00:00", "23:59", 60, 0.06, kAllDays, "0301", "1031"), "Sommer"),
                                  Named(MakeBand("00:00", "23:59", 60, 0.05, kAllDays, "1201", "0131"), "Winter")};
    // The same bands go into both tables because the dates below fall on weekdays and Sundays
    // alike; only the validity range may decide.
    auto ctx = MakeContext(bands, bands);
    struct {
        const char* date;
        bool summer;
    } cases[] = {{"01.03.2027", true}, {"31.10.2027", true}, {"28.02.2027", false}, {"01.11.2027", false},
                 {"15.12.2027", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        TChargeBandList list;
        ChargeDay day = ChargeDay::FromText(c.date);
        DayFlags f;
        // Fixed-width month-day text sorts like the calendar, so "0301" to "1031" works as a
        // range. For 15 December, "1215" is not below "1201" but is above "0131", so "Winter"
        // fails its upper bound.
        charge::BuildChargeBandList(ctx, day, 0, 0, list, f);
        // A range over the year end matches no day.
        EXPECT_EQ(Labels(list), c.summer ? std::vector<std::string>{"Sommer"} : std::vector<std::string>{});
    }
}

// The bands have a unit length of 0 and two units at the start. The ordinary and holiday getters
// accept such a band, the two city getters refuse it.
TEST(DayTypes, FlatFeeBandIsOrdinaryAndHolidayButNeverCityBand) {
    auto flat = [](const char* from, const char* to) {
        return With(MakeBand("00:00", "23:59", 0, 0.5, kAllDays, from, to), [](ChargeBand& b) { b.UnitsAtStart = 2; });
    };
    auto ctx = MakeContext({flat("0101", "1231"), flat("7777", "7777")}, {flat("9999", "9999"), flat("8888", "8888")});
    ctx.Switches.CityWeekendOn = true;
    // CityWeekend on for this zone would refuse the holiday bands, so it first points to another
    // zone.
    ctx.Switches.CityWeekendZone = "Other";
    ctx.Switches.CityPlusOn = true;
    ctx.Switches.CityPlusZone = "City";
    ctx.CityPlusBalance = [](const std::string&) { return 100; };
    TChargeBandList list;
    EXPECT_TRUE(charge::GetWeekdayBands(ctx, "0615", list));
    EXPECT_TRUE(charge::GetHolidayBands(ctx, list));
    // Switch, zone and balance all allow CityPlus here, so the refusal comes from the flat-fee
    // band itself.
    EXPECT_FALSE(charge::GetCityPlusBands(ctx, kMonday, false, false, 0, 0, list));
    // Now the zone matches, which leaves the band as the reason for the refusal.
    ctx.Switches.CityWeekendZone = "City";
    EXPECT_FALSE(charge::GetCityWeekendBands(ctx, 0, list));
}

TEST(DayTypes, InstantDiscountByDayType) {
    auto ctx = MakeContext({});
    ChargeBand band = MakeBand("00:00", "23:59", 60, 1.0);
    ctx.Switches.SofortrabattOn = true;
    struct {
        double wd, we, fd;
        bool weekend, holiday;
        double discount;
    } cases[] = {
        {0.2, 0.3, 0.4, false, false, 0.2}, {0.2, 0.3, 0.4, true, false, 0.3},  {0.2, 0.3, 0.4, false, true, 0.4},
        {0.2, 0.3, 0.0, false, true, 0.0},  // a weekday holiday without a holiday fraction gets nothing
        {0.2, 0.3, 0.0, true, true, 0.3},   // a weekend holiday falls back to the weekend fraction
        {0.0, 0.0, 0.0, false, false, 0.0},
    };
    for (const auto& c : cases) {
        ctx.Discounts.WDRabatt = c.wd;
        ctx.Discounts.WERabatt = c.we;
        ctx.Discounts.FDRabatt = c.fd;
        // A holiday fraction above zero comes first on a holiday; without one, only a holiday on a
        // weekend still has the weekend fraction to fall back on.
        EXPECT_DOUBLE_EQ(charge::GetInstantDiscount(ctx, band, c.weekend, c.holiday), c.discount);
    }
    ctx.Switches.SofortrabattOn = false;
    EXPECT_DOUBLE_EQ(charge::GetInstantDiscount(ctx, band, false, false), 0);
}

TEST(DayTypes, IsHolidayLooksUpTheFirstFourCharacters) {
    auto ctx = MakeContext({}, {}, {"1225", "0101"});
    // The separator does not count towards the four characters: "12.25" is looked up as "1225".
    EXPECT_TRUE(charge::IsHoliday(ctx, "12.25"));
    EXPECT_TRUE(charge::IsHoliday(ctx, "01012027"));
    // A text shorter than four digits matches nothing, even as the beginning of a listed holiday.
    EXPECT_FALSE(charge::IsHoliday(ctx, "122"));
    EXPECT_FALSE(charge::IsHoliday(ctx, ""));
}

TEST(DayTypes, TariffGraphOfANamedStructure) {
    // The named structure's zone: day and night band on weekdays, a Christmas band valid every day.
    auto ctx = MakeContext({Named(MakeBand("00:00", "07:59", 60, 0.02, kWeekdays), "Nacht"),
                            Named(MakeBand("08:00", "23:59", 60, 0.06, kWeekdays), "Tag"),
                            Named(MakeBand("08:00", "23:59", 60, 0.06, kWeekdays), "Tag")},
                           {Named(MakeBand("00:00", "23:59", 60, 0.03, kWeekend), "Wochenende"),
                            Named(MakeBand("00:00", "23:59", 60, 0.02, 0x0, "8888", "8888"), "CityWeekend")});
    TChargeBandList list;
    charge::GetTariffGraphData(ctx, kMonday, list, false, false);
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Nacht", "Tag"})); // equal records count once
    // The first flag asks for the weekend table, the second is the named structure's own December
    // option.
    charge::GetTariffGraphData(ctx, kMonday, list, true, false);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Wochenende"});
    // 24 December: the December option of the current structure selects the CityWeekend list,
    // the named structure's option lets its band pass the filter.
    ctx.DecemberOption = true;
    ctx.Switches.CityWeekendOn = true;
    ctx.Switches.CityWeekendZone = "City";
    charge::GetTariffGraphData(ctx, kChristmasEve, list, false, true);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityWeekend"});
    // The CityWeekend band has an empty day mask, so only the named structure's option lets it
    // through. Without it the list ends up empty; there is no return to "Nacht" and "Tag".
    charge::GetTariffGraphData(ctx, kChristmasEve, list, false, false);
    EXPECT_TRUE(list.empty());
}

TEST(DayTypes, DatesAndWeekdays) {
    // Weekdays count from Sunday as 1 to Saturday as 7.
    EXPECT_EQ(kMonday.DayOfWeek, 2);
    EXPECT_EQ(kSunday.DayOfWeek, 1);
    EXPECT_EQ(kChristmasEve.Mmdd, "1224");
    // An impossible date still yields a usable-looking day, 30 December with weekday 7, so callers
    // have to look at Valid to notice it.
    ChargeDay bad = ChargeDay::FromText("31.02.2026");
    EXPECT_FALSE(bad.Valid);
    EXPECT_EQ(bad.DayOfWeek, 7);
    EXPECT_EQ(bad.Mmdd, "1230");
    // 29 February is the exception: in a year without a leap day it stays valid and becomes 28
    // February.
    ChargeDay leap = ChargeDay::FromText("29.02.2027");
    EXPECT_TRUE(leap.Valid);
    EXPECT_EQ(leap.Mmdd, "0228");
    // 2028 has a leap day, so the date is kept; slashes are accepted as well as dots.
    EXPECT_EQ(ChargeDay::FromText("29/02/2028").Mmdd, "0229");
}

} // namespace
} // namespace kalmora::test
