/*
 * Loads the chosen tariff files into Structures and answers lookups on them by file name, zone
 * name or index. CollectTarifFiles fills ChosenFiles, LoadTarifStructures reads those files in
 * that order, and BuildHolidayLists then works on what was loaded. One zone can be made current;
 * the Current pointers lead into Structures and hold only until FreeStructures. TariffGeneration
 * rises when structures, selection or holiday lists change. Lookups with an index that does not
 * exist give null, zero or false.
 */
#include "engine/TTarifManagerClass.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/TariffTools.h"
#include "platform/NumberRules.h"
#include "platform/Paths.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

// Changes only a to z; other bytes, such as umlauts, stay as they are, so file names that differ
// in the case of an umlaut count as different.
std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Null for a negative index or one past the end, so a search result of -1 can be passed straight
// in. The pointer leads into the list and holds only while the list is unchanged.
template <typename List>
const typename List::value_type* at(const List& list, std::int32_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

} // namespace

TTarifManagerClass::TTarifManagerClass(TIniEntries& ini, const CoreServices& services) : TBudgetClass(ini, services) {}

TTarifManagerClass::~TTarifManagerClass() = default;

// Dropping the reader makes the next RateReader call build one for the new folders. An empty path
// selects the default folder there.
void TTarifManagerClass::SetTariffFolders(fs::path programDir, fs::path dataDir) {
    programDir_ = std::move(programDir);
    dataDir_ = std::move(dataDir);
    reader_.reset();
}

// The folders are worked out again at each call, and a reader made for other folders is replaced.
// A reference from an earlier call is then dangling, so take it anew instead of storing it.
TRateReaderClass& TTarifManagerClass::RateReader() {
    const fs::path program = programDir_.empty() ? paths::programDir() : programDir_;
    const fs::path data = dataDir_.empty() ? fs::path(GetDataPath()) : dataDir_;
    if (!reader_ || reader_->ProgramDir() != program || reader_->DataDir() != data) {
        reader_ = std::make_unique<TRateReaderClass>(program, data, Services);
        // The mark makes the next LoadTarifStructures check the rate files even when
        // DontCheckRatesFiles is set.
        reader_->MarkTariffUpdates = [this] {
            Ini.TariffUpdatesAvail = true;
            if (SaveTariffUpdatesAvail) SaveTariffUpdatesAvail();
        };
    }
    return *reader_;
}

// Names that are no phone file names or have no file in the folder are removed from the caller's
// list too; afterwards settingsList and ChosenFiles hold the same names.
void TTarifManagerClass::CollectTarifFiles(std::vector<std::string>& settingsList, const fs::path& folder) {
    ChosenFiles.clear();
    std::erase_if(settingsList, [&](const std::string& name) {
        const bool exists = IsPhoneFileName(name) && paths::findFileNoCase(folder, name).has_value();
        if (exists) ChosenFiles.push_back(name);
        return !exists;
    });
}

// Returns how many sources were compiled. One that throws or reports failure does not stop the
// rest, so compare the result with the number of sources to notice failures.
int CompileRateSources(TRateReaderClass& reader, const std::vector<std::string>& sources, IProgress* progress) {
    const std::size_t n = sources.size();
    int compiled = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (progress) {
            // The gauge moves before the source is compiled: five sources show 0, 25, 50, 75 and
            // 100. A single source is handled apart because n - 1 would be a division by zero.
            progress->setPercent(n == 1 ? 100 : static_cast<int>(Round(static_cast<double>(i) * 100.0 / static_cast<double>(n - 1))));
            progress->pump();
        }
        try {
            // The target name depends on the source's extension alone, the rest of the source name
            // plays no part.
            if (reader.CompileRates(sources[i], "Phone" + TariffFileExtension(sources[i]))) ++compiled;
        } catch (const std::exception&) {
            // this source stays without a compiled file; the next one follows
        }
    }
    return compiled;
}

// True means that nothing was stale. False means that a compile was started, not that it failed;
// the caller learns nothing here about its success.
bool TTarifManagerClass::CheckRateFiles() {
    auto& reader = RateReader();
    std::vector<std::string> stale;
    reader.ListStaleRateFiles(stale);
    if (stale.empty()) return true;
    if (Services.shell) Services.shell->CloseStartWindow(true);
    if (CompileWindow)
        CompileWindow->ShowModal(reader, stale);
    else
        CompileRateSources(reader, stale, Services.progress);
    return false;
}

