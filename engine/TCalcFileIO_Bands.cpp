// Day types and band lists of the current zone and of a named structure.

#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
// Answers day-type and band-list questions by turning loose arguments into a ChargeSwitches and a
// TariffContext and handing them to the functions in the charge namespace, which do the work. The
// builders that take only a zone number make their context with structure -2, while those that
// take a structure name share namedContext to resolve it. BuildDayTariffList differs in reading
// the clock itself and going through BuildChargeBandList. Results come back through the list and
// flag references the caller passes in.
ChargeSwitches Switches(bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn, const std::string& cityWeekendZone,
                        const std::string& cityPlusZone) {
    // The first argument is the instant-discount switch, as the call in FindTariffInterval shows,
    // so switches made by this helper have it off.
    return ChargeSwitches::Of(false, holidayTariffOn, cityWeekendOn, cityPlusOn, cityWeekendZone, cityPlusZone, false);
}
} // namespace

bool TCalcFileIO::IsHoliday(const std::string& date) {
    // Default switches: no tariff option of the caller takes part in deciding the day.
    return charge::IsHoliday(MakeTariffContext(ChargeSwitches{}), date);
}

void TCalcFileIO::BuildDayTariffList(TChargeBandList& list, bool& isHoliday, bool& isWeekend, bool& cityPlusInUse,
                                     std::int32_t cityPlusSecondsUsed, bool holidayTariffOn, bool cityWeekendOn,
                                     bool cityPlusOn, const std::string& cityWeekendZone,
                                     const std::string& cityPlusZone) {
    // Read once, so that date and second belong to the same moment. Two reads around midnight
    // could pair the old date with second 0 instead of 86399.
    const LocalDateTime now = clock().now();
    // BuildChargeBandList needs somewhere to put this flag; it is dropped here and the caller does
    // not see it.
    bool tenPlus = false;
    // The flags go over in a different order from this method's own parameters: cityPlusInUse
    // comes first and tenPlus sits between isHoliday and isWeekend. All are bool, so the compiler
    // would not notice two of them swapped.
    BuildChargeBandList(DateTextOf(now), now.secondOfDay(),
                        cityPlusSecondsUsed, list, cityPlusInUse, isHoliday, tenPlus, isWeekend, holidayTariffOn,
                        cityWeekendOn, cityPlusOn, cityWeekendZone, cityPlusZone);
}

// Searches a list the caller has already built, with the day type it already knows; the discount
// comes back through the reference.
std::int32_t TCalcFileIO::FindTariffInterval(const TChargeBandList& list, std::int32_t second, const std::string& date,
                                             bool isHoliday, bool isWeekend, bool sofortrabattOn, bool cityWeekendOn,
                                             bool cityPlusOn, double& discount) {
    // The holiday tariff is off and both zone names are empty, so the search gets CityWeekend and
    // CityPlus only as on/off switches, without their zones.
    ChargeSwitches sw = ChargeSwitches::Of(sofortrabattOn, false, cityWeekendOn, cityPlusOn, {}, {}, false);
    return charge::FindTariffInterval(MakeTariffContext(sw), list, second, ChargeDay::FromText(date), isHoliday,
                                      isWeekend, discount);
}

double TCalcFileIO::GetInstantDiscount(const ChargeBand& band, bool isWeekend, bool isHoliday, bool sofortrabattOn) {
    // Filled by hand instead of by MakeTariffContext: only the switch and the discount values are
    // set. If charge::GetInstantDiscount comes to read another field, it has to be set here too.
    TariffContext ctx;
    ctx.Switches.SofortrabattOn = sofortrabattOn;
    // Taken from the settings at each call, so a changed discount counts from the next call on.
    ctx.Discounts = DiscountValues::FromIni(Ini);
    return charge::GetInstantDiscount(ctx, band, isWeekend, isHoliday);
}

// ---- list builders of the current structure ------------------------------------------------

