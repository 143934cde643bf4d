#pragma once
// Day types, the band list of a day and the one walk that prices a telephone connection
// segment over the bands, with or without the CityPlus allowance. Everything works on an
// explicit TariffContext; the engine object wraps these functions with its live settings.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/TariffContext.h"

namespace kalmora {

// A date as the charge code uses it. A text that does not convert is 30 December 1899.
struct ChargeDay {
    std::string Text = "30121899"; // "ddmmyyyy", separators removed
    int Year = 1899, Month = 12, Day = 30;
    int DayOfWeek = 7;             // 1 Sunday .. 7 Saturday
    std::string Mmdd = "1230";
    bool Valid = false;            // the text converted
    mutable std::optional<std::int32_t> Balance; // CityPlus balance, read once per computation

    static ChargeDay FromText(std::string_view text);
    static ChargeDay FromDate(int year, int month, int day);
    bool IsDecemberCityWeekendDay() const { return Month == 12 && (Day == 24 || Day == 31); }
    // The CityPlus balance of the day's billing period, read from the context on first use.
    std::int32_t BalanceIn(const TariffContext& ctx) const {
        if (!Balance) Balance = ctx.BalanceFor(Text);
        return *Balance;
    }
};

// A date text converted once: a caller that prices the same dates again and again (the metering
// tick, the walk's own store per thread) compares the text and keeps the day it gave. The day's
// CityPlus balance is read anew by each computation that gets it.
class ChargeDayMemo {
public:
    [[gnu::always_inline]] const ChargeDay& Of(std::string_view text) {
        if (!Holds(text)) Convert(text);
        day_.Balance.reset();
        return day_;
    }
    // The day of a date text (8 to 16 bytes) when it is the one converted last; null otherwise
    // (nothing is converted).
    [[gnu::always_inline]] const ChargeDay* Held(std::string_view text) const {
        return text.size() == size_ && text.size() >= 8 && SameWords(text) ? &day_ : nullptr;
    }

private:
    // The text is the one converted last; a text of 8 to 16 bytes (a date) is compared as two words.
    [[gnu::always_inline]] bool Holds(std::string_view text) const {
        const std::size_t n = text.size();
        if (n != size_) return false;
        if (n >= 8) return SameWords(text);
        return std::string_view(text_, n) == text;
    }
    // A text of 8 to 16 bytes, as long as the one kept: its first and last eight bytes are the kept ones.
    [[gnu::always_inline]] bool SameWords(std::string_view text) const {
        const std::size_t n = text.size();
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, text.data(), 8);
        std::memcpy(&a1, text.data() + n - 8, 8);
        std::memcpy(&b0, text_, 8);
        std::memcpy(&b1, text_ + n - 8, 8);
        return a0 == b0 && a1 == b1;
    }
    void Convert(std::string_view text);

    static constexpr std::size_t kNone = ~std::size_t{0};
    char text_[16] = {};
    std::size_t size_ = kNone; // kNone: nothing kept (a text longer than 16 bytes is not kept)
    ChargeDay day_;
};

// Removes date separators (everything that is not a digit).
std::string RemoveDateSeparatorsOf(std::string_view text);
// Day of the week of a date, 1 Sunday .. 7 Saturday; a day past the end of its month counts on
// into the next month.
int DayOfWeekOf(int year, int month, int day);

struct DayFlags {
    bool IsWeekend = false;
    bool IsHoliday = false;
    bool CityPlusInUse = false;
    bool TenPlus = false; // Is10plusActive for the second and the day type
};

