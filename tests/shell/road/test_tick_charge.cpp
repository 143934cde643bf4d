// The metering tick's charge through the real main window: at every step of one connection the
// figures the tick shows are the ones the engine's text entry points give for the same
// connection, switches and second-channel segments.

#include <QAction>

#include <cstdio>
#include <fstream>

#include "shell/road/RoadFixture.h"
#include "support/TextEntryCharge.h"

using namespace kalmora;

namespace {

// Zone "Test" with every kind of band: the day's ordinary bands, CityPlus on working days,
// CityWeekend and the holiday band at the weekend, and a connection price.
const char* kEveryBandTariff = R"([OPTIONS]
Activate10plus=NO

[COMMON]
FILENAME=Taktpruefung
VERSION=1.0
FILEDATE=01.01.2026

[FEIERTAGE]
1=25.12.

[REGIONENINDEX]
1=&Test,TEST

[ConnectPrice]
TEST=0.1

[TESTWERKTAG]
1=23456|0.06/0/0/08:00-17:59/60/0/0101-3112,Tag
2=23456|0.03/0/0/00:00-07:59/120/0/0101-3112,Nacht
3=23456|0.03/0/0/18:00-23:59/120/0/0101-3112,Abend
4=23456|0.04/0/0/00:00-23:59/90/0/7777-7777,CityPlus

[TESTSASO]
1=178|0.03/0/0/00:00-23:59/120/0/0101-3112,Wochenende
2=178|0.02/0/0/00:00-23:59/60/0/8888-8888,CityWeekend
3=8|0.01/0/0/00:00-23:59/60/0/9999-9999,Feiertag
)";

// One step of the connection: the menu's switches and the second-channel segments, the clock
// set to `at` ("hh:mm:ss" of the start day) when given, then `seconds` ticks.
struct TickStep {
    const char* name;
    int seconds;
    bool holiday = false, cityWeekend = false, cityPlus = false, bundling = false;
    TChannelBundleInfoArray segments = {};
    const char* at = nullptr;
};

const TickStep kSteps[] = {
    {"plain", 5},
    {"holiday", 1, true},
    {"holiday with CityWeekend", 1, true, true},
    {"two channels", 1, false, false, false, true},
    {"second-channel segments, one open", 1, false, false, false, true, {{36002, 36004}, {36006, 0}}},
    {"closed segments on one channel", 60, false, false, false, false, {{35990, 36010}}},
    {"CityPlus with the allowance", 1, false, false, true},
    {"CityPlus on two channels past the allowance", 120, false, false, true, true},
    {"CityPlus with segments", 1, false, false, true, false, {{36100, 36200}}},
    {"before midnight", 5, false, false, false, false, {}, "23:59:50"},
    {"past midnight", 20},
    {"past midnight, holiday and CityWeekend", 1, true, true},
    {"past midnight, CityPlus", 1, false, false, true},
};

class TickChargeTest : public ConnectionRoadTest {};

} // namespace

TEST_F(TickChargeTest, EveryTickShowsTheChargeOfTheTextEntryPoints) {
    std::ofstream(programDir / "Rates.tst") << kEveryBandTariff;
    start();
    TIniEntries& ini = shell->Ini();
    TCalcFileIO& e = shell->Engine();
    ini.CityPlus.Zone = "Test";
    ini.CityWeekend.Zone = "Test";
    ASSERT_TRUE(e.SetCityPlusValue(3, 2026, "Anna", 180)); // two CityPlus units
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(shell->Main().State.Metering);
    ActionRegistry& actions = shell->Main().Actions();
    const std::string anna = "Anna";
    for (const TickStep& step : kSteps) {
        SCOPED_TRACE(step.name);
        actions.action("gesetzlicherFeiertag1")->setChecked(step.holiday);
        actions.action("CityWeekendTarifverwenden1")->setChecked(step.cityWeekend);
        actions.action("CityPlusTarifverwenden1")->setChecked(step.cityPlus);
        actions.action("ISDNDoubleMenuItem1")->setChecked(step.bundling);
        running().Segments = step.segments;
        if (step.at) {
            int h = 0, m = 0, s = 0;
            ASSERT_EQ(std::sscanf(step.at, "%d:%d:%d", &h, &m, &s), 3);
            at(2026, 3, 16, h, m, s);
        }
        run(step.seconds);
        ASSERT_TRUE(shell->Main().State.Metering);

        const LiveChargeSwitches switches{ini.SRACTIVE,  step.holiday,        step.cityWeekend, step.cityPlus,
                                          step.bundling, ini.CityWeekend.Zone, ini.CityPlus.Zone};
        TChargeBandList list;
        ChargeResult want;
        ASSERT_FALSE(test::ChargeByTextEntryPoints(e, switches, step.cityPlus ? &anna : nullptr, list, want));
        const RunningFigures& f = road().Figures();
        EXPECT_EQ(f.Units, want.Units + want.CityPlusUnits);
        EXPECT_EQ(f.Duration, want.Duration);
        EXPECT_EQ(f.Charge, e.RoundCosts(e.CurrentStructure, e.CurrentZone, want.Amount));
        EXPECT_EQ(f.SecondsLeft, want.LastUnitRestSeconds);
        EXPECT_EQ(f.PercentLeft, want.LastUnitRestPercent);
    }
    hub.OnDisconnect();
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(messages.done());
}
