// The tariff manager and the tariff-zone menu over compiled test sources.

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/TMenuManagerClass.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

// Three zones that differ in what they switch on. City has a connect price, rounding, 10plus with
// excluded hours, and free times; Region has 10plus without excluded hours; Frei costs nothing.
// Underscores stand for blanks and & marks the accelerator. The holidays come with and without a
// year. Many expected numbers below are read from this text, so a change here changes them too.
const char* const kZones = R"([COMMON]
FILENAME=Zonen_Test
[FEIERTAGE]
1=24.12.
2=09.04.2004
3=25.03.2005
[REGIONENINDEX]
1=&City,CITY
2=Region_&50,REGION
3=Frei,FREI
[ConnectPrice]
CITY=0.1/0.05
[RoundTo]
CITY=1
[10plus]
CITY=YES
REGION=YES
[CITYWERKTAG]
1=23456|0.06/0/0/00:00-23:59/90/0/0101-3112,Tag
[CITYSASO]
1=178|0.06/0/0/00:00-23:59/240/0/0101-3112,Abend
[CITYWNO10PLUS]
1=08:00-17:59/
[CITYFNO10PLUS]
1=00:00-05:59/
[CITYWFREETIMES]
1=20:00-21:59/300
[CITYFFREETIMES]
1=00:00-23:59/60
[REGIONWERKTAG]
1=23456|0.12/0/0/00:00-23:59/60/0/0101-3112,Tag
[REGIONSASO]
1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,Abend
[FREIWERKTAG]
1=1234567|0/0/0/00:00-23:59/60/0/0101-3112,Frei
[FREISASO]
1=178|0/0/0/00:00-23:59/60/0/0101-3112,Frei
)";

// Stands in for the real menu and keeps what the engine tells it. Clearing drops the check marks
// along with the entries, as a menu built anew has none.
class RecordingMenu : public ITariffMenuSink {
public:
    void ClearStructures() override {
        structures.clear();
        zones.clear();
        checked.clear();
    }
    void AddStructure(std::int32_t s, const std::string& title) override { structures.push_back({s, title}); }
    void AddZone(std::int32_t s, std::int32_t z, const std::string& caption) override {
        zones.push_back({s, z, caption});
    }
    // Marks are kept as a set, so the engine must take the old mark away itself; one it forgets
    // shows up as a second pair.
    void SetZoneChecked(std::int32_t s, std::int32_t z, bool on) override {
        if (on)
            checked.insert({s, z});
        else
            checked.erase({s, z});
    }
    struct Zone {
        std::int32_t s, z;
        std::string caption;
    };
    std::vector<std::pair<std::int32_t, std::string>> structures;
    std::vector<Zone> zones;
    std::set<std::pair<std::int32_t, std::int32_t>> checked;
};

// Sources go to the program folder, compiled files to the data folder, as in the running program.
// Messages have to be scripted beforehand, and TearDown checks that the scripted ones were shown.
class TariffManagerTest : public ::testing::Test {
protected:
    // The month price 2399 is in units of CURRENCYBASE, so 100 makes it 23.99. The check of the
    // source files is off, which leaves it to each test when a source is compiled.
    TariffManagerTest() : engine(ini, services()) {
        program = dirs.root / "program";
        data = dirs.data / "Kalmora";
        fs::create_directories(program);
        fs::create_directories(data);
        engine.SetTariffFolders(program, data);
        engine.SaveTariffUpdatesAvail = [this] { ++saves; };
        ini.ExtendedCfg.DontCheckRatesFiles = true;
        ini.ExtendedCfg.CURRENCYBASE = 100;
        ini.CityPlus.SUMSECONDS = 36000;
        ini.CityPlus.CPMonthPrice = 2399;
        engine.MenuSink = &menu;
    }
    CoreServices services() {
        CoreServices s;
        s.messages = &msgs;
        return s;
    }
    void TearDown() override { EXPECT_TRUE(msgs.done()); }

