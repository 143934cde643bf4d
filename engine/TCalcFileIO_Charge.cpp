// The charge of a connection segment, with and without the CityPlus allowance; the context of
// the live settings the engine object's routines price with, and its band list of a day.

#include "engine/TCalcFileIO.h"
#include "platform/NumberRules.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
// A zone name of the live switches: the caller's while its switch is on. While it is off the
// name is left as it was: every reader asks the switch first, and a tick copies no text.
[[gnu::always_inline]] inline void SetLiveZone(std::string& have, bool on, std::string_view zone) {
    if (on && have != zone) have = zone;
}

// The outputs both charge routines share.
void CopyOutputs(const ChargeResult& r, std::int32_t& units, std::int32_t& cityWeekendUnits, std::int32_t& duration,
                 double& amount, double& amountOneChannel, std::int32_t& bandIndex, std::int32_t& lastUnitRestPercent,
                 std::int32_t& lastUnitRestSeconds) {
    units = r.Units;
    cityWeekendUnits = r.CityWeekendUnits;
    duration = r.Duration;
    amount = r.Amount;
    amountOneChannel = r.AmountOneChannel;
    bandIndex = r.BandIndex;
    lastUnitRestPercent = r.LastUnitRestPercent;
    lastUnitRestSeconds = r.LastUnitRestSeconds;
}
} // namespace

// Inline: the metering tick calls it once a second with the charge routines' long argument lists.
[[gnu::always_inline]] inline const TariffContext&
TCalcFileIO::liveContext(bool sofortrabattOn, bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                         std::string_view cityWeekendZone, std::string_view cityPlusZone, bool twoChannels,
                         const std::string* user, std::int32_t structure, std::int32_t zone) {
    if (structure == -2) structure = CurrentStructure;
    if (zone == -2) zone = CurrentZone;
    if (!liveContextCurrent(structure, zone)) renewLiveContext(structure, zone);
    ChargeSwitches& sw = live_.Switches;
    sw.SofortrabattOn = sofortrabattOn;
    sw.HolidayTariffOn = holidayTariffOn;
    sw.CityWeekendOn = cityWeekendOn;
    sw.CityPlusOn = cityPlusOn;
    sw.TwoChannels = twoChannels;
    SetLiveZone(sw.CityWeekendZone, cityWeekendOn, cityWeekendZone);
    SetLiveZone(sw.CityPlusZone, cityPlusOn, cityPlusZone);
    live_.Discounts = DiscountValues::FromIni(Ini);
    liveUser_ = user;
    return live_;
}

// The band list of the live context (with the live switches) at a second of a date.
void TCalcFileIO::BuildChargeBandList(const std::string& date, std::int32_t second, std::int32_t cityPlusSecondsUsed,
                                      TChargeBandList& list, bool& cityPlusInUse, bool& isHoliday, bool& tenPlus,
                                      bool& isWeekend, bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                                      const std::string& cityWeekendZone, const std::string& cityPlusZone) {
    const TariffContext& ctx =
        liveContext(false, holidayTariffOn, cityWeekendOn, cityPlusOn, cityWeekendZone, cityPlusZone, false, nullptr);
    DayFlags f;
    charge::BuildChargeBandList(ctx, dayMemo_.Of(date), second, cityPlusSecondsUsed, list, f);
    cityPlusInUse = f.CityPlusInUse;
    isHoliday = f.IsHoliday;
    tenPlus = f.TenPlus;
    isWeekend = f.IsWeekend;
}

bool TCalcFileIO::CalculateCharge(const TariffContext& context, const ChargeRequest& request, TChargeBandList& list,
                                  ChargeResult& result) const {
    return CalculateChargeWalk(context, request, ChargePolicy::Plain, list, result);
}

bool TCalcFileIO::CalculateChargeWithAllowance(const TariffContext& context, const ChargeRequest& request,
                                               TChargeBandList& list, ChargeResult& result) const {
    return CalculateChargeWalk(context, request, ChargePolicy::WithAllowance, list, result);
}

