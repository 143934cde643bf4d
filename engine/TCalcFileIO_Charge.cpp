// The charge of a connection segment, with and without the CityPlus allowance; the context of
// the live settings the engine object's routines price with, and its band list of a day.

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
// A zone name of the live switches: the caller's while its switch is on. While it is off the
// name is left as it was: every reader asks the switch first, and a tick copies no text.
void SetLiveZone(std::string& have, bool on, const std::string& zone) {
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
                         const std::string& cityWeekendZone, const std::string& cityPlusZone, bool twoChannels,
                         const std::string* user) {
    if (liveGeneration_ != TariffGeneration || liveStructure_ != CurrentStructure || liveZone_ != CurrentZone)
        renewLiveContext();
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

bool TCalcFileIO::Is10plusDue(std::int32_t second, std::int32_t duration, bool weekendOrHoliday,
                              std::int32_t structure, std::int32_t zone) {
    // Named indices only (-2 would mean the current structure or zone to MakeTariffContext).
    if (structure < 0 || zone < 0) return false;
    return charge::Is10plusDue(MakeTariffContext(ChargeSwitches{}, {}, structure, zone), second, duration,
                               weekendOrHoliday);
}

} // namespace kalmora
