#pragma once
// The tariff tools' pricing: one assumed call (a date, a start and an end second) priced in
// every zone of a region group of every compiled tariff structure of the data folder. The
// tools keep their own copy of every structure's tables, loaded once, and price each zone
// with the engine's charge walk under the tool policy over a context made from those tables;
// the live settings, structures and current zone are never touched.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChargeWalk.h"
#include "engine/TLCRClass.h"
#include "engine/TariffRecords.h"

namespace kalmora {

class IProgress;
class TTarifManagerClass;

// The region groups (bit numbers of a zone's RegionGroups) and their captions.
inline constexpr int kRegionGroupCount = 11;
inline constexpr int kInternetRegionGroup = 9;
extern const std::array<const char*, kRegionGroupCount> kRegionGroupCaptions;

// A zone's cost rounded up to whole cents when `roundTo` is not 0: the cost as a decimal of
// three places, its whole cents, one cent more when the third place is not 0. 0.1204 gives
// 0.12, 0.1234 and 0.1299 give 0.13.
double RoundCostUp(std::int32_t roundTo, double cost);

// The comparison's time fields, "hh:mm:ss" with the locale's separator.
// The end of a call of `seconds` from `start` (seconds of the day): past 86400 it runs into the
// next day; an hour above 23 reads "00".
std::string ComputeTimeTo(std::int64_t start, std::int64_t seconds, char separator);
// The duration from `von` to `bis` (seconds, hours unlimited), one day more when negative;
// empty when it is longer than 23:59:59.
std::optional<std::string> ComputeDuration(std::int64_t von, std::int64_t bis, char separator);

// One row of a tool's result list. A priced zone names its structure and zone; a least-cost
// routing candidate carries the candidate instead.
struct TCalcInfo {
    double Cost = 0;
    std::string Text;               // the zone's name, or the candidate line
    std::int32_t Structure = -1;    // index in the tool's structures; -1 for a candidate
    std::int32_t Zone = -1;
    bool PerSecond = false;         // the start band bills by time steps
    std::optional<TLCRCandidate> Candidate;
};

// Ascending by cost with a Hoare partition (not stable): the pivot is the cost of the middle
// entry, entries of equal cost stay where the partition leaves them.
void SortByCost(std::vector<TCalcInfo>& list, std::int32_t low, std::int32_t high);
inline void SortByCost(std::vector<TCalcInfo>& list) {
    if (!list.empty()) SortByCost(list, 0, static_cast<std::int32_t>(list.size()) - 1);
}

// One structure of a tool: whether it takes part, its file and header, and its tables.
struct TarifInfo {
    bool Active = true;
    std::string FileName; // "PHONE.<EXT>"
    TPhoneFileInfo FileInfo;
};

// The assumed call.
struct ToolCall {
    std::string DateText;         // "dd.mm.yyyy" (any separators)
    std::int32_t StartSecond = 0; // second of the day
    std::int32_t EndSecond = 0;   // before the start: the call runs past midnight
    bool ForceWeekend = false;
    bool ForceHoliday = false;
    bool CityWeekend = false;
    // The comparison grants the instant discount of the settings (SRACTIVE); the search none.
    bool InstantDiscount = false;
};

// The price of one zone.
struct ToolPrice {
    bool Skip = true;        // no zone
    double Cost = 0;         // not rounded
    std::string ZoneName;
    bool PerSecond = false;  // the start band bills by time steps
    bool StartBandMissing = false;
};

class TTariffTool {
public:
    struct Structure {
        TarifInfo Info;
        TPhoneTables Tables;
        // The zones' decoded tables and names ("&" removed), made on first use.
        struct DecodedZone {
            std::shared_ptr<const ZoneTables> Tables;
            std::string Name;
        };
        mutable std::vector<DecodedZone> Decoded;
    };

    explicit TTariffTool(TTarifManagerClass& manager);
    ~TTariffTool();
    TTariffTool(const TTariffTool&) = delete;
    TTariffTool& operator=(const TTariffTool&) = delete;

    // Loads every compiled tariff file of the data folder without its applications, sorted by
    // title; a file that fails is left out with its title. Progress per structure; the
    // interface breathes every 5th. False when there is no compiled file at all.
    bool Load(IProgress* progress = nullptr);
    const std::vector<Structure>& Structures() const { return structures_; }
    std::vector<Structure>& Structures() { return structures_; }

    // The year's holidays from the settings' switches ("mmdd"), for the following runs.
    void SetHolidayYear(std::int32_t year);

    // Index of the first zone at or after `start` of the structure that belongs to the group
    // (none above 15), -1 when there is none.
    std::int32_t NextZoneOfGroup(std::size_t structure, std::int32_t start, std::int32_t group) const;

    // Prices one zone of a structure.
    ToolPrice CalculateCharge(std::size_t structure, std::int32_t zone, const ToolCall& call) const;

    // Prices every zone of the group in every active structure, in title order, each cost
    // rounded by its zone; `skipZone` passes zones over, `keep` drops a priced one.
    // `missingBand` hears of each zone without a band at the start second. Progress per
    // structure; the interface breathes every 10th.
    struct Walk {
        std::function<bool(const TTariffZoneRecord&)> SkipZone;
        std::function<bool(const ToolPrice&)> Keep;
        std::function<void(const std::string& zoneName)> MissingBand;
        IProgress* Progress = nullptr;
    };
    std::vector<TCalcInfo> PriceGroup(std::int32_t group, const ToolCall& call, const Walk& walk) const;
    std::vector<TCalcInfo> PriceGroup(std::int32_t group, const ToolCall& call) const;

    const TTariffZoneRecord* ZoneRecord(std::size_t structure, std::int32_t zone) const;

private:
    const Structure::DecodedZone& decoded(const Structure& s, std::int32_t zone) const;
    void buildWorkingLists();
    TariffContext context(std::size_t structure, const ToolCall& call) const;
    ToolPrice price(TariffContext& ctx, const ToolCall& call, const std::string& nextDay, std::int32_t zone,
                    TChargeBandList& list) const;

    TTarifManagerClass& manager_;
    std::vector<Structure> structures_;
    std::int32_t holidayYear_ = 0;
    std::vector<HolidayList> working_; // per structure: the year's holidays and its own
    mutable TChargeBandList list_;     // the band list of the last zone priced alone
};

} // namespace kalmora