bool TCalcFileIO::CalculateCharge(const std::string& startDate, const std::string& endDate, TChargeBandList& list,
                                  std::int32_t startSecond, std::int32_t endSecond, std::int32_t& units,
                                  std::int32_t& cityWeekendUnits, std::int32_t& duration, double& amount,
                                  double& amountOneChannel, std::int32_t& bandIndex, std::int32_t& lastUnitRestPercent,
                                  std::int32_t& lastUnitRestSeconds, bool sofortrabattOn, bool holidayTariffOn,
                                  bool cityWeekendOn, bool cityPlusOn, const std::string& cityWeekendZone,
                                  const std::string& cityPlusZone, bool twoChannels) {
    const TariffContext& ctx = liveContext(sofortrabattOn, holidayTariffOn, cityWeekendOn, cityPlusOn, cityWeekendZone,
                                           cityPlusZone, twoChannels, nullptr);
    // The walk converts the date texts once per thread and the end date only when it gets there.
    const ChargeRequest request{startDate, endDate, startSecond, endSecond};
    ChargeResult r;
    const bool error = CalculateChargeWalk(ctx, request, ChargePolicy::Plain, list, r);
    CopyOutputs(r, units, cityWeekendUnits, duration, amount, amountOneChannel, bandIndex, lastUnitRestPercent,
                lastUnitRestSeconds);
    return error;
}

bool TCalcFileIO::CalculateChargeWithAllowance(
    const std::string& user, const std::string& startDate, const std::string& endDate, TChargeBandList& list,
    std::int32_t startSecond, std::int32_t endSecond, std::int32_t& units, std::int32_t& cityPlusUnits,
    std::int32_t& cityWeekendUnits, std::int32_t& duration, std::int32_t& cityPlusSecondsUsed, double& amount,
    double& amountOneChannel, std::int32_t& bandIndex, std::int32_t& lastUnitRestPercent,
    std::int32_t& lastUnitRestSeconds, bool& cityPlusInUse, bool& periodChanged,
    std::int32_t& cityPlusUnitsFirstPeriod, bool sofortrabattOn, bool holidayTariffOn, bool cityWeekendOn,
    bool cityPlusOn, const std::string& cityWeekendZone, const std::string& cityPlusZone, bool twoChannels) {
    const TariffContext& ctx = liveContext(sofortrabattOn, holidayTariffOn, cityWeekendOn, cityPlusOn, cityWeekendZone,
                                           cityPlusZone, twoChannels, &user);
    const ChargeRequest request{startDate, endDate, startSecond, endSecond};
    ChargeResult r;
    const bool error = CalculateChargeWalk(ctx, request, ChargePolicy::WithAllowance, list, r);
    liveUser_ = nullptr; // the caller's text is gone after the call
    CopyOutputs(r, units, cityWeekendUnits, duration, amount, amountOneChannel, bandIndex, lastUnitRestPercent,
                lastUnitRestSeconds);
    cityPlusUnits = r.CityPlusUnits;
    cityPlusSecondsUsed = r.CityPlusSecondsUsed;
    cityPlusInUse = r.CityPlusInUse;
    periodChanged = r.PeriodChanged;
    cityPlusUnitsFirstPeriod = r.CityPlusUnitsFirstPeriod;
    return error;
}

// Nearly every tick prices a connection without second-channel segments, without the allowance
// and without CityWeekend or CityPlus, whose dates were converted at an earlier tick: that is
// one walk, and the way to it calls nothing else (the walk is its last call). Anything else takes
// the whole way.
//
// At its first second (no time gone yet) a connection has not ended a unit, and the pricing of
// a segment of no length gives no rest of the unit: it is free. The running connection has
// begun its first unit all the same, and its rest is then that unit's, as at the end of every
// whole unit (the full unit length, 0 percent): else the first tick of a tariff of units would
// tell no unit, as a tariff priced by the second does, and the next tick would tell its unit.
// Free time at the start and a band without the rest (a time-based step) keep telling none.
bool TCalcFileIO::RunningCharge(const LiveChargeSwitches& sw, const std::string* allowanceUser, TChargeBandList& list,
                                ChargeResult& result, const PricedConnection& of) {
    const bool gap = [&] {
        const RunningConnection& r = of.Connection ? *of.Connection : Running;
        if (allowanceUser || !r.Segments.empty() || sw.CityWeekendOn || sw.CityPlusOn ||
            !liveContextCurrent(of.Structure, of.Zone))
            return runningChargeAnyWay(r, of, sw, allowanceUser, list, result);
        // The dates as converted at an earlier tick; the end date is read only by a call that runs
        // past midnight.
        const bool pastMidnight = r.EndSecond < r.StartSecond;
        const ChargeDay* start = runningDays_[0].Held(r.StartDate);
        const ChargeDay* next = pastMidnight ? runningDays_[1].Held(r.NextDate) : nullptr;
        if (!start || (pastMidnight && !next))
            return runningChargeAnyWay(r, of, sw, allowanceUser, list, result);
        ChargeSwitches& live = live_.Switches;
        live.SofortrabattOn = sw.SofortrabattOn;
        live.HolidayTariffOn = sw.HolidayTariffOn;
        live.CityWeekendOn = false;
        live.CityPlusOn = false;
        live.TwoChannels = sw.TwoChannels;
        live_.Discounts = DiscountValues::FromIni(Ini);
        liveUser_ = nullptr;
        // The request's texts stay empty: its days are given.
        runningRequest_.StartSecond = r.StartSecond;
        runningRequest_.EndSecond = r.EndSecond;
        runningRequest_.StartDay = start;
        runningRequest_.EndDay = next;
        return CalculateChargeWalk(live_, runningRequest_, ChargePolicy::Plain, list, result);
    }();
    if (gap || result.Stopped || result.Duration != 0 || result.LastUnitRestSeconds != -99 ||
        result.BandIndex < 0 || static_cast<std::size_t>(result.BandIndex) >= list.size() ||
        !list[static_cast<std::size_t>(result.BandIndex)])
        return gap;
    const ChargeBand& b = *list[static_cast<std::size_t>(result.BandIndex)];
    if (!(b.UnitLength > 0) || (b.TimeStep != 0 && b.MinDuration != 0)) return gap;
    const RunningConnection& r = of.Connection ? *of.Connection : Running;
    const DayFlags day = charge::DayTypeOf(live_, runningDays_[0].Of(r.StartDate));
    if (charge::GetFreeTimeValue(live_, r.StartSecond, day.IsWeekend || day.IsHoliday) > 0) return gap;
    result.LastUnitRestPercent = 0;
    result.LastUnitRestSeconds = static_cast<std::int32_t>(Round(b.UnitLength));
    return gap;
}

