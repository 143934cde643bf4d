#pragma once
// Small tariff tables for the charge tests: bands by "hh:mm" times, contexts with switches.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ChargeWalk.h"

namespace kalmora::test {

inline std::int32_t Sec(const std::string& hhmm) {
    int h = std::stoi(hhmm.substr(0, 2)), m = std::stoi(hhmm.substr(3, 2));
    int s = hhmm.size() > 5 ? std::stoi(hhmm.substr(6, 2)) : 0;
    return h * 3600 + m * 60 + s;
}

// Day mask with every day of the week and the holiday bit.
inline constexpr std::uint16_t kAllDays = 0x1FE;
inline constexpr std::uint16_t kWeekdays = 0x7C;  // Monday .. Friday
inline constexpr std::uint16_t kWeekend = 0x182;  // Sunday, Saturday, holiday

// A band from the first second of `from` to the last second of the minute `to` ("hh:mm").
inline ChargeBand MakeBand(const std::string& from, const std::string& to, double unitLength, double price,
                           std::uint16_t mask = kAllDays, std::string validFrom = "0101", std::string validTo = "1231") {
    ChargeBand b;
    b.DayMask = mask;
    b.FromSecond = Sec(from);
    b.ToSecond = Sec(to) + 59;
    b.UnitLength = unitLength;
    b.UnitPrice = price;
    b.Label = "Band " + from;
    b.ValidFrom = std::move(validFrom);
    b.ValidTo = std::move(validTo);
    // Keep the record bytes in step with the fields.
    b = ChargeBand::FromRecord(b.ToRecord());
    return b;
}

inline ChargeBand With(ChargeBand b, auto&& change) {
    change(b);
    return ChargeBand::FromRecord(b.ToRecord());
}

inline TariffContext MakeContext(std::vector<ChargeBand> weekday, std::vector<ChargeBand> weekend = {},
                                 std::vector<std::string> holidays = {}) {
    auto zone = std::make_shared<ZoneTables>();
    zone->WeekdayBands = ZoneTables::CutAtTableEnd(std::move(weekday));
    zone->WeekendBands = ZoneTables::CutAtTableEnd(std::move(weekend));
    TariffContext ctx;
    ctx.Zone = zone;
    ctx.StructureIndex = 0;
    ctx.ZoneIndex = 0;
    ctx.ZoneName = "City";
    ctx.Holidays = std::make_shared<std::vector<std::string>>(std::move(holidays));
    ctx.Discounts.RabatteActive = false;
    ctx.Discounts.RABATT = 0.1;
    ctx.Discounts.MINUTES = 600;
    return ctx;
}

inline std::vector<std::string> Labels(const TChargeBandList& list) {
    std::vector<std::string> out;
    for (const ChargeBand* b : list) out.push_back(b->Label);
    return out;
}

// The context's tables for a change; their prepared band lists are built anew on next use.
inline ZoneTables& Tables(TariffContext& ctx) {
    auto& tables = const_cast<ZoneTables&>(*ctx.Zone);
    tables.Changed();
    return tables;
}

// Remaining CityPlus seconds per date text, shared by copies of a context.
struct Allowance {
    std::map<std::string, std::int32_t> byMonth; // "mmyyyy" -> seconds
    std::int32_t fallback = 0;
    std::int32_t operator()(const std::string& date) const {
        auto it = byMonth.find(date.substr(2));
        return it == byMonth.end() ? fallback : it->second;
    }
};

inline ChargeResult Price(const TariffContext& ctx, const std::string& startDate, std::int32_t start, std::int32_t end,
                          bool* error = nullptr, ChargePolicy policy = ChargePolicy::Plain,
                          std::string endDate = {}, TChargeBandList* listOut = nullptr) {
    TChargeBandList own;
    TChargeBandList& list = listOut ? *listOut : own;
    ChargeResult r;
    if (endDate.empty()) {
        ChargeDay d = ChargeDay::FromText(startDate);
        // The next day: the day after, else the first of the next month or year.
        ChargeDay n = ChargeDay::FromDate(d.Year, d.Month, d.Day + 1);
        if (!n.Valid) n = ChargeDay::FromDate(d.Year, d.Month + 1, 1);
        if (!n.Valid) n = ChargeDay::FromDate(d.Year + 1, 1, 1);
        endDate = n.Text;
    }
    bool e = CalculateChargeWalk(ctx, {startDate, endDate, start, end}, policy, list, r);
    if (error) *error = e;
    return r;
}

} // namespace kalmora::test