bool TCalcFileIO::GetHolidayBands(std::int32_t zone, const std::string& zoneName, const std::string& cityWeekendZone,
                                  bool cityWeekendOn, TChargeBandList& list) {
    // Only the CityWeekend switch and zone come from the caller; the holiday switch stays false
    // even though holiday bands are asked for.
    TariffContext ctx = MakeTariffContext(Switches(false, cityWeekendOn, false, cityWeekendZone, {}), {}, -2, zone);
    // Must follow MakeTariffContext, so that the caller's zone name replaces the one the context
    // was made with.
    ctx.ZoneName = StripAmpersand(zoneName);
    return charge::GetHolidayBands(ctx, list);
}

bool TCalcFileIO::GetCityWeekendBands(std::int32_t zone, const std::string& zoneName, std::int32_t second,
                                      TChargeBandList& list, bool cityWeekendOn, const std::string& cityWeekendZone) {
    TariffContext ctx = MakeTariffContext(Switches(false, cityWeekendOn, false, cityWeekendZone, {}), {}, -2, zone);
    ctx.ZoneName = StripAmpersand(zoneName);
    return charge::GetCityWeekendBands(ctx, second, list);
}

bool TCalcFileIO::GetCityPlusBands(const std::string& date, bool isWeekend, bool isHoliday, std::int32_t zone,
                                   const std::string& zoneName, std::int32_t second, std::int32_t cityPlusSecondsUsed,
                                   TChargeBandList& list, bool cityPlusOn, const std::string& cityPlusZone,
                                   bool cityWeekendOn, const std::string& cityWeekendZone) {
    // LoggedOnUser is a callback that may be unset; calling it empty would throw, so the user name
    // is then an empty string.
    TariffContext ctx = MakeTariffContext(Switches(false, cityWeekendOn, cityPlusOn, cityWeekendZone, cityPlusZone),
                                          LoggedOnUser ? LoggedOnUser() : std::string(), -2, zone);
    ctx.ZoneName = StripAmpersand(zoneName);
    // The other builders here leave ZoneIndex as MakeTariffContext returned it.
    ctx.ZoneIndex = zone;
    return charge::GetCityPlusBands(ctx, ChargeDay::FromText(date), isWeekend, isHoliday, second,
                                    cityPlusSecondsUsed, list);
}

// Sets no zone name, so the context keeps the one it was made with. The mmdd text goes on as it
// is, without the ChargeDay conversion that full dates get.
bool TCalcFileIO::GetWeekdayBands(std::int32_t zone, const std::string& mmdd, TChargeBandList& list) {
    TariffContext ctx = MakeTariffContext(ChargeSwitches{}, {}, -2, zone);
    return charge::GetWeekdayBands(ctx, mmdd, list);
}

bool TCalcFileIO::GetWeekendBands(std::int32_t zone, const std::string& mmdd, TChargeBandList& list) {
    TariffContext ctx = MakeTariffContext(ChargeSwitches{}, {}, -2, zone);
    return charge::GetWeekendBands(ctx, mmdd, list);
}

// ---- the tariff graph: a named structure ---------------------------------------------------

// The graph's zone names are those of the settings.
ChargeSwitches TCalcFileIO::GraphSwitches(bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn) const {
    return Switches(holidayTariffOn, cityWeekendOn, cityPlusOn, Ini.CityWeekend.Zone, Ini.CityPlus.Zone);
}

// Makes the context for a structure given by name. namedDecember is assigned on every normal
// return, so its value before the call does not matter.
TariffContext TCalcFileIO::namedContext(const ChargeSwitches& switches, const std::string& structure,
                                        std::int32_t zone, const std::string& zoneName, bool& namedDecember) {
    const std::int32_t s = StructureIndex(structure);
    TariffContext ctx = MakeTariffContext(switches, LoggedOnUser ? LoggedOnUser() : std::string(), s, zone);
    ctx.ZoneName = StripAmpersand(zoneName);
    // The test for s >= 0 has to come first: a negative index, cast to size_t, would reach far
    // outside Structures. With s = -1 the flag is simply false, while the context is still made
    // with that index.
    namedDecember = s >= 0 && Structures[static_cast<std::size_t>(s)]->FileInfo.CityWeekend24123112 != 0;
    return ctx;
}

