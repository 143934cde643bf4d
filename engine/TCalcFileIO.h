#pragma once
// Charge calculation and the storing of a finished connection; the one engine object.
//
// The charge routines price with a TariffContext: the current structure and zone, the
// caller's switches and zone names and the discount values of the settings. RunningCharge
// prices the running connection for the metering tick and the end of the connection, the
// methods with the long argument lists price a stored connection again (the recalculation);
// both use the engine's live context. The context overloads let least-cost routing and the
// tariff tools price with values of their own.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/BookingJournal.h"
#include "engine/ChargeWalk.h"
#include "engine/RunningConnection.h"
#include "engine/TMenuManagerClass.h"
#include "engine/TariffContext.h"

namespace kalmora {

class TProviderClass;

// The switches a pricing of the running connection takes from the main window: its menu checks
// and the zone names of the settings (read during the call only).
struct LiveChargeSwitches {
    bool SofortrabattOn = false;
    bool HolidayTariffOn = false;
    bool CityWeekendOn = false;
    bool CityPlusOn = false;
    bool TwoChannels = false;
    std::string_view CityWeekendZone, CityPlusZone;
};

// A connection priced like the running one that is not the running one (a booking of its own):
// it names its connection, the structure and zone it is priced with (-2: the current ones) and
// whose CityPlus balance a list reads (null: the logged-on user's). The program's current zone
// and user stay as they are.
struct PricedConnection {
    const RunningConnection* Connection = nullptr; // null: Running
    std::int32_t Structure = -2, Zone = -2;
    const std::string* User = nullptr;
};

class TCalcFileIO : public TMenuManagerClass {
public:
    TCalcFileIO(TIniEntries& ini, const CoreServices& services);

    // ---- state of the calculator ---------------------------------------------------------
    std::uint16_t CityPlusPeriod = 0;            // billing period whose allowance was last set up; 0 none
    std::uint16_t CityPlusYear = 0;              // its year; 0 none
    std::int32_t NextPeriodCityPlusSeconds = 0;  // allowance seconds of the running connection in the next period
    std::uint8_t PricingBusy = 0;                // the main window's metering tick is pricing
    std::int32_t FixedCategory = -1;             // category fixed for the running connection target; -1 none
    // The user logged on in the main window (whose allowance UpdateCityPlusPeriod sets up).
    std::function<std::string()> LoggedOnUser;

    // ---- tariff context ------------------------------------------------------------------
    // The context of zone `zone` of structure `structure` (the current ones by default), with
    // the settings' discount values and the given switches. Without a loaded zone the context
    // has no tables. `user` names whose CityPlus balance the context reads.
    TariffContext MakeTariffContext(const ChargeSwitches& switches, const std::string& user = {},
                                    std::int32_t structure = -2, std::int32_t zone = -2);
    // The switches and zone names of the live settings (CityWeekend and CityPlus zones and flags,
    // the instant discount); the holiday tariff and two channels are the caller's.
    ChargeSwitches LiveSwitches() const;

    // ---- day types and band lists ----------------------------------------------------------
    bool IsHoliday(const std::string& date);
    void BuildChargeBandList(const std::string& date, std::int32_t second, std::int32_t cityPlusSecondsUsed,
                             TChargeBandList& list, bool& cityPlusInUse, bool& isHoliday, bool& tenPlus,
                             bool& isWeekend, bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                             const std::string& cityWeekendZone, const std::string& cityPlusZone);
    void BuildDayTariffList(TChargeBandList& list, bool& isHoliday, bool& isWeekend, bool& cityPlusInUse,
                            std::int32_t cityPlusSecondsUsed, bool holidayTariffOn, bool cityWeekendOn,
                            bool cityPlusOn, const std::string& cityWeekendZone, const std::string& cityPlusZone);
    std::int32_t FindTariffInterval(const TChargeBandList& list, std::int32_t second, const std::string& date,
                                    bool isHoliday, bool isWeekend, bool sofortrabattOn, bool cityWeekendOn,
                                    bool cityPlusOn, double& discount);
    double GetInstantDiscount(const ChargeBand& band, bool isWeekend, bool isHoliday, bool sofortrabattOn);

