// The engine object's calculator layer: the tariff context of the live settings.

#include "engine/TCalcFileIO.h"

#include <algorithm>
#include <optional>

#include "engine/TDataRebuild.h"
#include "platform/Clock.h"
#include "settings/TIniEntries.h"

namespace kalmora {

TCalcFileIO::TCalcFileIO(TIniEntries& ini, const CoreServices& services) : TMenuManagerClass(ini, services) {
    // The first UpdateHolidayYear always builds.
    HolidayYear = 0;
    // A changed entry that moved into another billing period is put in its place by the rebuild,
    // without a window unless the main window binds its progress dialog instead.
    RunDataRebuild = [this](int yearMode) {
        // Built anew on each call, because Providers may be set after construction. The optional
        // lives in this scope so that the adapter outlasts the rebuild that points to it.
        std::optional<ProviderRebuildAdapter> providers;
        if (Providers) providers.emplace(*Providers);
        TDataRebuild rebuild(*this, providers ? &*providers : nullptr);
        if (rebuild.Prepare(yearMode, ShownYear > 0 ? ShownYear : clock().now().year))
            rebuild.Run(false);
    };
}

ChargeSwitches TCalcFileIO::LiveSwitches() const {
    ChargeSwitches sw;
    sw.SofortrabattOn = Ini.SRACTIVE;
    sw.CityWeekendOn = Ini.CityWeekend.ACTIVE;
    sw.CityPlusOn = Ini.CityPlus.ACTIVE;
    sw.CityWeekendZone = Ini.CityWeekend.Zone;
    sw.CityPlusZone = Ini.CityPlus.Zone;
    return sw;
}

// Must run before either cache is searched. The keys are raw pointers into the loaded tariffs, and
// after a reload a new structure may lie at an old address and would find the old tables. The
// generation starts at all ones, so the first call normally clears too.
void TCalcFileIO::renewDecodedTariffs() {
    if (decodedGeneration_ == TariffGeneration) return;
    zoneCache_.clear();
    holidayCache_.clear();
    decodedGeneration_ = TariffGeneration;
}

std::shared_ptr<const ZoneTables> TCalcFileIO::zoneTables(std::int32_t structure, std::int32_t zone) {
    if (structure < 0 || static_cast<std::size_t>(structure) >= Structures.size()) return nullptr;
    const TPhoneProviderInfo* info = Structures[static_cast<std::size_t>(structure)].get();
    if (!info) return nullptr;
    renewDecodedTariffs();
    auto key = std::make_pair(info, zone);
    if (auto it = zoneCache_.find(key); it != zoneCache_.end()) return it->second;
    auto tables = ZoneTables::FromStructure(*info, zone);
    // A zone that gives no tables is not cached and is decoded again on the next request. Cached
    // tables are shared, so a context holding them keeps them alive after the cache is cleared.
    if (tables) zoneCache_[key] = tables;
    return tables;
}

HolidayList TCalcFileIO::holidaysOf(const TPhoneTables* tables) {
    if (!tables) return {};
    renewDecodedTariffs();
    auto it = holidayCache_.find(tables);
    if (it == holidayCache_.end())
        it = holidayCache_.emplace(tables, HolidayList(std::make_shared<const std::vector<std::string>>(tables->Holidays)))
                 .first;
    return it->second;
}

// Takes over only what depends on the tariffs; Switches and Discounts of live_ stay untouched.
// Both indexes must be resolved already: they are remembered as given, and liveContextCurrent
// compares them with real indexes, so a remembered -2 would not match.
void TCalcFileIO::renewLiveContext(std::int32_t structure, std::int32_t zone) {
    TariffContext fresh = MakeTariffContext(ChargeSwitches{}, {}, structure, zone);
    live_.Zone = std::move(fresh.Zone);
    live_.StructureIndex = fresh.StructureIndex;
    live_.ZoneIndex = fresh.ZoneIndex;
    live_.ZoneName = std::move(fresh.ZoneName);
    live_.Holidays = std::move(fresh.Holidays);
    live_.DecemberOption = fresh.DecemberOption;
    // Replaces the balance reader of the fresh context, which is bound to an empty user, by one
    // that looks up the user at each read.
    live_.CityPlusBalance = [this](const std::string& date) { return liveBalance(date); };
    live_.PeriodOfDate = std::move(fresh.PeriodOfDate);
    liveGeneration_ = TariffGeneration;
    liveStructure_ = structure;
    liveZone_ = zone;
}

std::int32_t TCalcFileIO::liveBalance(const std::string& date) {
    // liveUser_ is only borrowed, so the string must exist for as long as the pricing may read a
    // balance.
    if (liveUser_) return GetCityPlusBalance(*liveUser_, date);
    return GetCityPlusBalance(LoggedOnUser ? LoggedOnUser() : std::string(), date);
}

TariffContext TCalcFileIO::MakeTariffContext(const ChargeSwitches& switches, const std::string& user,
                                             std::int32_t structure, std::int32_t zone) {
    if (structure == -2) structure = CurrentStructure;
    if (zone == -2) zone = CurrentZone;
    TariffContext ctx;
    ctx.Zone = zoneTables(structure, zone);
    // Without tables both indexes become -1, so the context does not name a zone it cannot price.
    ctx.StructureIndex = ctx.Zone ? structure : -1;
    ctx.ZoneIndex = ctx.Zone ? zone : -1;
    if (const TTariffZoneRecord* rec = ZoneRecord(structure, zone)) ctx.ZoneName = StripAmpersand(rec->Name());
    // The holidays and the December option of the structure named; of the current one when the
    // index names none.
    const TPhoneProviderInfo* named = structureAt(structure);
    // An index that names no structure yields no zone tables, yet the holidays and the December
    // option still come from the current structure.
    ctx.Holidays = holidaysOf(named ? &named->Tables : CurrentTables);
    const TPhoneFileInfo* info = named ? &named->FileInfo : CurrentFileInfo;
    ctx.DecemberOption = info && info->CityWeekend24123112 != 0;
    ctx.Switches = switches;
    ctx.Discounts = DiscountValues::FromIni(Ini);
    // The user is copied into the lambda, so the context may outlast the caller's string; it must
    // not outlast this object, which both lambdas call.
    ctx.CityPlusBalance = [this, user](const std::string& date) { return GetCityPlusBalance(user, date); };
    ctx.PeriodOfDate = [this](const std::string& date) {
        std::int32_t period = 0, year = 0;
        GetPeriodOfDate(date, period, year);
        return std::make_pair(static_cast<int>(period), static_cast<int>(year));
    };
    return ctx;
}

} // namespace kalmora
