#pragma once
// The main window's companion: its larger procedures and the dialogs they open. One object,
// made by ShellAssembly after the engine and handed to whoever needs it.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <set>
#include <string>

#include "dialogs/TariffDialogContext.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/ProviderTariff.h"
#include "engine/TariffContext.h"
#include "engine/TariffRecords.h"
#include "platform/Clock.h"
#include "settings/Services.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellContext.h"

class QWidget;

namespace kalmora {

class TFileIO;

class CrashFileKeeper;
class IHelp;
class IProcessLauncher;
class IProgramConfigServices;
struct TariffDialogContext;
class TCheckBoxGrid;
class TColorGauge95;
class TColorStatusMeter;
class TStartWindow;
struct TEntryRow;
struct RunningConnection;
struct EntryFormValues;

// What the window "Aktuelle Tarifeinstellung" shows.
struct CostInfoTexts {
    std::string TarifName, CurrentCosts;
    std::string FileName, FileUrl, Date, Version, ZoneCount;
    TPhoneFileInfo FileInfo;
    std::string ProvName, ProvCosts, ProvFree, ProvAvail; // ProvName empty: no provider entry
};

// What the main window's companion needs of the main window's other controllers: the month view,
// the housekeeping timer, the connection road, the report and entry commands, the tray, the live
// windows and the close query. The program's assembly implements it once
// (ShellMainWindowServices); a service left out is a compile error, not a dead command.
class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;
    // ---- the month view
    virtual void SetCurrentUser(const std::string& user) = 0; // the month view's user switch
    virtual void LoadMonthView() = 0;
    virtual void SetupGridColumns() = 0;          // the month view's columns from the layout
    virtual void ApplySort(bool ascending) = 0;   // the month view's menu sort
    // ---- the housekeeping timer
    virtual bool StopHousekeeping() = 0;          // returns whether it ran
    virtual void StartHousekeeping() = 0;
    virtual bool HousekeepingRunning() const = 0;
    // ---- the connection road and its classifier
    // The lead time of a target for a user from its connection defaults (0x80000001: the setting).
    virtual std::int32_t LeadTimeOf(const std::string& target, const std::string& user) = 0;
    // Provider free seconds the running connection has used (0 while none is metered).
    virtual std::int32_t ProviderFreeSecondsUsed() const = 0;
    // The running cost in other windows' captions follows its switches.
    virtual void SyncCaptionText() = 0;
    // Shows the notice of a connection cut by the budget, without waiting.
    virtual void BudgetCutNotice(const std::string& caption, const std::string& text) = 0;
    // ---- the list window's outputs (the report and entry commands')
    virtual void ShowStatistics() = 0;
    virtual void PrintMarkedConnections(const TCheckBoxGrid& grid) = 0;
    // The office export: the lines, the first the heading.
    virtual void ExportListToOffice(const std::vector<std::string>& lines, bool word) = 0;
    // ---- tray, left bar, live windows, the end
    virtual void ShowTrayIcon(bool visible) = 0;   // the main tray icon shown or hidden
    virtual void AnimateTrayIcon(bool animate) = 0;
    // While metering: the disconnect tray icons follow their switches.
    virtual void SyncDisconnectTrayIcons() = 0;
    virtual void RenewIsdnTrayIcons() = 0;
    virtual void RelayoutLeftBar() = 0;
    // The open mini status window (its translucency follows the settings); null: none open.
    virtual QWidget* MiniStatus() = 0;
    // The main window's close through its close query (false: refused).
    virtual bool CloseMainWindow() = 0;
    // The program's homepage address (empty: none known).
    virtual std::string Homepage() = 0;
};

class TMainMoreDlgs {
public:
    TMainMoreDlgs(ShellContext& ctx, IMainWindowServices& mainWindow) : ctx_(ctx), main_(mainWindow) {}
    // The services of the main window this companion works with.
    IMainWindowServices& MainWindow() { return main_; }
    ~TMainMoreDlgs();
    TMainMoreDlgs(const TMainMoreDlgs&) = delete;
    TMainMoreDlgs& operator=(const TMainMoreDlgs&) = delete;

