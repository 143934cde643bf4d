#pragma once
// The tariffs of the Internet providers and the users' assignments of providers.
//
// The catalogue is read once, at creation, from "Provider.ini" (the delivered tariffs) and
// "UserProv.ini" (the user's own), each looked for in the data folder first and then in the
// program folder; it is sorted by display name, and a provider's position in it is the
// provider index stored everywhere else (-1: none). The users' entries live in "Provider.dat".

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ProviderCost.h"
#include "engine/ProviderTariff.h"
#include "engine/SideFiles.h"
#include "engine/TFileIO.h"
#include "platform/Clock.h"

namespace kalmora {

class IniDocument;
class THelpToolsClass;

// What the provider tariffs need from the rest of the engine and the main window.
struct ProviderContext {
    // Billing periods, time and money texts, the locale, the message box and the settings
    // (CURRENCYBASE); required.
    THelpToolsClass* tools = nullptr;
    std::filesystem::path programDir; // delivered tariff files
    std::filesystem::path dataDir;    // "Provider.dat"; tariff files here are read first
    std::string homepageUrl = "https://www.kalmora.de";
    // Holiday list of the current tariff structure, for a date "ddmmyyyy".
    std::function<bool(const std::string& date)> isHoliday;
    // The main window's holiday switch.
    std::function<bool()> holidaySwitch;
    // Seconds the user was online with the provider on the date (at most `limit`).
    std::function<std::int32_t(const std::string& user, int index, const std::string& date, std::int32_t limit)>
        onlineTimeOfDay;
};

// The context of the running program: its program folder, the data folder and the helpers.
ProviderContext ProviderContextFor(THelpToolsClass& tools, std::filesystem::path programDir);

class TProviderClass : public IProviderMonthUsage {
public:
    explicit TProviderClass(ProviderContext context);
    ~TProviderClass() override;
    TProviderClass(const TProviderClass&) = delete;
    TProviderClass& operator=(const TProviderClass&) = delete;

    TUserProviderEntry* CurrentEntry = nullptr;
    TUserProviderList UserProviders;
    std::vector<ProviderBandList> WeekdayBands;
    std::vector<ProviderBandList> WeekendBands;
    std::vector<TProviderOptions> Options;
    std::vector<TKeyAndName> KeysAndNames;

    // ---- catalogue
    int ProviderCount() const { return static_cast<int>(KeysAndNames.size()); }
    void LoadTariffs(const IniDocument& ini, bool secondFile);
    std::vector<std::pair<std::string, int>> FillProviderNames() const;
    bool ProviderExists(const std::string& name) const;
    int IndexOfProvider(const std::string& name) const;
    std::string GetProviderName(int index) const;
    bool CheckProviderIndex(int index) const { return index >= 0 && index < ProviderCount(); }
    std::int32_t GetFreeHours(int index, const std::string& user) const;
    std::int32_t GetGrantedFreeHours(int index) const;
    double GetBaseFee(int index, const std::string& user) const;
    double GetBaseConnectPrice(int index) const;
    double GetCostsPerDay(int index) const;
    double GetFreeHoursCosts(int index) const;
    bool GetFreeHoursPerDay(int index) const;
    bool GetISDNDoubleCosts(int index) const;
    double GetCostLimit(int index) const;
    double GetTiming(int index, double duration) const;
    void GetTaktInfo(int index, double duration, double& timing, double& unitLength) const;
    void GetBandsOfDay(const std::string& date, int index, ProviderBandList& bands) const;
    static int FindBand(const ProviderBandList& bands, std::int32_t second) { return FindBandIn(bands, second); }
    bool IsInFreeHoursRange(int index, const std::string& date, std::int32_t second, bool holiday) const;
    void GetTariffText(const std::string& user, bool bundling, double amount, std::string& text) const;
    void GetTariffDetails(const std::string& user, bool bundling, double amount, std::string& text) const;

    // ---- users' entries
    TUserProviderEntry* FindUserProvider(const std::string& user, int index) const;
    TUserProviderEntry* FindUserProviderByName(const std::string& user, const std::string& name) const;
    // Writes the entries (a failure told with its cause, unless `tell` is false).
    bool SaveUserProviders(bool tell = true);
    bool SaveMonthUsage(const FileWriter& write) override;
    void HandedToDisk(DiskMarkRef mark) override;
    void AddUserProvider(const std::string& user, const std::string& providerName);
    void AppendUserProvider(std::unique_ptr<TUserProviderEntry> entry);
    void RemoveUserProvider(const TUserProviderEntry* entry);
    void DeleteUserProviders(const std::string& user);
    void ValidateUserProviders();
    void SelectUserProvider(const std::string& user, bool select, int index);
    void SelectUserProviderByName(const std::string& user, bool select, const std::string& name);
    bool IsCurrentUserProvider(const std::string& user, int index) const;
    int GetUserProviderIndex(const std::string& user, int n) const;
    std::string GetUserProviderName(const std::string& user, int index) const;
    std::vector<TUserProviderEntry*> GetUserProviderList(const std::string& user) const;
    std::vector<std::pair<std::string, int>> GetUserProviders(const std::string& user) const;
    int CountUserProviders(const std::string& user) const;
    bool HasUserProvider(const std::string& user, int index) const { return FindUserProvider(user, index) != nullptr; }
    bool HasUserProviderByName(const std::string& user, const std::string& name) const;
    bool GetChannelBundling(const std::string& user, int index) const;
    void SetChannelBundling(const std::string& user, int index, bool value);
    void SetRefillDay(const std::string& user, int index, std::int32_t day);
    void SetPeriodsAsPhoneBill(const std::string& user, int index, bool value);
    bool GetFreeHoursAssigned(const std::string& user, int index) const;