    // Writes Rates.<ext> and compiles it to Phone.<ext> in the data folder. The temporary stream
    // is closed before the compiler reads the file. ASSERT_TRUE leaves only this helper, not the
    // test that called it.
    void source(const std::string& ext, const std::string& text) {
        std::ofstream(program / ("Rates." + ext), std::ios::binary) << text;
        ASSERT_TRUE(engine.RateReader().CompileRateFile("Rates." + ext));
    }
    void copySource(const std::string& ext, const fs::path& from) {
        source(ext, paths::readFile(from).value());
    }
    // Collecting works on ini.PhoneFiles itself and drops names from it, so the tests can look
    // there for what is left. It has to come before the load, which uses the collected names.
    bool load(std::vector<std::string> files) {
        ini.PhoneFiles = files;
        engine.CollectTarifFiles(ini.PhoneFiles, data);
        return engine.LoadTarifStructures();
    }

    // The order matters: msgs and ini must be built before engine, whose constructor takes ini
    // and, through services(), the address of msgs. They are also destroyed after it.
    test::TempDirs dirs;
    test::ScriptedMessages msgs;
    TIniEntries ini;
    RecordingMenu menu;
    TMenuManagerClass engine;
    fs::path program, data;
    int saves = 0;
};

} // namespace

TEST_F(TariffManagerTest, CollectDropsMissingFilesAndLoadKeepsTheOrder) {
    source("a", kZones);
    copySource("b", KALMORA_TEST_DATA "/Rates.cpw");
    EXPECT_TRUE(load({"PHONE.B", "PHONE.MISSING", "PHONE.A", "../PHONE.A"}));
    EXPECT_EQ(ini.PhoneFiles, (std::vector<std::string>{"PHONE.B", "PHONE.A"}));
    EXPECT_EQ(engine.ChosenFiles, ini.PhoneFiles);
    ASSERT_EQ(engine.Structures.size(), 2u);
    EXPECT_EQ(engine.Structures[0]->FileName, "PHONE.B");
    EXPECT_EQ(engine.TitleList, (std::vector<std::string>{"City DM Test", "Zonen Test"}));
    // Loading selects no zone; -1 stays until a zone is selected. An empty list of files counts as
    // a failed load.
    EXPECT_EQ(engine.CurrentStructure, -1);
    EXPECT_FALSE(load({}));
}

// Here the size of the file is right and its content is not. Such a file is deleted, and the
// settings are marked and saved so that it gets compiled again from its source.
TEST_F(TariffManagerTest, DamagedFileIsDroppedAndTheLoadFails) {
    source("a", kZones);
    source("b", kZones);
    std::string img = paths::readFile(data / "Phone.b").value();
    // Four bytes are overwritten in place, so the length stays as it was and a check of the size
    // alone would not notice.
    bytes::setI32({reinterpret_cast<std::uint8_t*>(img.data()), img.size()}, 450, 568);
    std::ofstream(data / "Phone.b", std::ios::binary) << img;
    msgs.expect("Die Tarifdatei ist fehlerhaft!");
    EXPECT_FALSE(load({"PHONE.A", "PHONE.B"}));
    ASSERT_EQ(engine.Structures.size(), 1u);
    EXPECT_EQ(engine.Structures[0]->FileName, "PHONE.A");
    // The titles still count both files while Structures holds one, so an index into one list need
    // not fit the other.
    EXPECT_EQ(engine.TitleList.size(), 2u);
    EXPECT_FALSE(fs::exists(data / "Phone.b"));
    EXPECT_TRUE(ini.TariffUpdatesAvail);
    EXPECT_EQ(saves, 1);

    // The next load checks the sources again (TariffUpdatesAvail) and compiles the deleted one.
    ini.PhoneFiles = {"PHONE.A", "PHONE.B"};
    // The check runs although DontCheckRatesFiles is set, because the failed load left
    // TariffUpdatesAvail on. The following load finds both files, and the mark is off again.
    engine.CheckRateFiles();
    EXPECT_TRUE(load({"PHONE.A", "PHONE.B"}));
    EXPECT_FALSE(ini.TariffUpdatesAvail);
}