    // The new-user dialog; `forced`: no cancel (the first user). False when cancelled.
    bool AskNewUser(std::string& name, std::string& password, bool forced);
    // Asks for another data folder ("Datenordner festlegen") and stores it; false when the user
    // closed the dialog without one.
    bool ChooseDataFolder();
    // The splash window of start-up (when the dialogs show one).
    void ShowStartWindow();
    // Closes the splash window: with `mayClose` at once, else once it has been shown 2.6 s.
    void CloseStartWindow(bool mayClose);
    // The current-cost field: the tariff band in force at `now` (days since 30.12.1899; 0: the
    // clock's now) with its unit length and price, its label as hint; then the window title.
    void UpdateCostText(double now);
    // The cost field's provider view (while the provider button "MBtn1" is down): the free time
    // left in today's period, or the provider's price when none is left; its name as hint.
    void ProviderCostText(const LocalDateTime& now, std::string& caption, std::string& text, std::string& hint);
    // With the option "DATETIME": "Kalmora 3.75 [ date  time ]" as the window title.
    void UpdateTitle();
    // "Leiste sichtbar" carries its check mark as the tool bar is shown.
    void CheckToolbarAction();
    // Whether the current user holds a right (administrators hold all); a refusal says so.
    bool CheckUserRight(int right);
    // The six "StatusColors" values on a three-colour status meter.
    void SetupStatusMeter(TColorStatusMeter& meter);
    // The same on the main window's unit gauge.
    void SetupStatusMeter(TColorGauge95& gauge);
    // The next full hour after `moment` (days since 30.12.1899) becomes the chime's moment.
    void ScheduleNextHourAlarm(double moment);

    // The texts of the tariff band in force now, the tariff file and the current provider
    // (TCostInfoWindow.cpp).
    CostInfoTexts CurrentTariffTexts();
    // Fills the window "Aktuelle Tarifeinstellung" and shows it modally; its tariff action is
    // disabled meanwhile. `launcher` opens the tariff file's web address.
    void ShowCurrentTariff(IProcessLauncher* launcher);

    // ---- per metering tick (ConnectionChecks.cpp) ----------------------------------------------
    // The band and the provider line in force at the previous tick (empty: none seen yet).
    struct SeenBands {
        ChargeBand Band;
        ProviderBand Line;
    };
    // The warning thresholds of a running connection: cost, units, time, unit ends, free time and
    // tariff changes. -99 for a unit left means unknown; -1 for an index means none.
    void CheckConnectionWarnings(std::int32_t units, std::int32_t seconds, double cost, std::int32_t tariffUnitLeft,
                                 std::int32_t providerUnitLeft, std::int32_t freeSecondsLeft, std::int32_t bandIndex,
                                 std::int32_t providerLineIndex, const TChargeBandList* bands,
                                 const ProviderBandList* providerLines, SeenBands& seen);
    // True when a configured budget, day or period limit is reached with `runningAmount`; with
    // `act` it also hangs up (a failed hang-up is reported once per connection).
    bool BudgetDisconnect(bool act, double runningAmount);
    // Charge plus provider charge of the user's entries of the day, and of the billing period, of
    // `date` (days since 30.12.1899); 0 on any error.
    double CostToday(const std::string& user, double date);
    double CostInPeriod(const std::string& user, double date);
    // A connection stored (the road's: a connection's end, a day's split; an entry added or
    // changed by hand, the connection of a crash-recovery file): it is added to the sums read
    // last (a change's old record taken out), which stand while an operation over the stored
    // connections is under way.
    void ConnectionStored(const StoredCharges& stored);
    // The sums a tick reads from the files, kept for the ticks that come while an operation over
    // the stored connections is under way: what was read last plus what was stored since.
    // Each is the sum of its key (a date "ddmmyyyy", a billing period "<period>/<year>"); a
    // later key behind the operation starts its sum afresh.
    struct LastSum {
        std::string user, key;
        double value = 0;
    };
    struct StoredSums {
        std::string user, date; // date "ddmmyyyy" of `today`
        std::int32_t period = 0, year = 0;
        double budget = 0, budgetUsed = 0, today = 0, inPeriod = 0;
    };
    // Adds a record's charges (negative: takes them out) to the sums of its day and period.
    void addToKeptSums(const std::string& user, const std::string& date, double charge, double providerCharge);
    double lastRead(LastSum& last, const std::string& user, const std::string& key,
                    const std::function<double()>& read);
    std::string periodKey(const std::string& date);
    LastSum lastToday_, lastInPeriod_;
    StoredSums storedSums_;
    // A new connection: no unit-end warning has fired, the failed hang-up may be reported again.
    void ResetConnectionWarnings();

