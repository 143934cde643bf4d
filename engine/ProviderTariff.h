#pragma once
// The tariff records of the Internet providers: time bands, options, free-hours ranges and
// the key/name pair of each provider in the catalogue.

#include <cstdint>
#include <string>
#include <vector>

namespace kalmora {

// One time band of a provider.
struct ProviderBand {
    std::int32_t From = 0;   // first second of the day
    std::int32_t To = 0;     // last second of the day, inclusive
    double UnitLength = 0;   // seconds per charge unit
    double UnitPrice = 0;    // price per unit, currency units
    std::string ProviderName; // display name as read (underscores for blanks), at most 100 characters
    std::string SortKey;      // "hh:mm:ss hh:mm:ss" of From and To
};
// A band list. The catalogue never changes during a run, so a day's list is held as copies.
using ProviderBandList = std::vector<ProviderBand>;

// Times of day at which free time may be used.
struct ProviderFreeHoursRange {
    std::uint16_t DayMask = 0; // bit d for day of week d (1 = Sunday .. 7 = Saturday), bit 8 = holiday
    std::int32_t From = 0;
    std::int32_t To = 0;       // inclusive
    double Value = 0;          // read and held; unused
};

struct TProviderOptions {
    double FreeHoursCosts = 0;
    std::int32_t FreeTime = 0; // seconds per month (or per day with FreeHoursPerDay)
    bool HolidayEvesAsWeekend = true;
    double BaseFee = 0;
    double CostLimit = -1;     // -1: none
    double Timing = -1;        // -1: none
    double MinConnectTime = -1;
    double CostsPerDay = 0;
    double BaseConnectPrice = 0;
    std::vector<ProviderFreeHoursRange> FreeHoursRanges; // empty: at any time
    bool FreeHoursPerDay = false;
    bool ISDNDoubleCosts = false;
};

struct TKeyAndName {
    std::string Key;  // stem of the provider's section names, without blanks
    std::string Name; // display name, at most 100 characters, blanks written as "_"
};

// The first band of a list with From <= second <= To; -1 when none.
int FindBandIn(const ProviderBandList& bands, std::int32_t second);

} // namespace kalmora
