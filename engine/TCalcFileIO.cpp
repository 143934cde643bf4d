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

std::shared_ptr<const ZoneTables> TCalcFileIO::zoneTables(std::int32_t structure, std::int32_t zone) {
    if (structure < 0 || static_cast<std::size_t>(structure) >= Structures.size()) return nullptr;
    const TPhoneProviderInfo* info = Structures[static_cast<std::size_t>(structure)].get();
    if (!info) return nullptr;
    auto key = std::make_pair(info, zone);
    auto it = zoneCache_.find(key);
    if (it != zoneCache_.end() && it->second->Matches(*info, zone)) return it->second;
    if (it == zoneCache_.end()) {
        // A structure not seen before: the tables of structures no longer loaded go.
        std::erase_if(zoneCache_, [&](const auto& entry) {
            return std::none_of(Structures.begin(), Structures.end(),
                                [&](const auto& st) { return st.get() == entry.first.first; });
        });
    }
    auto tables = ZoneTables::FromStructure(*info, zone);
    if (!tables) {
        if (it != zoneCache_.end()) zoneCache_.erase(it);
        return nullptr;
    }
    zoneCache_[key] = tables;
    return tables;
}

std::shared_ptr<const std::vector<std::string>> TCalcFileIO::currentHolidays() {
    if (!CurrentTables) return nullptr;
    if (!holidayCache_ || *holidayCache_ != CurrentTables->Holidays)
        holidayCache_ = std::make_shared<const std::vector<std::string>>(CurrentTables->Holidays);
    return holidayCache_;
}

TariffContext TCalcFileIO::MakeTariffContext(const ChargeSwitches& switches, const std::string& user,
                                             std::int32_t structure, std::int32_t zone) {
    if (structure == -2) structure = CurrentStructure;
    if (zone == -2) zone = CurrentZone;
    TariffContext ctx;
    ctx.Zone = zoneTables(structure, zone);
    ctx.StructureIndex = ctx.Zone ? structure : -1;
    ctx.ZoneIndex = ctx.Zone ? zone : -1;
    if (const TTariffZoneRecord* rec = ZoneRecord(structure, zone)) ctx.ZoneName = StripAmpersand(rec->Name());
    ctx.Holidays = currentHolidays();
    ctx.DecemberOption = CurrentFileInfo && CurrentFileInfo->CityWeekend24123112 != 0;
    ctx.Switches = switches;
    ctx.Discounts = DiscountValues::FromIni(Ini);
    ctx.CityPlusBalance = [this, user](const std::string& date) { return GetCityPlusBalance(user, date); };
    ctx.PeriodOfDate = [this](const std::string& date) {
        std::int32_t period = 0, year = 0;
        GetPeriodOfDate(date, period, year);
        return std::make_pair(static_cast<int>(period), static_cast<int>(year));
    };
    return ctx;
}

} // namespace kalmora