    std::int32_t LastUnitWarningSeconds = 0;
    std::int32_t LastProviderUnitWarningSeconds = 0;
    double NextHourAlarm = 0; // days since 30.12.1899; 0 none
    // CityPlus seconds the running connection has used (kept by the metering tick).
    std::int32_t CityPlusSecondsUsed = 0;

    // ---- Billing periods, the buffered connection, entries (EntryEditing.cpp) -----------------
    // "Abrechnungsperioden": the dialog again and again until the periods join up or it is
    // cancelled; then they are stored and saved. True when stored.
    bool EditBillingPeriods();
    // Start-up, before the monitors start: a store a crash interrupted is completed (no store
    // begins before it is), and a connection left in the crash-recovery file is set aside for
    // its offer (CrashFilesAside.h), so that no connection metered meanwhile writes over it.
    // Also at the offer, while no connection is under way. The crash-recovery files of the
    // connections a run that did not end held behind another one are set aside after it.
    void TakeUpLeftovers();
    // The connections set aside are offered (or stored silently) one after the other and booked;
    // while a connection is under way they are refused (the message says so) and stay for an
    // offer once the road is idle again, or at the next start. True when one was stored.
    bool RestoreBufferedConnection();
    // Connections set aside wait for their offer.
    bool BufferedConnectionsWaiting() const;
    // "Verbindungseintrag <n> bearbeiten": the entry of the grid row `top` (a notice when more rows
    // are selected) in the entry form, then priced again and stored in its place; its old
    // CityPlus and provider free time go back first. True when stored.
    bool EditEntry(int top, int bottom);
    // Deletes the entries of the grid rows top..bottom after a question; nothing when any is
    // missing. The CityPlus, free-time and budget accounts follow the entries that were deleted,
    // so a store that fails leaves them as they were. True when deleted.
    bool DeleteEntries(int top, int bottom);
    // "Verbindungseintrag hinzufügen": the entry form, then the entry priced and booked for the
    // current user in the chosen structure and zone. True when stored.
    bool AddEntry();
    // Moves the entries of the grid rows top..bottom to another user after the user picker and a
    // question; the budgets, free time and CityPlus balances follow the entries that moved (a
    // store that fails leaves them as they were). True when moved.
    bool MoveEntries(int top, int bottom);
    // "Neuberechnung": the recalculation window, with monitoring suspended.
    void Recalculate();
    // "Liste...": the month view's rows in the list window; a changed sort direction is applied
    // to the month view afterwards.
    void ShowConnectionList();
    // "Spalten...": the column chooser; after OK the grid's columns again and the view reloaded.
    bool ChooseListColumns();

    // Lead time of a connection by its medium and target: 0 for speech, fax and unknown media,
    // else the target's own or the setting CT.
    std::int32_t leadTimeFor(const std::string& medium, const std::string& target, const std::string& user);
    // The user picker of MoveEntries (users, current user): a scripted answer in tests; empty:
    // the program's picker window.
    std::function<std::optional<std::string>(const std::vector<std::string>&, const std::string&)> PickUser;
    // The pause before the billing periods are stored: a test's clock; empty: a 500 ms wait in a
    // local event loop.
    std::function<void(int ms)> Pause;

    // ---- The data folder (DataFolderMove.cpp) ---------------------------------------------------
    // Moves (move true) or copies the program's data files from oldFolder to newFolder (empty:
    // the program folder). True when at least one file was transferred, or both are the same.
    // Every file is copied and checked before any source is removed; on a failure the old folder
    // keeps every file and the answer is false.
    bool MoveDataFolder(const std::string& oldFolder, const std::string& newFolder, bool move);
    // Whether two settings of the data folder name the same folder (empty: the default one). Letter
    // case counts: two names that differ only in it are two folders here.
    static bool SameDataFolder(const std::string& a, const std::string& b);
    // Copies one data file to a new file `to` (a test's failing disk); empty: the plain file copy.
    std::function<bool(const std::string& from, const std::string& to)> copyDataFile;