// The three pointers lead into Structures and must be cleared with it. CurrentStructure and
// CurrentZone are left alone here; LoadTarifStructures sets them to -1 itself before calling.
void TTarifManagerClass::FreeStructures() {
    ++TariffGeneration;
    Structures.clear();
    TitleList.clear();
    CurrentTables = nullptr;
    CurrentFileInfo = nullptr;
    CurrentZoneRecord = nullptr;
}

// True only when each chosen file was loaded. After false, the files that could be read are still
// in Structures and usable. No zone is current afterwards, but LastSelectedStructure and
// LastSelectedZone keep their values.
bool TTarifManagerClass::LoadTarifStructures() {
    // From the structures freed to the structures loaded (the compile's wait window lets the
    // event loop run): what comes meanwhile waits.
    const Walk loading(*this, Walk::Drain::AfterReturn);
    CurrentStructure = -1;
    CurrentZone = -1;
    FreeStructures();
    // A pending update mark overrides the setting that turns the check off. The check must come
    // before the loading loop, as it may rewrite the compiled files read there.
    if (!Ini.ExtendedCfg.DontCheckRatesFiles || Ini.TariffUpdatesAvail) {
        CheckRateFiles();
        Ini.TariffUpdatesAvail = false;
        if (SaveTariffUpdatesAvail) SaveTariffUpdatesAvail();
    }
    if (ChosenFiles.empty()) return false;
    auto& reader = RateReader();
    bool failed = false;
    for (const auto& file : ChosenFiles) {
        auto info = std::make_unique<TPhoneProviderInfo>();
        // Stored in upper case because StructureIndex compares with an upper-cased name.
        info->FileName = upperAscii(file);
        bool error = false;
        const bool ok = reader.LoadPhoneFile(file, info->Tables, error, info->FileInfo, true);
        // The title is added before the failure test, so TitleList follows ChosenFiles and not
        // Structures: with three files and the second damaged, TitleList[2] belongs to
        // Structures[1].
        TitleList.push_back(info->FileInfo.Title);
        if (!ok || error) {
            // Damaged or unreadable: reported once by the reader; no structure without zones.
            failed = true;
            continue;
        }
        Structures.push_back(std::move(info));
    }
    // FreeStructures counted the emptying; this second step tells the filled state from the empty
    // one.
    ++TariffGeneration;
    return !Structures.empty() && !failed;
}

const TPhoneProviderInfo* TTarifManagerClass::structureAt(std::int32_t s) const {
    auto p = at(Structures, s);
    return p ? p->get() : nullptr;
}

// The record belongs to Structures; don't keep the pointer across a reload.
const TTariffZoneRecord* TTarifManagerClass::ZoneRecord(std::int32_t s, std::int32_t z) const {
    const auto* st = structureAt(s);
    return st ? at(st->Tables.Zones, z) : nullptr;
}

std::int32_t TTarifManagerClass::StructureIndex(const std::string& fileName) const {
    const std::string upper = upperAscii(fileName);
    for (std::size_t i = 0; i < Structures.size(); ++i)
        if (Structures[i]->FileName == upper) return static_cast<std::int32_t>(i);
    return -1;
}

// Both indexes must be valid, nothing is checked here: SelectTarifZone tests them first and
// HasTarifZone takes them from its own search.
void TTarifManagerClass::makeCurrent(std::int32_t s, std::int32_t z) {
    auto& st = *Structures[static_cast<std::size_t>(s)];
    ++TariffGeneration;
    CurrentTables = &st.Tables;
    CurrentFileInfo = &st.FileInfo;
    CurrentStructure = s;
    CurrentZone = z;
    CurrentZoneRecord = &st.Tables.Zones[static_cast<std::size_t>(z)];
    CurrentZoneName = CurrentZoneRecord->Name();
    CurrentZoneNameStripped = StripAmpersand(CurrentZoneName);
    LastSelectedStructure = s;
    LastSelectedZone = z;
    CurrentFileName = st.FileName;
}

// On false the previous selection stays in force.
bool TTarifManagerClass::SelectTarifZone(std::int32_t s, std::int32_t z) {
    if (!ZoneRecord(s, z)) return false;
    makeCurrent(s, z);
    return true;
}

