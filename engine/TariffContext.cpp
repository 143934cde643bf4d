#include "engine/TariffContext.h"

#include <algorithm>
#include <string_view>

#include "engine/TariffRecords.h"
#include "platform/ByteRecord.h"

static_assert(kalmora::TTariffBandRecord::Size == kalmora::kChargeBandRecordSize);
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
BandKind KindOf(std::string_view validFrom) {
    if (validFrom == kHolidayBandCode) return BandKind::Holiday;
    if (validFrom == kCityWeekendBandCode) return BandKind::CityWeekend;
    if (validFrom == kCityPlusBandCode) return BandKind::CityPlus;
    return BandKind::Ordinary;
}
} // namespace

ChargeBand ChargeBand::FromRecord(std::span<const std::uint8_t> bytesIn) {
    bytes::checkRange(bytesIn.size(), 0, kChargeBandRecordSize);
    TTariffBandRecord r;
    std::copy_n(bytesIn.begin(), kChargeBandRecordSize, r.data.begin());
    ChargeBand b;
    b.DayMask = r.DayMask();
    b.UnitPrice = r.UnitPrice();
    b.TimeStep = r.Step();
    b.MinDuration = r.Threshold();
    b.FromSecond = r.FromSecond();
    b.ToSecond = r.ToSecond();
    b.UnitLength = r.UnitLength();
    b.UnitsAtStart = r.StartUnits();
    b.Label = r.Label();
    b.ValidFrom = r.ValidFrom();
    b.ValidTo = r.ValidTo();
    b.ConnectPrice = r.ConnectPrice();
    b.ConnectPrice2 = r.ConnectPrice2();
    b.Kind = KindOf(b.ValidFrom);
    b.Record = r.data;
    return b;
}

std::array<std::uint8_t, kChargeBandRecordSize> ChargeBand::ToRecord() const {
    TTariffBandRecord r;
    r.SetDayMask(DayMask);
    r.SetUnitPrice(UnitPrice);
    r.SetStep(TimeStep);
    r.SetThreshold(MinDuration);
    r.SetFromSecond(FromSecond);
    r.SetToSecond(ToSecond);
    r.SetUnitLength(UnitLength);
    r.SetStartUnits(UnitsAtStart);
    r.SetLabel(Label);
    r.SetValidFrom(ValidFrom);
    r.SetValidTo(ValidTo);
    r.SetConnectPrice(ConnectPrice);
    r.SetConnectPrice2(ConnectPrice2);
    return r.data;
}

std::vector<ChargeBand> ZoneTables::CutAtTableEnd(std::vector<ChargeBand> bands) {
    auto end = std::find_if(bands.begin(), bands.end(), [](const ChargeBand& b) { return b.IsTableEnd(); });
    bands.erase(end, bands.end());
    return bands;
}

namespace {
// The band records of a zone's table: those before the first empty entry; a band whose texts
// do not fit their fields ends the table too.
std::span<const TTariffBandRecord> TableBandRecords(const std::vector<std::vector<TTariffBandRecord>>& lists,
                                                    std::size_t zone) {
    if (zone >= lists.size()) return {};
    const auto& list = lists[zone];
    auto end = std::find_if(list.begin(), list.end(),
                            [](const TTariffBandRecord& r) { return r.IsEmpty() || !r.TextsValid(); });
    return {list.data(), static_cast<std::size_t>(end - list.begin())};
}

std::vector<ChargeBand> DecodeBands(const std::vector<std::vector<TTariffBandRecord>>& lists, std::size_t zone) {
    std::vector<ChargeBand> out;
    for (const TTariffBandRecord& r : TableBandRecords(lists, zone)) out.push_back(ChargeBand::FromRecord(r.span()));
    return out;
}

template <typename List>
std::vector<SecondRange> DecodeRanges(const std::vector<List>& lists, std::size_t zone) {
    std::vector<SecondRange> out;
    if (zone >= lists.size()) return out;
    for (const auto& r : lists[zone]) {
        SecondRange s{r.FromSecond(), r.ToSecond(), 0};
        if constexpr (requires { r.Value(); }) s.Value = r.Value();
        out.push_back(s);
    }
    return out;
}
} // namespace

