#pragma once
// What the bill computation asks of the engine: categories, tariff zones, providers and the
// calendar texts. EngineBillLookups answers from the running engine; tests use a fake.

#include <cstdint>
#include <string>

namespace kalmora {
class TCalcFileIO;
class TProviderClass;
}

namespace kalmora::reports {

class IBillLookups {
public:
    virtual ~IBillLookups() = default;
    virtual std::string CategoryName(std::uint8_t id) const = 0;
    virtual double CityWeekendPrice() const = 0;
    // The monthly base amount of a zone of a tariff structure; false when either is unknown.
    virtual bool ZoneBaseAmount(const std::string& tariffFile, const std::string& zone, double& amount) const = 0;
    virtual std::string ProviderName(int index) const = 0;
    virtual int IndexOfProvider(const std::string& name) const = 0;
    virtual double BaseFee(int index, const std::string& user) const = 0;
    virtual double CostsPerDay(int index) const = 0;
    virtual std::int32_t FreeHours(int index, const std::string& user) const = 0;
    virtual bool FreeHoursPerDay(int index) const = 0;
    virtual std::int32_t RemainingFreeSeconds(int month, int year, const std::string& user, const std::string& name,
                                              const std::string& firstDay) const = 0;
    // The discounted gross amount; the discount and the step's percent (0 without a step).
    virtual double ApplyVolumeDiscount(double amount, double& discount, double& percent) const = 0;
    virtual std::string PeriodStartDate(int month, int year) const = 0;
    virtual std::string PeriodEndDate(int month, int year) const = 0;
    // Days from the first date to the second, both included.
    virtual std::int32_t DaysBetween(const std::string& first, const std::string& second) const = 0;
    virtual std::string HoursText(std::int64_t seconds) const = 0;
    virtual std::string SecondsToTimeText(std::int64_t seconds) const = 0;
};

class EngineBillLookups final : public IBillLookups {
public:
    // `providers` may be null: no provider is known then.
    EngineBillLookups(TCalcFileIO& engine, TProviderClass* providers) : engine_(engine), providers_(providers) {}
    std::string CategoryName(std::uint8_t id) const override;
    double CityWeekendPrice() const override;
    bool ZoneBaseAmount(const std::string& tariffFile, const std::string& zone, double& amount) const override;
    std::string ProviderName(int index) const override;
    int IndexOfProvider(const std::string& name) const override;
    double BaseFee(int index, const std::string& user) const override;
    double CostsPerDay(int index) const override;
    std::int32_t FreeHours(int index, const std::string& user) const override;
    bool FreeHoursPerDay(int index) const override;
    std::int32_t RemainingFreeSeconds(int month, int year, const std::string& user, const std::string& name,
                                      const std::string& firstDay) const override;
    double ApplyVolumeDiscount(double amount, double& discount, double& percent) const override;
    std::string PeriodStartDate(int month, int year) const override;
    std::string PeriodEndDate(int month, int year) const override;
    std::int32_t DaysBetween(const std::string& first, const std::string& second) const override;
    std::string HoursText(std::int64_t seconds) const override;
    std::string SecondsToTimeText(std::int64_t seconds) const override;

private:
    TCalcFileIO& engine_;
    TProviderClass* providers_;
};

} // namespace kalmora::reports
