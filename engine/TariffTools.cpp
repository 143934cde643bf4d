/*
 * Prices one assumed call against the zones of the loaded tariff structures, and holds the
 * rounding, time text and sorting helpers for the result rows. Load fills structures_ and, index
 * for index, the holiday lists in working_, so it has to run before pricing. A call then passes
 * through context, which gathers what a structure's zones share, and price, which adds one zone's
 * decoded tables and runs the charge walk. The const pricing methods still write mutable caches,
 * so calls on one tool must not overlap.
 */
#include "engine/TariffTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/Holidays.h"
#include "engine/TFileIO.h"
#include "engine/TTarifManagerClass.h"
#include "platform/NameCase.h"
#include "settings/TIniEntries.h"

namespace kalmora {

// The index is the bit number tested in a zone's Relations, so the order is fixed; entry 9 has to
// stay the one kInternetRegionGroup names.
const std::array<const char*, kRegionGroupCount> kRegionGroupCaptions = {
    "City",
    "Region 50 (bis 50 km)",
    "Region 200 (bis 200 km)",
    "Fernverbindung (über 200 km, Inland)",
    "Mobilfunk D1",
    "Mobilfunk D2",
    "Mobilfunk E-Plus",
    "Mobilfunk VIAG Interkom",
    "Ausland",
    "Internet",
    "Service",
};

namespace {

// The amount in whole thousandths, halves away from zero, taken from its decimal form.
std::int64_t toThousandths(double amount) {
    // 15 significant digits, so that 0.1205 counts as the decimal 0.1205 it was meant to be
    // and not as the binary 0.12049999999999999...
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(amount));
    // buf: d.dddddddddddddde[+-]xx
    std::int64_t mantissa = 0;
    const char* p = buf;
    // Anything but a digit is passed over, so a decimal comma from the C locale does no harm.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + (*p - '0');
    // Reading the digits without the point makes the mantissa 10^14 times too large, hence -14; +3
    // turns units into thousandths. 0.1205 prints as 1.20500000000000e-01, so the mantissa is
    // 120500000000000 and exp10 is -12.
    const int exp10 = (*p == 'e') ? std::atoi(p + 1) - 14 + 3 : 0; // scale to thousandths
    std::int64_t t = mantissa;
    if (exp10 >= 0) {
        for (int i = 0; i < exp10; ++i) t *= 10;
    } else if (exp10 < -18) {
        // A 15-digit mantissa is far below half of such a divisor, and 10^19 would no longer fit
        // 64 bits.
        t = 0;
    } else {
        std::int64_t div = 1;
        for (int i = 0; i < -exp10; ++i) div *= 10;
        // For 0.1205 the quotient is 120 and the remainder exactly half of 10^12, so t becomes
        // 121, which RoundCostUp turns into 0.13.
        t = mantissa / div + ((mantissa % div) * 2 >= div ? 1 : 0);
    }
    return amount < 0 ? -t : t;
}

} // namespace

double RoundCostUp(std::int32_t roundTo, double cost) {
    // The limit keeps the 64-bit thousandths from overflowing; larger amounts, infinities and NaN
    // are returned as they came.
    if (roundTo == 0 || !std::isfinite(cost) || std::fabs(cost) >= 1e12) return cost;
    const std::int64_t t = toThousandths(cost);
    const std::int64_t cents = t / 10 + (t % 10 != 0 ? 1 : 0);
    return static_cast<double>(cents) / 100.0;
}

namespace {
// The hours are passed apart from t because ComputeTimeTo may replace them with 0.
std::string TimeText(std::int64_t hours, std::int64_t t, char separator) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld%c%02lld%c%02lld", static_cast<long long>(hours), separator,
                  static_cast<long long>(t / 60 % 60), separator, static_cast<long long>(t % 60));
    return buf;
}
} // namespace

std::string ComputeTimeTo(std::int64_t start, std::int64_t seconds, char separator) {
    std::int64_t t = start + seconds;
    // Exactly 86400 is not reduced; its hour 24 reads 00 below. Start 86000 plus 1000 seconds
    // gives 87000, then 600, shown as 00:10:00.
    if (t > 86400) t -= 86400;
    const std::int64_t hours = t / 3600;
    return TimeText(hours > 23 ? 0 : hours, t, separator);
}

std::optional<std::string> ComputeDuration(std::int64_t von, std::int64_t bis, char separator) {
    std::int64_t d = bis - von;
    // From 82800 to 3600 the difference is -79200, and one day more makes it 7200, or 02:00:00.
    // Equal times give 00:00:00, not a full day.
    if (d < 0) d += 86400;
    if (d / 3600 > 23) return std::nullopt;
    return TimeText(d / 3600, d, separator);
}