    bool GetHolidayBands(std::int32_t zone, const std::string& zoneName, const std::string& cityWeekendZone,
                         bool cityWeekendOn, TChargeBandList& list);
    bool GetCityWeekendBands(std::int32_t zone, const std::string& zoneName, std::int32_t second,
                             TChargeBandList& list, bool cityWeekendOn, const std::string& cityWeekendZone);
    bool GetCityPlusBands(const std::string& date, bool isWeekend, bool isHoliday, std::int32_t zone,
                          const std::string& zoneName, std::int32_t second, std::int32_t cityPlusSecondsUsed,
                          TChargeBandList& list, bool cityPlusOn, const std::string& cityPlusZone,
                          bool cityWeekendOn, const std::string& cityWeekendZone);
    bool GetWeekdayBands(std::int32_t zone, const std::string& mmdd, TChargeBandList& list);
    bool GetWeekendBands(std::int32_t zone, const std::string& mmdd, TChargeBandList& list);

    // The tariff graph: bands of a named structure and zone.
    void BuildStructureDayBandList(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                                   const std::string& date, std::int32_t second, TChargeBandList& list,
                                   bool cityPlusOn, bool cityWeekendOn, bool holidayTariffOn, bool forceWeekend);
    void GetTariffGraphData(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                            const std::string& date, TChargeBandList& list, bool cityPlusOn, bool cityWeekendOn,
                            bool holidayTariffOn, bool forceWeekend);
    bool GetStructureHolidayBands(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                                  TChargeBandList& list);
    bool GetStructureCityWeekendBands(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                                      std::int32_t second, TChargeBandList& list);
    bool GetStructureCityPlusBands(const std::string& structure, std::int32_t zone, const std::string& zoneName,
                                   const std::string& date, bool isWeekend, bool isHoliday, std::int32_t second,
                                   TChargeBandList& list);
    bool GetStructureWeekdayBands(const std::string& structure, std::int32_t zone, const std::string& mmdd,
                                  TChargeBandList& list);
    bool GetStructureWeekendBands(const std::string& structure, std::int32_t zone, const std::string& mmdd,
                                  TChargeBandList& list);

    // ---- charges -------------------------------------------------------------------------
    // Returns true when no valid tariff entry was found for the segment.
    bool CalculateCharge(const std::string& startDate, const std::string& endDate, TChargeBandList& list,
                         std::int32_t startSecond, std::int32_t endSecond, std::int32_t& units,
                         std::int32_t& cityWeekendUnits, std::int32_t& duration, double& amount,
                         double& amountOneChannel, std::int32_t& bandIndex, std::int32_t& lastUnitRestPercent,
                         std::int32_t& lastUnitRestSeconds, bool sofortrabattOn, bool holidayTariffOn,
                         bool cityWeekendOn, bool cityPlusOn, const std::string& cityWeekendZone,
                         const std::string& cityPlusZone, bool twoChannels);
    bool CalculateChargeWithAllowance(const std::string& user, const std::string& startDate,
                                      const std::string& endDate, TChargeBandList& list, std::int32_t startSecond,
                                      std::int32_t endSecond, std::int32_t& units, std::int32_t& cityPlusUnits,
                                      std::int32_t& cityWeekendUnits, std::int32_t& duration,
                                      std::int32_t& cityPlusSecondsUsed, double& amount, double& amountOneChannel,
                                      std::int32_t& bandIndex, std::int32_t& lastUnitRestPercent,
                                      std::int32_t& lastUnitRestSeconds, bool& cityPlusInUse, bool& periodChanged,
                                      std::int32_t& cityPlusUnitsFirstPeriod, bool sofortrabattOn,
                                      bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                                      const std::string& cityWeekendZone, const std::string& cityPlusZone,
                                      bool twoChannels);
    // The same with a context of the caller's.
    bool CalculateCharge(const TariffContext& context, const ChargeRequest& request, TChargeBandList& list,
                         ChargeResult& result) const;
    bool CalculateChargeWithAllowance(const TariffContext& context, const ChargeRequest& request,
                                      TChargeBandList& list, ChargeResult& result) const;
    // The telephone charge of the running connection (`Running`) from its start to its last tick
    // (EndSecond), as the metering tick and the end of the connection price it. With
    // `allowanceUser` the connection is priced with that user's CityPlus allowance (two channels
    // as the switches say). Without it each second-channel segment is priced on one channel
    // (an open one up to EndSecond), then the connection from its start (two channels only
    // without segments), and the segments' units, CityWeekend units and amounts are added to
    // it; a CityPlus list reads the logged-on user's balance. The list receives the last
    // pricing's bands. Returns the error flag: no valid tariff entry for a segment or the
    // connection (the result is then not to be used).
    // Each pricing gives what the long argument lists give; the usual tick (no segments, no
    // allowance, CityWeekend and CityPlus off) costs the walk and a few instructions: the dates
    // are converted once per connection, and only the switches and discount values are set.
    // `of`: a connection that is not the running one (an entry by hand), priced the same way
    // with a zone and user of its own.
    bool RunningCharge(const LiveChargeSwitches& switches, const std::string* allowanceUser, TChargeBandList& list,
                       ChargeResult& result, const PricedConnection& of = {});
    bool Is10plusDue(std::int32_t second, std::int32_t duration, bool weekendOrHoliday, std::int32_t structure,
                     std::int32_t zone);