// Both kinds of damage show the same text and differ in the caption. The first adds one byte to
// the file, the second leaves only the four bytes of "tiny".
TEST_F(TariffManagerTest, ADamagedCompiledFileIsReportedOnceAndGivesNoStructure) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        const char* caption;
    };
    const std::vector<Case> cases = {
        {"wrong size", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "x"; },
         "FILESIZE INCORRECT!"},
        {"short header", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "tiny"; },
         "MEMORY READ ERROR 1"},
    };
    // Each round compiles both sources anew, so the damage of the round before is gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        source("a", kZones);
        source("b", kZones);
        c.damage(data / "Phone.b");
        msgs.expect("Fehler beim Lesen der Tarifinformationen!");
        // msgs lives through all rounds and its list grows, so the count before the load is needed
        // to see that one message was added.
        const auto shownBefore = msgs.shown.size();
        EXPECT_FALSE(load({"PHONE.A", "PHONE.B"}));
        ASSERT_EQ(msgs.shown.size(), shownBefore + 1) << "reported once";
        EXPECT_EQ(msgs.shown.back().caption, c.caption);
        ASSERT_EQ(engine.Structures.size(), 1u);
        EXPECT_EQ(engine.Structures[0]->FileName, "PHONE.A");
        // The good file has index 0, so there is no structure 1 to select.
        EXPECT_FALSE(engine.SelectTarifZone(1, 0));

        msgs.expect("Fehler beim Lesen der Tarifinformationen!");
        EXPECT_FALSE(load({"PHONE.B"}));
        EXPECT_TRUE(engine.Structures.empty());
    }
}

// A file name is matched without regard to case, a zone name with it, except in ZoneListContains.
// The accelerator sign may be there or not.
TEST_F(TariffManagerTest, ZonesAreFoundWithAndWithoutTheirAccelerator) {
    source("a", kZones);
    copySource("b", KALMORA_TEST_DATA "/Rates.cpw");
    ASSERT_TRUE(load({"PHONE.A", "PHONE.B"}));

    for (const char* name : {"Region 50", "Region &50"}) {
        SCOPED_TRACE(name);
        // Reset in each round, so that the 1 expected below comes from this search and not from
        // the one before.
        engine.CurrentZone = -1;
        EXPECT_TRUE(engine.HasTarifZone("phone.a", name));
        EXPECT_EQ(engine.CurrentZone, 1);
        EXPECT_EQ(engine.CurrentZoneName, "Region &50");
        EXPECT_EQ(engine.CurrentZoneNameStripped, "Region 50");
        EXPECT_EQ(engine.CurrentFileName, "PHONE.A");
        EXPECT_EQ(engine.LastSelectedZone, 1);
    }
    EXPECT_FALSE(engine.HasTarifZone("PHONE.A", "region 50"));
    // HasTarifZone looks only in the named file: City exists, but not in a PHONE.X. FindTarifZone
    // below goes on to the other structures in that case.
    EXPECT_FALSE(engine.HasTarifZone("PHONE.X", "City"));

    std::int32_t s = 0, z = 0;
    engine.FindTarifZone("PHONE.B", "&City", s, z); // City exists in both: the named structure wins
    EXPECT_EQ(std::pair(s, z), std::pair(1, 0));
    // Deutschland is zone 1 of PHONE.B, found there because no structure is called PHONE.X. If
    // nothing fits, both indexes become -1.
    engine.FindTarifZone("PHONE.X", "Deutschland", s, z); // fall-back to any structure
    EXPECT_EQ(std::pair(s, z), std::pair(1, 1));
    engine.FindTarifZone("PHONE.A", "city", s, z); // case counts
    EXPECT_EQ(std::pair(s, z), std::pair(-1, -1));
    EXPECT_TRUE(engine.ZoneListContains("PHONE.A", "CITY")); // here it does not
    EXPECT_FALSE(engine.ZoneListContains("PHONE.A", "Deutschland"));

    std::string file;
    EXPECT_TRUE(engine.FindStructureForZone("&Deutschland", file));
    EXPECT_EQ(file, "PHONE.B");
    // file still holds PHONE.B from the call before; a failed search must empty it, so that no
    // caller goes on with the old name.
    EXPECT_FALSE(engine.FindStructureForZone("", file));
    EXPECT_EQ(file, "");

    std::vector<std::string> names;
    EXPECT_TRUE(engine.GetZoneNames("PHONE.A", names));
    EXPECT_EQ(names, (std::vector<std::string>{"City", "Region 50", "Frei"}));
    const TBandList *wd = nullptr, *we = nullptr;
    ASSERT_TRUE(engine.FindZoneBandLists("PHONE.A", "Region 50", wd, we));
    EXPECT_EQ(wd->at(0).UnitPrice(), 0.12);
    // GetBandLists hands out the lists of all zones of a file, one per zone, which makes two for
    // PHONE.B.
    const std::vector<TBandList>*wdAll = nullptr, *weAll = nullptr;
    EXPECT_FALSE(engine.GetBandLists("PHONE.X", wdAll, weAll));
    ASSERT_TRUE(engine.GetBandLists("PHONE.B", wdAll, weAll));
    EXPECT_EQ(wdAll->size(), 2u);
}

