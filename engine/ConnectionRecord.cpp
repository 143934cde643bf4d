/*
 * Turns the values of one connection into a stored record and does date and time arithmetic on
 * stored entries. BuildConnectionRecord fills a zeroed buffer through a view, normalising date,
 * utilisation and category on the way. IsPlausibleEntryDate guards both functions that calculate
 * with a date: MeteredStart hands an unusable one back unchanged, EntryDateStartKey answers 0.
 */
#include "engine/ConnectionRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kalmora {

// Drops characters without reordering, so "2003-02-01" gives "20030201", not day first.
std::string StripDateSeparators(std::string_view date) {
    std::string out;
    out.reserve(date.size());
    for (char c : date)
        if (c != '.' && c != '/' && c != '-') out += c;
    return out;
}

std::int32_t UtilisationOfUnspent(std::int32_t unspentPercent) {
    return 100 - std::clamp(unspentPercent, 0, 100);
}

bool IsPlausibleEntryDate(std::string_view date) {
    // Must come first: num reads fixed positions and takes each character for a digit.
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (date[i] - '0');
        return v;
    };
    int day = num(0, 2), month = num(2, 2), year = num(4, 4);
    // The month has to be in range before it indexes days below.
    if (year < 1900 || year > 2999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::pair<std::string, std::int32_t> MeteredStart(ConstConnView c) {
    std::string date = c.Date();
    const std::int32_t lead = c.LeadTime();
    std::int64_t second = c.Start();
    // The date check also keeps std::stoi below from throwing on damaged text.
    if (lead >= 0 || !IsPlausibleEntryDate(date)) return {date, c.Start()};
    using namespace std::chrono;
    const auto digits = [&](std::size_t at, std::size_t n) { return std::stoi(date.substr(at, n)); };
    sys_days day{year_month_day{year{digits(4, 4)}, month{static_cast<unsigned>(digits(2, 2))},
                                std::chrono::day{static_cast<unsigned>(digits(0, 2))}}};
    second += lead;
    // Start 30 with lead -60 on 01012000 gives -30, then 86370 on 31121999. Only negative seconds
    // are carried; a start beyond 86399 is not moved to a later day.
    for (; second < 0; second += 86400) day -= days{1};
    const year_month_day ymd{day};
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return {text, static_cast<std::int32_t>(second)};
}

std::uint64_t EntryDateStartKey(std::string_view date, std::int32_t start) {
    if (!IsPlausibleEntryDate(date)) return 0;
    // The time text of a sort key is "hh:mm:ss" of the start (a negative start counts from the
    // next midnight); with two-digit hours the text orders as the second does.
    const std::int64_t second = start < 0 ? std::int64_t{start} + 86400 : start;
    // The limit is 99:59:59, and a start below -86400 is still negative here. A valid key is never
    // 0, as its year is at least 1900.
    if (second < 0 || second >= 100 * 3600) return 0;
    std::uint64_t ymd = 0;
    for (int i : {4, 5, 6, 7, 2, 3, 0, 1}) ymd = ymd * 10 + static_cast<std::uint64_t>(date[static_cast<std::size_t>(i)] - '0');
    // The second fits the low 32 bits, so the date decides first.
    return (ymd << 32) | static_cast<std::uint64_t>(second);
}

TConnectionRecord BuildConnectionRecord(const ConnectionValues& v) {
    // Zeroing matters: the serial and the reserved bytes are not set below.
    TConnectionRecord r{};
    auto c = Conn(r);
    c.SetMarker(ConnectionMarker);
    c.SetUserName(v.userName);
    // The field holds eight characters, so "01.02.2003" would otherwise be cut to "01.02.20".
    c.SetDate(StripDateSeparators(v.date));
    c.SetStart(v.start);
    c.SetEnd(v.end);
    c.SetMedium(v.medium);
    c.SetUnits(v.units);
    c.SetZoneName(v.zoneName);
    c.SetBandLabel(v.bandLabel);
    c.SetUtilisation(UtilisationOfUnspent(v.unspentPercent));
    c.SetCharge(v.charge);
    c.SetFlags(v.flags);
    c.SetCityPlusUnits(v.cityPlusUnits);
    c.SetCityPlusUnitsNext(v.cityPlusUnitsNext);
    c.SetProviderCharge(v.providerCharge);
    c.SetProviderUnits(v.providerUnits);
    c.SetProviderIndex(v.providerIndex);
    c.SetFreeSecondsThis(v.freeSecondsThis);
    c.SetFreeSecondsNext(v.freeSecondsNext);
    c.SetCityWeekendUnits(v.cityWeekendUnits);
    c.SetProviderName(v.providerName);
    c.SetLeadTime(v.leadTime);
    c.SetSofortrabatt(v.sofortrabatt);
    c.SetTariffName(v.tariffName);
    c.SetTarget(v.target);
    // A bare cast would wrap, turning 257 into category 1 and -1 into 255.
    c.SetCategoryId(v.categoryId >= 0 && v.categoryId <= 255 ? static_cast<std::uint8_t>(v.categoryId) : 0);
    return r;
}

} // namespace kalmora