std::shared_ptr<const ZoneTables> ZoneTables::FromStructure(const TPhoneProviderInfo& structure, std::int32_t zoneIndex) {
    const TPhoneTables& t = structure.Tables;
    if (zoneIndex < 0 || static_cast<std::size_t>(zoneIndex) >= t.Zones.size()) return nullptr;
    const auto z = static_cast<std::size_t>(zoneIndex);
    auto tables = std::make_shared<ZoneTables>();
    tables->WeekdayBands = DecodeBands(t.WeekdayBands, z);
    tables->WeekendBands = DecodeBands(t.WeekendBands, z);
    tables->WeekdayFreeTimes = DecodeRanges(t.WeekdayFreeTimes, z);
    tables->WeekendFreeTimes = DecodeRanges(t.WeekendFreeTimes, z);
    tables->WeekdayNo10plus = DecodeRanges(t.WeekdayNo10plus, z);
    tables->WeekendNo10plus = DecodeRanges(t.WeekendNo10plus, z);
    tables->TenPlusZone = t.Zones[z].Takes10plus();
    return tables;
}

bool ZoneTables::Matches(const TPhoneProviderInfo& structure, std::int32_t zoneIndex) const {
    const TPhoneTables& t = structure.Tables;
    if (zoneIndex < 0 || static_cast<std::size_t>(zoneIndex) >= t.Zones.size()) return false;
    const auto z = static_cast<std::size_t>(zoneIndex);
    auto sameBands = [z](const std::vector<ChargeBand>& have, const std::vector<std::vector<TTariffBandRecord>>& lists) {
        const auto records = TableBandRecords(lists, z);
        return std::equal(have.begin(), have.end(), records.begin(), records.end(),
                          [](const ChargeBand& b, const TTariffBandRecord& r) { return b.Record == r.data; });
    };
    auto sameRanges = [z](const std::vector<SecondRange>& have, const auto& lists) {
        if (z >= lists.size()) return have.empty();
        const auto& list = lists[z];
        if (list.size() != have.size()) return false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].FromSecond() != have[i].FromSecond || list[i].ToSecond() != have[i].ToSecond) return false;
            if constexpr (requires { list[i].Value(); })
                if (list[i].Value() != have[i].Value) return false;
        }
        return true;
    };
    return sameBands(WeekdayBands, t.WeekdayBands) && sameBands(WeekendBands, t.WeekendBands) &&
           sameRanges(WeekdayFreeTimes, t.WeekdayFreeTimes) && sameRanges(WeekendFreeTimes, t.WeekendFreeTimes) &&
           sameRanges(WeekdayNo10plus, t.WeekdayNo10plus) && sameRanges(WeekendNo10plus, t.WeekendNo10plus) &&
           TenPlusZone == t.Zones[z].Takes10plus();
}

DiscountValues DiscountValues::FromIni(const TIniEntries& ini) {
    DiscountValues d;
    d.RabatteActive = ini.RabatteActive;
    d.RABATT = ini.RABATT;
    d.MINUTES = ini.MINUTES;
    d.WDRabatt = ini.WDRabatt;
    d.WERabatt = ini.WERabatt;
    d.FDRabatt = ini.FDRabatt;
    return d;
}

bool TariffContext::IsHolidayText(std::string_view mmdd) const {
    if (!Holidays) return false;
    return std::find(Holidays->begin(), Holidays->end(), mmdd) != Holidays->end();
}

std::pair<int, int> TariffContext::PeriodFor(const std::string& dateText) const {
    if (PeriodOfDate) return PeriodOfDate(dateText);
    // Calendar month of a "ddmmyyyy" text.
    auto num = [&](std::size_t off, std::size_t len) {
        int v = 0;
        for (std::size_t i = off; i < off + len && i < dateText.size(); ++i) {
            if (dateText[i] < '0' || dateText[i] > '9') return -1;
            v = v * 10 + (dateText[i] - '0');
        }
        return v;
    };
    return {num(2, 2), num(4, 4)};
}

} // namespace kalmora