// The days of the switches are worked out for one year and entered without it, next to the days
// from the source. Each build has to start from the source's days, or the movable days of earlier
// years would pile up.
TEST_F(TariffManagerTest, HolidayListsAreRebuiltPerYear) {
    source("a", kZones);
    ASSERT_TRUE(load({"PHONE.A"}));
    std::array<bool, kHolidaySwitches> on{};
    on[0] = on[12] = on[18] = true; // Neujahr, Karfreitag, Buß- und Bettag
    // The reference stays valid because the lists are rebuilt within the loaded structure.
    auto& list = engine.Structures[0]->Tables.Holidays;

    // Easter 2004 falls on 11 April, so Good Friday is 0409. The source names the same day with
    // its year, as 20040409, and both forms stay in the sorted list.
    engine.BuildHolidayLists(on, 2004);
    EXPECT_EQ(engine.HolidayYear, 2004);
    EXPECT_EQ(list, (std::vector<std::string>{"0101", "0409", "1117", "1224", "20040409", "20050325"}));
    engine.BuildHolidayLists(on, 2005); // the days of 2004 are gone again
    EXPECT_EQ(list, (std::vector<std::string>{"0101", "0325", "1116", "1224", "20040409", "20050325"}));
    engine.BuildHolidayLists(on, 2006);
    EXPECT_EQ(list, (std::vector<std::string>{"0101", "0414", "1122", "1224", "20040409", "20050325"}));
    // Without a year no movable day can be worked out. New Year has a fixed date and stays.
    engine.BuildHolidayLists(on, 0);
    EXPECT_EQ(list, (std::vector<std::string>{"0101", "1224", "20040409", "20050325"}));
}

TEST_F(TariffManagerTest, RoundCostsRoundsUpToWholeCentsWhereTheZoneAsksForIt) {
    source("a", kZones);
    ASSERT_TRUE(load({"PHONE.A"}));
    const std::pair<double, double> cases[] = {{0.1205, 0.13}, {0.1234, 0.13}, {0.1201, 0.12}, {0.1296, 0.13},
                                               {0.10, 0.10},   {0.0, 0.0},     {0.12, 0.12},   {1.0049, 1.01},
                                               {0.1200000001, 0.12}, {2.345, 2.35}, {0.0005, 0.01}, {0.00049, 0.0}};
    for (const auto& [amount, rounded] : cases) {
        EXPECT_EQ(engine.RoundCosts(0, 0, amount), rounded) << amount;
        EXPECT_EQ(engine.RoundCosts(0, 1, amount), amount) << "RoundTo 0 leaves " << amount;
    }
    // With no such structure or zone the amount comes back unchanged, as for a zone that does not
    // round.
    EXPECT_EQ(engine.RoundCosts(5, 0, 0.1234), 0.1234);
    EXPECT_EQ(engine.RoundCosts(0, -1, 0.1234), 0.1234);
}

