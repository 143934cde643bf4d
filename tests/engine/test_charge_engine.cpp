// The calculator layer of the engine object over a compiled tariff source: the charge with the
// live settings and with a caller's context, the CityPlus allowance per period, the volume
// discount and the holiday year.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/TCalcFileIO.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"
#include "support/TextEntryCharge.h"
#include "charge_fixture.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// The engine object with the year summary's CityPlus values in memory.
class TestCalc : public TCalcFileIO {
public:
    using TCalcFileIO::TCalcFileIO;
    std::map<std::tuple<int, int, std::string>, std::int32_t> values;
    int writes = 0;

protected:
    std::int32_t ReadCityPlusValue(int period, int year, const std::string& user) override {
        auto it = values.find({period, year, user});
        return it == values.end() ? -1 : it->second;
    }
    void WriteCityPlusValue(int period, int year, const std::string& user, std::int32_t value) override {
        values[{period, year, user}] = value;
        ++writes;
    }
};

class CalcEngineTest : public ::testing::Test {
protected:
    CalcEngineTest() : engine(ini, services()) {
        program = dirs.root / "program";
        data = dirs.data / "Kalmora";
        fs::create_directories(program);
        fs::create_directories(data);
        engine.SetTariffFolders(program, data);
        ini.ExtendedCfg.DontCheckRatesFiles = true;
        ini.RABATT = 0.1;
        ini.MINUTES = 600;
        ini.CityPlus.SUMSECONDS = 36000;
        ini.CityPlus.CPMaxMultiplyer = 2;
        // Calendar months as billing periods.
        static const char* const ends[] = {"3101", "2902", "3103", "3004", "3105", "3006",
                                           "3107", "3108", "3009", "3110", "3011", "3112"};
        for (int m = 1; m <= 12; ++m) {
            std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
            ini.Periods.push_back({"01" + mm, ends[m - 1]});
        }
        engine.LoggedOnUser = [] { return std::string("ANNA"); };
        clockFake.t = {2026, 12, 14, 10, 0, 0, 0};
        setClock(&clockFake);

        fs::copy_file(KALMORA_TEST_DATA "/charge-city.rates", program / "Rates.chg");
        EXPECT_TRUE(engine.RateReader().CompileRateFile("Rates.chg"));
        ini.PhoneFiles = {"PHONE.CHG"};
        engine.CollectTarifFiles(ini.PhoneFiles, data);
        EXPECT_TRUE(engine.LoadTarifStructures());
        EXPECT_TRUE(engine.SelectTarifZone(0, 0));
        engine.UpdateHolidayYear(2026);
    }
    ~CalcEngineTest() override { setClock(nullptr); }
    CoreServices services() {
        CoreServices s;
        s.messages = &msgs;
        return s;
    }
    void TearDown() override { EXPECT_TRUE(msgs.done()); }

    struct Charge {
        bool error;
        std::int32_t units, cwUnits, duration, bandIndex, restPercent, restSeconds;
        double amount, one;
        TChargeBandList list;
    };
    Charge Price(const std::string& date, const std::string& next, std::int32_t start, std::int32_t end,
                 bool cityWeekend = false, bool two = false, bool sofortrabatt = false) {
        Charge c{};
        c.error = engine.CalculateCharge(date, next, c.list, start, end, c.units, c.cwUnits, c.duration, c.amount,
                                         c.one, c.bandIndex, c.restPercent, c.restSeconds, sofortrabatt, false,
                                         cityWeekend, false, "City", "City", two);
        return c;
    }

    TempDirs dirs;
    ScriptedMessages msgs;
    FixedClock clockFake;
    TIniEntries ini;
    TestCalc engine;
    fs::path program, data;
};

