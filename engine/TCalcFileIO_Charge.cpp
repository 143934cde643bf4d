// The charge of a connection segment, with and without the CityPlus allowance.

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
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
    const TariffContext& ctx =
        liveContext(sofortrabattOn, holidayTariffOn, cityWeekendOn, cityPlusOn, cityWeekendZone, cityPlusZone,
                    twoChannels, LoggedOnUser ? LoggedOnUser() : std::string());
    ChargeRequest request;
    request.StartSecond = startSecond;
    request.EndSecond = endSecond;
    request.StartDay = &dayOf(startDate, startDay_);
    request.EndDay = &dayOf(endDate, endDay_);
    ChargeResult r;
    const bool error = CalculateCharge(ctx, request, list, r);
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
                                           cityPlusZone, twoChannels, user);
    ChargeRequest request;
    request.StartSecond = startSecond;
    request.EndSecond = endSecond;
    request.StartDay = &dayOf(startDate, startDay_);
    request.EndDay = &dayOf(endDate, endDay_);
    ChargeResult r;
    const bool error = CalculateChargeWithAllowance(ctx, request, list, r);
    CopyOutputs(r, units, cityWeekendUnits, duration, amount, amountOneChannel, bandIndex, lastUnitRestPercent,
                lastUnitRestSeconds);
    cityPlusUnits = r.CityPlusUnits;
    cityPlusSecondsUsed = r.CityPlusSecondsUsed;
    cityPlusInUse = r.CityPlusInUse;
    periodChanged = r.PeriodChanged;
    cityPlusUnitsFirstPeriod = r.CityPlusUnitsFirstPeriod;
    return error;
}

bool TCalcFileIO::Is10plusDue(std::int32_t second, std::int32_t duration, bool weekendOrHoliday,
                              std::int32_t structure, std::int32_t zone) {
    // Named indices only (-2 would mean the current structure or zone to MakeTariffContext).
    if (structure < 0 || zone < 0) return false;
    return charge::Is10plusDue(MakeTariffContext(ChargeSwitches{}, {}, structure, zone), second, duration,
                               weekendOrHoliday);
}

} // namespace kalmora
