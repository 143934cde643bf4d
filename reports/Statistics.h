#pragma once
// The statistics of stored connections: for one user or every user, the slots of a calendar
// year (months), month (days) or day (hours) and what each variant sums into them, the shares of
// phone and provider charges, the connection targets and categories as groups, and the use of
// the budget. No widgets: a request goes in, the values of one chart come out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/TelTypes.h"

namespace kalmora {
class TFileIO;
class IPhonebook;
} // namespace kalmora

namespace kalmora::reports {

enum class StatView { Year, Month, Day };

// Time units of ConnectionSeconds (flags; 0 where only a count is wanted).
enum StatTimeUnit : int { UnitNone = 0, UnitHours = 1, UnitMinutes = 2, UnitSeconds = 4 };

// The duration of a connection from its start and end second of the day; an end before the start
// passed midnight. In minutes with UnitMinutes, else hours with UnitHours, else seconds; not rounded.
double ConnectionSeconds(std::int32_t endSecond, std::int32_t startSecond, int units);

// The accumulator of one slot, target or category.
struct TStatisticValues {
    double PhoneCharge = 0; // variant 7: the value of the CityPlus units
    std::int64_t ConnectionCount = 0;
    double ProviderCharge = 0;
    double PhoneTime = 0;
    double ProviderTime = 0;
    std::int64_t PhoneUnits = 0;
    std::int64_t ProviderUnits = 0;
};

// Named accumulators in the order their first record was met; names compare without regard to case.
class StatisticGroups {
public:
    TStatisticValues& operator[](const std::string& name);
    const std::vector<std::pair<std::string, TStatisticValues>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, TStatisticValues>> items_;
    std::unordered_map<std::string, std::size_t> index_; // folded name -> position
};

// What the window asks.
struct StatisticRequest {
    StatView View = StatView::Year;
    // The user list of the window: item 0 is the all-users entry, then the names.
    std::vector<std::string> Users;
    int UserIndex = 0; // 0: every user of the list; below 0: nobody
    int Year = 0, Month = 1, Day = 1;
    int Variant = -1;
    int SubVariant = -1; // Tag of the checked sub-item; -1 when none is checked
    bool ProviderNames = false;
};

// Where the records and names come from: the engine's readers in the program, tables in tests.
class IStatisticSource {
public:
    using RecordVisit = std::function<void(const TConnectionRecord&)>;
    virtual ~IStatisticSource() = default;
    // Visits the records of calendar month `month` of `year` of every named user in date and start
    // order (records of one moment in user order); `lastDay` = the month's last day.
    virtual void VisitMonth(const std::vector<std::string>& users, int month, int year, int& lastDay,
                            const RecordVisit& visit) = 0;
    // The records of one calendar day, in the same order.
    virtual void VisitDay(const std::vector<std::string>& users, int day, int month, int year,
                          const RecordVisit& visit) = 0;
    // The budget use in percent per billing period as decimal texts, user after user.
    virtual std::vector<std::string> YearSummaries(const std::vector<std::string>& users, int year) = 0;
    virtual std::string CategoryName(std::uint8_t id) = 0;
    virtual double CityPlusUnitPrice() = 0;
    // The dial-up entry whose number a target names; empty when none does.
    virtual std::string EntryNameOfNumber(const std::string& target) = 0;
    // The end of a run: nothing read may be kept for the next one (the files may change).
    virtual void EndRun() {}
};

// The engine's data files. Each period file is read once per run for every named user; a
// calendar month takes the live, readable records dated in it from the billing periods of the
// month's number and its two neighbours. The order is the engine's readers' order user after user:
// date and start, then the user's place in the list, then the billing period (the month's own,
// the one before, the one after), then the place in the file.
class EngineStatisticSource : public IStatisticSource {
public:
    // `cityPlusUnitPrice`: the tariff manager's price of one CityPlus unit (0 when unset).
    EngineStatisticSource(TFileIO& engine, IPhonebook* phonebook, std::function<double()> cityPlusUnitPrice = {});
    ~EngineStatisticSource() override;
    void VisitMonth(const std::vector<std::string>& users, int month, int year, int& lastDay,
                    const RecordVisit& visit) override;
    void VisitDay(const std::vector<std::string>& users, int day, int month, int year,
                  const RecordVisit& visit) override;
    std::vector<std::string> YearSummaries(const std::vector<std::string>& users, int year) override;
    std::string CategoryName(std::uint8_t id) override;
    double CityPlusUnitPrice() override;
    std::string EntryNameOfNumber(const std::string& target) override;
    void EndRun() override;

private:
    struct LoadedPeriod;
    const LoadedPeriod& period(const std::vector<std::string>& users, int period, int year);
    void visitRange(const std::vector<std::string>& users, int month, int year, std::uint32_t firstKey,
                    std::uint32_t lastKey, const RecordVisit& visit);

    TFileIO& engine_;
    IPhonebook* phonebook_;
    std::function<double()> cityPlusUnitPrice_;
    std::vector<std::string> users_; // the users the loaded periods were read for
    std::vector<std::unique_ptr<LoadedPeriod>> loaded_;
};

// The values of one chart.
struct StatisticResult {
    enum class Kind {
        NoData,   // no records (or, for the budget, no values)
        Bars,     // Values (and Values2) per slot FirstSlot..LastSlot; Budget: one bar per value
        Shares,   // two slices
        Groups,   // one slice per group
        Failed,   // a failure; Message says what
    };
    Kind What = Kind::NoData;
    StatView View = StatView::Year;
    int Variant = -1;
    int SubVariant = -1; // the effective sub-variant (the default filled in)
    int TimeUnit = UnitNone;
    bool BothTimes = false; // variant 5 with both times: Values2 holds the provider time
    int FirstSlot = 1, LastSlot = 12;
    int LastDay = 0; // month view: the month's last day
    std::vector<double> Values, Values2;
    // Shares: P and V, the slice values, and their label numbers (halves to the even neighbour).
    double PhoneSum = 0, ProviderSum = 0;
    double PhoneSlice = 0, ProviderSlice = 0;
    int PhoneLabel = 0, ProviderLabel = 0;
    bool SharesInCurrency = false;
    // Groups: name and value in group order.
    std::vector<std::pair<std::string, double>> Groups;
    std::string Message;
};

inline constexpr const char* StatisticFailureText = "Bei der Erstellung der Statistik ist eine Exception aufgetreten!";

// Bar variants draw slots; 3, 6 and 10 are pies.
bool IsPieVariant(int variant);
// The sub-variant a run uses when none (or one of another submenu) is checked.
int EffectiveSubVariant(int variant, int subVariant);

// Runs one request. Failures (a reader's exception, shares of a zero sum) give Kind::Failed with
// the values computed so far.
StatisticResult ComputeStatistic(IStatisticSource& source, const StatisticRequest& request);

} // namespace kalmora::reports