void SortByCost(std::vector<TCalcInfo>& list, std::int32_t low, std::int32_t high) {
    // Both ends are inclusive indexes; a range reaching outside the list leaves it as it is.
    if (low < 0 || high >= static_cast<std::int32_t>(list.size())) return;
    // The larger side is sorted by the loop, the smaller one by recursion, so that the depth
    // stays logarithmic; the order of the exchanges is the partition's.
    while (low < high) {
        std::int32_t i = low, j = high;
        // The cost is copied because the exchanges below may move the middle entry away.
        const double pivot = list[static_cast<std::size_t>((low + high) / 2)].Cost;
        do {
            while (list[static_cast<std::size_t>(i)].Cost < pivot) ++i;
            while (list[static_cast<std::size_t>(j)].Cost > pivot) --j;
            // Entries equal to the pivot are exchanged too and both indexes step on, so the loop
            // ends even when all costs are the same. Costs 3, 1, 2 have pivot 1; the first
            // exchange gives 1, 3, 2 with i = 1 and j = 0.
            if (i <= j) {
                if (i != j) std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - low < high - i) {
            if (low < j) SortByCost(list, low, j);
            low = i;
        } else {
            if (i < high) SortByCost(list, i, high);
            high = j;
        }
    }
}

TTariffTool::TTariffTool(TTarifManagerClass& manager) : manager_(manager) {}

// The tables go back through the manager, which therefore has to outlive the tool.
TTariffTool::~TTariffTool() {
    for (Structure& s : structures_) manager_.FreeTables(s.Tables);
}

bool TTariffTool::Load(IProgress* progress) {
    for (Structure& s : structures_) manager_.FreeTables(s.Tables);
    structures_.clear();
    std::vector<std::string> files;
    manager_.ListPhoneFiles(files);
    for (const std::string& f : files) {
        Structure s;
        s.Info.FileName = f;
        // A file whose header cannot be read is reported once, here, and not loaded.
        s.Info.Active = manager_.GetPhoneFileInfo(f, s.Info.FileInfo);
        structures_.push_back(std::move(s));
    }
    // Only headers have been read so far; sorting now fixes the title order before the tables are
    // loaded. Equal folded titles keep the order of ListPhoneFiles.
    std::stable_sort(structures_.begin(), structures_.end(), [](const Structure& a, const Structure& b) {
        return names::fold(a.Info.FileInfo.Title) < names::fold(b.Info.FileInfo.Title);
    });
    if (structures_.empty()) return false;
    const auto count = static_cast<double>(structures_.size());
    std::vector<Structure> loaded;
    loaded.reserve(structures_.size());
    for (std::size_t i = 0; i < structures_.size(); ++i) {
        if (progress) {
            progress->setPercent(TFileIO::Percent(static_cast<double>(i), 0, count - 1));
            if (i % 5 == 0) progress->pump();
        }
        Structure& s = structures_[i];
        bool error = false;
        TPhoneFileInfo info;
        // The header of the first pass stays in s.Info, as info is only a scratch copy. A
        // structure that fails is freed at once, because it never reaches the list the destructor
        // walks.
        if (s.Info.Active && manager_.LoadPhoneFile(s.Info.FileName, s.Tables, error, info, false)) {
            s.Decoded.assign(s.Tables.Zones.size(), {});
            loaded.push_back(std::move(s));
        } else {
            // Title and tables go together.
            manager_.FreeTables(s.Tables);
        }
    }
    // Indexes become final here, so the working lists can only be built afterwards. The result is
    // true even when no file could be loaded.
    structures_ = std::move(loaded);
    buildWorkingLists();
    return true;
}

void TTariffTool::SetHolidayYear(std::int32_t year) {
    holidayYear_ = year;
    buildWorkingLists();
}

// The year's holidays of the settings' switches and each structure's own, as the engine's
// holiday builder makes them (a structure's dated entries count in their own year).
void TTariffTool::buildWorkingLists() {
    // Each list starts from a fresh copy of the structure's own holidays, so entries completed for
    // an earlier year do not linger.
    working_.clear();
    for (const Structure& s : structures_) {
        auto list = std::make_shared<std::vector<std::string>>(s.Tables.Holidays);
        CompleteHolidayList(*list, manager_.Ini.Holidays, holidayYear_);
        working_.emplace_back(std::move(list));
    }
}

// Gives null for an index out of range. The pointer leads into the structure's zone vector and
// must not be kept across a Load.
const TTariffZoneRecord* TTariffTool::ZoneRecord(std::size_t structure, std::int32_t zone) const {
    if (structure >= structures_.size()) return nullptr;
    const auto& zones = structures_[structure].Tables.Zones;
    if (zone < 0 || static_cast<std::size_t>(zone) >= zones.size()) return nullptr;
    return &zones[static_cast<std::size_t>(zone)];
}

// Relations has 16 bits, hence the limit of 15; a mask of 0x0210 belongs to groups 4 and 9.
// Passing the last hit plus 1 continues the walk, and a negative start counts as 0.
std::int32_t TTariffTool::NextZoneOfGroup(std::size_t structure, std::int32_t start, std::int32_t group) const {
    if (structure >= structures_.size() || group < 0 || group > 15) return -1;
    const auto& zones = structures_[structure].Tables.Zones;
    for (auto z = static_cast<std::size_t>(std::max(0, start)); z < zones.size(); ++z)
        if ((zones[z].Relations() >> group) & 1u) return static_cast<std::int32_t>(z);
    return -1;
}

const TTariffTool::Structure::DecodedZone& TTariffTool::decoded(const Structure& s, std::int32_t zone) const {
    const auto z = static_cast<std::size_t>(zone);
    // Callers can change the zones through the non-const Structures(); a new zone count drops the
    // whole cache, but an edit that keeps the count does not refresh a zone already decoded.
    if (s.Decoded.size() != s.Tables.Zones.size()) s.Decoded.assign(s.Tables.Zones.size(), {});
    Structure::DecodedZone& d = s.Decoded[z];
    if (!d.Tables) {
        d.Tables = ZoneTables::FromTables(s.Tables, zone);
        d.Name = THelpToolsClass::StripAmpersand(s.Tables.Zones[z].Name());
    }
    return d;
}

TariffContext TTariffTool::context(std::size_t structure, const ToolCall& call) const {
    const TIniEntries& ini = manager_.Ini;
    TariffContext ctx;
    ctx.StructureIndex = static_cast<std::int32_t>(structure);
    if (working_.size() == structures_.size()) ctx.Holidays = working_[structure];
    ctx.DecemberOption = structures_[structure].Info.FileInfo.CityWeekend24123112 != 0;
    // One channel, no CityPlus; the forced holiday prices every day as a holiday.
    ctx.Switches = ChargeSwitches::Of(call.InstantDiscount, call.ForceHoliday, call.CityWeekend, false,
                                      ini.CityWeekend.Zone, std::string(), false);
    ctx.Discounts = DiscountValues::FromIni(ini);
    return ctx;
}

// The zone fields of ctx are overwritten here, so one context serves all zones of its structure in
// turn. A zone that does not exist gives the default result with Skip still true.
ToolPrice TTariffTool::price(TariffContext& ctx, const ToolCall& call, const std::string& nextDay, std::int32_t zone,
                             TChargeBandList& list) const {
    ToolPrice p;
    const Structure& s = structures_[static_cast<std::size_t>(ctx.StructureIndex)];
    const TTariffZoneRecord* record = ZoneRecord(static_cast<std::size_t>(ctx.StructureIndex), zone);
    if (!record) return p;
    p.Skip = false;
    const Structure::DecodedZone& d = decoded(s, zone);
    p.ZoneName = d.Name;
    ctx.Zone = d.Tables;
    ctx.ZoneIndex = zone;
    ctx.ZoneName = d.Name;
    ChargeRequest request{call.DateText, nextDay, call.StartSecond, call.EndSecond};
    request.ForceWeekend = call.ForceWeekend;
    ChargeResult r;
    CalculateChargeWalk(ctx, request, ChargePolicy::Tool, list, r);
    p.Cost = r.Amount;
    p.PerSecond = r.StartBandTimeStep;
    p.StartBandMissing = r.StartBandMissing;
    return p;
}

ToolPrice TTariffTool::CalculateCharge(std::size_t structure, std::int32_t zone, const ToolCall& call) const {
    // context() indexes the structure unchecked, so this test has to come first.
    if (structure >= structures_.size() || !ZoneRecord(structure, zone)) return {};
    TariffContext ctx = context(structure, call);
    // The walk reads the next day only for a call past midnight.
    const bool pastMidnight = call.EndSecond < call.StartSecond;
    return price(ctx, call, pastMidnight ? manager_.NextDayText(call.DateText) : std::string(), zone, list_);
}

std::vector<TCalcInfo> TTariffTool::PriceGroup(std::int32_t group, const ToolCall& call) const {
    return PriceGroup(group, call, Walk{});
}

std::vector<TCalcInfo> TTariffTool::PriceGroup(std::int32_t group, const ToolCall& call, const Walk& walk) const {
    std::vector<TCalcInfo> rows;
    const std::string nextDay = manager_.NextDayText(call.DateText);
    const auto count = static_cast<double>(structures_.size());
    TChargeBandList list;
    for (std::size_t s = 0; s < structures_.size(); ++s) {
        if (walk.Progress) {
            walk.Progress->setPercent(TFileIO::Percent(static_cast<double>(s), 0, count - 1));
            if (s % 10 == 0) walk.Progress->pump();
        }
        if (!structures_[s].Info.Active) continue;
        TariffContext ctx = context(s, call);
        for (std::int32_t z = NextZoneOfGroup(s, 0, group); z >= 0; z = NextZoneOfGroup(s, z + 1, group)) {
            const TTariffZoneRecord& record = *ZoneRecord(s, z);
            if (walk.SkipZone && walk.SkipZone(record)) continue;
            const ToolPrice p = price(ctx, call, nextDay, z, list);
            // Reported before Keep decides, so a zone dropped there is still heard of.
            if (p.StartBandMissing && walk.MissingBand) walk.MissingBand(p.ZoneName);
            if (walk.Keep && !walk.Keep(p)) continue;
            TCalcInfo row;
            // Keep has judged the unrounded cost; rounding touches only the row.
            row.Cost = RoundCostUp(record.RoundTo(), p.Cost);
            row.Text = p.ZoneName;
            row.Structure = static_cast<std::int32_t>(s);
            row.Zone = z;
            row.PerSecond = p.PerSecond;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace kalmora