TEST_F(CalcEngineTest, ChargesOfTheCurrentZone) {
    // Monday across the 08:00 band change: one night unit, one day unit and the connect price.
    Charge c = Price("14.12.2026", "15.12.2026", Sec("07:59"), Sec("08:01"));
    EXPECT_FALSE(c.error);
    EXPECT_EQ(c.units, 2);
    EXPECT_NEAR(c.amount, 0.03 + 0.06 + 0.1, 1e-12);
    ASSERT_GE(c.bandIndex, 0);
    EXPECT_EQ(c.list[static_cast<std::size_t>(c.bandIndex)]->Label, "Tag");
    // Saturday with CityWeekend for the zone: the CityWeekend band and its units.
    c = Price("19.12.2026", "20.12.2026", Sec("10:00"), Sec("10:05"), true);
    EXPECT_EQ(c.cwUnits, 5);
    EXPECT_NEAR(c.amount, 5 * 0.02 + 0.1, 1e-12);
    // Christmas Day is a holiday of the structure: the holiday band.
    c = Price("25.12.2026", "26.12.2026", Sec("10:00"), Sec("10:05"));
    EXPECT_NEAR(c.amount, 5 * 0.01 + 0.1, 1e-12);
    // Christmas Eve (a Thursday) with CityWeekend: the December option makes it a CityWeekend day.
    c = Price("24.12.2026", "25.12.2026", Sec("10:00"), Sec("10:05"), true);
    EXPECT_EQ(c.cwUnits, 5);
    // Free time on weekdays from 20:00: two minutes.
    EXPECT_EQ(Price("14.12.2026", "15.12.2026", Sec("20:10"), Sec("20:12")).units, 0);
    EXPECT_EQ(Price("14.12.2026", "15.12.2026", Sec("20:10"), Sec("20:13")).units, 3);
}

// A running connection as the metering tick and the end of a connection see it, and how they
// switch: CityPlus with `user`'s allowance when one is named. RunningCharge must price it as the
// text entry points did (ChargeByTextEntryPoints).
struct RunningCall {
    const char* name;
    const char* date;
    const char* next;
    const char* from;
    const char* to;
    std::vector<ConnectionSegment> segments = {};
    bool holiday = false, cityWeekend = false, cityPlus = false, bundling = false, sofortrabatt = false,
         tenPlus = false;
    const char* user = nullptr;   // priced with this user's allowance
    std::int32_t balance = 0;     // Anna's CityPlus seconds left in December (Bert has 300)
};

const RunningCall kRunningCalls[] = {
    {"ten seconds in the start band", "14122026", "15122026", "10:00:00", "10:00:10"},
    {"across the band change", "14122026", "15122026", "07:59:00", "08:01:00"},
    {"10plus after ten minutes", "14122026", "15122026", "10:00:00", "10:15:00", {}, false, false, false, false,
     false, true},
    {"instant discount", "14122026", "15122026", "10:00:00", "10:03:30", {}, false, false, false, false, true},
    {"free time", "14122026", "15122026", "20:10:00", "20:12:00"},
    {"holiday switch on a Monday", "14122026", "15122026", "10:00:00", "10:05:00", {}, true},
    {"Christmas Day", "25122026", "26122026", "10:00:00", "10:05:00"},
    {"CityWeekend on a Saturday", "19122026", "20122026", "10:00:00", "10:05:00", {}, false, true},
    {"Christmas Eve with CityWeekend", "24122026", "25122026", "10:00:00", "10:05:00", {}, false, true},
    {"past midnight into Christmas Day", "24122026", "25122026", "23:58:00", "00:03:00"},
    {"past midnight into a CityWeekend Saturday", "18122026", "19122026", "23:58:30", "00:02:00", {}, false, true},
    {"a whole day", "14122026", "15122026", "10:00:00", "09:59:59"},
    {"dates with separators", "14.12.2026", "15.12.2026", "17:58:00", "18:02:00"},
    {"two channels", "14122026", "15122026", "10:00:00", "10:05:00", {}, false, false, false, true},
    {"second-channel segments, one still open", "14122026", "15122026", "10:00:00", "10:05:00",
     {{36060, 36120}, {36180, 0}}, false, false, false, true},
    {"closed segments on CityWeekend", "19122026", "20122026", "10:00:00", "10:05:00", {{36030, 36070}}, false, true},
    {"segment past midnight", "14122026", "15122026", "23:50:00", "00:05:00", {{86000, 200}}},
    {"CityPlus allowance running out", "14122026", "15122026", "10:00:00", "10:20:00", {}, false, false, true, false,
     false, false, "ANNA", 900},
    {"CityPlus on two channels", "14122026", "15122026", "10:00:00", "10:20:00", {}, false, false, true, true, false,
     false, "ANNA", 900},
    {"CityPlus of another user", "14122026", "15122026", "10:00:00", "10:20:00", {}, false, false, true, false,
     false, false, "BERT", 900},
    {"CityPlus on, logged-on user's allowance used up", "14122026", "15122026", "10:00:00", "10:05:00", {}, false,
     false, true},
    {"CityPlus on without the allowance, some left", "14122026", "15122026", "10:00:00", "10:05:00", {}, false, false,
     true, false, false, false, nullptr, 600},
    {"CityPlus into the next period", "31122026", "01012027", "23:50:00", "00:10:00", {}, false, false, true, false,
     false, false, "ANNA", 300},
    {"CityPlus and CityWeekend on a Saturday", "19122026", "20122026", "10:00:00", "10:05:00", {}, false, true, true,
     false, false, false, "ANNA", 900},
};

