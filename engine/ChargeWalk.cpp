// The charge walk: one pass per run of whole units in a band, band changes, midnight,
// time-based steps, closing, flat fee, free time, connect price and two channels. The
// allowance policy lets CityPlus bands consume the user's CityPlus seconds first.

#include "engine/ChargeWalk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/NumberRules.h"

namespace kalmora {

namespace {

// Raised when the walk must stop: no progress, too many passes or numbers out of range.
struct WalkStopped {};

// Two days of one-second bands with at most two passes and one allowance step each.
constexpr std::int64_t kMaxPasses = 3 * 2 * 86400 + 16;
constexpr double kSecondLimit = 1e12;
constexpr std::int64_t kUnitLimit = std::numeric_limits<std::int32_t>::max();

// The whole second of a position (cut toward zero).
std::int64_t TruncSecond(double v) {
    if (!(std::fabs(v) <= kSecondLimit)) throw WalkStopped{}; // also not a number or infinite
    return static_cast<std::int64_t>(v);
}

// The whole units in a count (cut toward zero); a count that does not fit 32 bits stops the walk.
std::int64_t WholeUnits(double n) {
    if (!(n > -static_cast<double>(kUnitLimit) - 1 && n < static_cast<double>(kUnitLimit) + 1)) throw WalkStopped{};
    return static_cast<std::int64_t>(n);
}

// Round for a number known to lie from 0 to 2^52 (halves to the even neighbour): adding and
// taking away 2^52 leaves exactly the nearest whole number, without the library call.
[[gnu::always_inline]] inline std::int64_t RoundSmall(double v) { return static_cast<std::int64_t>((v + 0x1p52) - 0x1p52); }
// The same for any number: Round outside that range.
[[gnu::always_inline]] inline std::int64_t RoundNotNegative(double v) {
    return v >= 0 && v < 0x1p52 ? RoundSmall(v) : Round(v);
}

std::int32_t ToI32(std::int64_t v) {
    if (v > kUnitLimit || v < -kUnitLimit) throw WalkStopped{};
    return static_cast<std::int32_t>(v);
}

// The days of the last two texts converted on this thread: a tick prices the same dates again
// and again, and converts them once. The walk prices straight from them; a walk started while
// another runs on the thread (from a helper of the context) converts into its own stores.
class ConvertedDays {
public:
    // Takes the days for the running walk; false when another walk holds them.
    bool Take() { return !busy_ && (busy_ = true); }
    void Release() { busy_ = false; }
    [[gnu::always_inline]] const ChargeDay& Of(std::string_view text, std::size_t slot) { return last_[slot].Of(text); }
    static ConvertedDays& OfThread() {
        thread_local ConvertedDays days;
        return days;
    }

private:
    std::array<ChargeDayMemo, 2> last_;
    bool busy_ = false;
};

// The instant discount of a band: the tools' or the engine's.
double InstantDiscountOf(const TariffContext& ctx, const ChargeBand& b, bool isWeekend, bool isHoliday, bool tool) {
    return tool ? charge::GetToolInstantDiscount(ctx, b, isWeekend, isHoliday)
                : charge::GetInstantDiscount(ctx, b, isWeekend, isHoliday);
}

// The kind of day whose stretches find the band covering a second, as charge::FindTariffInterval
// searches: holidays, the December days (any band), or the day of the week.
std::size_t LookupKindOf(const TariffContext& ctx, const ChargeDay& day, bool holiday, bool tool) {
    // The tools take the December fallback from the structure's option alone.
    const bool december = day.IsDecemberCityWeekendDay() && ctx.DecemberOption &&
                          (tool || ctx.Switches.CityWeekendOn || ctx.Switches.CityPlusOn);
    return static_cast<std::size_t>(holiday ? kLookupHoliday : december ? kLookupAnyBand : day.DayOfWeek);
}

// The instant discount of the band found for a second of the day, as charge::FindTariffInterval
// gives it (the tools' discount with `tool`).
double DiscountOfFoundBand(const TariffContext& ctx, const ChargeBand& b, const ChargeDay& day, const DayFlags& flags,
                           bool tool) {
    if (b.Kind == BandKind::CityWeekend || b.Kind == BandKind::CityPlus) return 0;
    if (!flags.IsHoliday)
        return InstantDiscountOf(ctx, b, b.HasDay(day.DayOfWeek) ? flags.IsWeekend : true, false, tool);
    return InstantDiscountOf(ctx, b, b.HasDay(8) || b.ValidFrom == "9999" ? flags.IsWeekend : true, true, tool);
}

[[gnu::always_inline]] inline double FoundBandDiscount(const TariffContext& ctx, const ChargeBand& b,
                                                       const ChargeDay& day, const DayFlags& flags, bool tool) {
    // Without the instant discount switch both discounts are none.
    return ctx.Switches.SofortrabattOn ? DiscountOfFoundBand(ctx, b, day, flags, tool) : 0;
}

// The prepared list of a day's ordinary bands (table 0 weekdays, 1 weekend days).
const DayBandList& OrdinaryListOf(const PreparedZone& zone, std::size_t table, const ChargeDay& day) {
    const auto slot = static_cast<std::size_t>((day.Month - 1) * 31 + day.Day - 1);
    return zone.Lists[zone.ListOfDay[table][slot]];
}

// The caller's list ends as the walk's last band list (a list that holds it already stays).
[[gnu::always_inline]] inline void PublishBands(TChargeBandList& list, const std::vector<const ChargeBand*>& bands) {
    const std::size_t n = bands.size();
    if (list.size() == n) {
        const ChargeBand* const* have = list.data();
        const ChargeBand* const* want = bands.data();
        std::size_t i = 0;
        for (; i + 1 < n; i += 2)
            if (have[i] != want[i] || have[i + 1] != want[i + 1]) break;
        if (i + 1 >= n && (i == n || have[i] == want[i])) return;
    }
    list.assign(bands.begin(), bands.end());
}

// The end of a band with units at start: the engine counts one more unit (charged when the
// call cost anything so far); the tools take one unit back and charge the start units at the
// plain price instead.
void CloseUnitsAtStart(bool tool, const ChargeBand& b, double plainPrice, double closingPrice, std::int64_t& units,
                       double& amount) {
    if (tool) {
        units = std::max<std::int64_t>(0, units - 1);
        if (amount > 0) amount -= closingPrice;
        amount += plainPrice * b.UnitsAtStart;
    } else {
        units += 1;
        if (amount > 0) amount += closingPrice;
    }
}

// The rest of the last unit when the call ends `rest` seconds from the walk's position: in
// percent of `percentLength`, and in seconds (a whole unit when it ends on the position).
[[gnu::always_inline]] inline void PublishRest(ChargeResult& out, double rest, bool atEnd, double percentLength,
                                               double unitLength) {
    out.LastUnitRestPercent = ToI32(RoundNotNegative(rest / percentLength * 100));
    out.LastUnitRestSeconds = ToI32(RoundNotNegative(atEnd ? unitLength : rest));
}

// What the short way found of a call's start before it left the call to the walk: the start day
// (held in the thread's store when it was converted there) and its day type, and once looked up
// the day's list and the band covering the start second with its instant discount.
// Only `day`, `held` and `list` start set; the rest is read once they say it was found.
struct FoundStart {
    const ChargeDay* day = nullptr;
    ConvertedDays* held = nullptr;
    const DayBandList* list = nullptr;
    DayFlags flags;
    const BandStretches* stretches;
    std::int32_t band;
    double discount;
};

class Walk {
public:
    // The walk takes over what the short way found (and the thread's days it holds).
    Walk(const TariffContext& ctx, const ChargeRequest& req, ChargePolicy policy, TChargeBandList& list, ChargeResult& out,
         FoundStart& found)
        : ctx_(ctx), req_(req), allowance_(policy == ChargePolicy::WithAllowance), tool_(policy == ChargePolicy::Tool),
          list_(list), out_(out), found_(found), converted_(found.held) {
        found.held = nullptr;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        if (converted_) converted_->Release();
    }

