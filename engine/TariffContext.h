#pragma once
// The tariff context of a charge computation: the bands, free times and no-10plus times of
// one tariff zone, the holiday list and December option of the current structure, the
// switches and zone names of the caller, and the discount values. It is a value: the charge
// routines price with whatever context they are handed, so least-cost routing, the
// recalculation and the tariff tools can price without touching the live settings.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalmora {

struct TPhoneProviderInfo;
struct TPhoneTables;

// Size of a time band of the compiled tariff file.
inline constexpr std::size_t kChargeBandRecordSize = 219; // TTariffBandRecord::Size

enum class BandKind : std::uint8_t { Ordinary, Holiday /*9999*/, CityWeekend /*8888*/, CityPlus /*7777*/ };

// One time band, decoded once from its 219-byte record (the record bytes are kept as loaded).
struct ChargeBand {
    std::uint16_t DayMask = 0;     // bit d (1 Sunday .. 7 Saturday), bit 8 holidays
    double UnitPrice = 0;          // price of one charge unit
    double TimeStep = 0;           // step of time-based billing, seconds; 0 none
    double MinDuration = 0;        // connection length from which the step applies
    std::int32_t FromSecond = 0;   // first second of the day covered
    std::int32_t ToSecond = 0;     // last second covered, inclusive
    double UnitLength = 0;         // seconds of one unit; 0 marks a flat fee
    std::int32_t UnitsAtStart = 0; // units charged once per connection
    std::string Label;             // band name
    std::string ValidFrom;         // "mmdd" or "9999", "8888", "7777"
    std::string ValidTo;           // "mmdd"
    double ConnectPrice = 0;       // the zone's connection price
    double ConnectPrice2 = 0;      // the zone's second connection price
    BandKind Kind = BandKind::Ordinary;
    std::array<std::uint8_t, kChargeBandRecordSize> Record{}; // the band as loaded

    // Decodes a band record; throws RecordError when the buffer is shorter than a band.
    static ChargeBand FromRecord(std::span<const std::uint8_t> record);
    // Encodes the fields into a band record (test data and tools).
    std::array<std::uint8_t, kChargeBandRecordSize> ToRecord() const;

    // The empty entry that ends a band table.
    bool IsTableEnd() const { return UnitLength == 0 && FromSecond == 0 && ToSecond == 0 && Label.empty(); }
    bool Covers(std::int64_t second) const { return FromSecond <= second && second <= ToSecond; }
    bool HasDay(int bit) const { return (DayMask >> bit) & 1u; }
    // The number of a validity text: its first four bytes, and one more when it is longer. Against
    // a four-digit day text it compares exactly as the texts compare.
    static std::uint64_t ValidityKey(std::string_view text);
    // Time-based billing applies to the band: step, minimum duration and unit length all above 0.
    bool HasTimeStep() const { return TimeStep > 0 && MinDuration > 0 && UnitLength > 0; }
};

struct ZoneTables;

// The lookups of a day's band list, decoded once per zone: for each kind of day, the stretches
// of seconds in which the band that covers a second stays the same.
inline constexpr int kLookupAnyBand = 0; // 1..7: day of the week (1 Sunday); the December days
inline constexpr int kLookupHoliday = 8; // holiday bands first, then the Sunday bands
inline constexpr int kLookupKinds = 9;

struct BandStretches {
    std::vector<std::int64_t> Starts;  // first second of each stretch, ascending; Starts[0] is the lowest
    std::vector<std::int32_t> Index;   // index in the list of the band covering the stretch, -1 none
    std::array<std::uint32_t, 24> HourStretch{}; // the stretch holding the first second of each hour
    // The stretch holding `second`, moving forward from `cursor`; behind it (a new day or a new
    // list) from the stretch of the second's hour, or searched for a second outside the day.
    [[gnu::always_inline]] std::int32_t Find(std::int64_t second, std::size_t& cursor) const {
        const std::size_t n = Starts.size();
        if (cursor >= n || Starts[cursor] > second) {
            if (second < 0 || second >= 86400 || n == 0) return Search(second, cursor);
            cursor = HourStretch[static_cast<std::size_t>(second) / 3600];
        }
        while (cursor + 1 < n && Starts[cursor + 1] <= second) ++cursor;
        return Index[cursor];
    }
    // The same without a cursor.
    [[gnu::always_inline]] std::int32_t At(std::int64_t second) const {
        std::size_t cursor = static_cast<std::size_t>(-1);
        if (second < 0 || second >= 86400 || Starts.empty()) return Search(second, cursor);
        const std::int64_t* starts = Starts.data();
        const std::size_t last = Starts.size() - 1;
        cursor = HourStretch[static_cast<std::size_t>(second) / 3600];
        while (cursor < last && starts[cursor + 1] <= second) ++cursor;
        return Index[cursor];
    }
    // Fills HourStretch from Starts.
    void IndexHours();

private:
    std::int32_t Search(std::int64_t second, std::size_t& cursor) const;
};

