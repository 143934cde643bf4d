#pragma once
// The road of a connection through the main window. The road owns every connection the
// monitors report: one list, in the order they were seen, each with its own state, the moment
// it was seen, its end once seen, its name and medium (KnownConnection). The front one is the
// connection on the road (being classified, metered, its end waiting for an operation, being
// stored); the ones behind it are held, each with the moment it was seen and its end, and taken
// up in turn once the one before is through. The road's phase (idle → starting → metering →
// ending → idle) is the front connection's state. The start classifies the connection and
// begins metering, the metering tick prices it from its start at every interval, keeps the
// crash-recovery file current, checks warnings and the budget and splits a connection that has
// lasted a day, and the end stores it and takes it off the list. The end is one unit across its
// store (a question of the store may wait in a window while the monitors go on). The end's
// notices (a new defaults entry, a record that could not be stored) are told once the road is
// idle, so the next connection is metered at once.
//
// The running connection's fields are the engine's (RunningConnection); what the window shows
// of the last tick is kept in RunningFigures, which every window that mirrors the running
// connection (mini status, clock window, cost information, caption text) reads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QTimer>

#include "engine/CrashFile.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

class IProcessLauncher;
class ISound;
class MonitorMemo;
class TAWTC;
class TApplicationMonitor;
class TConnectionsDefaultsChecker;
class TMediaMode;
class TariffCommands;
class Tray;

// The figures of the last metering tick.
struct RunningFigures {
    std::int32_t Units = 0;            // telephone units, the CityPlus ones included
    std::int32_t Duration = 0;         // seconds metered
    double Charge = 0;                 // telephone charge, rounded
    double ProviderCharge = 0;
    double Total = 0;                  // charge plus provider charge: what every display shows
    std::int32_t SecondsLeft = -99;    // in the current telephone unit; -99 unknown
    std::int32_t PercentLeft = 0;
    std::int32_t ProviderSecondsLeft = -99, ProviderPercentLeft = 0;
    std::int32_t ProviderFreeLeft = 0; // provider free seconds left in the billing period
    bool ShowProviderFree = false;     // a provider is in use and has free time left
    std::string CostText;              // the total as money text
    std::string DurationText;
    std::string Hint;                  // "noch %d Sek.; %d% der Einheit übrig", or empty
    std::string ToolTip;               // "Kalmora (aktiv) [...]"
    std::string CaptionText;           // the text for other windows' captions, "[...]"
};

// The road's phase: the state of the connection at the front of the list (Idle: none, or only
// held ones).
enum class RoadPhase { Idle, Starting, Metering, Ending };

// What the road does with a connection it knows.
enum class ConnectionState {
    Held,     // seen while the road was not free for it: waits its turn with its moment (and end)
    Starting, // being classified (the new-connection wizard or a box of its start may be open)
    Metered,  // the tick prices it
    EndWaits, // its end was seen while an operation was half done: stored once it has returned
    Ending,   // its record is being stored
    Stored,   // stored, or kept in the crash-recovery file for the next start; the end's rest runs
};

// What the road works with besides the context.
struct RoadParts {
    TMyTimer32* rateTimer = nullptr;
    TMyTimer32* houseKeepingTimer = nullptr;
    TMainMoreDlgs* more = nullptr;
    Tray* tray = nullptr;
    TConnectionsDefaultsChecker* classifier = nullptr;
    ISound* sound = nullptr;
    IProcessLauncher* launcher = nullptr;
    TAWTC* captionText = nullptr; // the running cost in other windows' captions
    // The services of a data connection (mail check) start, and stop at the end.
    std::function<void()> dataConnectionDetected{};
    std::function<void()> connectionServicesEnd{};
    // Every metering tick of a priced connection: the automatic-disconnect rules (seconds left
    // in the unit, -99 unknown; duration; charge plus provider charge).
    std::function<void(std::int32_t secondsLeft, std::int32_t duration, double total)> autoDisconnectTick{};
    // The program's message door: the end of a connection holds its notices there.
    ProgramMessages* messages = nullptr;
};

class ConnectionRoad : public IConnectionLifecycle {
public:
    explicit ConnectionRoad(ShellContext& ctx);
    ~ConnectionRoad() override;