TEST_F(CalcEngineTest, TheRunningConnectionIsPricedAsTheTextEntryPointsPriceIt) {
    ini.WDRabatt = 0.01;
    engine.values[{1, 2027, "ANNA"}] = 36000;
    engine.values[{1, 2027, "BERT"}] = 36000;
    for (const RunningCall& c : kRunningCalls) {
        SCOPED_TRACE(c.name);
        engine.values[{12, 2026, "ANNA"}] = c.balance;
        engine.values[{12, 2026, "BERT"}] = 300;
        ini.RabatteActive = c.tenPlus;
        RunningConnection& r = engine.Running;
        r.StartDate = c.date;
        r.NextDate = c.next;
        r.StartSecond = Sec(c.from);
        r.EndSecond = Sec(c.to);
        r.Segments.assign(c.segments.begin(), c.segments.end());

        const LiveChargeSwitches switches{c.sofortrabatt, c.holiday, c.cityWeekend, c.cityPlus, c.bundling, "City",
                                          "City"};
        const std::string user = c.user ? c.user : "";
        TChargeBandList wantList;
        ChargeResult want;
        ASSERT_FALSE(ChargeByTextEntryPoints(engine, switches, c.user ? &user : nullptr, wantList, want));
        // The first tick of the dates converts them; the next takes them as converted.
        for (int tick = 0; tick < 2; ++tick) {
            SCOPED_TRACE(tick);
            TChargeBandList list;
            ChargeResult got;
            EXPECT_FALSE(engine.RunningCharge(switches, c.user ? &user : nullptr, list, got));
            EXPECT_EQ(got.Units, want.Units);
            EXPECT_EQ(got.CityWeekendUnits, want.CityWeekendUnits);
            EXPECT_EQ(got.Duration, want.Duration);
            EXPECT_EQ(got.Amount, want.Amount); // to the last bit
            EXPECT_EQ(got.AmountOneChannel, want.AmountOneChannel);
            EXPECT_EQ(got.BandIndex, want.BandIndex);
            EXPECT_EQ(got.LastUnitRestPercent, want.LastUnitRestPercent);
            EXPECT_EQ(got.LastUnitRestSeconds, want.LastUnitRestSeconds);
            EXPECT_EQ(got.CityPlusUnits, want.CityPlusUnits);
            EXPECT_EQ(got.CityPlusSecondsUsed, want.CityPlusSecondsUsed);
            EXPECT_EQ(got.CityPlusInUse, want.CityPlusInUse);
            EXPECT_EQ(got.PeriodChanged, want.PeriodChanged);
            EXPECT_EQ(got.CityPlusUnitsFirstPeriod, want.CityPlusUnitsFirstPeriod);
            EXPECT_EQ(std::vector<const ChargeBand*>(list.begin(), list.end()),
                      std::vector<const ChargeBand*>(wantList.begin(), wantList.end()));
        }
    }
}

// Every tick of the same running connection tells the same kind of tariff: a tariff of units
// tells the rest of its unit from the connection's first second on (the full unit then, as at
// the end of every whole unit), one without a rest (a time-based step) or within free time
// tells none at any tick. (A stored segment of no length stays free and tells no rest.)
TEST_F(CalcEngineTest, EveryTickOfARunningConnectionTellsTheRestOfItsUnitOrNone) {
    struct Tick {
        std::int32_t zone;
        const char* from;
        std::int32_t seconds, restPercent, restSeconds;
    };
    const Tick ticks[] = {
        {0, "10:00:00", 0, 0, 60},   {0, "10:00:00", 1, 98, 59}, {0, "10:00:00", 60, 0, 60},
        {0, "10:00:00", 61, 98, 59}, {0, "20:10:00", 0, 0, -99}, {0, "20:10:00", 1, 0, -99},
        {1, "10:00:00", 0, 0, -99},  {1, "10:00:00", 1, 0, -99}, {1, "10:00:00", 61, 0, -99},
    };
    RunningConnection& r = engine.Running;
    r.StartDate = "14122026";
    r.NextDate = "15122026";
    for (const Tick& t : ticks) {
        SCOPED_TRACE(testing::Message()
                     << "zone " << t.zone << " from " << t.from << " after " << t.seconds << " s");
        ASSERT_TRUE(engine.SelectTarifZone(0, t.zone));
        r.StartSecond = Sec(t.from);
        r.EndSecond = r.StartSecond + t.seconds;
        TChargeBandList list;
        ChargeResult c;
        ASSERT_FALSE(engine.RunningCharge(LiveChargeSwitches{}, nullptr, list, c));
        EXPECT_EQ(c.LastUnitRestPercent, t.restPercent);
        EXPECT_EQ(c.LastUnitRestSeconds, t.restSeconds);
        if (t.seconds == 0) {
            EXPECT_EQ(c.Amount, 0);
        }
    }
    // The text entry point prices a segment of no length as free, without a rest.
    const Charge none = Price("14.12.2026", "15.12.2026", Sec("10:00"), Sec("10:00"));
    EXPECT_EQ(none.restSeconds, -99);
    EXPECT_EQ(none.amount, 0);
}