    bool Run();

private:
    const ChargeBand& Band() const { return *bands_[static_cast<std::size_t>(K_)]; }
    bool WeekendOrHoliday() const { return flags_.IsWeekend || flags_.IsHoliday; }
    bool Due(std::int64_t second) const { return charge::Is10plusDue(ctx_, second, duration_, WeekendOrHoliday()); }
    double Threshold() const { return ctx_.Discounts.MINUTES; }
    double PlainPrice(const ChargeBand& b) const { return b.UnitPrice - discount_; }
    double TenPlusPrice(const ChargeBand& b) const { return b.UnitPrice - b.UnitPrice * ctx_.Discounts.RABATT; }
    // The 10plus price of a band's time steps (`d` its instant discount): the engine's 10plus
    // price; the tools reduce the price less the instant discount instead.
    double StepTenPlusPrice(const ChargeBand& b, double d) const {
        if (!tool_) return TenPlusPrice(b);
        const double p = b.UnitPrice - d;
        return p - p * ctx_.Discounts.RABATT;
    }
    bool InCityPlusList() const { return allowance_ && flags_.CityPlusInUse; }
    double InstantDiscount(const ChargeBand& b, bool isWeekend, bool isHoliday) const {
        return InstantDiscountOf(ctx_, b, isWeekend, isHoliday, tool_);
    }
    // The CityPlus balance of the day's billing period, read once per computation.
    std::int32_t Balance(const ChargeDay& day) {
        std::optional<std::int32_t>& b = &day == startDay_ ? startBalance_ : endBalance_;
        if (!b) b = ctx_.BalanceFor(day.Text);
        return *b;
    }
    // The end date, converted when the walk first needs it (a segment that stays on its start
    // date never reads it). Each day keeps its own allowance and day type.
    const ChargeDay& EndDay() {
        if (!endDay_) {
            if (req_.EndDay) endDay_ = req_.EndDay;
            else if (converted_) endDay_ = &converted_->Of(req_.EndDate, 1);
            else endDay_ = &endStore_.emplace(ChargeDay::FromText(req_.EndDate));
            if (endDay_ == startDay_) endDay_ = &endStore_.emplace(*startDay_);
        }
        return *endDay_;
    }
    bool Price();