    // Binds the timers; called once the parts exist. The monitors' events reach the road
    // through MonitorSwitch and ConnectionRelay.
    void Bind(const RoadParts& parts);

    CrashFileKeeper& Keeper() { return keeper_; }
    bool Metering() const;
    RoadPhase Phase() const;
    // A connection is known and not yet on disk: one is being classified (the new-connection
    // wizard, a box of its start) or metered, its end waits for an operation to return, its
    // record is being stored, or a start waits its turn. The delay lock is held meanwhile.
    bool ConnectionsUnstored() const override;
    // The connection on the road is metered (its end not seen yet).
    bool ConnectionMetered() const override;
    // A connection is known whose end has not been seen: the last held one, else the one on the
    // road while it is classified or metered. An end a monitor reports is its end.
    bool EndAwaited() const override;
    // Called whenever that may have changed without a start or an end passing the relay (a
    // start held or taken up, a classification that begins or ends).
    std::function<void()> ConnectionsChanged;
    // The start-up, from the monitors' start until metering begins: every start and end reported
    // is kept with its moment, each connection in a file of its own (as a held one), and nothing
    // is classified, metered or stored meanwhile (the log-on window, the start's questions).
    void KeepStartsUntilMetering() override;
    // The user is logged on and what an earlier run left is taken up: the kept ones take the
    // user's own entries and are taken up in the order seen, each from its own moment, with its
    // own end when it ended meanwhile.
    void BeginMetering() override;
    // After the message loop: the crash-recovery file goes unless it holds an unstored connection.
    void DeleteCrashFileAtEnd();
    // The end of the program, while the disk still runs: the file kept ready for a next connection
    // (it holds none) goes through the disk's door, after the writes asked before it; none is
    // reserved any more.
    void LetSpareStateGo();

    // ---- the start and the end ----------------------------------------------------------------
    // A source reports a connection; `resumed`: the tick restarts it after storing its first day.
    // While the connection before is being ended the start is held and taken up afterwards.
    // `seenMsAgo`: the link was seen that many milliseconds before it was reported; it starts in
    // the second it was seen.
    void ConnectionStarted(std::int16_t source, bool resumed, std::int64_t seenMsAgo) override;
    // The connection ended: stored, and the window back to idle. While the start still runs (the
    // new-connection wizard is open, or the start is held) the end is kept and carried out once
    // the start is through; nothing of the start that serves the time online runs for it. An end
    // that comes while an operation over the stored connections is under way (one of its
    // messages is open) waits in the file layer's queue with the second it was seen.
    void ConnectionEnded() override;
    // The program ends: the metered connection is stored, a start still open ends now, and every
    // held start is stored with its end (now, when it has none). What an operation or a start's
    // window holds up is stored once it has returned: the end of the program calls this again
    // (StoreEveryConnectionAtEnd) after the nested loops have unwound.
    void EndEveryConnection() override;
    // The end of the program, after the event loop and every loop in it have returned: every
    // connection still known is stored with its own times, none asks anything (an unknown link
    // gets no wizard and no defaults entry: the next start asks for it again).
    void StoreEveryConnectionAtEnd();
    bool MeteringTimerRunning() const override;
    // The clock checker moved the system clock by about `correction` days while the tick was
    // paused: the moments under way move by the step the clock made (FollowClock).
    void ShiftConnectionStart(double correction);
    // Compares the wall clock with the clock since boot: a step of more than a second since the
    // moments under way were read (the running connection's start and last tick, an end seen
    // while it started or one that waits for an operation, every held start and its end) moves
    // them with the clock, whatever set it. Runs at every tick, start and end; with nothing
    // under way it takes the clock as it is.
    void FollowClock();