// The running connection follows what changes between ticks: the zone chosen, the settings'
// discount values, a tariff gap of the new zone.
TEST_F(CalcEngineTest, TheRunningConnectionFollowsTheZoneAndTheSettings) {
    RunningConnection& r = engine.Running;
    r.StartDate = "14122026";
    r.NextDate = "15122026";
    r.StartSecond = Sec("10:00");
    r.EndSecond = Sec("10:15");
    const LiveChargeSwitches plain{};
    TChargeBandList list;
    ChargeResult c;
    ASSERT_FALSE(engine.RunningCharge(plain, nullptr, list, c));
    EXPECT_NEAR(c.Amount, 15 * 0.06 + 0.1, 1e-12);
    // 10plus booked in the settings: the last five minutes with 10 % off.
    ini.RabatteActive = true;
    ASSERT_FALSE(engine.RunningCharge(plain, nullptr, list, c));
    EXPECT_NEAR(c.Amount, 10 * 0.06 + 5 * 0.054 + 0.1, 1e-12);
    // The long-distance zone: time-based billing, one unit and a second.
    ASSERT_TRUE(engine.SelectTarifZone(0, 1));
    r.EndSecond = Sec("10:01:01");
    ASSERT_FALSE(engine.RunningCharge(plain, nullptr, list, c));
    EXPECT_NEAR(c.Amount, 0.12 + 0.12 / 60, 1e-12);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Label, "Fern");
    // A zone whose tables cannot be found prices nothing: the error result.
    engine.CurrentZone = 7;
    EXPECT_TRUE(engine.RunningCharge(plain, nullptr, list, c));
}

TEST_F(CalcEngineTest, TenPlusFromTheSettingsAndTheZone) {
    ini.RabatteActive = true;
    // 15 minutes of day units: the last five with 10 % off.
    Charge c = Price("14.12.2026", "15.12.2026", Sec("10:00"), Sec("10:15"));
    EXPECT_NEAR(c.amount, 10 * 0.06 + 5 * 0.054 + 0.1, 1e-12);
    // At night the zone's no-10plus range keeps the plain price.
    c = Price("14.12.2026", "15.12.2026", Sec("01:00"), Sec("01:15"));
    EXPECT_NEAR(c.amount, 15 * 0.03 + 0.1, 1e-12);
    EXPECT_TRUE(engine.Is10plusDue(Sec("10:00"), 601, false, 0, 0));
    EXPECT_FALSE(engine.Is10plusDue(Sec("10:00"), 600, false, 0, 0));
    EXPECT_FALSE(engine.Is10plusDue(Sec("01:00"), 601, false, 0, 0));
}

TEST_F(CalcEngineTest, ContextOfAnotherZonePricesWithoutChangingTheCurrentOne) {
    ChargeSwitches sw;
    TariffContext fern = engine.MakeTariffContext(sw, {}, 0, 1);
    EXPECT_EQ(fern.ZoneName, "Fern");
    TChargeBandList list;
    ChargeResult r;
    EXPECT_FALSE(engine.CalculateCharge(fern, {"14.12.2026", "15.12.2026", 3600, 3661}, list, r));
    // Time-based billing of the long-distance band: one unit and one second.
    EXPECT_NEAR(r.Amount, 0.12 + 0.12 / 60, 1e-12);
    EXPECT_EQ(engine.CurrentZone, 0);
    // A zone that does not exist gives the error result.
    TariffContext none = engine.MakeTariffContext(sw, {}, 0, 7);
    EXPECT_TRUE(engine.CalculateCharge(none, {"14.12.2026", "15.12.2026", 3600, 3661}, list, r));
}