// Questions with explicit indexes give 0 or false outside the lists. IsCurrentZoneFree and
// GetFreeTimeValue take no index and answer for the selected zone.
TEST_F(TariffManagerTest, ZoneQueries) {
    source("a", kZones);
    ASSERT_TRUE(load({"PHONE.A"}));
    ASSERT_TRUE(engine.SelectTarifZone(0, 0));
    EXPECT_FALSE(engine.IsCurrentZoneFree());
    // The source gives 0.1/0.05 for City, and the second number is the one returned.
    EXPECT_EQ(engine.GetZoneConnectPrice(0, 0), 0.05);
    EXPECT_EQ(engine.GetZoneConnectPrice(0, 7), 0.0);
    EXPECT_EQ(engine.GetZoneConnectPrice(-1, 0), 0.0);

    // 10plus: off inside a no-10plus range of the day type, on just outside it.
    EXPECT_FALSE(engine.Is10plusActive(0, 0, 8 * 3600, false));
    // A range includes its whole last minute: 17:59:59 still belongs to 08:00-17:59, and 18:00:00
    // is the first second outside. At the weekend another list applies, so 8:00 is free of it
    // there.
    EXPECT_FALSE(engine.Is10plusActive(0, 0, 17 * 3600 + 59 * 60 + 59, false));
    EXPECT_TRUE(engine.Is10plusActive(0, 0, 18 * 3600, false));
    EXPECT_TRUE(engine.Is10plusActive(0, 0, 8 * 3600, true));
    EXPECT_FALSE(engine.Is10plusActive(0, 0, 5 * 3600, true));
    EXPECT_TRUE(engine.Is10plusActive(0, 1, 8 * 3600, false)); // no ranges at all
    EXPECT_FALSE(engine.Is10plusActive(0, 2, 8 * 3600, false)); // zone without 10plus
    EXPECT_FALSE(engine.Is10plusActive(3, 0, 8 * 3600, false));

    // City is selected, so the range 20:00-21:59 gives its 300 on a weekday; at the weekend the
    // range over the whole day gives 60.
    EXPECT_EQ(engine.GetFreeTimeValue(20 * 3600, false), 300);
    EXPECT_EQ(engine.GetFreeTimeValue(22 * 3600, false), 0);
    EXPECT_EQ(engine.GetFreeTimeValue(3 * 3600, true), 60);

    ASSERT_TRUE(engine.SelectTarifZone(0, 2));
    EXPECT_TRUE(engine.IsCurrentZoneFree());
    EXPECT_EQ(engine.GetFreeTimeValue(20 * 3600, false), 0);
    EXPECT_FALSE(engine.SelectTarifZone(0, 3));
    EXPECT_FALSE(engine.SelectTarifZone(1, 0));
    // The two refused selections above leave the zone chosen before in place.
    EXPECT_EQ(engine.CurrentZone, 2);
}