    // ---- the metering tick (MeteringTick.cpp) --------------------------------------------------
    void RateTimerTimer();
    void RateTimerTick();
    const RunningFigures& Figures() const { return figures_; }
    // Provider free seconds the running connection has used so far (0 when idle).
    std::int32_t ProviderFreeSecondsUsed() const { return providerFreeSecondsUsed_; }
    // The provider free time of the running connection read again, as at its start (a provider
    // switched on or configured during the connection).
    void RereadProviderFreeTime() { readProviderFreeTime(); }
    // Called after every tick that priced the connection (small windows, caption text).
    std::function<void(const RunningFigures&)> FiguresChanged;
    // Whether the main window is shown (not minimised, not hidden in the tray).
    std::function<bool()> MainWindowShown;
    // The running cost in other windows' captions: on (by "ShowInActiveWindow", with the
    // settings' direction and dialog rule) while a connection is metered and the main window is
    // out of sight, off otherwise. Called when metering begins, whenever the main window is
    // hidden, minimised or shown again, and after the settings changed.
    void SyncCaptionText();
    // Metering began (before its first tick) or a connection went back to idle.
    std::function<void(bool metering)> MeteringChanged;
    // The road is idle again: a connection was stored and its end is through, or a start ended
    // without being recorded.
    std::function<void()> WentIdle;

    // The browser start pages, half a second after they are asked for: the connection's start
    // page (armed by the tick) and the local blank page of a data connection. One-shot; each
    // opens its address when it fires. The shutdown stops both (StopOneShotTimers).
    QTimer BrowserExternalURLTimer, BrowserLocalURLTimer;
    std::string ExternalStartURL, LocalStartURL;
    void BrowserExternalURLTimerTimer();
    void BrowserLocalURLTimerTimer();
    // Arms BrowserLocalURLTimer with `url`.
    void OpenLocalStartPage(const std::string& url);
    // The shutdown: no start page opens and no held start is taken up any more.
    void StopOneShotTimers();

    // The hourly chime when its moment has come (warning entry 11), then the next one scheduled.
    void PlayHourChime();