TEST_F(CalcEngineTest, ChargeWithTheAllowanceOfTheUser) {
    engine.values[{12, 2026, "ANNA"}] = 900;
    TChargeBandList list;
    std::int32_t units = 0, cpUnits = 0, cwUnits = 0, duration = 0, cpUsed = 0, bandIndex = 0, pct = 0, secs = 0,
                 first = 0;
    double amount = 0, one = 0;
    bool inUse = false, changed = false;
    bool error = engine.CalculateChargeWithAllowance("ANNA", "14.12.2026", "15.12.2026", list, Sec("10:00"),
                                                     Sec("10:20"), units, cpUnits, cwUnits, duration, cpUsed, amount,
                                                     one, bandIndex, pct, secs, inUse, changed, first, false, false,
                                                     false, true, "City", "City", false);
    EXPECT_FALSE(error);
    EXPECT_EQ(cpUnits, 10);
    EXPECT_EQ(cpUsed, 900);
    EXPECT_EQ(units, 5);
    EXPECT_NEAR(amount, 5 * 0.06 + 0.1, 1e-12);
    EXPECT_FALSE(changed);
    // The computation does not book the allowance.
    EXPECT_EQ(engine.values[std::make_tuple(12, 2026, std::string("ANNA"))], 900);
}

// The cost display asks for the day's list again and again with the same date: each time with the
// logged-on user's allowance as it is then, not as it was at the first question of that date.
TEST_F(CalcEngineTest, BandListOfTheDayReadsTheAllowanceAsItIsNow) {
    TChargeBandList list;
    bool cpInUse = false, holiday = false, tenPlus = false, weekend = false;
    auto build = [&] {
        engine.BuildChargeBandList("14.12.2026", Sec("10:00"), 0, list, cpInUse, holiday, tenPlus, weekend, false,
                                   false, true, "City", "City");
    };
    engine.values[{12, 2026, "ANNA"}] = 900;
    build();
    EXPECT_TRUE(cpInUse);
    EXPECT_EQ(Labels(list), std::vector<std::string>{"CityPlus"});
    engine.values[{12, 2026, "ANNA"}] = 0; // used up by a connection
    build();
    EXPECT_FALSE(cpInUse);
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Nacht", "Tag", "Abend"}));
}

TEST_F(CalcEngineTest, CityPlusBalanceIsInitialisedOnFirstRead) {
    ini.CityPlus.CPAvailInNextMonth = false;
    EXPECT_EQ(engine.GetCityPlusBalance("ANNA", "14.12.2026"), 36000);
    EXPECT_EQ(engine.writes, 1);
    EXPECT_EQ(engine.GetCityPlusBalance("ANNA", "14.12.2026"), 36000);
    EXPECT_EQ(engine.writes, 1);
    // Carried over from the previous period; a previous value of 0 carries nothing.
    ini.CityPlus.CPAvailInNextMonth = true;
    engine.values[{12, 2026, "BERT"}] = 1200;
    EXPECT_EQ(engine.GetCityPlusBalance("BERT", "05.01.2027"), 37200);
    engine.values[{12, 2026, "CARL"}] = 0;
    EXPECT_EQ(engine.GetCityPlusBalance("CARL", "05.01.2027"), 36000);
}

TEST_F(CalcEngineTest, CityPlusPeriodSetUpAndCarryOver) {
    ini.CityPlus.CPAvailInNextMonth = true;
    // First call after start-up: nothing is carried.
    engine.values[{11, 2026, "ANNA"}] = 5000;
    engine.UpdateCityPlusPeriod();
    EXPECT_EQ(engine.CityPlusPeriod, 12);
    EXPECT_EQ(engine.CityPlusYear, 2026);
    EXPECT_EQ((engine.values[{12, 2026, "ANNA"}]), 36000);
    // The same period again: nothing happens.
    engine.values[{12, 2026, "ANNA"}] = 1200;
    engine.UpdateCityPlusPeriod();
    EXPECT_EQ((engine.values[{12, 2026, "ANNA"}]), 1200);
    // Across the change of period: the rest is carried, capped at twice the allowance.
    clockFake.t = {2027, 1, 1, 0, 5, 0, 0};
    engine.UpdateCityPlusPeriod();
    EXPECT_EQ((engine.values[{1, 2027, "ANNA"}]), 37200);
    engine.values[{1, 2027, "ANNA"}] = 40000;
    clockFake.t = {2027, 2, 1, 0, 5, 0, 0};
    engine.UpdateCityPlusPeriod();
    EXPECT_EQ((engine.values[{2, 2027, "ANNA"}]), 72000);
    // Without carry-over the new period starts with the allowance, and a larger value is cut.
    ini.CityPlus.CPAvailInNextMonth = false;
    engine.values[{3, 2027, "ANNA"}] = 50000;
    clockFake.t = {2027, 3, 1, 0, 5, 0, 0};
    engine.UpdateCityPlusPeriod();
    EXPECT_EQ((engine.values[{3, 2027, "ANNA"}]), 36000);
}