struct DayBandList {
    std::vector<const ChargeBand*> Bands;
    std::array<BandStretches, kLookupKinds> Lookups;
};

// A zone's band lists, built once: the ordinary lists of every day of the year (days with the
// same bands share one list), the holiday list and the special bands of each table.
struct PreparedZone {
    static constexpr std::size_t kDaySlots = 12 * 31; // (month - 1) * 31 + day - 1
    std::vector<DayBandList> Lists;
    std::array<std::array<std::uint16_t, kDaySlots>, 2> ListOfDay{}; // [0 weekday, 1 weekend][slot]
    std::uint16_t HolidayList = 0;
    std::array<std::vector<const ChargeBand*>, 2> CityPlusBands; // "7777" bands of each table
    std::vector<const ChargeBand*> CityWeekendBands;             // "8888" bands of the weekend table
};

// A band list: references to the bands of a zone's tables; the list keeps those tables alive,
// so a list stays usable after the tariffs were reloaded.
class TChargeBandList : public std::vector<const ChargeBand*> {
public:
    std::shared_ptr<const ZoneTables> Tables;
};

struct SecondRange {
    std::int32_t FromSecond = 0, ToSecond = 0;
    double Value = 0; // free seconds of a free-time range; unused for no-10plus ranges
};

// The tables of one tariff zone of one structure. Band tables end before their first empty entry.
struct ZoneTables {
    std::vector<ChargeBand> WeekdayBands, WeekendBands;
    std::vector<SecondRange> WeekdayFreeTimes, WeekendFreeTimes;
    std::vector<SecondRange> WeekdayNo10plus, WeekendNo10plus;
    bool TenPlusZone = false;    // the zone takes part in the 10plus discount

    // Takes bands up to the first empty entry.
    static std::vector<ChargeBand> CutAtTableEnd(std::vector<ChargeBand> bands);
    // The tables of zone `zoneIndex` of a loaded structure; null when the zone does not exist.
    static std::shared_ptr<const ZoneTables> FromStructure(const TPhoneProviderInfo& structure, std::int32_t zoneIndex);
    static std::shared_ptr<const ZoneTables> FromTables(const TPhoneTables& tables, std::int32_t zoneIndex);
    // The tables still hold what zone `zoneIndex` of the structure holds.
    bool Matches(const TPhoneProviderInfo& structure, std::int32_t zoneIndex) const;

    ZoneTables() = default;
    ZoneTables(const ZoneTables& other);
    ZoneTables& operator=(const ZoneTables& other);

    // The band lists of the zone, built on first use. Tables changed after that need Changed()
    // (a table that grew or moved is noticed without it).
    const PreparedZone& Prepared() const {
        const PreparedZone* p = prepared_.load(std::memory_order_acquire);
        return PreparedIsCurrent(p) ? *p : Prepare();
    }
    void Changed() { prepared_.store(nullptr, std::memory_order_release); }

private:
    bool PreparedIsCurrent(const PreparedZone* p) const {
        return p && preparedData_[0] == WeekdayBands.data() && preparedEnd_[0] == WeekdayBands.data() + WeekdayBands.size() &&
               preparedData_[1] == WeekendBands.data() && preparedEnd_[1] == WeekendBands.data() + WeekendBands.size();
    }
    const PreparedZone& Prepare() const;
    mutable std::mutex prepareMutex_;
    mutable std::unique_ptr<PreparedZone> preparedOwner_;
    mutable std::atomic<const PreparedZone*> prepared_{nullptr};
    mutable std::array<const ChargeBand*, 2> preparedData_{};
    mutable std::array<const ChargeBand*, 2> preparedEnd_{};
};

