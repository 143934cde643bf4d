// The CityPlus allowance per billing period, the volume discount and the holiday year.

#include <algorithm>

#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "settings/TIniEntries.h"

namespace kalmora {

// Keeps a per-user count of CityPlus seconds for each billing period, prices the volume discount
// and lists the holidays of a year. Reads of the count ask GivenBack first and fall back to the
// stored value; writes go straight to the store. A negative count means the period has not been
// set up, and UpdateCityPlusPeriod or GetCityPlusBalance then fills it with the configured sum,
// plus what the previous period left if carrying over is on.
std::int32_t TCalcFileIO::ReadCityPlusValue(int period, int year, const std::string& user) {
    return CityPlusAsPlanned(period, year, user);
}

std::int32_t TCalcFileIO::CityPlusAsPlanned(int period, int year, const std::string& user) {
    // The test is for presence, not for the number, so a given-back 0 still wins over the stored
    // value.
    if (const auto back = GivenBack("cityplus", user, period, year)) return static_cast<std::int32_t>(*back);
    return GetCityPlusValue(period, year, user);
}

void TCalcFileIO::WriteCityPlusValue(int period, int year, const std::string& user, std::int32_t value) {
    SetCityPlusValue(period, year, user, value);
}

void TCalcFileIO::UpdateCityPlusPeriod() {
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(DateTextOf(clock().now()), period, year);
    if (period == CityPlusPeriod && year == CityPlusYear) return;
    const std::string user = LoggedOnUser ? LoggedOnUser() : std::string();
    const std::int64_t sum = Ini.CityPlus.SUMSECONDS;
    std::int64_t carry = 0;
    // Must run before the two fields below take the new period, since they still name the old one.
    // Period 0 has nothing to carry.
    if (Ini.CityPlus.CPAvailInNextMonth && CityPlusPeriod != 0)
        carry = std::max<std::int32_t>(0, ReadCityPlusValue(CityPlusPeriod, CityPlusYear, user));
    CityPlusPeriod = static_cast<std::uint16_t>(period);
    CityPlusYear = static_cast<std::uint16_t>(year);
    std::int64_t value = ReadCityPlusValue(period, year, user);
    if (value < 0) {
        value = sum + carry;
        WriteCityPlusValue(period, year, user, static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX)));
    }
    const std::int64_t cap = CityPlusCap();
    // Also cuts a count that was already stored. With a sum of 3600, a multiplier of 3 and a carry
    // of 9000, 12600 is written above and then lowered to 10800.
    if (value > cap) WriteCityPlusValue(period, year, user, static_cast<std::int32_t>(std::clamp<std::int64_t>(cap, INT32_MIN, INT32_MAX)));
}

std::int64_t TCalcFileIO::CityPlusCap() const {
    const std::int64_t sum = Ini.CityPlus.SUMSECONDS;
    return Ini.CityPlus.CPAvailInNextMonth ? sum * Ini.CityPlus.CPMaxMultiplyer : sum;
}

std::int32_t TCalcFileIO::GetCityPlusBalance(const std::string& user, const std::string& date) {
    std::int32_t period = 0, year = 0;
    GetPeriodOfDate(date, period, year);
    std::int32_t balance = ReadCityPlusValue(period, year, user);
    // Zero is a used-up allowance and is returned as it is; only a negative count is filled.
    if (balance >= 0) return balance;
    const std::int32_t sum = Ini.CityPlus.SUMSECONDS;
    balance = sum;
    if (Ini.CityPlus.CPAvailInNextMonth) {
        int previousYear = 0, previousPeriod = 0;
        PreviousMonth(period, year, previousYear, previousPeriod);
        const std::int32_t previous = ReadCityPlusValue(previousPeriod, previousYear, user);
        if (previous > 0) balance = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{previous} + sum, INT32_MAX));
    }
    WriteCityPlusValue(period, year, user, balance);
    return balance;
}

double TCalcFileIO::ApplyVolumeDiscount(double& discount, double& percent, double amount) const {
    discount = 0;
    percent = 0;
    if (amount <= 0) return amount;
    const TDiscountStep* step = nullptr;
    for (int i = 0; i < 6; ++i) {
        const TDiscountStep& s = Ini.Discount[static_cast<std::size_t>(i)];
        // The last matching step in index order wins, not the highest percent. With 5 percent from
        // 50 and 10 percent from 100, an amount of 120 gives a discount of 12 and returns 108.
        if (amount >= s.Sales && s.Percent > 0 && s.Sales > 0) step = &s;
    }
    if (!step) return amount;
    percent = step->Percent;
    discount = amount * percent / 100;
    return percent != 0 && discount != 0 ? amount - discount : amount;
}

void TCalcFileIO::UpdateHolidayYear(std::int32_t year) {
    // Compares the year alone, so changed holiday settings within the same year do not cause a
    // rebuild here.
    if (year != HolidayYear) BuildHolidayLists(Ini.Holidays, year);
}

void TCalcFileIO::FillHolidayList(std::vector<std::string>& lines, std::int32_t year) const {
    static const char* const names[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    lines.clear();
    if (!CurrentTables) return;
    if (year == 0) year = clock().now().year;
    const char sep = Locale.DateSeparator;
    for (const std::string& mmdd : CurrentTables->Holidays) {
        // The digit check keeps std::stoi from throwing on a malformed entry.
        if (mmdd.size() != 4 || !std::all_of(mmdd.begin(), mmdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ChargeDay day = ChargeDay::FromDate(year, std::stoi(mmdd.substr(0, 2)), std::stoi(mmdd.substr(2, 2)));
        if (!day.Valid) continue;
        // DayOfWeek counts from 1 for Sunday, hence the minus 1.
        std::string line = names[day.DayOfWeek - 1];
        line += ", " + day.Text.substr(0, 2) + sep + day.Text.substr(2, 2) + sep + day.Text.substr(4, 4);
        lines.push_back(std::move(line));
    }
}

} // namespace kalmora