TEST_F(CalcEngineTest, VolumeDiscount) {
    ini.Discount[0] = {5, 50};
    ini.Discount[1] = {3, 100};
    ini.Discount[2] = {10, 0};  // no threshold: never
    ini.Discount[3] = {0, 10};  // no percent: never
    ini.Discount[6] = {50, 1};  // the seventh record plays no part
    double discount = -1, percent = -1;
    EXPECT_NEAR(engine.ApplyVolumeDiscount(discount, percent, 120), 116.4, 1e-12);
    EXPECT_NEAR(discount, 3.6, 1e-12);
    EXPECT_DOUBLE_EQ(percent, 3);
    EXPECT_DOUBLE_EQ(engine.ApplyVolumeDiscount(discount, percent, 60), 57);
    EXPECT_DOUBLE_EQ(engine.ApplyVolumeDiscount(discount, percent, 20), 20);
    EXPECT_DOUBLE_EQ(discount, 0);
    EXPECT_DOUBLE_EQ(engine.ApplyVolumeDiscount(discount, percent, -5), -5);
}

TEST_F(CalcEngineTest, HolidayYearAndHolidayLines) {
    ini.Holidays.fill(false);
    ini.Holidays[0] = true; // 1 January
    engine.UpdateHolidayYear(2026);  // already built for 2026 by the fixture: no rebuild
    EXPECT_FALSE(engine.IsHoliday("0101"));
    engine.UpdateHolidayYear(2027);
    EXPECT_EQ(engine.HolidayYear, 2027);
    EXPECT_TRUE(engine.IsHoliday("0101"));
    std::vector<std::string> lines{"old line"};
    engine.FillHolidayList(lines, 2024);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Mo, 01.01.2024");
    engine.FillHolidayList(lines); // this year, from the clock (14.12.2026)
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Do, 01.01.2026");
}

TEST_F(CalcEngineTest, BandListsOfTheDayAndTheGraph) {
    TChargeBandList list;
    bool cpInUse = true, holiday = true, tenPlus = true, weekend = true;
    engine.BuildChargeBandList("14.12.2026", Sec("10:00"), 0, list, cpInUse, holiday, tenPlus, weekend, false, false,
                               false, "City", "City");
    EXPECT_FALSE(cpInUse || holiday || weekend);
    EXPECT_EQ(list.size(), 3u);
    double discount = 0;
    EXPECT_EQ(list[static_cast<std::size_t>(
                  engine.FindTariffInterval(list, Sec("10:00"), "14.12.2026", false, false, false, false, false, discount))]
                  ->Label,
              "Tag");
    engine.GetTariffGraphData("PHONE.CHG", 0, "&City", "14.12.2026", list, false, false, false, false);
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Nacht", "Tag", "Abend"}));
    EXPECT_TRUE(engine.GetStructureWeekendBands("PHONE.CHG", 0, "0615", list));
    EXPECT_FALSE(engine.GetStructureWeekendBands("PHONE.XYZ", 0, "0615", list));
    // A list stays readable after the tariffs were reloaded (the main window keeps it for the band label).
    engine.BuildChargeBandList("14.12.2026", Sec("10:00"), 0, list, cpInUse, holiday, tenPlus, weekend, false, false,
                               false, "City", "City");
    ASSERT_TRUE(engine.LoadTarifStructures());
    ASSERT_TRUE(engine.SelectTarifZone(0, 1));
    EXPECT_EQ(list[0]->Label, "Nacht");
    // The cost display's list for the present moment (Monday 10:00 on the fixed clock), now of zone "Fern".
    engine.BuildDayTariffList(list, holiday, weekend, cpInUse, 0, false, false, false, "City", "City");
    EXPECT_EQ(Labels(list), std::vector<std::string>{"Fern"});
}

} // namespace
} // namespace kalmora::test