    // ---- CityPlus allowance, volume discount, holiday year --------------------------------
    void UpdateCityPlusPeriod();
    std::int32_t GetCityPlusBalance(const std::string& user, const std::string& date);
    // The most a CityPlus balance may hold: SUMSECONDS, or with the carry into the next period
    // SUMSECONDS times CPMaxMultiplyer.
    std::int64_t CityPlusCap() const;
    double ApplyVolumeDiscount(double& discount, double& percent, double amount) const;
    void UpdateHolidayYear(std::int32_t year);
    // Fills the holiday list of the configuration (cleared first) with one line per holiday of
    // the current structure ("Mo, 01.01.2027"), in the year `year` (0: this year); a holiday
    // that forms no date in that year is skipped.
    void FillHolidayList(std::vector<std::string>& list, std::int32_t year = 0) const;

protected:
    // The CityPlus balance of a user and period in the year summary, as a change's give-back
    // leaves it while the change is priced; -1 when not set.
    virtual std::int32_t ReadCityPlusValue(int period, int year, const std::string& user);
    std::int32_t CityPlusAsPlanned(int period, int year, const std::string& user);
    virtual void WriteCityPlusValue(int period, int year, const std::string& user, std::int32_t value);

private:
    // The context of a named structure's zone for the tariff graph; `namedDecember` receives
    // that structure's December option.
    ChargeSwitches GraphSwitches(bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn) const;
    TariffContext namedContext(const ChargeSwitches& switches, const std::string& structure, std::int32_t zone,
                               const std::string& zoneName, bool& namedDecember);
    std::shared_ptr<const ZoneTables> zoneTables(std::int32_t structure, std::int32_t zone);
    HolidayList holidaysOf(const TPhoneTables* tables); // decoded once per tariff load
    // Drops the decoded zones and holidays when the tariffs changed since they were decoded.
    void renewDecodedTariffs();
    // The context of the live settings and the current zone for the charge routines of the main
    // window: kept between calls, its tables renewed when the tariffs moved on, its switches,
    // discount values and user set on every call. `user` names whose CityPlus balance it reads
    // during the call; null: the logged-on user's, asked only when a balance is read.
    // `structure` and `zone` name the zone priced (-2: the current one).
    const TariffContext& liveContext(bool sofortrabattOn, bool holidayTariffOn, bool cityWeekendOn, bool cityPlusOn,
                                     std::string_view cityWeekendZone, std::string_view cityPlusZone,
                                     bool twoChannels, const std::string* user, std::int32_t structure = -2,
                                     std::int32_t zone = -2);
    void renewLiveContext(std::int32_t structure, std::int32_t zone); // the zone's tables, holidays, December option
    // The live context still holds the zone of the tariffs loaded (the current one by default).
    bool liveContextCurrent(std::int32_t structure = -2, std::int32_t zone = -2) const {
        return liveGeneration_ == TariffGeneration && liveStructure_ == (structure == -2 ? CurrentStructure : structure) &&
               liveZone_ == (zone == -2 ? CurrentZone : zone);
    }
    // RunningCharge for any connection, and for one with second-channel segments over the live
    // context it set up.
    [[gnu::noinline]] bool runningChargeAnyWay(const RunningConnection& r, const PricedConnection& of,
                                               const LiveChargeSwitches& switches, const std::string* allowanceUser,
                                               TChargeBandList& list, ChargeResult& result);
    bool runningChargeWithSegments(const RunningConnection& r, ChargeRequest request, TChargeBandList& list,
                                   ChargeResult& result);
    std::int32_t liveBalance(const std::string& date);

