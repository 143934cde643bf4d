/*
 * Feeds the bill tests without the engine behind them. A test names the fields it cares about in a
 * Rec, and make() writes these and the defaults into a record; FakeLookups answers the calculator
 * from public members that the test fills before computing. Unknown zones, indexes, names and ids
 * are answered with false, zero, -1 or an empty text, so a test can leave tables empty. The date
 * helpers do only as much arithmetic as the expected values need.
 */
#pragma once
// Records built field by field and engine look-ups answered from small tables.

#include <map>
#include <string>

#include "engine/ConnectionRecord.h"
#include "reports/BillCalculator.h"

namespace kalmora::test {

// Tests fill this with designated initializers, which C++ accepts only in declaration order, so
// moving a field breaks the cases that name it. The times are seconds since midnight: 36000 to
// 36060 is a one-minute call at 10:00.
struct Rec {
    int units = 0;
    double charge = 0;
    std::string zone = "Ortszone";
    std::string label = "Normal";
    int cp = 0, cpNext = 0, cw = 0;
    std::uint8_t flags = 0;
    double providerCharge = 0;
    int providerUnits = 0;
    std::string provider;
    // -1 is also what IndexOfProvider gives for an unknown name.
    int providerIndex = -1;
    int start = 36000, end = 36060;
    std::uint8_t category = 0;
    std::string tariff = "RATES.T04";

    // The view writes into r, which starts zeroed, so whatever has no setter call here stays zero.
    // User and date are fixed to match the period BillTest sets up: Anna, March 2005.
    TConnectionRecord make() const {
        TConnectionRecord r{};
        ConnView v(r);
        v.SetMarker(ConnectionMarker);
        v.SetUserName("Anna");
        v.SetDate("15032005");
        v.SetStart(start);
        v.SetEnd(end);
        v.SetUnits(units);
        v.SetCharge(charge);
        v.SetZoneName(zone);
        v.SetBandLabel(label);
        v.SetCityPlusUnits(cp);
        v.SetCityPlusUnitsNext(cpNext);
        v.SetFlags(flags);
        v.SetProviderCharge(providerCharge);
        v.SetProviderUnits(providerUnits);
        v.SetProviderIndex(providerIndex);
        v.SetProviderName(provider);
        v.SetCityWeekendUnits(cw);
        v.SetCategoryId(category);
        v.SetTariffName(tariff);
        return r;
    }
};

class FakeLookups : public reports::IBillLookups {
public:
    std::map<int, std::string> categories;
    // DistributionCases repeats this price as its constant P; change both together.
    double cityWeekendPrice = 0.03;
    std::map<std::string, double> zoneBase; // zone -> base amount
    // Tests fill this by position, so the order of the members matters. A provider's index is its
    // place in the vector.
    struct Provider {
        std::string name;
        double baseFee = 0, perDay = 0;
        int freeHours = 0;
        bool perDayFree = false;
        int remaining = 0;
    };
    std::vector<Provider> providers;
    // Keep the steps in ascending order of sales: ApplyVolumeDiscount takes the last one reached,
    // not the largest.
    std::vector<std::pair<double, double>> steps; // sales, percent

    std::string CategoryName(std::uint8_t id) const override {
        auto it = categories.find(id);
        return it == categories.end() ? std::string() : it->second;
    }
    double CityWeekendPrice() const override { return cityWeekendPrice; }
    // The first argument is ignored, and amount is left untouched when the zone is not in the
    // table.
    bool ZoneBaseAmount(const std::string&, const std::string& zone, double& amount) const override {
        auto it = zoneBase.find(zone);
        if (it == zoneBase.end()) return false;
        amount = it->second;
        return true;
    }
    std::string ProviderName(int index) const override {
        return index >= 0 && index < static_cast<int>(providers.size()) ? providers[index].name : std::string();
    }
    // The comparison is exact, so "Net_Surf" does not find "Net Surf"; the caller has to turn
    // underscores into blanks first. Of two equal names the first wins.
    int IndexOfProvider(const std::string& name) const override {
        for (std::size_t i = 0; i < providers.size(); ++i)
            if (providers[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // The one place for the range check: the look-ups by index below turn its null into 0 or
    // false. The pointer is good only until providers changes.
    const Provider* at(int i) const { return i >= 0 && i < static_cast<int>(providers.size()) ? &providers[i] : nullptr; }
    double BaseFee(int i, const std::string&) const override { return at(i) ? at(i)->baseFee : 0; }
    double CostsPerDay(int i) const override { return at(i) ? at(i)->perDay : 0; }
    std::int32_t FreeHours(int i, const std::string&) const override { return at(i) ? at(i)->freeHours : 0; }
    bool FreeHoursPerDay(int i) const override { return at(i) && at(i)->perDayFree; }
    std::int32_t RemainingFreeSeconds(int, int, const std::string&, const std::string& name,
                                      const std::string&) const override {
        const Provider* p = at(IndexOfProvider(name));
        return p ? p->remaining : 0;
    }
    // With steps {{50, 7.5}} and an amount of 100, percent is 7.5, discount 7.5 and the result
    // 92.5. The discount is positive here; the bill model shows it as a negative amount. Below the
    // first step both stay 0.
    double ApplyVolumeDiscount(double amount, double& discount, double& percent) const override {
        discount = percent = 0;
        for (auto [sales, pc] : steps)
            if (amount >= sales) percent = pc;
        discount = amount * percent / 100;
        return amount - discount;
    }
    std::string PeriodStartDate(int m, int y) const override { return "01." + two(m) + "." + std::to_string(y); }
    // Each month ends on the 30th here, so a whole month counts as 30 days in the expected values,
    // March included.
    std::string PeriodEndDate(int m, int y) const override { return "30." + two(m) + "." + std::to_string(y); }
    // Reads only the two leading day digits and counts both ends: 01.02.2004 to 29.02.2004 gives
    // 29. Both dates must therefore lie in the same month.
    std::int32_t DaysBetween(const std::string& a, const std::string& b) const override {
        return std::stoi(b.substr(0, 2)) - std::stoi(a.substr(0, 2)) + 1;
    }
    std::string HoursText(std::int64_t s) const override {
        return two(s / 3600) + ":" + two(s % 3600 / 60) + ":" + two(s % 60);
    }
    std::string SecondsToTimeText(std::int64_t s) const override { return HoursText(s); }
    static std::string two(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }
};

} // namespace kalmora::test
