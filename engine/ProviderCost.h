#pragma once
// The provider cost walk: prices an Internet connection (or one second-channel segment of it)
// over the provider's time bands of the connection's day, with free time, fee doubling during
// ISDN channel bundling, timing steps for the last started unit and the monthly cost limit.
// Pure computation: the day's band lists and the free-hours test come from the caller.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/ProviderTariff.h"

namespace kalmora {

struct ProviderCostInput {
    const TProviderOptions* Options = nullptr; // the provider's options
    bool DoubleWhenBundled = true;             // of the user's provider entry
    std::string StartDate;                     // ddmmyyyy
    std::string NextDate;                      // ddmmyyyy, the following day
    std::int32_t StartSecond = 0;
    std::int32_t EndSecond = 0;                // below the start: the connection crosses midnight
    std::int32_t FreeAvailable = 0;            // free seconds available at the start
    std::int32_t FreeNextPeriod = -1;          // free seconds of the next period; -1: same period
    bool Bundling = false;                     // the whole connection runs on two ISDN channels
    double MonthCosts = -1;                    // costs booked in the month; -1: no cost limit
    bool SecondChannel = false;                // the call prices a second-channel segment
    double Timing = -1;                        // timing step for the connection's duration (-1: none)
    double CostLimit = -1;                     // the provider's monthly limit (-1: none)
    // The provider's bands on a date.
    std::function<ProviderBandList(const std::string& date)> BandsOfDay;
    // Whether free time may be used on the date at the second.
    std::function<bool(const std::string& date, std::int32_t second)> InFreeHoursRange;
};

struct ProviderCostResult {
    bool Ok = true;             // false: no valid band at the start (BandError)
    double Total = 0;
    double SingleChannel = 0;   // connect price plus unit costs, no fee factor, no second channel
    std::int32_t Units = 0;     // times the fee factor
    std::int32_t FreeUsed = 0;
    std::int32_t FreeUsedBeforeMidnight = -1;
    std::int32_t SecondsLeft = -99;
    std::int32_t Percent = 0;
    std::string DisplayName;    // of the band that was current at the end, with blanks
    bool LimitReached = false;
    ProviderBandList Bands;     // the start day's bands
    std::int32_t BandIndex = -1;
    std::int32_t EffectiveEnd = 0; // the end second after the midnight adjustment (for the message)
};

ProviderCostResult WalkProviderCosts(const ProviderCostInput& in);

} // namespace kalmora