    // ---- free time and monthly costs (months 1..12)
    void GetRemainingFreeTime(int month, int year, const std::string& user, int index, std::int32_t& freeSeconds,
                              const std::string& date);
    void GetRemainingFreeTimeByName(int month, int year, const std::string& user, const std::string& name,
                                    std::int32_t& freeSeconds, const std::string& date);
    void GetRemainingFreeTimeAt(int month, int year, const std::string& user, int index, std::int32_t& freeSeconds,
                                const LocalDateTime& date);
    void SetPeriodValue(int month, int year, const std::string& user, int index, std::int32_t freeLeft,
                        const std::string& date, bool save = true);
    void SetPeriodValueByName(int month, int year, const std::string& user, const std::string& name,
                              std::int32_t freeLeft, const std::string& date);
    void AddMonthUsage(int month, int year, const std::string& user, int index, double amount, bool save);
    // The file layer books each stored entry's provider charge here.
    void AddMonthUsage(int period, int year, bool save, double amount, int providerIndex,
                       const std::string& userName) override {
        AddMonthUsage(period, year, userName, providerIndex, amount, save);
    }
    double MonthUsage(int period, int year, const std::string& userName, int providerIndex) const override {
        return GetMonthValue(period, year, userName, providerIndex);
    }
    std::vector<int> ProviderEntriesOf(const std::string& userName) const override;
    void GetMonthValues(int month, int year, const std::string& user, std::array<double, 12>& values, int index) const;
    double GetMonthValue(int month, int year, const std::string& user, int index) const;
    // Not saved: the caller saves once the values are counted anew.
    void ClearYearValues(int year, const std::string& user, int index);

    // ---- cost computation
    bool CalcConnectionCosts(const std::string& user, const std::string& startDate, const std::string& nextDate,
                             bool holiday, std::int32_t startSecond, std::int32_t endSecond, double& total,
                             double& singleChannel, std::int32_t& units, std::int32_t& providerIndex,
                             std::int32_t& freeUsed, std::int32_t& freeUsedBeforeMidnight, std::int32_t freeAvailable,
                             std::int32_t freeNextPeriod, std::int32_t& secondsLeft, std::int32_t& percent,
                             std::string& displayName, bool bundling, double monthCosts, bool& limitReached,
                             ProviderBandList& bands, std::int32_t& bandIndex, bool secondChannel);

    // ---- text helpers of the tariff files
    static std::string StripValue(std::string_view value);
    static std::string RemoveBlanks(std::string_view value);
    // hh:mm → seconds; false when invalid.
    static bool ParseProviderTime(std::string_view text, std::int32_t& seconds);
    static std::uint16_t DigitsToDayMask(std::string_view digits);

    // The product's homepage, named where the catalogue is missing or empty.
    const std::string& HomepageUrl() const { return ctx_.homepageUrl; }

    // Whether the last read of "Provider.dat" was sound.
    bool UserProvidersReadOk() const { return userProvidersReadOk_; }

private:
    void readOptions(const IniDocument& ini, const TKeyAndName& kn, TProviderOptions& opt) const;
    void readBands(const IniDocument& ini, const TKeyAndName& kn, const char* suffix, ProviderBandList& bands) const;
    void readFreeHoursRanges(const IniDocument& ini, const TKeyAndName& kn, TProviderOptions& opt) const;
    void sortBands(ProviderBandList& bands) const;
    // The year item of an entry, appended (and saved) when missing.
    TUserProviderEntryForYear& yearItem(TUserProviderEntry& e, int year, bool saveWhenNew, bool* added = nullptr);
    // The free-time period (month, year) of a date for an entry; false when the date does not read.
    bool freeTimePeriod(const TUserProviderEntry& e, int month, int year, const std::string& date, int& outMonth,
                        int& outYear) const;
    bool costLimitReachedToday(const std::string& user, int index, double amount) const;
    // The common start of both tariff texts: the band now, or the text that replaces the tariff.
    const ProviderBand* bandNow(const std::string& user, int index, double amount, const char* limitText,
                                ProviderBandList& today, std::string& text) const;
    void message(const std::string& text, const std::string& caption) const;

    IMessages* messages() const;
    // This program's changes of the entries since `stored_`, applied to what "Provider.dat" holds
    // when it is written (another program sharing the folder may have changed it meanwhile).
    paths::FileChange changeSinceStored() const;
    // After a change was staged: the booked values in memory take what the file holds now
    // (another program's bookings merged in), and the change is the last one handed.
    void changeStaged();
    ProviderContext ctx_;
    // The entries as this program last read them from "Provider.dat" or handed them to it.
    std::string stored_;
    // The last change handed to "Provider.dat": what it writes, the base the next change merges
    // against while the file does not hold it (it failed on the disk's thread: its bookings are
    // still to be written), and how far the disk got with it (none: written at once).
    struct HandedChange {
        std::string mine, result, rollback;
        DiskMarkRef mark;
    };
    struct Handing {
        std::optional<HandedChange> last;
        std::optional<HandedChange> staged; // made by the change while it runs
    };
    std::shared_ptr<Handing> handing_ = std::make_shared<Handing>();
    double currencyBase_ = 100;
    bool userProvidersReadOk_ = true;
};

// Dates "ddmmyyyy" (separators allowed): day of week 1 = Sunday .. 7 = Saturday; 0 when invalid.
int ProviderDayOfWeek(const std::string& date);

} // namespace kalmora