// The unit price is the month price divided by the number of units in the allowance. Where the
// unit is taken from changes step by step: no band at all, the first structure that has one, then
// the zone the settings name.
TEST_F(TariffManagerTest, CityPlusAndCityWeekendBands) {
    source("a", kZones);
    ASSERT_TRUE(load({"PHONE.A"}));
    EXPECT_EQ(engine.GetCityPlusUnitLength(), 0.0); // no "7777" band anywhere
    EXPECT_EQ(engine.GetCityPlusUnitPrice(), 0.0);
    EXPECT_EQ(engine.GetCityWeekendPrice(), 0.0);

    copySource("b", KALMORA_TEST_DATA "/Rates.cpw");
    ASSERT_TRUE(load({"PHONE.A", "PHONE.B"}));
    EXPECT_FALSE(engine.HasWeekdaySpecialBand(0, 0));
    EXPECT_TRUE(engine.HasWeekdaySpecialBand(1, 0));
    EXPECT_TRUE(engine.HasWeekendSpecialBand(1, 0));
    EXPECT_FALSE(engine.HasWeekendSpecialBand(1, 1));
    // No settings zone and no current zone: the first structure with such a band.
    EXPECT_EQ(engine.GetCityPlusUnitLength(), 90.0);
    EXPECT_EQ(engine.GetCityWeekendPrice(), 0.12);
    // 23.99 per month for 36000 s in 90-s units: 400 units.
    EXPECT_DOUBLE_EQ(engine.GetCityPlusUnitPrice(), 23.99 / 400);
    // With no allowance there would be no units to divide by, so the price is 0. The same holds
    // for a currency base of 0 below.
    ini.CityPlus.SUMSECONDS = 0;
    EXPECT_EQ(engine.GetCityPlusUnitPrice(), 0.0);
    ini.CityPlus.SUMSECONDS = 36000;
    ini.ExtendedCfg.CURRENCYBASE = 0;
    EXPECT_EQ(engine.GetCityPlusUnitPrice(), 0.0);

    // A CityPlus band of 60 s in the zone the settings name.
    source("c", "[REGIONENINDEX]\n1=City,CITY\n[CITYWERKTAG]\n1=1234567|0.06/0/0/05:00-20:59/60/0/7777-7777,CP\n"
                "[CITYSASO]\n1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,A\n");
    ASSERT_TRUE(load({"PHONE.B", "PHONE.C"}));
    ini.ExtendedCfg.CURRENCYBASE = 100;
    ini.CityPlus.Zone = "City";
    ini.CityPlus.PhoneProviderFileName = "PHONE.C";
    // PHONE.B comes first in the list and has a band of 90 s, but the settings name PHONE.C. Its
    // 60 s give 36000 / 60 = 600 units.
    EXPECT_DOUBLE_EQ(engine.GetCityPlusUnitPrice(), 23.99 / 600);

    // A unit too short to count the allowance in has no unit price.
    source("d", "[REGIONENINDEX]\n1=City,CITY\n[CITYWERKTAG]\n1=1234567|0.06/0/0/05:00-20:59/1e-300/0/7777-7777,CP\n"
                "[CITYSASO]\n1=178|0.06/0/0/00:00-23:59/60/0/0101-3112,A\n");
    ASSERT_TRUE(load({"PHONE.D"}));
    ini.CityPlus.PhoneProviderFileName = "PHONE.D";
    // The length is passed on as the file has it; only the price guards against it, as 36000 /
    // 1e-300 is far beyond any whole number a counter can hold.
    EXPECT_EQ(engine.GetCityPlusUnitLength(), 1e-300);
    EXPECT_EQ(engine.GetCityPlusUnitPrice(), 0.0);
}

// Captions keep the & for the accelerator, while underscores become blanks. The five zones are the
// three of PHONE.A followed by the two of PHONE.B, so entry 4 is zone 1 of structure 1.
TEST_F(TariffManagerTest, MenuListsStructuresAndZonesWithBlanksForUnderscores) {
    source("a", kZones);
    copySource("b", KALMORA_TEST_DATA "/Rates.cpw");
    ASSERT_TRUE(load({"PHONE.A", "PHONE.B"}));
    engine.BuildTariffMenu();
    ASSERT_EQ(menu.structures.size(), 2u);
    EXPECT_EQ(menu.structures[1], (std::pair<std::int32_t, std::string>{1, "City DM Test"}));
    ASSERT_EQ(menu.zones.size(), 5u);
    EXPECT_EQ(menu.zones[1].caption, "Region &50");
    EXPECT_EQ(menu.zones[4].s, 1);
    EXPECT_EQ(menu.zones[4].z, 1);
    // The menu entry points at the record inside the structure and is no copy, so the menu depends
    // on the structures it was built from and has to be built again after a load.
    EXPECT_EQ(engine.TariffMenu[0].Zones[1].Record, &engine.Structures[0]->Tables.Zones[1]);
}