    // The band list of the day being priced at a second, and the band covering the second.
    [[gnu::always_inline]] void Rebuild(std::int64_t second);
    [[gnu::always_inline]] void SelectBands(std::int64_t second, std::int32_t cityPlusSecondsUsed, bool refuseCityPlus);
    // The band list builders of the walk: each replaces the current list and says whether it holds a band.
    void ClearList();
    bool UsePrepared(const DayBandList& list);
    bool CityPlusBands(std::int64_t second, std::int32_t cityPlusSecondsUsed);
    bool CityWeekendBands(std::int64_t second);
    bool HolidayBands();
    bool OrdinaryBands(std::size_t table);
    [[gnu::always_inline]] void LookUpBand(std::int64_t second);
    void PublishList();
    [[gnu::always_inline]] void PriceUnits(const ChargeBand& b, std::int64_t n, double divisor = 1);
    double PriceStartedUnit(const ChargeBand& b);
    void OrdinaryPass(const ChargeBand& b, std::int64_t n);
    bool CityPlusPass(const ChargeBand& b, std::int64_t n, double limit);
    void ApplyTimeBasedStep(const ChargeBand& b);
    void SwitchToEndDate();
    void WalkBands();
    void AfterWalk();
    void Close();
    void Finish();
    void Publish();

    const TariffContext& ctx_;
    const ChargeRequest& req_;
    const bool allowance_;
    const bool tool_;
    TChargeBandList& list_;
    ChargeResult& out_;
    const FoundStart& found_;