void TCalcFileIO::BuildStructureDayBandList(const std::string& structure, std::int32_t zone,
                                            const std::string& zoneName, const std::string& date,
                                            std::int32_t second, TChargeBandList& list, bool cityPlusOn,
                                            bool cityWeekendOn, bool holidayTariffOn, bool forceWeekend) {
    bool namedDecember = false;
    // Kept as a statement of its own because it also fills namedDecember. Nested in the call
    // below, the flag could be read before it was set, as C++ leaves the order of arguments open.
    TariffContext ctx = namedContext(GraphSwitches(holidayTariffOn, cityWeekendOn, cityPlusOn), structure, zone,
                                     zoneName, namedDecember);
    charge::BuildStructureDayBandList(ctx, ChargeDay::FromText(date), second, list, forceWeekend, namedDecember);
}

// Uses the same context and switches as BuildStructureDayBandList, but takes no second of the day.
void TCalcFileIO::GetTariffGraphData(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                                     const std::string& date, TChargeBandList& list, bool cityPlusOn,
                                     bool cityWeekendOn, bool holidayTariffOn, bool forceWeekend) {
    bool namedDecember = false;
    TariffContext ctx = namedContext(GraphSwitches(holidayTariffOn, cityWeekendOn, cityPlusOn), structure, zone,
                                     zoneName, namedDecember);
    charge::GetTariffGraphData(ctx, ChargeDay::FromText(date), list, forceWeekend, namedDecember);
}

bool TCalcFileIO::GetStructureHolidayBands(const std::string& structure, std::int32_t zone,
                                           const std::string& zoneName, TChargeBandList& list) {
    bool namedDecember = false;
    // Takes the switches from LiveSwitches, not from parameters as the two graph methods above do.
    // The flag is only there because namedContext requires it.
    TariffContext ctx = namedContext(LiveSwitches(), structure, zone, zoneName, namedDecember);
    return charge::GetHolidayBands(ctx, list);
}

bool TCalcFileIO::GetStructureCityWeekendBands(const std::string& structure, std::int32_t zone,
                                               const std::string& zoneName, std::int32_t second,
                                               TChargeBandList& list) {
    bool namedDecember = false;
    TariffContext ctx = namedContext(LiveSwitches(), structure, zone, zoneName, namedDecember);
    return charge::GetCityWeekendBands(ctx, second, list);
}

bool TCalcFileIO::GetStructureCityPlusBands(const std::string& structure, std::int32_t zone,
                                            const std::string& zoneName, const std::string& date, bool isWeekend,
                                            bool isHoliday, std::int32_t second, TChargeBandList& list) {
    bool namedDecember = false;
    TariffContext ctx = namedContext(LiveSwitches(), structure, zone, zoneName, namedDecember);
    // The 0 is the CityPlus time already used: unlike GetCityPlusBands, this does not let the
    // caller state any consumption.
    return charge::GetCityPlusBands(ctx, ChargeDay::FromText(date), isWeekend, isHoliday, second, 0,
                                    list);
}

bool TCalcFileIO::GetStructureWeekdayBands(const std::string& structure, std::int32_t zone, const std::string& mmdd,
                                           TChargeBandList& list) {
    bool namedDecember = false;
    // The empty name overwrites the context's zone name, whereas GetWeekdayBands keeps it; the
    // zone is given by its number alone.
    TariffContext ctx = namedContext(ChargeSwitches{}, structure, zone, std::string(), namedDecember);
    return charge::GetWeekdayBands(ctx, mmdd, list);
}

bool TCalcFileIO::GetStructureWeekendBands(const std::string& structure, std::int32_t zone, const std::string& mmdd,
                                           TChargeBandList& list) {
    bool namedDecember = false;
    TariffContext ctx = namedContext(ChargeSwitches{}, structure, zone, std::string(), namedDecember);
    return charge::GetWeekendBands(ctx, mmdd, list);
}

} // namespace kalmora