    // ---- Tariff structure and zone (MoreDlgsTariffZone.cpp) -------------------------------------
    // What the tariff windows get from the main window (one context for all of them).
    TariffDialogContext TariffDialogs();
    // The tree of every loaded structure with its zones: `structureFile` and `zone` in and out;
    // true on OK. `allowStructureOnly`: a structure without a zone may be chosen;
    // `showChangeButton`: "Tarifstrukturen hinzufügen/entfernen" is offered.
    bool SelectPhoneProviderTariffs(std::string& structureFile, std::string& zone, bool allowStructureOnly,
                                    bool showChangeButton);

    // ---- Configuration and tariff tools (MoreDlgsConfig.cpp) -----------------------------------
    // "Programmkonfiguration" on a copy of the settings; on "Speichern" the copy is applied step by
    // step. `dataFolderChanged` tells the caller to reload the month view; `firstStart`: opened by
    // the set-up assistant before the tray icon is up. True when the settings
    // were saved (the caller then applies the timer intervals, unless a connection is metered).
    bool RunProgramConfig(IProgramConfigServices& services, bool metering, bool& dataFolderChanged, bool firstStart);
    // "Rabatt/Sondertarife" on `startPage` (0 discounts, 1 CityWeekend, 2 CityPlus); the option
    // check marks follow what was stored.
    void RunSpecialTariffs(int startPage, bool metering);
    // "Tarifzoneninformation" of the current structure and zone.
    void ShowTariffInfo();
    // "Prüfung / Neuaufbau Verbindungsdaten": the request, the confirmation and the run with
    // monitoring suspended. True when the run took place.
    bool RebuildData();
    // "Tarifstrukturen": true when the chosen tariff files changed (or were chosen first).
    bool SelectTariffStructures();
    // Loads the chosen tariff structures again; `announce` reports success. False on failure,
    // after which the structures loaded before stay in use and are the chosen ones (none when
    // they cannot be loaded again either).
    bool ReloadTariffs(bool announce);
    void ShowTariffGraph();
    void ShowPhoneFileProperties(const TPhoneFileInfo& info);
    // "Provider konfigurieren"; then "Provider verwenden" and the "P" button follow whether the
    // user has a current provider entry.
    void ShowProviderConfig(bool firstConfiguration);
    // The tariff editor "KM_REdit" of the program folder, the main panel disabled meanwhile.
    void StartTariffEditor();
    // "P" is enabled exactly while "Provider verwenden" is checked, and released when disabled.
    void SyncProviderButton();

    // What these need beyond the context and the main window's services (set by ShellAssembly).
    struct ConfigParts {
        std::string programDir;                 // the editor's folder
        IProcessLauncher* launcher = nullptr;   // starts the editor
        IHelp* help = nullptr;
    } Config;

private:
    void restoreHousekeeping(bool wasRunning);
    // The period totals a booking for `user` read: the window's when that is the current user.
    void takePeriodTotals(const std::string& user, const RunningConnection& booked);
    enum class Offer { Stored, Dropped, Kept, Refused };
    // Offers the connection of one file set aside, and books it; the file goes once its
    // connection is stored, or when it is declined.
    Offer offerBuffered(const std::filesystem::path& file);
    bool offering_ = false; // an offer is under way (its question waits for the user)
    // The crash-recovery file left over could not be set aside: kept where it is and offered there.
    bool leftoverInPlace_ = false;
    // The cause told of a crash-recovery file whose room could not be reserved (0: none told).
    int reserveFailureTold_ = 0;
    // The held connection's file last told as one that could not be set aside.
    std::filesystem::path heldNotAsideTold_;
    // Sets the crash-recovery file left over aside; one that cannot be moved is kept in place.
    void setLeftoverAside(CrashFileKeeper& keeper);
    // A file set aside whose connection cannot be offered (refused, unreadable, or no crash
    // image): told once. One that is the user's (damaged, or one that cannot be opened) is set
    // aside under a name that says so (paths::asidePath, in its folder), and true: it is not
    // offered, nor told, again. A refused one (not the user's) stays.
    bool tellUnreadable(const std::filesystem::path& file);
    std::set<std::string> toldUnreadable_;
    // The stored entry of a month-view row (entry number in column 0, date in column 1).
    bool entryOfRow(int row, const std::string& user, TConnectionRecord& record, std::string& serial);
    // The entries of the grid rows top..bottom, every one checked before anything is changed:
    // a row whose entry is missing ("Der <entryWord> Verbindungseintrag <row> wurde nicht
    // gefunden...", caption `caption`) or that mixes CityPlus with another tariff (`mixedText`)
    // gives its message and false.
    bool collectEntries(int top, int bottom, const std::string& user, const std::string& entryWord,
                        const std::string& caption, const std::string& mixedText, std::vector<TEntryRow>& rows,
                        std::vector<TConnectionRecord>& records);
    // The records of `records` whose serial is among `serials` (the entries a store changed).
    static std::vector<TConnectionRecord> went(const std::vector<TConnectionRecord>& records,
                                               const std::vector<std::int32_t>& serials);
    // The user's provider entries into the entry form's list.
    void fillProviderChoice(const std::string& user, EntryFormValues& form);
    // The entry form's values priced in the chosen structure and zone and stored for `user`: a new
    // entry, or with `change` the stored one replaced. Running and the zone are the caller's to keep.
    struct EntryChange {
        std::int32_t Serial = 0;
        std::string OldDate;
    };
    bool bookEntryForm(const EntryFormValues& v, const std::string& user, const EntryChange* change);