    // The medium of the connection (the monitors' shared value, ShellContext::monitors.media).
    TMediaMode& Media() { return *media_; }

private:
    // A connection the road knows: its state, its source, the moment it was seen, its name
    // (empty: looked up when it is classified), its medium as it was seen and the second of the
    // day its end was seen, once it was (an end taken while it is metered is the tick's own:
    // the store reads it). A held one keeps its crash-recovery state in a file of its own
    // (HeldCrashFile) from the moment it is held, with the second of its last save; the file
    // stays the connection's own once taken up while the crash-recovery file keeps another one. The
    // part after a day split begins with the file the split wrote for it (keepResumedPart).
    struct KnownConnection {
        std::uint64_t id = 0;
        ConnectionState state = ConnectionState::Held;
        std::int16_t source = 0;
        std::int64_t moment = 0;
        std::string name;
        std::string medium;
        std::optional<std::int32_t> end;
        std::filesystem::path file;
        std::int32_t lastSave = 0;
        // The errno of its own file's last save, also of that save's flush on the disk's thread (0:
        // none failed): each file is judged by its own saves.
        std::shared_ptr<std::atomic<int>> saveFailure = std::make_shared<std::atomic<int>>(0);
        // What its own defaults entry gives it, looked up when it is held (user, provider, zone,
        // switches; the lead time its start takes), never the menu of the connection under way;
        // one its entry never records has no state.
        CrashState own;
        std::int32_t lead = 0;
        bool neverRecorded = false;
    };
    // A connection seen at `moment` from `source`, held (its medium the one reported now).
    KnownConnection seenNow(std::int16_t source, std::int64_t moment);
    // The connection on the road: the front one unless it is held (none: idle).
    KnownConnection* current();
    const KnownConnection* current() const;
    // The last one held, if any (held ones follow the one on the road).
    KnownConnection* lastHeld();
    bool anyHeld() const;
    KnownConnection* find(std::uint64_t id);
    void forget(std::uint64_t id);
    // Classifies the connection `id` and begins metering it; `resumed`: the same connection
    // after its first day was stored.
    void begin(std::uint64_t id, bool resumed);
    // Keeps a start seen while the road is not free for it (see ConnectionStarted).
    void hold(std::int16_t source, std::int64_t moment);
    // What the window shows of the starts (MainState::ConnectionStarting), from the list: one is
    // being classified and its end not seen, or the last held one's end is not seen. Only shown:
    // the road decides by its list.
    void showStarts();
    // The held starts are taken up from the event loop once the road is idle.
    void takeUpHeld();
    // The end of the connection on the road; `store` false: a resumed part that is not metered
    // again (nothing more to store). `tickEnd`: stored up to the last tick, or now (its end came
    // while it was metered), else up to the end seen.
    void finish(bool store, bool tickEnd = false);
    // Back to idle after a start that is not recorded.
    void restoreIdle();
    // Stores the running connection with the tariff switches of the menu, up to `endSecond`
    // (empty: the last tick, or now); true when stored. `ownFile`: the connection's state in a
    // file of its own (held, or kept while the crash-recovery file keeps an earlier one), which
    // says with the crash-recovery file how far its store has got.
    bool storeConnection(std::optional<std::int32_t> endSecond, const std::filesystem::path& ownFile);
    // After a store: a connection that could not be stored stays in the crash-recovery file
    // for the next start, and nothing writes over it or deletes it before then. The file keeps
    // one connection: when it keeps an earlier one already, this one is lost, and the user is
    // told. `keptBefore`: the file was kept before the store; `part`: the first part of a
    // day split (metering goes on).
    // `ownStateKept`: the connection is saved in a file of its own (the crash-recovery file kept an
    // earlier one), which stays for the next start.
    void keepUnstored(bool stored, bool keptBefore, bool part, bool ownStateKept = false);
    // A crash-recovery file that could not be written (`failure`, its errno; 0: written or not
    // due) is told once while the cause stays.
    void tellCrashWrite(int failure);
    // ---- the crash-recovery state of every connection known --------------------------------------
    // The connection being classified or metered, as it stands, up to `second`.
    CrashState runningCrashState(std::int32_t second) const;
    // What a connection held now starts with (its own defaults entry, else the user's own
    // settings): `held` given its switches, zone, provider and lead time.
    void takeOwnDefaults(KnownConnection& held);
    // A held connection, from its moment (less its own lead time for a data connection) up to its
    // end, or now.
    CrashState heldCrashState(const KnownConnection& held) const;
    // Saves a held connection's state into its own file: at once (`now`: it was held, or its end
    // was seen), else when the save interval has passed since its last save.
    void saveHeld(KnownConnection& held, bool now);
    // Saves the state of the connection being classified (the wizard or a box of its start may be
    // open) into the crash-recovery file, as the tick does once it is metered: at once (`now`: its
    // end was seen), else at the save interval. `endSecond`: the metered connection's end, which
    // waits for an operation (its tick has stopped). True when a save was written in place or
    // handed to the disk's thread.
    bool saveRunning(bool now, std::optional<std::int32_t> endSecond = std::nullopt);
    // The errno of the last save of the running connection's own file (0: none failed, or it has
    // none).
    int ownSaveFailure() const;
    // A held connection is taken up: it is saved into the crash-recovery file and its own file
    // goes behind that save, unless the crash-recovery file keeps a connection for the next start
    // (or the save into it failed); its file then stays the connection's own until it is stored.
    void takeOverHeldFile(KnownConnection& taken);
    // A held connection's own file goes through the disk's door (DataDisk::RemoveOwnLater).
    void dropHeldFile(const std::filesystem::path& file);
    // A file of its own for a connection (held, or metered while the crash-recovery file keeps an
    // earlier one): one reserved while there was room, else a new name.
    std::filesystem::path ownStateFile();
    // Keeps one such file reserved for the next connection that needs one, while there is room:
    // from the start on, beside the crash-recovery file, the journal and the note, and again
    // whenever one is taken (tried once more at every start of a connection).
    void reserveSpareState();
    // The part after a day split, from the split moment (`splitMoment`) on, with the entry, zone
    // and switches of the part before: its state in a file of its own, on disk before the store
    // of the part before writes anything, kept current at the save interval while that store
    // runs and given an end seen meanwhile; its begin takes it over (begin).
    void keepResumedPart(std::int64_t splitMoment);
    // Saves that state: at once (`now`), else when the save interval has passed since its last save.
    void saveResumedPart(bool now);
    // Every second while a connection is classified or held, or a day split stores its first part:
    // their states kept current.
    void keepStatesCurrent();
    bool isChecked(const char* name) const;
    void setStartMoment(std::int64_t moment);
    // The clock stepped by `seconds`: the running connection's moments, and the held ones.
    void shiftRunningStart(std::int64_t seconds);
    void shiftHeldStarts(std::int64_t seconds);
    void readProviderFreeTime();
    void setToolTip(const std::string& text, bool animate);
    void fireWarning(int event);
    std::string user() const;
    bool mainWindowShown() const;
    // The tick's parts.
    void daySplit(std::int64_t nowMoment);
    // The programs of the connection once it is made (at most once per connection).
    void startConnectionPrograms(std::int32_t duration);
    // The desktop's mail program and the start page, when the settings ask for them.
    void startMailAndBrowser();
    std::string tariffRangeText(std::int32_t from, std::int32_t to) const;
    void ended(std::int32_t second, bool waited);
    // The end of the connection being classified or metered, seen at `second`.
    void endCurrent(std::int32_t second);
    void tellConnectionsChanged() {
        if (ConnectionsChanged) ConnectionsChanged();
    }

