// The charge walk: one pass per run of whole units in a band, band changes, midnight,
// time-based steps, closing, flat fee, free time, connect price and two channels. The
// allowance policy lets CityPlus bands consume the user's CityPlus seconds first.

#include "engine/ChargeWalk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

std::int64_t TruncSecond(double v) {
    if (!std::isfinite(v) || std::fabs(v) > kSecondLimit) throw WalkStopped{};
    return Trunc(v);
}

std::int64_t CheckedUnits(double n) {
    if (!std::isfinite(n) || n > static_cast<double>(kUnitLimit) || n < -static_cast<double>(kUnitLimit))
        throw WalkStopped{};
    return static_cast<std::int64_t>(n);
}

std::int32_t ToI32(std::int64_t v) {
    if (v > kUnitLimit || v < -kUnitLimit) throw WalkStopped{};
    return static_cast<std::int32_t>(v);
}

// The texts are equal; a date text (8 to 16 bytes) is compared as two words.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 8 || a.size() > 16) return a == b;
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + a.size() - 8, 8);
    std::memcpy(&b1, b.data() + b.size() - 8, 8);
    return a0 == b0 && a1 == b1;
}

// The days of the last two texts converted on this thread: a tick prices the same dates again
// and again, and converts them once. The walk prices straight from them; a walk started while
// another runs on the thread (from a helper of the context) converts into its own stores.
class ConvertedDays {
public:
    // Takes the days for the running walk; false when another walk holds them.
    bool Take() { return !busy_ && (busy_ = true); }
    void Release() { busy_ = false; }
    const ChargeDay& Of(const std::string& text, std::size_t slot) {
        Converted& c = last_[slot];
        if (!c.set || !SameText(c.text, text)) {
            c.day = ChargeDay::FromText(text);
            c.text = text;
            c.set = true;
        }
        return c.day;
    }
    static ConvertedDays& OfThread() {
        thread_local ConvertedDays days;
        return days;
    }

private:
    struct Converted {
        std::string text;
        ChargeDay day;
        bool set = false;
    };
    std::array<Converted, 2> last_;
    bool busy_ = false;
};

class Walk {
public:
    Walk(const TariffContext& ctx, const ChargeRequest& req, ChargePolicy policy, TChargeBandList& list, ChargeResult& out)
        : ctx_(ctx), req_(req), allowance_(policy == ChargePolicy::WithAllowance), tool_(policy == ChargePolicy::Tool),
          list_(list), out_(out) {}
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
        return tool_ ? charge::GetToolInstantDiscount(ctx_, b, isWeekend, isHoliday)
                     : charge::GetInstantDiscount(ctx_, b, isWeekend, isHoliday);
    }
    // The CityPlus balance of the day's billing period, read once per computation.
    std::int32_t Balance(const ChargeDay& day) {
        std::optional<std::int32_t>& b = &day == startDay_ ? startBalance_ : endBalance_;
        if (!b) b = ctx_.BalanceFor(day.Text);
        return *b;
    }
    bool Price();

    void Rebuild(const ChargeDay& day, std::int64_t second);
    void SelectBands(const ChargeDay& day, std::int64_t second, std::int32_t cityPlusSecondsUsed, bool refuseCityPlus);
    // The band list builders of the walk: each replaces the current list and says whether it holds a band.
    void ClearList();
    bool UsePrepared(const DayBandList& list);
    bool CityPlusBands(const ChargeDay& day, std::int64_t second, std::int32_t cityPlusSecondsUsed);
    bool CityWeekendBands(std::int64_t second);
    bool HolidayBands();
    bool OrdinaryBands(std::size_t table, const ChargeDay& day);
    void LookUpBand(const ChargeDay& day, std::int64_t second);
    void PublishList();
    void PriceUnits(const ChargeBand& b, std::int64_t n, double divisor = 1);
    double PriceStartedUnit(const ChargeBand& b);
    void OrdinaryPass(const ChargeBand& b, std::int64_t n);
    bool CityPlusPass(const ChargeBand& b, std::int64_t n, double limit);
    void ApplyTimeBasedStep(const ChargeBand& b);
    void SwitchToEndDate();
    void WalkBands();
    void AfterWalk();
    void Close();
    void ChargeStartUnitsAtEnd(const ChargeBand& b, double closingPrice);
    void Finish();
    void Publish();

    const TariffContext& ctx_;
    const ChargeRequest& req_;
    const bool allowance_;
    const bool tool_;
    TChargeBandList& list_;
    ChargeResult& out_;

    // The two days of the segment: the caller's, or converted from the texts into the stores.
    const ChargeDay* startDay_ = nullptr;
    const ChargeDay* endDay_ = nullptr;
    std::optional<ChargeDay> startStore_, endStore_;
    ConvertedDays* converted_ = nullptr; // the thread's converted days, held by this walk
    std::optional<std::int32_t> startBalance_, endBalance_;
    std::optional<DayFlags> startType_, endType_;
    const ChargeDay* day_ = nullptr; // the day being priced
    DayFlags flags_;
    // The current band list: a prepared list of the zone (looked up through its stretches with
    // a cursor) or the special bands gathered in list_ (searched).
    const PreparedZone* zone_ = nullptr;
    const ChargeBand* const* bands_ = nullptr;
    std::size_t count_ = 0;
    const DayBandList* prepared_ = nullptr;
    const DayBandList* cursorList_ = nullptr;
    int cursorKind_ = -1;
    std::size_t cursor_ = 0;
    bool cityPlusZone_ = false, cityWeekendZone_ = false;
    std::int32_t K_ = -1;
    std::int64_t start_ = 0, end_ = 0, duration_ = 0;
    double pos_ = 0, charged_ = 0, amount_ = 0, discount_ = 0, freeValue_ = 0;
    double dayShift_ = 0; // 86400 once the walk is on the end date
    bool tenPlus_ = false, before_ = true, crosses_ = false, error_ = false;
    std::int64_t units_ = 0, cwUnits_ = 0;
    // Allowance.
    std::int64_t factor_ = 1, cpUnits_ = 0, cpFirst_ = 0;
    double cpLength_ = 90;
    bool exhausted_ = false, split_ = false;
};

