#pragma once
// The running connection priced through the engine's text entry points with the long argument
// lists, as the metering tick and the end of a connection priced it with them: the tests hold
// the engine's RunningCharge against it.

#include <string>

#include "engine/TCalcFileIO.h"

namespace kalmora::test {

// With `user`, the connection in one call with that user's allowance; otherwise each
// second-channel segment on one channel (an open one up to the last tick), then the connection
// (on two channels only without segments), the segments' units, CityWeekend units and amounts
// added to its own. Returns the error flag.
inline bool ChargeByTextEntryPoints(TCalcFileIO& e, const LiveChargeSwitches& sw, const std::string* user,
                                    TChargeBandList& list, ChargeResult& t) {
    const RunningConnection& r = e.Running;
    const std::string cityWeekendZone(sw.CityWeekendZone), cityPlusZone(sw.CityPlusZone);
    if (user)
        return e.CalculateChargeWithAllowance(
            *user, r.StartDate, r.NextDate, list, r.StartSecond, r.EndSecond, t.Units, t.CityPlusUnits,
            t.CityWeekendUnits, t.Duration, t.CityPlusSecondsUsed, t.Amount, t.AmountOneChannel, t.BandIndex,
            t.LastUnitRestPercent, t.LastUnitRestSeconds, t.CityPlusInUse, t.PeriodChanged, t.CityPlusUnitsFirstPeriod,
            sw.SofortrabattOn, sw.HolidayTariffOn, sw.CityWeekendOn, sw.CityPlusOn, cityWeekendZone, cityPlusZone,
            sw.TwoChannels);
    auto price = [&](std::int32_t from, std::int32_t to, bool two, ChargeResult& p) {
        return e.CalculateCharge(r.StartDate, r.NextDate, list, from, to, p.Units, p.CityWeekendUnits, p.Duration,
                                 p.Amount, p.AmountOneChannel, p.BandIndex, p.LastUnitRestPercent,
                                 p.LastUnitRestSeconds, sw.SofortrabattOn, sw.HolidayTariffOn, sw.CityWeekendOn,
                                 sw.CityPlusOn, cityWeekendZone, cityPlusZone, two);
    };
    ChargeResult sum;
    for (const ConnectionSegment& seg : r.Segments) {
        ChargeResult s;
        if (price(seg.Start, seg.End == 0 ? r.EndSecond : seg.End, false, s)) return true;
        sum.Units += s.Units;
        sum.CityWeekendUnits += s.CityWeekendUnits;
        sum.Amount += s.Amount;
        sum.AmountOneChannel += s.AmountOneChannel;
    }
    if (price(r.StartSecond, r.EndSecond, sw.TwoChannels && r.Segments.empty(), t)) return true;
    t.Units += sum.Units;
    t.CityWeekendUnits += sum.CityWeekendUnits;
    t.Amount += sum.Amount;
    t.AmountOneChannel += sum.AmountOneChannel;
    return false;
}

} // namespace kalmora::test