    ShellContext& ctx_;
    RoadParts parts_;
    // Saved, deleted and flushed on the disk's own thread: the window never waits for the disk.
    // The held connections' files go through the crash file's disk (Disk()), in order with its work.
    std::shared_ptr<DiskQueue> disk_ = std::make_shared<DiskQueue>();
    CrashRecoveryFile file_{disk_};
    CrashFileKeeper keeper_;
    TMediaMode* media_ = nullptr;

    // Every connection known and not yet through, in the order seen: the one on the road first.
    std::deque<KnownConnection> connections_;
    std::uint64_t lastId_ = 0;
    bool storing_ = false;             // a record of the connection is being stored
    bool storeRefusedInGoneFolder_ = false; // the last store met the data folder away
    std::string storeFailure_; // why the last store failed, told with what became of the connection
    std::string storeFailureCaption_; // the caption of that message
    bool endingAll_ = false;           // the program ends: EndEveryConnection runs
    bool keeping_ = false;             // metering has not begun: every start is held (KeepStartsUntilMetering)
    QTimer heldStartTimer_; // takes the held starts up from the event loop, once the end is through
    TMyTimer32 statesTimer_; // keepStatesCurrent
    std::uint64_t heldFiles_ = 0; // the held files this run has named
    std::filesystem::path spareState_; // a held file reserved, no connection in it yet
    bool spareGone_ = false;           // the program ends: no spare is reserved any more
    // The part after a day split while the part before it is stored (keepResumedPart).
    struct ResumedPart {
        std::filesystem::path file;
        CrashState state;
        std::int32_t lastSave = 0;
        // The errno of its last save, also of its flush on the disk's thread (0: none failed).
        std::shared_ptr<std::atomic<int>> failure = std::make_shared<std::atomic<int>>(0);
    };
    std::optional<ResumedPart> resumedPart_;
    std::int64_t resumeMoment_ = -1;   // the stored part's end: where the resumed part starts
    // The wall clock (UTC) less the clock since boot, in ms, when the moments under way were
    // read; empty before the first reading.
    std::optional<std::int64_t> clockBase_;
    std::int32_t lastCrashWriteSecond_ = 0;
    int crashWriteFailure_ = 0; // the cause told of the crash-recovery file's last failed write
    std::int32_t providerFreeSecondsUsed_ = 0;
    double providerCost_ = 0;
    bool minuteOnline_ = false;
    bool connectionAppsStarted_ = false;
    std::uint64_t connectionSerial_ = 0; // counts the connections' starts
    // The mail program of the desktop's answer, unless it runs already.
    void startMailProgram(IProcessLauncher& launcher, const std::string& command);
    bool tickFailureReported_ = false;
    bool hangUpFailureReported_ = false; // the hang-up before the end of a unit failed
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
    TMainMoreDlgs::SeenBands seen_;
    std::unique_ptr<MonitorMemo> memo_;
    std::unique_ptr<TApplicationMonitor> connectionApps_;
    RunningFigures figures_;
};

} // namespace kalmora