// More than a test: a match becomes the current zone. Only the named file is searched, without the
// fallback to other structures that FindTarifZone has.
bool TTarifManagerClass::HasTarifZone(const std::string& fileName, const std::string& zoneName) {
    const std::int32_t s = StructureIndex(fileName);
    if (s < 0) return false;
    const auto& zones = Structures[static_cast<std::size_t>(s)]->Tables.Zones;
    // The name as given is tried on the whole list first, then its stripped form, so an exact
    // match further down wins over a stripped match higher up.
    for (const std::string& wanted : {zoneName, StripAmpersand(zoneName)})
        for (std::size_t z = 0; z < zones.size(); ++z)
            if (StripAmpersand(zones[z].Name()) == wanted) {
                makeCurrent(s, static_cast<std::int32_t>(z));
                return true;
            }
    return false;
}

// Searches the named file first and then the structures in load order. An unknown file, or one
// without the zone, can therefore yield a zone of the same name from another file; both results
// are -1 when none has it. The current selection is not touched.
void TTarifManagerClass::FindTarifZone(const std::string& fileName, const std::string& zoneName,
                                       std::int32_t& structure, std::int32_t& zone) const {
    structure = zone = -1;
    const std::string wanted = StripAmpersand(zoneName);
    auto searchIn = [&](std::int32_t s) {
        const auto& zones = Structures[static_cast<std::size_t>(s)]->Tables.Zones;
        for (std::size_t z = 0; z < zones.size(); ++z)
            if (StripAmpersand(zones[z].Name()) == wanted) {
                structure = s;
                zone = static_cast<std::int32_t>(z);
                return true;
            }
        return false;
    };
    if (!fileName.empty() && !zoneName.empty()) {
        const std::int32_t s = StructureIndex(fileName);
        if (s >= 0 && searchIn(s)) return;
    }
    for (std::size_t s = 0; s < Structures.size(); ++s)
        if (searchIn(static_cast<std::int32_t>(s))) return;
}

// The lists may come from another file than the one named, through the fallback of FindTarifZone.
// Test the result and not one pointer: on false one of them may still be set.
bool TTarifManagerClass::FindZoneBandLists(const std::string& fileName, const std::string& zoneName,
                                           const TBandList*& weekday, const TBandList*& weekend) const {
    weekday = weekend = nullptr;
    std::int32_t s = -1, z = -1;
    FindTarifZone(fileName, zoneName, s, z);
    const auto* st = structureAt(s);
    if (!st) return false;
    weekday = at(st->Tables.WeekdayBands, z);
    weekend = at(st->Tables.WeekendBands, z);
    return weekday && weekend;
}

// The first structure in load order wins when several have the zone. The name returned is the
// upper-cased one.
bool TTarifManagerClass::FindStructureForZone(const std::string& zoneName, std::string& fileName) const {
    fileName.clear();
    if (zoneName.empty()) return false;
    const std::string wanted = StripAmpersand(zoneName);
    for (const auto& st : Structures)
        for (const auto& zone : st->Tables.Zones)
            if (StripAmpersand(zone.Name()) == wanted) {
                fileName = st->FileName;
                return true;
            }
    return false;
}

// False for a file that is not loaded and also for a loaded one without zones.
bool TTarifManagerClass::GetZoneNames(const std::string& fileName, std::vector<std::string>& names) const {
    names.clear();
    const auto* st = structureAt(StructureIndex(fileName));
    if (!st) return false;
    for (const auto& zone : st->Tables.Zones) names.push_back(StripAmpersand(zone.Name()));
    return !names.empty();
}

// Ignores case, unlike the other zone searches here, so a name accepted by this test may still not
// be found by FindTarifZone.
bool TTarifManagerClass::ZoneListContains(const std::string& fileName, const std::string& zoneName) const {
    std::vector<std::string> names;
    GetZoneNames(fileName, names);
    const std::string wanted = UpperCaseGerman(StripAmpersand(zoneName));
    for (const auto& n : names)
        if (UpperCaseGerman(n) == wanted) return true;
    return false;
}

// Hands out the lists of all zones of exactly this file, indexed by zone. The pointers hold until
// the structures are freed.
bool TTarifManagerClass::GetBandLists(const std::string& fileName, const std::vector<TBandList>*& weekday,
                                      const std::vector<TBandList>*& weekend) const {
    weekday = weekend = nullptr;
    const auto* st = structureAt(StructureIndex(fileName));
    if (!st) return false;
    weekday = &st->Tables.WeekdayBands;
    weekend = &st->Tables.WeekendBands;
    return true;
}