    ShellContext& ctx_;
    IMainWindowServices& main_;
    TStartWindow* splash_ = nullptr;
    bool hangUpFailureReported_ = false;
    bool budgetCutNoticed_ = false; // the budget's hang-up was told in this connection
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
};

// The program's messages, the one door every part of the program shows its messages through:
// the splash of the start-up goes the moment a message is shown, so that no message stands
// behind it, whoever shows it; and while the machine or the desktop session ends (or the program
// has decided to end) a notice, which has nothing but "OK", is not shown: nobody is there to
// click it, and nothing waits for the user then. `more` and `state` are the main window's
// companion and state once they exist (null before and after: there is no splash then, and no
// end under way). A box runs a loop of its own in the middle of whatever showed it (a store, a
// file read, a command): while it is open, the work a timer, an answer or a request brings to
// the stored connections (`engine`, once it exists) waits, and runs after that operation.
// A notice not shown while the program ends goes to the standard error output instead, once:
// the same line again (the end's saves of settings that cannot be written fail alike) says
// nothing new.
class ProgramMessages : public IMessages {
public:
    explicit ProgramMessages(IMessages& shown) : shown_(shown) {}
    TMainMoreDlgs* more = nullptr;
    const MainState* state = nullptr;
    TFileIO* engine = nullptr;
    int ProgMsgBox(const std::string& text, const std::string& caption, int kind, int buttons) override;

    // While a hold is taken a notice (nothing but "OK") waits, and the one who shows it goes on
    // at once; once the last hold has gone the notices that waited are told in order from the
    // event loop (the file layer's Later), after the operation that held them has returned. A
    // question is asked at once. The end of a connection holds its notices, so that nothing of
    // it waits in a box while the next connection comes. A null door holds nothing.
    // Tells the notices that wait now (the end of the program: no event loop may run them).
    void TellWaitingNotices();
    // Notices wait while an operation holds them back, or are being told now.
    bool NoticesHeld() const { return (holds_ > 0 && !waiting_.empty()) || telling_; }
    class HeldNotices {
    public:
        explicit HeldNotices(ProgramMessages* door);
        ~HeldNotices();
        HeldNotices(const HeldNotices&) = delete;
        HeldNotices& operator=(const HeldNotices&) = delete;

    private:
        ProgramMessages* door_;
    };

private:
    struct Notice {
        std::string text, caption;
        int kind = 0, buttons = 0;
    };
    void release();
    int show(const std::string& text, const std::string& caption, int kind, int buttons, bool inAnOperation);
    void tellWaiting(bool inAnOperation);
    void tellOnStandardError(const std::string& text);
    std::set<std::string> toldOnStandardError_;
    IMessages& shown_;
    int holds_ = 0;
    std::deque<Notice> waiting_; // held, or released and not yet told
    bool posted_ = false;        // the event loop will tell them
    bool telling_ = false;       // one of them is shown now
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
};

} // namespace kalmora