    // Decoded zones and holidays of the tariffs of generation decodedGeneration_.
    std::map<std::pair<const TPhoneProviderInfo*, std::int32_t>, std::shared_ptr<const ZoneTables>> zoneCache_;
    std::map<const TPhoneTables*, HolidayList> holidayCache_;
    std::uint64_t decodedGeneration_ = ~std::uint64_t{0};
    TariffContext live_;
    std::uint64_t liveGeneration_ = ~std::uint64_t{0};
    std::int32_t liveStructure_ = -1, liveZone_ = -1;
    const std::string* liveUser_ = nullptr; // the user of the running call; null: the logged-on user
    ChargeDayMemo dayMemo_;                 // the date of the band lists, converted once
    std::array<ChargeDayMemo, 2> runningDays_; // the running connection's start and next date
    // The request of RunningCharge's usual case (its days are runningDays_'s, its texts stay empty).
    ChargeRequest runningRequest_;

    // ============================================================================================
    // Tariff data at start-up (TCalcFileIO_Startup.cpp)
public:
    // Checks the stored data and loads the tariffs; the main window calls it at start-up and
    // whenever the tariff structures are reloaded:
    //   1. a "ConnDef.dat" whose size is no multiple of the record size is converted when it is
    //      a multiple of the older record size; otherwise it is copied aside as
    //      "ConnDef.dat.defekt-<yyyymmdd-hhmmss>" and deleted after a message;
    //   2. the chosen tariff files (PhoneFiles) that exist in the data folder are kept;
    //   3. the structures are loaded; when the settings ask for it, the stale sources are
    //      compiled first through CompileWindow;
    //   4. after a successful load the zone menu is built, structure 0 zone 0 is selected
    //      through the shell, and a first structure that asks for the 10plus discount switches
    //      it on (the settings are saved).
    // Returns true when the structures loaded without error. When no chosen tariff file exists,
    // it shows a message, empties PhoneFiles, saves the settings, asks the shell to end the
    // program with exit code 1 (IShell::RequestTerminateWithCode) and returns false: the
    // caller unwinds. `SaveSettings` is the whole settings save.
    bool CheckDataAtStartup();
    // True when the compiled file "Phone.<ext>" exists in the data folder; otherwise compiles
    // it from its source with a reader of its own and returns that result.
    bool EnsurePhoneFile(const std::string& compiledFileName);
    // The provider tariffs as the conversion of "ConnDef.dat" needs them; empty without Providers.
    ConnDefProviderLookup ConnDefProviders();

    // ============================================================================================
    // Running connection and its end (TCalcFileIO_SaveConnection.cpp)
public:
    // The running connection; the main window fills it while it meters.
    RunningConnection Running;
    // What the main window hands the end of a connection and reads back from it.
    ConnectionEndContext ConnectionView;
    // The provider tariffs (created by the main window); null: no provider charges.
    TProviderClass* Providers = nullptr;
    // The end-of-connection summary "Verbindung beendet". The record never waits for it: it is
    // stored with the category the summary gives when nobody touches it (the answer of
    // `UntouchedConnDiscAnswer`; empty: "Keine Kategorie"), and then `ShowConnDiscDlg` shows the
    // summary of the stored record (empty: it is not shown) without waiting for it; what the
    // user chooses there reaches the record through ApplyConnDiscAnswer once it closes.
    std::function<ConnDiscAnswer(const ConnDiscRequest&)> UntouchedConnDiscAnswer;
    std::function<void(const ConnDiscRequest&, const StoredConnectionRef&)> ShowConnDiscDlg;
    // What the user chose in the summary of `stored`: "NICHT mehr anzeigen" and the category
    // chosen become the settings of the summary (stored through SaveCategorySelection), a
    // category other than the stored one is written into the record, and "immer diese
    // Kategorie" gives the connection's defaults entry that category. False when the category
    // could not be written into the record as it was stored (it was changed, moved or deleted
    // meanwhile, its category changed, or its file cannot be written): the user is told why.
    bool ApplyConnDiscAnswer(const StoredConnectionRef& stored, const ConnDiscAnswer& answer);

