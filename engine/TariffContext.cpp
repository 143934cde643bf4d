#include "engine/TariffContext.h"

#include <algorithm>
#include <string_view>

#include "platform/ByteRecord.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
// Offsets of the time band record.
constexpr std::size_t oDayMask = 0, oUnitPrice = 2, oTimeStep = 10, oMinDuration = 18, oFrom = 26, oTo = 30,
                      oUnitLength = 34, oUnitsAtStart = 42, oLabel = 46, wLabel = 51, oValidFrom = 97,
                      wValid = 5, oValidTo = 102, oConnectPrice = 107, oConnectPrice2 = 115;

BandKind KindOf(std::string_view validFrom) {
    if (validFrom == "9999") return BandKind::Holiday;
    if (validFrom == "8888") return BandKind::CityWeekend;
    if (validFrom == "7777") return BandKind::CityPlus;
    return BandKind::Ordinary;
}
} // namespace

ChargeBand ChargeBand::FromRecord(std::span<const std::uint8_t> r) {
    bytes::checkRange(r.size(), 0, kChargeBandRecordSize);
    ChargeBand b;
    b.DayMask = bytes::getU16(r, oDayMask);
    b.UnitPrice = bytes::getDouble(r, oUnitPrice);
    b.TimeStep = bytes::getDouble(r, oTimeStep);
    b.MinDuration = bytes::getDouble(r, oMinDuration);
    b.FromSecond = bytes::getI32(r, oFrom);
    b.ToSecond = bytes::getI32(r, oTo);
    b.UnitLength = bytes::getDouble(r, oUnitLength);
    b.UnitsAtStart = bytes::getI32(r, oUnitsAtStart);
    b.Label = bytes::getShortString(r, oLabel, wLabel);
    b.ValidFrom = bytes::getShortString(r, oValidFrom, wValid);
    b.ValidTo = bytes::getShortString(r, oValidTo, wValid);
    b.ConnectPrice = bytes::getDouble(r, oConnectPrice);
    b.ConnectPrice2 = bytes::getDouble(r, oConnectPrice2);
    b.Kind = KindOf(b.ValidFrom);
    std::copy_n(r.begin(), kChargeBandRecordSize, b.Record.begin());
    return b;
}

std::array<std::uint8_t, kChargeBandRecordSize> ChargeBand::ToRecord() const {
    std::array<std::uint8_t, kChargeBandRecordSize> rec{};
    std::span<std::uint8_t> r(rec);
    bytes::setU16(r, oDayMask, DayMask);
    bytes::setDouble(r, oUnitPrice, UnitPrice);
    bytes::setDouble(r, oTimeStep, TimeStep);
    bytes::setDouble(r, oMinDuration, MinDuration);
    bytes::setI32(r, oFrom, FromSecond);
    bytes::setI32(r, oTo, ToSecond);
    bytes::setDouble(r, oUnitLength, UnitLength);
    bytes::setI32(r, oUnitsAtStart, UnitsAtStart);
    bytes::setShortString(r, oLabel, wLabel, Label);
    bytes::setShortString(r, oValidFrom, wValid, ValidFrom);
    bytes::setShortString(r, oValidTo, wValid, ValidTo);
    bytes::setDouble(r, oConnectPrice, ConnectPrice);
    bytes::setDouble(r, oConnectPrice2, ConnectPrice2);
    return rec;
}

std::vector<ChargeBand> ZoneTables::CutAtTableEnd(std::vector<ChargeBand> bands) {
    auto end = std::find_if(bands.begin(), bands.end(), [](const ChargeBand& b) { return b.IsTableEnd(); });
    bands.erase(end, bands.end());
    return bands;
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

std::string StripFirstAmpersand(std::string_view name) {
    std::string s(name);
    if (auto p = s.find('&'); p != std::string::npos) s.erase(p, 1);
    return s;
}

} // namespace kalmora