// Asks the reader and not Structures, so the file need not be among the loaded ones. An empty
// string stands for a failed read.
std::string TTarifManagerClass::GetPhoneFileTitle(const std::string& fileName) {
    TPhoneFileInfo info;
    return RateReader().ReadFileInfo(fileName, info) ? info.Title : std::string();
}

bool TTarifManagerClass::GetPhoneFileInfo(const std::string& fileName, TPhoneFileInfo& info) {
    return RateReader().ReadFileInfo(fileName, info);
}

bool TTarifManagerClass::LoadPhoneFile(const std::string& fileName, TPhoneTables& tables, bool& error,
                                       TPhoneFileInfo& info, bool readApplications) {
    return RateReader().LoadPhoneFile(fileName, tables, error, info, readApplications);
}

void TTarifManagerClass::FreeTables(TPhoneTables& tables) { RateReader().FreeTables(tables); }

// Works on the structures loaded at this moment; LoadTarifStructures does not call it, so the
// caller has to after a reload.
void TTarifManagerClass::BuildHolidayLists(const std::array<bool, kHolidaySwitches>& switches, std::int32_t year) {
    auto& reader = RateReader();
    for (auto& st : Structures) {
        reader.LoadHolidays(st->FileName, st->Tables.Holidays);
        // Set inside the loop: with no structure loaded, HolidayYear keeps its old value.
        HolidayYear = year;
        CompleteHolidayList(st->Tables.Holidays, switches, year);
    }
    ++TariffGeneration;
}

// An unknown zone has no rounding step, so the amount comes back unchanged.
double TTarifManagerClass::RoundCosts(std::int32_t s, std::int32_t z, double amount) const {
    const auto* zone = ZoneRecord(s, z);
    return zone ? RoundCostUp(zone->RoundTo(), amount) : amount;
}

// One positive unit or connect price in either list is enough for false, special bands included. A
// missing or empty list counts as free; without a current zone the answer is false.
bool TTarifManagerClass::IsCurrentZoneFree() const {
    if (!CurrentTables) return false;
    for (const auto* lists : {&CurrentTables->WeekdayBands, &CurrentTables->WeekendBands})
        if (const auto* list = at(*lists, CurrentZone))
            for (const auto& b : *list)
                if (b.UnitPrice() > 0 || b.ConnectPrice() > 0) return false;
    return true;
}

// Taken from the first weekday band alone; 0 also stands for an unknown zone or an empty list.
double TTarifManagerClass::GetZoneConnectPrice(std::int32_t s, std::int32_t z) const {
    const auto* st = structureAt(s);
    const auto* list = st ? at(st->Tables.WeekdayBands, z) : nullptr;
    return list && !list->empty() ? list->front().ConnectPrice2() : 0.0;
}

// Special bands carry their code where others have their start time. The first empty band ends the
// list, so a special band behind it is not found.
const TTariffBandRecord* TTarifManagerClass::firstSpecialBand(const TBandList& list, const char* code) {
    for (const auto& b : list) {
        if (b.IsEmpty()) break;
        if (b.ValidFrom() == code) return &b;
    }
    return nullptr;
}

const TTariffBandRecord* TTarifManagerClass::zoneSpecialBand(std::int32_t s, std::int32_t z, bool weekend,
                                                             const char* code) const {
    const auto* st = structureAt(s);
    const auto* list = st ? at(weekend ? st->Tables.WeekendBands : st->Tables.WeekdayBands, z) : nullptr;
    return list ? firstSpecialBand(*list, code) : nullptr;
}

bool TTarifManagerClass::HasWeekdaySpecialBand(std::int32_t s, std::int32_t z) const {
    return zoneSpecialBand(s, z, false, kCityPlusBandCode) != nullptr;
}

bool TTarifManagerClass::HasWeekendSpecialBand(std::int32_t s, std::int32_t z) const {
    return zoneSpecialBand(s, z, true, kCityWeekendBandCode) != nullptr;
}