    // Prices the running connection, stores it as a connection record and books the budget,
    // the CityPlus allowance and the provider's free time; then the crash-recovery file goes.
    // When the record cannot be stored the crash-recovery file stays for the next start.
    void SaveFinishedConnection(bool HolidayTariffOn, bool CityWeekendOn, bool CityPlusOn, bool SofortrabattOn,
                                bool providerOn, const std::string& cityWeekendZone, const std::string& cityPlusZone,
                                bool TwoChannels);

    // How BookConnection books a connection that is not the running one (the restore of the
    // crash-recovery file, an entry added by hand). The caller fills a connection of its own
    // (Connection): the dates, the start and end seconds, the target, the segments and the
    // provider's free time left.
    struct BookingOptions {
        // The connection booked, in place (its period counts and sums come back in it); null:
        // Running. One of the caller's own leaves Running alone: a box in the middle of the
        // booking lets a connection start, which fills Running.
        RunningConnection* Connection = nullptr;
        // The structure and zone it is priced and stored with (-2: the current ones), chosen for
        // the booking only: the current zone is the running connection's.
        std::int32_t Structure = -2, Zone = -2;
        std::string User{};                   // empty: the logged-on user
        bool KeepTimes = false;               // Running's seconds as they are: no clock, no lead-time move
        std::int32_t LeadTime = 0;            // with KeepTimes: stored as it is
        // Without KeepTimes: the second of the day the end of the connection was seen; empty:
        // the last metering tick's, or now.
        std::optional<std::int32_t> EndSecond{};
        std::optional<std::string> Medium{};  // empty: the text of the media mode
        std::optional<std::int32_t> Category{}; // empty: asked as at the end of a connection
        std::optional<std::string> ZoneName{}; // empty: the current zone's
        std::int32_t ProviderIndex = -2;      // -2: the current provider entry; -1 none
        bool Quiet = false;                   // no tray tool tip, no end labels, no month-view reload
        // Through the booking journal, and the crash-recovery file goes once stored (the end of
        // a connection and its restore); false: an entry by hand, which leaves the file alone.
        bool UseJournal = true;
        // A changed entry: the stored entry of this serial and old date is replaced (ChangeEntry)
        // instead of a new one appended; no journal. What the old entry used is given back and
        // the new values are booked on it, noted with the change (ChangeEntry books them after
        // the record). A change into another billing period gives back the old entry's free time
        // and CityPlus only: the rebuild counts the rest from the records.
        std::optional<std::int32_t> ChangeSerial{};
        std::string ChangeDate{};
        // Told what was stored the moment the record is in the files, before any box of the
        // booking (a read of the sums behind such a box counts it already).
        std::function<void(const StoredCharges&)> Stored{};
        // Where a store that failed leaves what it would have told (its cause in words), for a
        // caller that tells it in one message with what becomes of the connection; null: the
        // booking tells it itself. Left empty when the failure was told already.
        std::string* FailureText = nullptr;
        // The caption of that message (StoreFailureCaption), set with FailureText.
        std::string* FailureCaption = nullptr;
        // Crash-recovery states that hold the connection besides the crash-recovery file (its own
        // file, or the file of an earlier run it is restored from). Each says, before the store
        // writes anything, that its store has begun and which record it appends, and once the
        // record is appended that it is stored (StoreMark). The crash-recovery file says so for
        // the running connection unless it keeps an earlier one (CrashFileKeeper::Kept).
        std::vector<std::filesystem::path> StateFiles{};
    };
    // Whether the connection the state `crash` (read from `file`) holds is stored
    // (ConnectionStored); a state whose store mark this run could not write is asked as one
    // without a mark.
    bool StoredAsTheFileSays(TCrashBuffer crash, const std::filesystem::path& file);
    // SaveFinishedConnection with options; true when the record was stored.
    bool BookConnection(bool HolidayTariffOn, bool CityWeekendOn, bool CityPlusOn, bool SofortrabattOn,
                        bool providerOn, const std::string& cityWeekendZone, const std::string& cityPlusZone,
                        bool TwoChannels, const BookingOptions& options);