// The switches and zone names a caller prices with.
struct ChargeSwitches {
    bool SofortrabattOn = false;
    bool HolidayTariffOn = false;
    bool CityWeekendOn = false;
    bool CityPlusOn = false;
    bool TwoChannels = false;
    std::string CityWeekendZone; // Zone of the CITY WEEKEND settings
    std::string CityPlusZone;    // Zone of the CITY PLUS settings

    static ChargeSwitches Of(bool sofortrabattOn, bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                             std::string cityWeekendZone, std::string cityPlusZone, bool twoChannels) {
        return {sofortrabattOn, holidayTariffOn, cityWeekendOn, cityPlusOn, twoChannels, std::move(cityWeekendZone),
                std::move(cityPlusZone)};
    }
};

// The discount values of the RABATTE settings.
struct DiscountValues {
    bool RabatteActive = false; // 10plus discount booked
    double RABATT = 0.1;        // 10plus fraction
    double MINUTES = 600;       // seconds above which 10plus applies
    double WDRabatt = 0, WERabatt = 0, FDRabatt = 0; // instant discount fractions

    // The values of the settings (TIniEntries; a template, so that this header needs no settings).
    template <typename Settings>
    static DiscountValues FromIni(const Settings& ini) {
        return {ini.RabatteActive, ini.RABATT, ini.MINUTES, ini.WDRabatt, ini.WERabatt, ini.FDRabatt};
    }
};

// The holiday list of a structure: its texts ("mmdd", or "yyyymmdd" as compiled) and the
// "mmdd" days among them as a set of day numbers.
class HolidayList {
public:
    HolidayList() = default;
    HolidayList(std::shared_ptr<const std::vector<std::string>> texts);
    HolidayList(std::shared_ptr<std::vector<std::string>> texts)
        : HolidayList(std::shared_ptr<const std::vector<std::string>>(std::move(texts))) {}
    explicit operator bool() const { return texts_ != nullptr; }
    const std::vector<std::string>* operator->() const { return texts_.get(); }
    const std::vector<std::string>& operator*() const { return *texts_; }
    // The list holds the text exactly.
    bool Contains(std::string_view text) const;
    // The list holds the day `month * 100 + day`.
    bool ContainsDay(int mmdd) const {
        if (!days_ || mmdd < 0 || mmdd >= 64 * static_cast<int>(days_->size())) return false;
        return ((*days_)[static_cast<std::size_t>(mmdd) / 64] >> (mmdd % 64)) & 1u;
    }

private:
    // Bit `mmdd` is set for each four-digit day text of the list (0000 to 9999).
    using DaySet = std::array<std::uint64_t, (10000 + 63) / 64>;
    std::shared_ptr<const std::vector<std::string>> texts_;
    std::shared_ptr<const DaySet> days_;
};

struct TariffContext {
    std::shared_ptr<const ZoneTables> Zone; // null: no tariff loaded
    std::int32_t StructureIndex = -1;
    std::int32_t ZoneIndex = -1;
    std::string ZoneName;                   // first "&" removed
    // Holiday texts of the current structure ("mmdd", or "yyyymmdd" as compiled).
    HolidayList Holidays;
    bool DecemberOption = false;            // of the current structure
    ChargeSwitches Switches;
    DiscountValues Discounts;
    // Remaining CityPlus seconds of the user for the billing period of a date ("ddmmyyyy").
    // Unset: no allowance (0).
    std::function<std::int32_t(const std::string& dateText)> CityPlusBalance;
    // Billing period and year of a date ("ddmmyyyy"). Unset: the calendar month.
    std::function<std::pair<int, int>(const std::string& dateText)> PeriodOfDate;

    bool HasZone() const { return Zone && ZoneIndex >= 0; }
    bool IsHolidayText(std::string_view mmdd) const;
    std::int32_t BalanceFor(const std::string& dateText) const { return CityPlusBalance ? CityPlusBalance(dateText) : 0; }
    std::pair<int, int> PeriodFor(const std::string& dateText) const;
};

} // namespace kalmora