namespace charge {

// Looks up the first four characters of a date text (separators removed) in the holiday list.
bool IsHoliday(const TariffContext& ctx, std::string_view dateText);
// Weekend, "mmdd" and holiday flags of a day; `forceWeekend` sets the weekend flag.
[[gnu::always_inline]] inline DayFlags DayTypeOf(const TariffContext& ctx, const ChargeDay& day,
                                                bool forceWeekend = false) {
    DayFlags f;
    f.IsWeekend = day.DayOfWeek == 1 || day.DayOfWeek == 7 || forceWeekend;
    f.IsHoliday = ctx.Holidays.ContainsDay(day.Month * 100 + day.Day) || ctx.Switches.HolidayTariffOn;
    return f;
}

// The list builders over the context's zone (the "current" and the "structure" variants
// differ only in the context they are handed). Each clears the list and returns true when it
// added a band.
bool GetHolidayBands(const TariffContext& ctx, TChargeBandList& list);
bool GetCityWeekendBands(const TariffContext& ctx, std::int64_t second, TChargeBandList& list);
bool GetCityPlusBands(const TariffContext& ctx, const ChargeDay& day, bool isWeekend,
                      bool isHoliday, std::int64_t second, std::int32_t cityPlusSecondsUsed, TChargeBandList& list);
bool GetWeekdayBands(const TariffContext& ctx, std::string_view mmdd, TChargeBandList& list);
bool GetWeekendBands(const TariffContext& ctx, std::string_view mmdd, TChargeBandList& list);

// The band list of a day at a second. `refuseCityPlus` keeps the CityPlus list out (an
// allowance exhausted in the running computation).
void BuildChargeBandList(const TariffContext& ctx, const ChargeDay& day, std::int64_t second,
                         std::int32_t cityPlusSecondsUsed, TChargeBandList& list, DayFlags& flags,
                         bool refuseCityPlus = false);
// The band list of a day for the tariff graph: the context's zone tables are the named
// structure's; `namedDecemberOption` is the named structure's December option.
void BuildStructureDayBandList(const TariffContext& ctx, const ChargeDay& day, std::int64_t second, TChargeBandList& list,
                               bool forceWeekend, bool namedDecemberOption);
// Every band of the day, sampled every half hour, each once (equal records are one band).
void GetTariffGraphData(const TariffContext& ctx, const ChargeDay& day, TChargeBandList& list, bool forceWeekend,
                        bool namedDecemberOption);

// Index of the band covering the second, or -1; `discount` receives its instant discount.
std::int32_t FindTariffInterval(const TariffContext& ctx, const TChargeBandList& list, std::int64_t second,
                                const ChargeDay& day, bool isHoliday, bool isWeekend, double& discount);
double GetInstantDiscount(const TariffContext& ctx, const ChargeBand& band, bool isWeekend, bool isHoliday);
// The tariff tools' instant discount: on a weekend WERabatt (FDRabatt when that is none and the
// day is also a holiday), on a holiday FDRabatt, on other days WDRabatt.
double GetToolInstantDiscount(const TariffContext& ctx, const ChargeBand& band, bool isWeekend, bool isHoliday);

bool Is10plusActive(const TariffContext& ctx, std::int64_t second, bool weekendOrHoliday);
inline bool Is10plusDue(const TariffContext& ctx, std::int64_t second, std::int64_t duration, bool weekendOrHoliday) {
    return ctx.Discounts.RabatteActive && static_cast<double>(duration) > ctx.Discounts.MINUTES &&
           Is10plusActive(ctx, second, weekendOrHoliday);
}
inline double GetFreeTimeValue(const TariffContext& ctx, std::int64_t second, bool weekendOrHoliday) {
    if (!ctx.HasZone()) return 0;
    const auto& ranges = weekendOrHoliday ? ctx.Zone->WeekendFreeTimes : ctx.Zone->WeekdayFreeTimes;
    for (const SecondRange& r : ranges)
        if (r.FromSecond <= second && second <= r.ToSecond) return r.Value;
    return 0;
}

} // namespace charge

// One segment to price: start and end date ("ddmmyyyy", separators allowed) and seconds. The
// request only looks at the caller's texts, which must outlive the call. The end date is read
// only for a segment that runs past midnight (its end second before its start second). A caller
// that holds the days converted hands them along; the texts are then not read.
struct ChargeRequest {
    std::string_view StartDate{}, EndDate{};
    std::int32_t StartSecond = 0, EndSecond = 0;
    const ChargeDay* StartDay = nullptr;
    const ChargeDay* EndDay = nullptr;
    bool ForceWeekend = false; // price both days as weekend days
};

struct ChargeResult {
    std::int32_t Units = 0;
    std::int32_t CityWeekendUnits = 0;
    std::int32_t Duration = 0;
    double Amount = 0;
    double AmountOneChannel = 0;
    std::int32_t BandIndex = -1;
    std::int32_t LastUnitRestPercent = 0;
    std::int32_t LastUnitRestSeconds = -99;
    // With the allowance only.
    std::int32_t CityPlusUnits = 0;
    std::int32_t CityPlusSecondsUsed = 0;
    bool CityPlusInUse = false;
    bool PeriodChanged = false;
    std::int32_t CityPlusUnitsFirstPeriod = 0;
    // No band of the start day's list covers the start second (the list is not empty).
    bool StartBandMissing = false;
    // The band at the start second bills by time steps (step, minimum duration and unit length above 0).
    bool StartBandTimeStep = false;
    // The walk was stopped: by its bound (no progress, too many passes, numbers out of range)
    // or because a helper of the context failed.
    bool Stopped = false;
};

// Plain: the engine's walk. WithAllowance: CityPlus bands consume the user's allowance first.
// Tool: the tariff tools' pricing of an assumed call (one channel and no CityPlus come from the
// context): the December fallback band depends on the structure's option alone, the tools'
// instant discount, the first unit of a further band always whole, the start units of the
// last band charged at the end in place of one more unit, and the connect price whenever a
// start band was found.
enum class ChargePolicy { Plain, WithAllowance, Tool };

// Prices one segment. Returns the error flag: true when no valid tariff entry was found for
// the segment (or the walk had to be stopped); false otherwise. A call that ends in the band it
// starts in takes a short way to the same result.
bool CalculateChargeWalk(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                         TChargeBandList& list, ChargeResult& result);
// The two ways of CalculateChargeWalk. The short way for a call that ends in the band it starts
// in, on its start date, at the plain price: the zone gives it no CityPlus or CityWeekend list,
// and it has no 10plus discount, time steps or free time. It gives the walk's result, and false
// for any other call, which it leaves alone (result and list unchanged). The walk band by band
// prices every call.
bool PriceWithinStartBand(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                          TChargeBandList& list, ChargeResult& result);
bool WalkChargeBands(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                     TChargeBandList& list, ChargeResult& result);

} // namespace kalmora