void Walk::Rebuild(const ChargeDay& day, std::int64_t second) {
    std::optional<DayFlags>& type = &day == startDay_ ? startType_ : endType_;
    if (!type) type = charge::DayTypeOf(ctx_, day, req_.ForceWeekend);
    flags_ = *type;
    if (ctx_.HasZone()) {
        SelectBands(day, second, allowance_ ? out_.CityPlusSecondsUsed : 0, allowance_ && exhausted_);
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
bool Walk::CityPlusBands(const ChargeDay& day, std::int64_t second, std::int32_t cityPlusSecondsUsed) {
    if (!cityPlusZone_) return false; // the next builder replaces the list
    ClearList();
    if (cityWeekendZone_ && (flags_.IsWeekend || flags_.IsHoliday)) return false;
    if (static_cast<std::int64_t>(Balance(day)) - cityPlusSecondsUsed <= 0) return false;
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

bool Walk::OrdinaryBands(std::size_t table, const ChargeDay& day) {
    const auto slot = static_cast<std::size_t>((day.Month - 1) * 31 + day.Day - 1);
    return UsePrepared(zone_->Lists[zone_->ListOfDay[table][slot]]);
}

// The day's band selection (as charge::BuildChargeBandList makes it) over the prepared lists.
void Walk::SelectBands(const ChargeDay& day, std::int64_t second, std::int32_t cityPlusSecondsUsed,
                       bool refuseCityPlus) {
    const bool december = day.IsDecemberCityWeekendDay() && ctx_.DecemberOption;
    bool found = false;
    flags_.CityPlusInUse = false;
    if (!(december && ctx_.Switches.CityWeekendOn) && !refuseCityPlus) {
        found = CityPlusBands(day, second, cityPlusSecondsUsed);
        flags_.CityPlusInUse = found;
    }
    if (!found && december) found = CityWeekendBands(second);
    if (!found && (flags_.IsHoliday || flags_.IsWeekend)) {
        if (flags_.IsHoliday) found = HolidayBands();
        if (!found) found = CityWeekendBands(second);
        if (!found) found = OrdinaryBands(1, day);
    }
    if (!found && !flags_.IsHoliday && !flags_.IsWeekend) OrdinaryBands(0, day);
}

void Walk::LookUpBand(const ChargeDay& day, std::int64_t second) {
    if (!prepared_) {
        K_ = charge::FindTariffInterval(ctx_, list_, second, day, flags_.IsHoliday, flags_.IsWeekend, discount_);
        return;
    }
    // As charge::FindTariffInterval finds it, through the stretches of the list.
    const bool holiday = flags_.IsHoliday;
    // The tools take the December fallback from the structure's option alone.
    const bool december = day.IsDecemberCityWeekendDay() && ctx_.DecemberOption &&
                          (tool_ || ctx_.Switches.CityWeekendOn || ctx_.Switches.CityPlusOn);
    const int kind = holiday ? kLookupHoliday : december ? kLookupAnyBand : day.DayOfWeek;
    if (prepared_ != cursorList_ || kind != cursorKind_) {
        cursorList_ = prepared_;
        cursorKind_ = kind;
        cursor_ = static_cast<std::size_t>(-1);
    }
    K_ = prepared_->Lookups[static_cast<std::size_t>(kind)].Find(second, cursor_);
    discount_ = 0;
    if (K_ < 0) return;
    const ChargeBand& b = Band();
    if (b.Kind == BandKind::CityWeekend || b.Kind == BandKind::CityPlus) return;
    if (!holiday)
        discount_ = InstantDiscount(b, b.HasDay(day.DayOfWeek) ? flags_.IsWeekend : true, false);
    else
        discount_ = InstantDiscount(b, b.HasDay(8) || b.ValidFrom == "9999" ? flags_.IsWeekend : true, true);
}

// The caller's list ends as the walk's last band list.
void Walk::PublishList() {
    if (prepared_) list_.assign(prepared_->Bands.begin(), prepared_->Bands.end());
}

// Prices n whole units of the current band.
void Walk::PriceUnits(const ChargeBand& b, std::int64_t n, double divisor) {
    const double plain = PlainPrice(b) / divisor, ten = TenPlusPrice(b) / divisor;
    if (b.Kind == BandKind::CityWeekend || !tenPlus_ || charged_ < Threshold()) {
        amount_ += plain * static_cast<double>(n);
    } else if (before_) {
        // This step passes the threshold: the units up to it keep the plain price.
        std::int64_t k = 0;
        if (n > 0) {
            const double chargedBefore = charged_ - b.UnitLength * static_cast<double>(n);
            k = CheckedUnits(Int((Threshold() - chargedBefore) / b.UnitLength));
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
    std::int64_t covered = CheckedUnits(Int(static_cast<double>(balance) / cpLength_));
    if (covered == 0) covered = 1;
    cpUnits_ = cpFirst_ + covered;
    out_.CityPlusSecondsUsed = ToI32(TruncSecond(static_cast<double>(cpUnits_) * cpLength_));
    pos_ += static_cast<double>(covered) * cpLength_;
    exhausted_ = true;
    // The CityPlus list stays refused from here on.
    Rebuild(*day_, TruncSecond(pos_));
    LookUpBand(*day_, TruncSecond(pos_));
    tenPlus_ = K_ >= 0 && Due(Band().FromSecond);
    if (ctx_.Switches.TwoChannels && cpUnits_ != old && K_ >= 0 && Band().UnitLength > 0) {
        // The second channel goes on in the ordinary band.
        const ChargeBand& nb = Band();
        split_ = true;
        std::int64_t n2 = std::max<std::int64_t>(1, CheckedUnits(Int((limit - pos_) / nb.UnitLength)));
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
        if (ctx_.PeriodFor(day_->Text) != ctx_.PeriodFor(endDay_->Text)) {
            out_.PeriodChanged = true;
            cpFirst_ = cpUnits_;
        }
        // Only a new period's balance lets the CityPlus list back in.
        if (out_.PeriodChanged &&
            Balance(*endDay_) - TruncSecond(static_cast<double>(cpUnits_ - cpFirst_) * cpLength_) > 0)
            exhausted_ = false;
    }
    day_ = endDay_;
    Rebuild(*endDay_, TruncSecond(pos_));
    LookUpBand(*endDay_, TruncSecond(pos_));
}

// Step C: the passes over the bands.
void Walk::WalkBands() {
    pos_ = static_cast<double>(start_);
    std::int64_t passes = 0;
    while (K_ >= 0 && TruncSecond(pos_) < end_ && TruncSecond(pos_) <= Band().ToSecond) {
        if (++passes > kMaxPasses) throw WalkStopped{};
        const double passStart = pos_ + dayShift_;
        const ChargeBand& b = Band();
        if (!(b.UnitLength > 0) || !std::isfinite(b.UnitLength)) break;
        const double limit = b.ToSecond < end_ ? static_cast<double>(b.ToSecond) : static_cast<double>(end_);
        const std::int64_t n = std::max<std::int64_t>(0, CheckedUnits(Int((limit - pos_) / b.UnitLength)));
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
        if (TruncSecond(pos_) > 86399) {
            if (!crosses_) break;
            if (Band().HasTimeStep() && !InCityPlusList()) ApplyTimeBasedStep(Band());
            SwitchToEndDate();
            if (K_ < 0) break;
            tenPlus_ = Due(Band().FromSecond);
        } else if (TruncSecond(pos_) > Band().ToSecond && TruncSecond(pos_) < end_) {
            if (Band().HasTimeStep() && !InCityPlusList()) ApplyTimeBasedStep(Band());
            Rebuild(*day_, TruncSecond(pos_));
            LookUpBand(*day_, TruncSecond(pos_));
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
        Rebuild(*day_, TruncSecond(pos_));
        LookUpBand(*day_, TruncSecond(pos_));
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
        } else if (tool_) {
            ChargeStartUnitsAtEnd(b, closingPrice);
        } else {
            units_ += 1;
            if (amount_ > 0) amount_ += closingPrice;
        }
    } else if (b.UnitsAtStart > 0) {
        if (tool_) {
            ChargeStartUnitsAtEnd(b, closingPrice);
        } else {
            units_ += 1;
            if (amount_ > 0) amount_ += closingPrice;
        }
    }
    if (units_ < 0) units_ = 0;
    const double rest = std::fabs(static_cast<double>(end_) - pos_);
    const bool atEnd = pos_ == static_cast<double>(end_);
    if (cpList) {
        out_.LastUnitRestPercent = ToI32(Round(rest / cpLength_ * 100));
        out_.LastUnitRestSeconds = ToI32(atEnd ? Round(b.UnitLength) : Round(rest));
    } else if (b.TimeStep == 0 || b.MinDuration == 0) {
        out_.LastUnitRestPercent = ToI32(Round(rest / b.UnitLength * 100));
        out_.LastUnitRestSeconds = ToI32(atEnd ? Round(b.UnitLength) : Round(rest));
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

// The tools' end of a band with units at start: one unit is taken back and the start units are
// charged at the plain price (the engine counts one more unit instead).
void Walk::ChargeStartUnitsAtEnd(const ChargeBand& b, double closingPrice) {
    units_ = std::max<std::int64_t>(0, units_ - 1);
    if (amount_ > 0) amount_ -= closingPrice;
    amount_ += PlainPrice(b) * b.UnitsAtStart;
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
        if (!req_.StartDay || !req_.EndDay) {
            ConvertedDays& days = ConvertedDays::OfThread();
            if (days.Take()) {
                converted_ = &days;
                startDay_ = req_.StartDay ? req_.StartDay : &days.Of(req_.StartDate, 0);
                endDay_ = req_.EndDay ? req_.EndDay : &days.Of(req_.EndDate, 1);
            } else {
                startDay_ = req_.StartDay ? req_.StartDay : &startStore_.emplace(ChargeDay::FromText(req_.StartDate));
                endDay_ = req_.EndDay ? req_.EndDay : &endStore_.emplace(ChargeDay::FromText(req_.EndDate));
            }
        } else {
            startDay_ = req_.StartDay;
            endDay_ = req_.EndDay;
        }
        // Each day keeps its own allowance and day type.
        if (endDay_ == startDay_) endDay_ = &endStore_.emplace(*startDay_);
        day_ = startDay_;
        start_ = req_.StartSecond;
        end_ = req_.EndSecond;
        Rebuild(*startDay_, start_);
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
        LookUpBand(*startDay_, start_);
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

} // namespace

bool CalculateChargeWalk(const TariffContext& ctx, const ChargeRequest& request, ChargePolicy policy,
                         TChargeBandList& list, ChargeResult& result) {
    return Walk(ctx, request, policy, list, result).Run();
}

} // namespace kalmora
