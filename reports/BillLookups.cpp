/*
 * Answers the bill computation's questions by passing them on to the engine and, for providers, to
 * an optional provider object. Provider questions asked by index are checked first and fall back
 * to an empty name, 0 or false, so the caller needs no checks of its own. Neither object is owned
 * here, so both must outlive this one.
 */
#include "reports/BillLookups.h"

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"

namespace kalmora::reports {

std::string EngineBillLookups::CategoryName(std::uint8_t id) const { return engine_.GetCategoryName(id); }
double EngineBillLookups::CityWeekendPrice() const { return engine_.GetCityWeekendPrice(); }

// Both indexes start at -1, so a search that leaves either of them unset counts as not found. The
// amount is not written then, and the caller has to test the result before using it.
bool EngineBillLookups::ZoneBaseAmount(const std::string& tariffFile, const std::string& zone, double& amount) const {
    std::int32_t s = -1, z = -1;
    engine_.FindTarifZone(tariffFile, zone, s, z);
    if (s < 0 || z < 0) return false;
    amount = engine_.GetZoneConnectPrice(s, z);
    return true;
}

std::string EngineBillLookups::ProviderName(int index) const {
    return providers_ && providers_->CheckProviderIndex(index) ? providers_->GetProviderName(index) : std::string();
}
int EngineBillLookups::IndexOfProvider(const std::string& name) const {
    return providers_ ? providers_->IndexOfProvider(name) : -1;
}
double EngineBillLookups::BaseFee(int index, const std::string& user) const {
    return providers_ && providers_->CheckProviderIndex(index) ? providers_->GetBaseFee(index, user) : 0;
}
// The fallback of 0 makes Compute bill the provider by its units and charges instead of by days.
double EngineBillLookups::CostsPerDay(int index) const {
    return providers_ && providers_->CheckProviderIndex(index) ? providers_->GetCostsPerDay(index) : 0;
}
std::int32_t EngineBillLookups::FreeHours(int index, const std::string& user) const {
    return providers_ && providers_->CheckProviderIndex(index) ? providers_->GetFreeHours(index, user) : 0;
}
bool EngineBillLookups::FreeHoursPerDay(int index) const {
    return providers_ && providers_->CheckProviderIndex(index) && providers_->GetFreeHoursPerDay(index);
}
// Without a provider object the result stays 0, which reads the same as free time that is used up;
// Compute asks for FreeHours first.
std::int32_t EngineBillLookups::RemainingFreeSeconds(int month, int year, const std::string& user,
                                                     const std::string& name, const std::string& firstDay) const {
    std::int32_t seconds = 0;
    if (providers_) providers_->GetRemainingFreeTimeByName(month, year, user, name, seconds, firstDay);
    return seconds;
}
// The engine takes the two results first and the amount last, unlike this interface; all three are
// doubles, so a mix-up would still compile.
double EngineBillLookups::ApplyVolumeDiscount(double amount, double& discount, double& percent) const {
    return engine_.ApplyVolumeDiscount(discount, percent, amount);
}
std::string EngineBillLookups::PeriodStartDate(int month, int year) const {
    return engine_.GetPeriodStartDate(month, year);
}
std::string EngineBillLookups::PeriodEndDate(int month, int year) const { return engine_.GetPeriodEndDate(month, year); }
std::int32_t EngineBillLookups::DaysBetween(const std::string& first, const std::string& second) const {
    return engine_.DaysBetween(first, second);
}
std::string EngineBillLookups::HoursText(std::int64_t seconds) const { return engine_.HoursText(false, seconds); }
std::string EngineBillLookups::SecondsToTimeText(std::int64_t seconds) const {
    return engine_.SecondsToTimeText(false, seconds);
}

} // namespace kalmora::reports