    // The CityPlus balances a stored connection leaves: the balance of the period of `date`
    // lowered by the allowance seconds it used; with its units split over the end of the period,
    // by the share of its units in this period, and the next period's balance by the rest. An
    // unset balance counts as the full allowance; no balance falls below 0.
    std::vector<TBookingJournal::CityPlus> PlanCityPlusUse(const std::string& user, const std::string& date,
                                                           std::int32_t secondsUsed, std::int32_t units,
                                                           std::int32_t unitsFirstPeriod, bool periodChanged);

    // ---- Storing a connection as one unit (TCalcFileIO_Bookings.cpp) -----------------------
    // Writes the booking journal beside the crash-recovery file (held from here on), stores the
    // record and sets every booked value. True when the record was stored. EndStore follows.
    // A store whose record, year summary or bookings fail stays open (see CompleteOpenStore);
    // a stored record whose summary or bookings are open is told once per cause.
    bool StoreWithBookings(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums);
    // After StoreWithBookings: a stored connection lets the crash-recovery file go, then the
    // journal; an open store keeps both (the crash-recovery file held).
    void EndStore(bool stored);
    // Start-up, before an interrupted connection is offered from the crash-recovery file: the
    // year summaries a crash left behind are counted again (CompleteInterruptedSummaries), and a
    // store that a crash interrupted after its journal was written is completed. The record is
    // stored unless it is there already, every booked value is set, the period's year summary
    // is counted afresh from its records, and the crash-recovery file goes unless it keeps
    // another connection not yet stored. True when nothing is left to offer: a store was
    // completed, or it cannot be completed now (a full disk; told once): the journal then stays,
    // keeps the connection with its true end and the store stays open. False when there was no
    // journal or the crash-recovery file keeps another connection. Without a journal, a
    // connection of the crash-recovery file whose record is stored already (same user, start
    // date and second) lets the file go too (true): it is never stored twice. A store completed
    // from the journal of a run that ended on a data file it could not open (the access error)
    // is told, naming the connection's day and time, with the caption StoredAtStartCaption.
    bool CompleteInterruptedStore();
    // The stores of runs that are gone (another instance's journal, ProtectingFilesLeft), each
    // taken over while it is completed as above and removed once complete; one that cannot be
    // completed now stays for a later start. True when one was completed.
    bool CompleteGoneRunsStores();
    static constexpr const char* StoredAtStartCaption = "Verbindung nachträglich gespeichert";
    // A store is open: its record could not be stored (a full disk), or its bookings failed.
    // The engine keeps the connection (its journal on disk when it could be written) and
    // completes it at the next store or when CompleteOpenStore succeeds.
    bool StoreOpen() const { return open_.has_value(); }
    // The open store's journal is on disk: the connection survives the end of the program.
    bool OpenStoreKept() const { return open_ && open_->OnDisk; }
    // Completes the open store (writing its journal first when that failed before): the record
    // stored unless it is there, the bookings set, the journal and the crash-recovery file gone;
    // then the summaries of changes left open (CompleteOpenSummaries). True when no store and
    // no summaries note is open afterwards.
    bool CompleteOpenStore();
    // The program ends while the open store is kept only in memory (a full disk took its
    // journal): its true end is written into the crash-recovery file of the connection, in place,
    // so that the next start stores the connection with it. True when it was handed to the disk.
    bool KeepOpenStoreEnd();
    // What the user is told about a store that failed: the cause of the failed write when it is
    // known ("auf dem Datenträger ist kein Platz mehr frei").
    std::string StoreFailureText() const;
    // Its caption: "Fehler beim Speichern" for a cause that is known, "Unbekannter Fehler" else.
    std::string StoreFailureCaption() const;
    // While a store is open: "Die Verbindung vom …, … Uhr konnte noch nicht gespeichert werden"
    // and the cause when it is known, as a sentence.
    std::string OpenStoreText() const;
    // The accounts the open store books (its budget, free time, month costs and CityPlus
    // balances) as they are now; none without an open store.
    std::optional<TBookingJournal> OpenStoreAccounts();
    // An operation while the store was open (a recalculation) moved those accounts from
    // `before`: the store's targets move by as much, its journal with them, so that completing
    // the store (here or after a restart) keeps what the operation did.
    void OpenStoreFollows(const TBookingJournal& before);

protected:
    // The note's lines of what an entry added by hand books after its record, planned on the
    // accounts as they are now: the used budget, the provider's free time left and the CityPlus
    // balance.
    std::vector<std::string> AddBookingLines(const TBookingJournal& journal,
                                             const std::optional<BudgetUseAfter>& budget);
    bool CompleteNotedBooking(const std::string& line) override;
    // A deletion's, a move's or a change's provider free time and CityPlus balances.
    std::vector<EntryLine> EntryAccountLines(const std::vector<RowEntry>& entries, const std::string& fromUser,
                                             const std::string& toUser, bool capped,
                                             std::vector<std::int32_t>& overdrawn) override;