    // The two days of the segment: the caller's, or converted from the texts into the stores.
    const ChargeDay* startDay_ = nullptr;
    const ChargeDay* endDay_ = nullptr;
    ConvertedDays* converted_;           // the thread's converted days, held by this walk (or null)
    const ChargeDay* day_ = nullptr;     // the day being priced
    // The current band list: a prepared list of the zone (looked up through its stretches with
    // a cursor) or the special bands gathered in list_ (searched).
    const PreparedZone* zone_ = nullptr;
    const ChargeBand* const* bands_ = nullptr;
    std::size_t count_ = 0;
    const DayBandList* prepared_ = nullptr;
    const BandStretches* cursorStretches_ = nullptr;
    std::size_t cursor_ = 0;
    std::int64_t start_ = 0, end_ = 0, duration_ = 0;
    double pos_ = 0, charged_ = 0, amount_ = 0, discount_ = 0, freeValue_ = 0;
    double dayShift_ = 0; // 86400 once the walk is on the end date
    std::int64_t units_ = 0, cwUnits_ = 0;
    std::int64_t cpUnits_ = 0, cpFirst_ = 0; // allowance
    DayFlags dayType_;                       // the weekend and holiday flags of the day being priced
    DayFlags flags_;                         // the same with the current list's CityPlus flag
    bool cityPlusZone_ = false, cityWeekendZone_ = false;
    bool tenPlus_ = false, crosses_ = false, error_ = false;
    bool exhausted_ = false, split_ = false; // allowance
    bool before_ = true;
    std::int32_t K_ = -1;
    std::int64_t factor_ = 1; // allowance
    double cpLength_ = 90;    // allowance
    std::optional<std::int32_t> startBalance_, endBalance_;
    std::optional<ChargeDay> startStore_, endStore_;
};

inline void Walk::Rebuild(std::int64_t second) {
    flags_ = dayType_;
    if (zone_) {
        SelectBands(second, allowance_ ? out_.CityPlusSecondsUsed : 0, allowance_ && exhausted_);
    } else {
        ClearList();
    }
    if (allowance_) out_.CityPlusInUse = flags_.CityPlusInUse;
}

void Walk::ClearList() {
    list_.clear();
    prepared_ = nullptr;
    bands_ = list_.data();
    count_ = 0;
}

bool Walk::UsePrepared(const DayBandList& list) {
    prepared_ = &list;
    bands_ = list.Bands.data();
    count_ = list.Bands.size();
    return count_ > 0;
}

// The special lists hold the bands that cover the second; they are short and gathered anew.
bool Walk::CityPlusBands(std::int64_t second, std::int32_t cityPlusSecondsUsed) {
    ClearList();
    if (cityWeekendZone_ && (flags_.IsWeekend || flags_.IsHoliday)) return false;
    if (static_cast<std::int64_t>(Balance(*day_)) - cityPlusSecondsUsed <= 0) return false;
    for (const ChargeBand* b : zone_->CityPlusBands[flags_.IsWeekend || flags_.IsHoliday ? 1 : 0])
        if (b->Covers(second)) list_.push_back(b);
    bands_ = list_.data();
    count_ = list_.size();
    return count_ > 0;
}

bool Walk::CityWeekendBands(std::int64_t second) {
    ClearList();
    if (!cityWeekendZone_) return false;
    for (const ChargeBand* b : zone_->CityWeekendBands)
        if (b->Covers(second)) list_.push_back(b);
    bands_ = list_.data();
    count_ = list_.size();
    return count_ > 0;
}

// The prepared lists replace the current one without touching the caller's list, which gets
// them at the end (PublishList).
bool Walk::HolidayBands() {
    if (cityWeekendZone_) return false; // the next builder replaces the list
    return UsePrepared(zone_->Lists[zone_->HolidayList]);
}

bool Walk::OrdinaryBands(std::size_t table) { return UsePrepared(OrdinaryListOf(*zone_, table, *day_)); }

// The day's band selection (as charge::BuildChargeBandList makes it) over the prepared lists.
inline void Walk::SelectBands(std::int64_t second, std::int32_t cityPlusSecondsUsed, bool refuseCityPlus) {
    const bool december = day_->IsDecemberCityWeekendDay() && ctx_.DecemberOption;
    bool found = false;
    flags_.CityPlusInUse = false;
    // Without the zone's CityPlus the next builder replaces the list.
    if (cityPlusZone_ && !(december && ctx_.Switches.CityWeekendOn) && !refuseCityPlus) {
        found = CityPlusBands(second, cityPlusSecondsUsed);
        flags_.CityPlusInUse = found;
    }
    if (!found && december) found = CityWeekendBands(second);
    if (!found && (flags_.IsHoliday || flags_.IsWeekend)) {
        if (flags_.IsHoliday) found = HolidayBands();
        if (!found) found = CityWeekendBands(second);
        if (!found) found = OrdinaryBands(1);
    }
    if (!found && !flags_.IsHoliday && !flags_.IsWeekend) OrdinaryBands(0);
}

inline void Walk::LookUpBand(std::int64_t second) {
    const ChargeDay& day = *day_;
    if (!prepared_) {
        K_ = charge::FindTariffInterval(ctx_, list_, second, day, flags_.IsHoliday, flags_.IsWeekend, discount_);
        return;
    }
    // As charge::FindTariffInterval finds it, through the stretches of the list.
    const BandStretches& stretches = prepared_->Lookups[LookupKindOf(ctx_, day, flags_.IsHoliday, tool_)];
    if (&stretches != cursorStretches_) {
        cursorStretches_ = &stretches;
        cursor_ = static_cast<std::size_t>(-1);
    }
    K_ = stretches.Find(second, cursor_);
    discount_ = K_ < 0 ? 0 : FoundBandDiscount(ctx_, Band(), day, flags_, tool_);
}

// The caller's list ends as the walk's last band list.
void Walk::PublishList() {
    if (prepared_) PublishBands(list_, prepared_->Bands);
}

// Prices n whole units of the current band.
inline void Walk::PriceUnits(const ChargeBand& b, std::int64_t n, double divisor) {
    const double plain = PlainPrice(b) / divisor, ten = TenPlusPrice(b) / divisor;
    if (b.Kind == BandKind::CityWeekend || !tenPlus_ || charged_ < Threshold()) {
        amount_ += plain * static_cast<double>(n);
    } else if (before_) {
        // This step passes the threshold: the units up to it keep the plain price.
        std::int64_t k = 0;
        if (n > 0) {
            const double chargedBefore = charged_ - b.UnitLength * static_cast<double>(n);
            k = WholeUnits((Threshold() - chargedBefore) / b.UnitLength);
            k = std::clamp<std::int64_t>(k, 0, n);
            amount_ += plain * static_cast<double>(k);
        }
        before_ = false;
        tenPlus_ = Due(TruncSecond(pos_));
        before_ = !tenPlus_;
        amount_ += (before_ ? plain : ten) * static_cast<double>(n - k);
    } else {
        amount_ += ten * static_cast<double>(n);
    }
}

// Price of one started unit of the current band.
double Walk::PriceStartedUnit(const ChargeBand& b) {
    if (b.Kind == BandKind::CityWeekend || !tenPlus_) return PlainPrice(b);
    if (before_ && charged_ < Threshold()) return PlainPrice(b);
    if (before_) {
        before_ = false;
        tenPlus_ = Due(TruncSecond(pos_));
        before_ = !tenPlus_;
        return before_ ? PlainPrice(b) : TenPlusPrice(b);
    }
    return TenPlusPrice(b);
}

void Walk::OrdinaryPass(const ChargeBand& b, std::int64_t n) {
    const double ul = b.UnitLength;
    pos_ += ul * static_cast<double>(n);
    charged_ += ul * static_cast<double>(n);
    if (charged_ == 0) charged_ = ul;
    units_ += n;
    PriceUnits(b, n);
    if (b.Kind == BandKind::CityWeekend) cwUnits_ += n;
    if (n < 1) {
        units_ += 1;
        amount_ += PriceStartedUnit(b);
        if (b.Kind == BandKind::CityWeekend) cwUnits_ += 1;
        pos_ += ul;
    }
}

// A pass in the CityPlus list. Returns true when it exhausted the allowance.
bool Walk::CityPlusPass(const ChargeBand& b, std::int64_t n, double limit) {
    const double ul = b.UnitLength;
    pos_ += ul * static_cast<double>(n);
    cpUnits_ += n * factor_;
    cpLength_ = ul;
    if (n < 1) {
        cpUnits_ += factor_;
        pos_ += ul;
    }
    out_.BandIndex = K_;
    const std::int64_t balance = Balance(*day_);
    if (exhausted_ ||
        balance - TruncSecond(static_cast<double>(cpUnits_ - cpFirst_) * cpLength_) >= 0)
        return false;
    // The allowance ran out in this pass: take back the units of this billing period and
    // keep as many as its balance covers (at least one); the units of an earlier period stand.
    pos_ -= static_cast<double>((cpUnits_ - cpFirst_) / factor_) * cpLength_;
    const std::int64_t old = cpUnits_;
    std::int64_t covered = WholeUnits(static_cast<double>(balance) / cpLength_);
    if (covered == 0) covered = 1;
    cpUnits_ = cpFirst_ + covered;
    out_.CityPlusSecondsUsed = ToI32(TruncSecond(static_cast<double>(cpUnits_) * cpLength_));
    pos_ += static_cast<double>(covered) * cpLength_;
    exhausted_ = true;
    // The CityPlus list stays refused from here on.
    Rebuild(TruncSecond(pos_));
    LookUpBand(TruncSecond(pos_));
    tenPlus_ = K_ >= 0 && Due(Band().FromSecond);
    if (ctx_.Switches.TwoChannels && cpUnits_ != old && K_ >= 0 && Band().UnitLength > 0) {
        // The second channel goes on in the ordinary band.
        const ChargeBand& nb = Band();
        split_ = true;
        std::int64_t n2 = std::max<std::int64_t>(1, WholeUnits((limit - pos_) / nb.UnitLength));
        units_ += n2;
        charged_ += nb.UnitLength * static_cast<double>(n2);
        if (charged_ == 0) charged_ = nb.UnitLength;
        PriceUnits(nb, n2, static_cast<double>(factor_));
        if (nb.Kind == BandKind::CityWeekend) cwUnits_ += n2;
    }
    return true;
}

// Rewrites the last unit of the band the walk leaves into the time steps it needs.
void Walk::ApplyTimeBasedStep(const ChargeBand& b) {
    if (pos_ == static_cast<double>(b.ToSecond) + 1 || static_cast<double>(duration_) < b.MinDuration) return;
    const double d = InstantDiscount(b, flags_.IsWeekend, flags_.IsHoliday);
    const double t0 = pos_ - b.UnitLength;
    amount_ -= before_ ? b.UnitPrice - d : StepTenPlusPrice(b, d);
    charged_ -= b.UnitLength;
    before_ = true;
    double r = static_cast<double>(b.ToSecond) - t0 + 1;
    const double steps = r / b.TimeStep;
    if (steps != Int(steps)) r = b.TimeStep * (Int(steps) + 1);
    const double q = Int(r / b.TimeStep);
    charged_ += r;
    double stepPrice;
    if (charged_ < Threshold()) {
        stepPrice = (b.UnitPrice - d) / b.UnitLength * b.TimeStep;
    } else if (tenPlus_) {
        stepPrice = StepTenPlusPrice(b, d) / b.UnitLength * b.TimeStep;
        before_ = false;
    } else {
        stepPrice = (b.UnitPrice - d) / b.UnitLength * b.TimeStep;
    }
    amount_ += q * stepPrice;
    pos_ = t0 + r;
    if (crosses_ && t0 + r == 86399) pos_ = t0 + r - 1;
}

void Walk::SwitchToEndDate() {
    crosses_ = false;
    pos_ -= 86400;
    end_ -= 86400;
    dayShift_ += 86400;
    if (allowance_) {
        if (ctx_.PeriodFor(day_->Text) != ctx_.PeriodFor(EndDay().Text)) {
            out_.PeriodChanged = true;
            cpFirst_ = cpUnits_;
        }
        // Only a new period's balance lets the CityPlus list back in.
        if (out_.PeriodChanged &&
            Balance(EndDay()) - TruncSecond(static_cast<double>(cpUnits_ - cpFirst_) * cpLength_) > 0)
            exhausted_ = false;
    }
    day_ = &EndDay();
    dayType_ = charge::DayTypeOf(ctx_, *day_, req_.ForceWeekend);
    Rebuild(TruncSecond(pos_));
    LookUpBand(TruncSecond(pos_));
}

// Step C: the passes over the bands.
void Walk::WalkBands() {
    pos_ = static_cast<double>(start_);
    std::int64_t passes = 0;
    for (;;) {
        if (K_ < 0) break;
        if (const std::int64_t at = TruncSecond(pos_); !(at < end_ && at <= Band().ToSecond)) break;
        if (++passes > kMaxPasses) throw WalkStopped{};
        const double passStart = pos_ + dayShift_;
        const ChargeBand& b = Band();
        if (!(b.UnitLength > 0) || !std::isfinite(b.UnitLength)) break;
        const double limit = b.ToSecond < end_ ? static_cast<double>(b.ToSecond) : static_cast<double>(end_);
        const std::int64_t n = std::max<std::int64_t>(0, WholeUnits((limit - pos_) / b.UnitLength));
        bool exhaustedNow = false;
        if (InCityPlusList()) {
            exhaustedNow = CityPlusPass(b, n, limit);
        } else {
            OrdinaryPass(b, n);
            out_.BandIndex = K_;
        }
        if (K_ < 0) break;
        // A pass that does not move on is only allowed where the allowance ran out.
        if (!(pos_ + dayShift_ > passStart) && !exhaustedNow) throw WalkStopped{};
        const std::int64_t at = TruncSecond(pos_);
        if (at > 86399) {
            if (!crosses_) break;
            if (Band().HasTimeStep() && !InCityPlusList()) ApplyTimeBasedStep(Band());
            SwitchToEndDate();
            if (K_ < 0) break;
            tenPlus_ = Due(Band().FromSecond);
        } else if (at > Band().ToSecond && at < end_) {
            if (Band().HasTimeStep() && !InCityPlusList()) ApplyTimeBasedStep(Band());
            Rebuild(TruncSecond(pos_));
            LookUpBand(TruncSecond(pos_));
            if (K_ < 0) break;
            tenPlus_ = Due(Band().FromSecond);
        }
    }
}

// Step D2: the call itself ran past the end of band K into the next band.
void Walk::AfterWalk() {
    if (K_ < 0) return;
    const ChargeBand& b = Band();
    if (!b.HasTimeStep() || InCityPlusList()) return;
    if (!(static_cast<double>(b.ToSecond) < pos_ && end_ > static_cast<std::int64_t>(b.ToSecond) + 1)) return;
    ApplyTimeBasedStep(b);
    if (crosses_) {
        SwitchToEndDate();
    } else {
        Rebuild(TruncSecond(pos_));
        LookUpBand(TruncSecond(pos_));
    }
    if (K_ < 0) {
        K_ = out_.BandIndex;
        // The index belongs to the list before it was rebuilt; a list that no longer has it ends the closing.
        if (K_ >= static_cast<std::int32_t>(count_)) K_ = -1;
        return;
    }
    const ChargeBand& nb = Band();
    tenPlus_ = Due(nb.FromSecond);
    // The tools take the band's first unit whole, also for a call shorter than one unit.
    if (tool_ || static_cast<double>(duration_) > nb.UnitLength) {
        pos_ += nb.UnitLength;
        units_ += 1;
    } else {
        pos_ += static_cast<double>(duration_);
    }
    charged_ += nb.UnitLength;
    if (nb.Kind == BandKind::CityWeekend || !tenPlus_ || charged_ < Threshold()) {
        amount_ += PlainPrice(nb);
    } else if (before_) {
        amount_ += PlainPrice(nb);
        before_ = false;
        // The tools keep the eligibility found at the band's start.
        if (!tool_) {
            tenPlus_ = Due(TruncSecond(pos_));
            before_ = !tenPlus_;
        }
    } else {
        amount_ += TenPlusPrice(nb);
    }
    if (nb.Kind == BandKind::CityWeekend) cwUnits_ += 1;
    out_.BandIndex = K_;
}

// Step E: closing the last unit, rest of the unit, units at start, end step, flat fee.
void Walk::Close() {
    if (K_ < 0) return;
    const ChargeBand& b = Band();
    const bool cw = b.Kind == BandKind::CityWeekend;
    const double closingPrice = before_ ? PlainPrice(b) : TenPlusPrice(b);
    if (!(b.UnitLength > 0)) {
        // Flat fee.
        if (error_ && !(b.UnitsAtStart > 0)) return;
        units_ += b.UnitsAtStart;
        if (cw) cwUnits_ += b.UnitsAtStart;
        amount_ += PlainPrice(b) * b.UnitsAtStart;
        out_.LastUnitRestPercent = 0;
        if (error_) out_.BandIndex = K_;
        error_ = false;
        return;
    }
    const bool cpList = InCityPlusList();
    if (TruncSecond(pos_) < end_) {
        if (cpList) {
            cpUnits_ += 1;
        } else if (b.UnitsAtStart == 0) {
            units_ += 1;
            if (before_ && !tenPlus_) {
                amount_ += PlainPrice(b);
            } else if (before_) {
                charged_ += b.UnitLength;
                if (charged_ < Threshold()) {
                    amount_ += PlainPrice(b);
                } else {
                    before_ = false;
                    tenPlus_ = Due(TruncSecond(pos_));
                    before_ = !tenPlus_;
                    amount_ += before_ ? PlainPrice(b) : TenPlusPrice(b);
                }
            } else {
                amount_ += cw ? PlainPrice(b) : TenPlusPrice(b);
            }
            if (cw) cwUnits_ += 1;
        } else {
            CloseUnitsAtStart(tool_, b, PlainPrice(b), closingPrice, units_, amount_);
        }
    } else if (b.UnitsAtStart > 0) {
        CloseUnitsAtStart(tool_, b, PlainPrice(b), closingPrice, units_, amount_);
    }
    if (units_ < 0) units_ = 0;
    const double rest = std::fabs(static_cast<double>(end_) - pos_);
    const bool atEnd = pos_ == static_cast<double>(end_);
    if (cpList) {
        PublishRest(out_, rest, atEnd, cpLength_, b.UnitLength);
    } else if (b.TimeStep == 0 || b.MinDuration == 0) {
        PublishRest(out_, rest, atEnd, b.UnitLength, b.UnitLength);
    } else {
        out_.LastUnitRestPercent = 0;
    }
    units_ += b.UnitsAtStart;
    if (cw) cwUnits_ += b.UnitsAtStart;
    if (!cpList && amount_ > 0 && b.HasTimeStep() && static_cast<double>(duration_) >= b.MinDuration) {
        const double p = before_ ? PlainPrice(b) : StepTenPlusPrice(b, discount_);
        const double stepPrice = p / b.UnitLength * b.TimeStep;
        const double u = static_cast<double>(std::max<std::int64_t>(0, Round(rest)));
        double m = (b.UnitLength - u) / b.TimeStep;
        if (m < 0) m += b.UnitLength;
        if (m != Int(m)) m = Int(m) + 1;
        amount_ = std::max(0.0, amount_ - p + stepPrice * m);
    }
}

// Step F: free value, two channels, connect price.
void Walk::Finish() {
    if (K_ >= 0) out_.BandIndex = K_;
    const bool two = ctx_.Switches.TwoChannels;
    double one = amount_;
    if (freeValue_ > 0) amount_ = std::max(0.0, amount_ - freeValue_);
    if (allowance_) one = amount_;
    if (two) {
        one = amount_;
        amount_ *= 2;
        if (allowance_ && split_) {
            units_ = (units_ - 1) * 2 + 1;
            cwUnits_ = cwUnits_ > 0 ? (cwUnits_ - 1) * 2 + 1 : cwUnits_ * 2;
        } else {
            units_ *= 2;
            cwUnits_ *= 2;
        }
    }
    out_.AmountOneChannel = one;
    const std::int32_t bi = out_.BandIndex;
    // The tools add the connect price of any band found, also of one without units.
    if ((!error_ || tool_) && bi >= 0 && bi < static_cast<std::int32_t>(count_))
        amount_ += bands_[static_cast<std::size_t>(bi)]->ConnectPrice * (two ? 2 : 1);
}

void Walk::Publish() {
    out_.Units = ToI32(units_);
    out_.CityWeekendUnits = ToI32(cwUnits_);
    out_.Amount = amount_;
    if (allowance_) {
        out_.CityPlusUnits = ToI32(cpUnits_);
        out_.CityPlusUnitsFirstPeriod = ToI32(cpFirst_);
    }
}

bool Walk::Run() {
    const bool error = Price();
    PublishList();
    return error;
}

bool Walk::Price() {
    out_ = ChargeResult{};
    factor_ = allowance_ && ctx_.Switches.TwoChannels ? 2 : 1;
    const ChargeSwitches& sw = ctx_.Switches;
    cityPlusZone_ = sw.CityPlusOn && sw.CityPlusZone == ctx_.ZoneName && ctx_.ZoneIndex >= 0;
    cityWeekendZone_ = sw.CityWeekendOn && sw.CityWeekendZone == ctx_.ZoneName;
    if (list_.Tables != ctx_.Zone) list_.Tables = ctx_.Zone;
    try {
        if (ctx_.HasZone()) zone_ = &ctx_.Zone->Prepared();
        if (found_.day) {
            startDay_ = found_.day;
        } else if (req_.StartDay) {
            startDay_ = req_.StartDay;
        } else {
            ConvertedDays& days = ConvertedDays::OfThread();
            if (days.Take()) {
                converted_ = &days;
                startDay_ = &days.Of(req_.StartDate, 0);
            } else {
                startDay_ = &startStore_.emplace(ChargeDay::FromText(req_.StartDate));
            }
        }
        day_ = startDay_;
        dayType_ = found_.day ? found_.flags : charge::DayTypeOf(ctx_, *day_, req_.ForceWeekend);
        start_ = req_.StartSecond;
        end_ = req_.EndSecond;
        if (found_.list) {
            // The list the day's selection gives without special lists.
            flags_ = dayType_;
            UsePrepared(*found_.list);
            if (allowance_) out_.CityPlusInUse = false;
        } else {
            Rebuild(start_);
        }
        if (start_ > end_) {
            end_ += 86400;
            crosses_ = true;
        }
        duration_ = end_ > start_ ? end_ - start_ : start_ - end_;
        out_.Duration = ToI32(duration_);
        if (duration_ > 86399) {
            end_ = start_;
            crosses_ = false;
        }
        tenPlus_ = Due(start_);
        if (found_.list) {
            cursorStretches_ = found_.stretches;
            cursor_ = static_cast<std::size_t>(-1);
            K_ = found_.band;
            discount_ = found_.discount;
        } else {
            LookUpBand(start_);
        }
        out_.BandIndex = K_;
        out_.StartBandMissing = K_ < 0 && count_ > 0;
        out_.StartBandTimeStep = K_ >= 0 && Band().HasTimeStep();
        if (allowance_ && K_ >= 0 && Band().UnitLength > 0) cpLength_ = Band().UnitLength;

        const double freeSeconds = charge::GetFreeTimeValue(ctx_, start_, WeekendOrHoliday());
        const double used = static_cast<double>(duration_) * (ctx_.Switches.TwoChannels ? 2 : 1);
        if (used <= freeSeconds) return false;
        if (freeSeconds > 0 && static_cast<double>(duration_) <= freeSeconds && K_ >= 0 && Band().UnitLength > 0)
            freeValue_ = Band().UnitPrice * freeSeconds / Band().UnitLength;

        if (K_ < 0 || !(Band().UnitLength > 0)) {
            error_ = true;
        } else {
            WalkBands();
            AfterWalk();
        }
        Close();
        if (allowance_) out_.CityPlusSecondsUsed = ToI32(TruncSecond(static_cast<double>(cpUnits_) * cpLength_));
        Finish();
        Publish();
        return error_;
    } catch (const WalkStopped&) {
    } catch (const std::exception&) {
        // A helper of the context failed (the allowance or the billing period could not be
        // read): the segment has no price, which is an error and not a free connection.
    }
    out_.Stopped = true;
    out_.Amount = 0;
    out_.AmountOneChannel = 0;
    return true;
}

// Unit lengths of a call within its start band: a position stays far within the walk's bounds
// and a count of units within 32 bits, so that they need no checks.
constexpr double kShortestUnit = 1e-3, kLongestUnit = 1e9;

// Every tick of a short call and most stored connections are such calls. The walk's passes for
// one come down to its whole units and the unit started after them; they are priced here with
// the walk's rules in the walk's order of sums, so that the result is the walk's to the last
// bit, without the walk's band changes and state. Anything out of the ordinary leaves the call
// to the walk.
// `found` receives what was found of the start when the call is left to the walk.
[[gnu::always_inline]] inline bool WithinStartBand(const TariffContext& ctx, const ChargeRequest& req,
                                                   ChargePolicy policy, TChargeBandList& list, ChargeResult& out,
                                                   FoundStart& found) {
    const std::int64_t start = req.StartSecond, end = req.EndSecond;
    if (!(0 <= start && start < end && end <= 86399) || !ctx.HasZone()) return false;
    const ChargeSwitches& sw = ctx.Switches;
    if ((sw.CityPlusOn && sw.CityPlusZone == ctx.ZoneName) || (sw.CityWeekendOn && sw.CityWeekendZone == ctx.ZoneName))
        return false;
    const bool tool = policy == ChargePolicy::Tool;
    // The start day: the caller's, or converted in the thread's store unless a walk holds it.
    const ChargeDay* day = req.StartDay;
    if (!day) {
        ConvertedDays& days = ConvertedDays::OfThread();
        if (!days.Take()) return false;
        found.held = &days;
        day = &days.Of(req.StartDate, 0);
    }
    const DayFlags flags = charge::DayTypeOf(ctx, *day, req.ForceWeekend);
    found.day = day;
    found.flags = flags;
    const bool weekendOrHoliday = flags.IsWeekend || flags.IsHoliday;
    const std::int64_t duration = end - start;
    if (charge::Is10plusDue(ctx, start, duration, weekendOrHoliday) ||
        charge::GetFreeTimeValue(ctx, start, weekendOrHoliday) != 0)
        return false;
    try {
        // The day's list as the walk selects it without the special lists.
        const PreparedZone& zone = ctx.Zone->Prepared();
        const DayBandList* bands = &zone.Lists[zone.HolidayList];
        if (!flags.IsHoliday || bands->Bands.empty()) bands = &OrdinaryListOf(zone, weekendOrHoliday ? 1 : 0, *day);
        const BandStretches& stretches = bands->Lookups[LookupKindOf(ctx, *day, flags.IsHoliday, tool)];
        const std::int32_t k = stretches.At(start);
        const ChargeBand* bandFound = k < 0 ? nullptr : bands->Bands[static_cast<std::size_t>(k)];
        const double discount = bandFound ? FoundBandDiscount(ctx, *bandFound, *day, flags, tool) : 0;
        found.list = bands;
        found.stretches = &stretches;
        found.band = k;
        found.discount = discount;
        if (!bandFound) return false;
        const ChargeBand& b = *bandFound;
        const double ul = b.UnitLength;
        if (!(ul >= kShortestUnit && ul <= kLongestUnit) || end > b.ToSecond || b.HasTimeStep()) return false;
        const double plain = b.UnitPrice - discount;

        // The passes: whole units up to the end, then the unit started there.
        double pos = static_cast<double>(start), amount = 0;
        std::int64_t units = 0;
        for (int passes = 0; static_cast<std::int64_t>(pos) < end;) {
            if (++passes > 3) return false;
            const double passStart = pos;
            const auto n = std::max<std::int64_t>(0, static_cast<std::int64_t>((static_cast<double>(end) - pos) / ul));
            pos += ul * static_cast<double>(n);
            units += n;
            amount += plain * static_cast<double>(n);
            if (n < 1) {
                units += 1;
                amount += plain;
                pos += ul;
            }
            if (!(pos > passStart)) return false;
            if (static_cast<std::int64_t>(pos) > 86399) break;
        }
        // Closing: the start units, the rest of the last unit (at most one unit, so it needs no
        // checks either).
        if (b.UnitsAtStart > 0) CloseUnitsAtStart(tool, b, plain, plain, units, amount);
        if (units < 0) units = 0;
        std::int32_t restPercent = 0, restSeconds = -99;
        if (b.TimeStep == 0 || b.MinDuration == 0) {
            const double rest = std::fabs(static_cast<double>(end) - pos);
            restPercent = static_cast<std::int32_t>(RoundSmall(rest / ul * 100));
            restSeconds = static_cast<std::int32_t>(RoundSmall(pos == static_cast<double>(end) ? ul : rest));
        }
        units += b.UnitsAtStart;
        // Two channels, the connect price.
        const bool two = sw.TwoChannels;
        const double one = amount;
        if (two) {
            amount *= 2;
            units *= 2;
        }
        amount += b.ConnectPrice * (two ? 2 : 1);
        if (units > std::numeric_limits<std::int32_t>::max() || units < -std::numeric_limits<std::int32_t>::max())
            return false;
        out = ChargeResult{.Units = static_cast<std::int32_t>(units),
                           .Duration = static_cast<std::int32_t>(duration),
                           .Amount = amount,
                           .AmountOneChannel = one,
                           .BandIndex = k,
                           .LastUnitRestPercent = restPercent,
                           .LastUnitRestSeconds = restSeconds};
        if (list.Tables != ctx.Zone) list.Tables = ctx.Zone;
        PublishBands(list, bands->Bands);
        if (found.held) found.held->Release();
        return true;
    } catch (const std::exception&) {
        // The zone's lists could not be prepared: the walk finds the same.
        found.list = nullptr;
    }
    return false;
}

} // namespace

bool PriceWithinStartBand(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                          TChargeBandList& list, ChargeResult& result) {
    FoundStart found;
    const bool priced = WithinStartBand(ctx, request, policy, list, result, found);
    if (!priced && found.held) found.held->Release();
    return priced;
}

namespace {
// Not inlined into CalculateChargeWalk: the short way keeps a small frame.
[[gnu::noinline]] bool WalkFrom(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                                TChargeBandList& list, ChargeResult& result, FoundStart& found) {
    return Walk(ctx, request, policy, list, result, found).Run();
}
} // namespace

bool WalkChargeBands(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                     TChargeBandList& list, ChargeResult& result) {
    FoundStart nothing;
    return WalkFrom(ctx, request, policy, list, result, nothing);
}

bool CalculateChargeWalk(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                         TChargeBandList& list, ChargeResult& result) {
    FoundStart found;
    if (WithinStartBand(ctx, request, policy, list, result, found)) return false;
    return WalkFrom(ctx, request, policy, list, result, found);
}

} // namespace kalmora