// The special band (CityWeekend: weekend lists and "8888"; CityPlus: weekday lists and "7777")
// of the zone named in the settings, else of the current zone, else of the first zone of any
// structure that has one.
const TTariffBandRecord* TTarifManagerClass::findSpecialBand(const std::string& zone, const std::string& file,
                                                             bool weekend, const char* code) const {
    if (!zone.empty() && !file.empty()) {
        const TBandList *wd = nullptr, *we = nullptr;
        // A zone found without such a band does not end the search; the current zone comes next.
        if (FindZoneBandLists(file, zone, wd, we))
            if (const auto* b = firstSpecialBand(weekend ? *we : *wd, code)) return b;
    }
    auto fromZone = [&](std::int32_t s, std::int32_t z) { return zoneSpecialBand(s, z, weekend, code); };
    if (CurrentStructure >= 0 && CurrentZone >= 0)
        if (const auto* b = fromZone(CurrentStructure, CurrentZone)) return b;
    for (std::size_t s = 0; s < Structures.size(); ++s)
        for (std::size_t z = 0; z < Structures[s]->Tables.Zones.size(); ++z)
            if (const auto* b = fromZone(static_cast<std::int32_t>(s), static_cast<std::int32_t>(z))) return b;
    return nullptr;
}

// 0 can mean a price of zero or that no structure has the band.
double TTarifManagerClass::GetCityWeekendPrice() const {
    const auto* b = findSpecialBand(Ini.CityWeekend.Zone, Ini.CityWeekend.PhoneProviderFileName, true,
                                    kCityWeekendBandCode);
    return b ? b->UnitPrice() : 0.0;
}

double TTarifManagerClass::GetCityPlusUnitLength() const {
    const auto* b = findSpecialBand(Ini.CityPlus.Zone, Ini.CityPlus.PhoneProviderFileName, false, kCityPlusBandCode);
    return b ? b->UnitLength() : 0.0;
}

// Spreads the monthly price over the units of the allowance. With CPMonthPrice 500, a base of 100,
// SUMSECONDS 36000 and a unit length of 60 there are 600 units, and 5 / 600 gives about 0.0083 per
// unit.
double TTarifManagerClass::GetCityPlusUnitPrice() const {
    const double unitLength = GetCityPlusUnitLength();
    const std::int32_t base = Ini.ExtendedCfg.CURRENCYBASE;
    if (unitLength == 0 || base == 0) return 0.0;
    // Units of the allowance; a count no whole number holds (a damaged unit length) has no price.
    const double exactUnits = static_cast<double>(Ini.CityPlus.SUMSECONDS) / unitLength;
    // Written as a negated comparison so that NaN, for which any comparison is false, is turned
    // away as well as infinity and counts too large for Round.
    if (!(std::fabs(exactUnits) <= static_cast<double>(INT32_MAX))) return 0.0;
    const std::int64_t units = Round(exactUnits);
    // An allowance far shorter than one unit rounds to none, such as 20 seconds at a unit length
    // of 60, and would divide by zero below.
    if (units == 0) return 0.0;
    return static_cast<double>(Ini.CityPlus.CPMonthPrice) / base / static_cast<double>(units);
}

// The list holds the times when 10plus does not apply, with both ends included: a range from 28800
// to 64799 excludes second 64799, while 64800 is active again. A zone without a list has no
// exclusions.
bool TTarifManagerClass::Is10plusActive(std::int32_t s, std::int32_t z, std::int32_t second, bool weekend) const {
    const auto* zone = ZoneRecord(s, z);
    if (!zone || !zone->Takes10plus()) return false;
    // structureAt cannot be null here, since ZoneRecord has just found a zone in that structure.
    const auto& tables = structureAt(s)->Tables;
    const auto* list = at(weekend ? tables.WeekendNo10plus : tables.WeekdayNo10plus, z);
    if (!list) return true;
    for (const auto& r : *list)
        if (r.FromSecond() <= second && second <= r.ToSecond()) return false;
    return true;
}

// The first range containing the second decides, ends included, so list order matters where ranges
// overlap. 0 is returned for no match as well as for a range whose value is 0.
double TTarifManagerClass::GetFreeTimeValue(std::int32_t second, bool weekend) const {
    if (!CurrentTables) return 0.0;
    const auto* list = at(weekend ? CurrentTables->WeekendFreeTimes : CurrentTables->WeekdayFreeTimes, CurrentZone);
    if (!list) return 0.0;
    for (const auto& r : *list)
        if (r.FromSecond() <= second && second <= r.ToSecond()) return r.Value();
    return 0.0;
}

} // namespace kalmora