// Indexes may come from settings that no longer fit the files. CheckZone then falls back to
// something that exists, selects it in the engine and moves the one check mark there.
TEST_F(TariffManagerTest, CheckZoneFallsBackAndMovesTheCheckMark) {
    source("a", kZones);
    copySource("b", KALMORA_TEST_DATA "/Rates.cpw");
    EXPECT_FALSE(engine.CheckZone(0, 0)); // no menu yet
    ASSERT_TRUE(load({"PHONE.A", "PHONE.B"}));
    engine.BuildTariffMenu();
    using Marks = std::set<std::pair<std::int32_t, std::int32_t>>;

    ASSERT_TRUE(engine.CheckZone(0, 1));
    EXPECT_EQ(menu.checked, (Marks{{0, 1}}));
    EXPECT_EQ(engine.CurrentZoneNameStripped, "Region 50");
    ASSERT_TRUE(engine.CheckZone(1, 1)); // across structures
    EXPECT_EQ(menu.checked, (Marks{{1, 1}}));
    ASSERT_TRUE(engine.CheckZone(1, 5)); // zone beyond the structure: its first zone
    EXPECT_EQ(menu.checked, (Marks{{1, 0}}));
    EXPECT_EQ(engine.CurrentStructure, 1);
    EXPECT_EQ(engine.CurrentZone, 0);
    // The zone is kept if structure 0 has it: 2 exists there, 9 does not and becomes 0.
    ASSERT_TRUE(engine.CheckZone(7, 2)); // structure beyond the list: structure 0, same zone
    EXPECT_EQ(menu.checked, (Marks{{0, 2}}));
    ASSERT_TRUE(engine.CheckZone(7, 9)); // ... or its zone 0
    EXPECT_EQ(menu.checked, (Marks{{0, 0}}));
    // What is remembered is the zone really checked, not the 7 and 9 asked for; the next call
    // needs it to take the right mark away.
    EXPECT_EQ(engine.LastCheckedStructure, 0);
    EXPECT_EQ(engine.LastCheckedZone, 0);
}

// With one file damaged, the structures are fewer than the files chosen. The menu and the marks
// must go by the structures that were loaded.
TEST_F(TariffManagerTest, ADamagedFileLeavesTheOtherStructuresSelectable) {
    source("a", kZones);
    source("b", kZones);
    std::ofstream(data / "Phone.b", std::ios::binary | std::ios::app) << "x"; // wrong size: no structure
    msgs.expect("Fehler beim Lesen der Tarifinformationen!");
    ASSERT_FALSE(load({"PHONE.A", "PHONE.B"}));
    ASSERT_EQ(engine.Structures.size(), 1u);
    engine.BuildTariffMenu();
    ASSERT_TRUE(engine.CheckZone(0, 2));
    EXPECT_EQ(menu.checked, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 2}}));
    EXPECT_EQ(engine.CurrentStructure, 0);
    EXPECT_EQ(engine.CurrentZone, 2);

    // The last checked indexes survive a rebuild with fewer structures.
    ASSERT_TRUE(engine.CheckZone(0, 1));
    ASSERT_TRUE(load({"PHONE.A"}));
    engine.BuildTariffMenu();
    // Puts the remembered index beyond the single structure left. The next call must not reach for
    // an entry there to clear its mark, and still has to end with one mark on the new zone.
    engine.LastCheckedStructure = 4;
    ASSERT_TRUE(engine.CheckZone(0, 0));
    EXPECT_EQ(menu.checked, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 0}}));
}