bool TCalcFileIO::runningChargeAnyWay(const RunningConnection& r, const PricedConnection& of,
                                      const LiveChargeSwitches& sw, const std::string* allowanceUser,
                                      TChargeBandList& list, ChargeResult& result) {
    liveContext(sw.SofortrabattOn, sw.HolidayTariffOn, sw.CityWeekendOn, sw.CityPlusOn, sw.CityWeekendZone,
                sw.CityPlusZone, sw.TwoChannels, allowanceUser ? allowanceUser : of.User, of.Structure, of.Zone);
    // The caller's user is read during the call only.
    struct ForgetUser {
        const std::string*& user;
        ~ForgetUser() { user = nullptr; }
    } forget{liveUser_};
    const ChargeRequest request{.StartSecond = r.StartSecond,
                                .EndSecond = r.EndSecond,
                                .StartDay = &runningDays_[0].Of(r.StartDate),
                                .EndDay = &runningDays_[1].Of(r.NextDate)};
    if (allowanceUser) return CalculateChargeWalk(live_, request, ChargePolicy::WithAllowance, list, result);
    if (!r.Segments.empty()) return runningChargeWithSegments(r, request, list, result);
    return CalculateChargeWalk(live_, request, ChargePolicy::Plain, list, result);
}

// The segments on one channel, summed in their order, then the connection (on one channel too:
// it has segments), and the sums added to its own.
bool TCalcFileIO::runningChargeWithSegments(const RunningConnection& r, ChargeRequest request, TChargeBandList& list,
                                            ChargeResult& result) {
    live_.Switches.TwoChannels = false;
    std::int32_t units = 0, cityWeekendUnits = 0;
    double amount = 0, amountOneChannel = 0;
    for (const ConnectionSegment& seg : r.Segments) {
        request.StartSecond = seg.Start;
        request.EndSecond = seg.End == 0 ? r.EndSecond : seg.End;
        if (CalculateChargeWalk(live_, request, ChargePolicy::Plain, list, result)) return true;
        units += result.Units;
        cityWeekendUnits += result.CityWeekendUnits;
        amount += result.Amount;
        amountOneChannel += result.AmountOneChannel;
    }
    request.StartSecond = r.StartSecond;
    request.EndSecond = r.EndSecond;
    if (CalculateChargeWalk(live_, request, ChargePolicy::Plain, list, result)) return true;
    result.Units += units;
    result.CityWeekendUnits += cityWeekendUnits;
    result.Amount += amount;
    result.AmountOneChannel += amountOneChannel;
    return false;
}

bool TCalcFileIO::Is10plusDue(std::int32_t second, std::int32_t duration, bool weekendOrHoliday,
                              std::int32_t structure, std::int32_t zone) {
    // Named indices only (-2 would mean the current structure or zone to MakeTariffContext).
    if (structure < 0 || zone < 0) return false;
    return charge::Is10plusDue(MakeTariffContext(ChargeSwitches{}, {}, structure, zone), second, duration,
                               weekendOrHoliday);
}

} // namespace kalmora