    // A change's accounts (NotedAccount) as the old entry's give-back leaves them, planned, not
    // written: the change is priced and its bookings planned on them.
    using PlannedAccounts = std::map<NotedAccountKey, double>;
    // The note's lines that give back what the old entry of a change used (its used budget, in
    // the same billing period only, where the rebuild does not count it anew; its provider free
    // time and CityPlus, capped as for a move), and in `after` the accounts they leave.
    std::vector<std::string> ChangeGiveBackLines(const TConnectionRecord& old, std::int32_t serial,
                                                 const std::string& user, bool samePeriod, PlannedAccounts& after);
    // While a change is priced and planned: its accounts given back (null otherwise).
    const PlannedAccounts* givenBack_ = nullptr;
    std::optional<double> GivenBack(const std::string& account, const std::string& user, int period, int year) const;

public:
    // The provider's free time the record used goes back to `user` when it leaves them.
    bool FreeTimeGoesBack(const TConnectionRecord& record, const std::string& user) const;

public:

protected:
    // Called between the steps of a store (1 journal written, 2 record stored, 3 provider
    // bookings set, 4 budget use set, 5 CityPlus balances set, 6 crash-recovery file gone).
    // Tests stop the program here.
    virtual void OnStoreStep(int /*step*/) {}
    // An open store is tried again by the housekeeping while the program runs (not while it
    // ends on an access error).
    bool StoreRetriedInThisRun() const override { return open_.has_value() && !EndingOnAccessError; }

private:
    // The provider's month costs after the record: planned into the journal (and then not
    // booked by AddEntry) when the month usage goes to the provider tariffs.
    void PlanProviderMonthCosts(TBookingJournal& journal);
    // Appends the record; the states of the connection being stored (storeStates_) are marked
    // stored once it is, before anything of it is booked.
    bool StoreRecord(const TBookingJournal& journal, TPeriodCounts& counts, TPeriodSums& sums);
    // The crash-recovery states of the connection being stored (BookingOptions::StateFiles), while
    // its own store runs; none while an earlier store is completed.
    std::vector<std::filesystem::path> storeStates_;
    // Writes `mark` into storeStates_, in place. A mark that cannot be written (the file
    // unwritable, no descriptor left) leaves its file to the rule a file without a mark gets: the
    // records are asked whether its connection is stored, as before there were marks. Nothing is
    // told of it: a store that failed tells its own cause, a file that cannot go is told by its
    // removal.
    void MarkStoreStates(const StoreMark& mark);
    // The states whose mark could not be written in this run (StoredAsTheFileSays).
    std::set<std::filesystem::path> unmarkedStates_;
    // Sets every booked value, all of them even when one fails; false when one could not be
    // written (the first cause in WriteFailure). The values stay set in memory.
    bool ApplyBookings(const TBookingJournal& journal);
    // The journal's booked values taken from memory, where they were set and where a later
    // store may have set them further; `later`'s values are taken in besides (same period,
    // same provider entry).
    void TakeBookingsFromMemory(TBookingJournal& journal, const TBookingJournal* later = nullptr);
    std::filesystem::path BookingJournalFile() const;
    // Hands the flush of the data files written since the last one to the crash-recovery file's
    // disk queue: the journal and the crash-recovery file go only after it.
    void FlushBeforeSafeguardsGo();
    // Writes the journal through SysWrite; false (the cause in WriteFailure) when it could not be.
    // `mark` (when given) tells how far the disk has got with it (WriteOwnFile).
    bool WriteBookingJournal(const TBookingJournal& journal, DiskMarkRef* mark = nullptr);
    // Writes the journal and waits until it is in place; false (the cause in WriteFailure) when
    // it is not: nothing it would protect may be written then.
    bool PutBookingJournalInPlace(const TBookingJournal& journal);
    struct OpenStore {
        TBookingJournal Journal;
        bool OnDisk = false; // its journal is in place
        // Its bookings are set in memory (a later store is planned on top of them): completing
        // it writes what memory holds, not the values planned for it.
        bool Booked = false;
        // The summary "Verbindung beendet" its record did not get: shown once it is stored.
        std::optional<std::pair<ConnDiscRequest, StoredConnectionRef>> Summary{};
        // Open again: a replacement or copy on the disk's thread failed after its bookings, and
        // its journal stayed (KeepStoreOpenAfterDiskFailure); the failure is told as its own.
        bool AfterDiskFailure = false;
    };
    // Stores the open store's record unless it is there (JournalRecordStored), sets its bookings
    // and counts its period's year summary afresh. False when a write failed. `own`: the journal
    // is this run's, in place at BookingJournalFile(): it is marked stored before the bookings.
    bool CompleteJournal(OpenStore& open, bool own);
    // Is the journal's record stored? Its mark says so (RecordStored); without the mark only the
    // record of the same connection counts: the user's record of the journal's date and start
    // second, of its entry (the target) and with its end second. A start second alone is no
    // connection's identity: the next link may begin in the very second another one began.
    bool JournalRecordStored(const TBookingJournal& journal);
    // Marks the journal's record stored, in memory and (`onDisk`) in place in BookingJournalFile()
    // before any booking of it; a mark that does not reach its place leaves the completion to
    // find the record. True when it is in place.
    bool MarkRecordStored(TBookingJournal& journal, bool onDisk);
    // The open store's message, once while its cause stays.
    void TellOpenStore();
    // The message of a stored record whose bookings are open, once while its cause stays.
    void TellOpenBookings();
    // Before a later store is planned: an open store's bookings are set in memory (and written
    // when they can be), so that the later one is planned on top of them.
    void BookOpenStore();
    // After a store booked while another one is open: see StoreWithBookings.
    void BookedBehindOpenStore(const TBookingJournal& journal);
    std::optional<OpenStore> open_;
    // The journal of the store under way, as it stands in place (marked stored), once its record
    // is stored; EndStore takes it.
    std::optional<TBookingJournal> storedJournal_;
    // The last store done whose journal the disk is to remove (EndStore, CompleteOpenStore): its
    // journal and the removal's mark. A removal that fails (a replacement or copy after its
    // bookings failed on the disk's thread, and the journal stays) opens the store again.
    struct ClosedStore {
        TBookingJournal Journal;
        DiskMarkRef Removal;
    };
    std::optional<ClosedStore> closed_;
    // The last store's journal stayed on disk after a failure there: the store is open again
    // (retried and told as any open store), its targets what memory holds now, so that the
    // journal never sets back what was booked or corrected since. Asked before anything books
    // on top of a store, and at the housekeeping's tick.
    void KeepStoreOpenAfterDiskFailure();
    void TakeUpDiskFailures() override { KeepStoreOpenAfterDiskFailure(); }
    bool TellsDiskFailure(const DataDisk::Failure& failure) override;
    // The journal a start of this run completed, until the disk empties it after the flushes: a
    // later look for leftovers finds nothing more to complete in it. Its texts: as it was read,
    // and as the completion left it in place (marked stored).
    std::vector<std::string> completedJournal_;

    void ApplyNegativeLeadTime(RunningConnection& r, std::int32_t& lead, const std::string& user,
                               std::int32_t providerIndex);
    void ShowConnectionEndLabels(double charge, double providerCharge, std::int32_t duration);
};

} // namespace kalmora
