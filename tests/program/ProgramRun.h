#pragma once
// Runs the built program itself: the same main(), nothing replaced. A test prepares a home (HOME,
// its XDG folders and a private XDG_RUNTIME_DIR) with the project's own writers, starts the
// program there against a system bus and a session bus of its own that carry the project's fake
// NetworkManager, logind and timedated, drives it only from outside (the fakes, the request
// socket, signals, files placed before the start) and judges it by what another program could
// observe: the files read with the project's own readers, the settings hive, the exit code and
// the fakes' logs. Every wait has a deadline and ends on the event it waits for.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ConnectionRecord.h"
#include "engine/CrashFile.h"
#include "settings/TelTypes.h"
#include "support/FakeLogin1.h"
#include "support/FakeNetworkManager.h"
#include "support/FakeTimedate1.h"

namespace kalmora {
class TIniEntries;
}

namespace kalmora::test {

using namespace std::chrono_literals;

// Processes events until `done` holds or `deadline` has passed; true when it holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// The longest the program's window may take to answer its request socket while another process
// or service keeps the program waiting. Every test that bounds an answer with it makes the other
// one hang for seconds (2.5 s at the least), so an answer within a second did not wait for it;
// and the window's own work in such a span (a crash save with its fsync, the watch's questions
// of at most 100 ms) stays well below a second also on a loaded machine with the sanitizers.
inline constexpr std::chrono::milliseconds kAnswerWithoutWaiting = 1s;

// A second of the day from `from` to `to`: where a moment lies that the test brought about
// after `from` and the program had seen by `to` (its answer that says so). A span that runs over
// midnight holds the seconds from `from` to the day's end and from its start to `to`.
MATCHER_P2(SecondOfDayFromTo, from, to,
           std::string(negation ? "not " : "") + "a second of the day from " + std::to_string(from) + " to " +
               std::to_string(to)) {
    const std::int32_t second = arg;
    return from <= to ? second >= from && second <= to : second >= from || second <= to;
}
inline auto Between(std::int32_t from, std::int32_t to) {
    constexpr std::int32_t kDay = 86400;
    return SecondOfDayFromTo(((from % kDay) + kDay) % kDay, ((to % kDay) + kDay) % kDay);
}
// The stored end of a connection whose link went after `from` and whose end the program had seen
// by `to`: the second the end was seen, or the last metering tick's when that lags it by two
// seconds (the engine's rule of the end second), so up to two seconds before `from`.
inline auto EndBetween(std::int32_t from, std::int32_t to) { return Between(from - 2, to); }

// The system's services for program runs: a system bus and a session bus of the test's own,
// with the fake NetworkManager, logind and timedated on the system bus. One for the whole test
// run (a registered fake lives as long as the process); each test starts from Reset().
class ProgramBuses {
public:
    static ProgramBuses& Shared();

    QString SystemAddress() const;
    QString SessionAddress() const;
    bool Ready() const;

    FakeNetworkManager& NetworkManager() { return *nm_.fake; }
    // NetworkManager leaves the bus (a restart) and comes back with what it held.
    bool NetworkManagerLeaves() { return nm_.leave(); }
    bool NetworkManagerComesBack() { return nm_.comeBack(); }
    // It comes back restarted: its active connections numbered anew from 1 (the new number of
    // each old one in `renumbered`).
    bool NetworkManagerComesBackRestarted(std::map<int, int>& renumbered) { return nm_.comeBackRenumbered(1, &renumbered); }
    FakeLogin1& Logind() { return *logind_.fake; }
    bool PrepareForShutdown(bool start);
    bool PrepareForSleep(bool start);
    FakeTimedate1& Timedated() { return *timedated_.fake; }

    // The fake NetworkManager with one Ethernet device and no connection, logind and timedated
    // with empty logs.
    void Reset();

    // The fake's active connections: `n` is the number its path ends in.
    void Activate(int n, const QString& id, const QString& type, uint state, bool vpn = false);
    void SetState(int n, uint state);
    void Deactivate(int n);

private:
    ProgramBuses();
    std::filesystem::path dir_;
    std::unique_ptr<PrivateBus> system_, session_;
    NetworkManagerService nm_;
    VirtualService<FakeLogin1> logind_{kLogin1Service, kLogin1Path};
    VirtualService<FakeTimedate1> timedated_{kTimedate1Service, kTimedate1Path};
};

// NetworkManager's states of an active connection.
inline constexpr uint kNMActivating = 1, kNMActivated = 2, kNMDeactivating = 3;
// The number of the fake's active connection a test's link runs as.
inline constexpr int kActive = 5;
// The device path of the fake's Ethernet device (the parent of a PPPoE connection).
inline const QString kEthernetDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");

// How the home looks before the start.
struct HomeSetup {
    std::string user = "tester";            // every right
    std::string password;                   // empty: none, the start-up asks nobody to log on
    // The dial-up connection that has a connection-defaults entry (no wizard at its start).
    std::string connection = "DSL";
    // A second dial-up connection whose entry names a tariff structure that is not loaded (its
    // start tells so in a box); empty: none.
    std::string unloadedTariffConnection;
    // More dial-up connections with a defaults entry of their own: the zone it names (of the
    // tariff file in use), its own lead time (none: the settings') and no provider.
    struct OwnEntry {
        std::string connection;
        std::string zone;
        std::optional<std::int32_t> leadTime;
    };
    std::vector<OwnEntry> moreConnections;
    bool requestOnCrashRecovery = true;     // ask before a connection of the crash file is stored
    bool showSummary = false;               // the "Verbindung beendet" summary at a connection's end
    int rasCheckInterval = 500;             // ms, the dial-up watch
    int crashRecoveryInterval = 10;         // s, the least the settings take
    int leadTime = 0;                       // s; a negative one moves a data connection's start later
    // The user's provider (a name of Provider.ini's catalogue), chosen at the start and named by
    // the dial-up connection's defaults entry; empty: none.
    std::string provider;
    double budget = 0;                      // the user's budget of this month; 0: none
    // The CityPlus allowance of a month in seconds: the tariff of CityTariff.h in use, its zone
    // "City" the menu's at every start and the one the dial-up connection's entry names with
    // CityPlus on; 0: none (a shipped tariff, no CityPlus).
    std::int32_t cityPlus = 0;
};

// What a user's accounts of a billing period hold, and what the period's records say they must.
struct PeriodAccounts {
    double providerCosts = 0;     // the provider's month costs
    std::int32_t freeLeft = -1;   // the provider's free time left, in seconds
    double usedBudget = 0;        // the used budget of the period
    std::int32_t cityPlusLeft = 0; // the CityPlus balance of the period, in seconds
    std::int32_t count = 0;       // the period's live records of the user
};

class ProgramRun;

// A home for program runs: HOME with its XDG folders and a runtime folder of mode 0700, in a
// temporary folder that goes with the object. A program started in it that still runs when it
// goes is ended first (SIGTERM, as the fixtures' tear-downs end it) and waited for: a program
// that outlives its home would make its folders anew at its end.
class ProgramHome {
public:
    ProgramHome();
    ~ProgramHome();
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    std::filesystem::path root, home, config, data, state, cache, runtime;

    std::filesystem::path DataFolder() const { return data / "Kalmora"; }
    std::filesystem::path CrashFile() const { return state / "kalmora" / "Kalmora.crash"; }
    std::filesystem::path RequestSocket() const { return runtime / "kalmora" / "ipc"; }

    // The environment of a program run in this home on `buses`.
    QProcessEnvironment Environment(const ProgramBuses& buses) const;
    // Points this process's own folders (the project's readers and writers) at the home.
    void Enter() const;

    // Settings and data as a first start makes them (the project's own start-up over scripted
    // answers), then the values of `setup`. False after a failure the test has reported.
    bool Prepare(const HomeSetup& setup);
    bool Prepared() const { return prepared_; }

    // Stores connections as the entry form of the month view stores them (the project's own
    // writer). False after a failure the test has reported.
    bool StoreEntries(const std::vector<ConnectionValues>& entries) const;

    // ---- what the program left, read with the project's own readers -----------------------
    // The stored connections of `user` in the billing period of `date` (ddmmyyyy).
    std::vector<TConnectionRecord> Records(const std::string& user, const std::string& date) const;
    // The engine's charge of a call on the structure and zone a record names, from its start
    // to its end on its day; nothing when the zone is not loaded.
    std::optional<double> EnginePrice(const TConnectionRecord& record) const;
    // The accounts of `user` in the billing period of `date` with the provider of the setup, as
    // the files hold them (`stored`) and as the period's records give them (`records`, with the
    // provider's free time granted less what the records used, and the CityPlus allowance less
    // the allowance units the records used; a period whose balance is not set yet holds the
    // allowance).
    struct Accounts {
        PeriodAccounts stored, records;
    };
    Accounts ProviderAccounts(const std::string& user, const std::string& date) const;
    // The crash-recovery file, when there is one.
    std::optional<TCrashBuffer> CrashBuffer() const;
    // The crash-recovery files of the state folder ("*.crash") that hold a connection: the running
    // connection's, those set aside for an offer, and those of connections held behind another
    // (a file whose room stays reserved, emptied or not written yet, holds none).
    std::vector<std::filesystem::path> CrashFiles() const;
    // The files of connections held behind another or kept since the start-up
    // ("Kalmora.held.*") that hold one, with the state each holds.
    std::vector<std::pair<std::filesystem::path, TCrashBuffer>> HeldStates() const;
    // The state held for the connection named `target`, once a file holds it.
    std::optional<std::pair<std::filesystem::path, TCrashBuffer>> HeldState(const std::string& target) const;
    // The period file that keeps the connections of `date` (ddmmyyyy).
    std::filesystem::path PeriodFile(const std::string& date) const;
    // The settings as the program loads them at its start.
    bool LoadSettings(TIniEntries& ini) const;
    // Writes `ini` as the program saves its whole settings.
    bool SaveSettings(TIniEntries& ini) const;
    // A category added to the category file as the category editor adds it: its id, 0 when it
    // could not be stored.
    std::uint8_t AddCategory(const std::string& name) const;

    HomeSetup Setup;

private:
    friend class ProgramRun;
    bool prepared_ = false;
    mutable std::vector<ProgramRun*> runs_; // the runs started here that have not gone yet
};

// How a program run differs from the usual one.
struct RunOptions {
    QString program;                                         // empty: the built program
    std::function<void(QProcessEnvironment&)> environment;   // changes the home's environment
    int umask = -1;                                          // the child's umask; -1: the test process's
    // The user and the one group the child runs as (a test of the superuser runs the program as
    // other users); -1: the test process's.
    int uid = -1, gid = -1;
};

// The program on the X server of this process (DISPLAY as here, Qt's xcb platform).
RunOptions OnThisDisplay();

// The program as a child process.
class ProgramRun {
public:
    ProgramRun(const ProgramHome& home, ProgramBuses& buses, QStringList args = {}, const RunOptions& options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return started_; }
    qint64 Pid() const;
    // Until the start-up is through: the request "7FFC" is answered "7FFC 1".
    bool WaitUntilReady(std::chrono::milliseconds deadline = 60s);
    // One request line on the program's request socket; its answer line, nothing without one.
    std::optional<QByteArray> Request(const QByteArray& line, std::chrono::milliseconds deadline = 10s);
    // The program's own answer whether it meters a connection ("7FFD 18") or not ("7FFD 17");
    // nothing without an answer.
    std::optional<bool> Metering();
    // Until the program meters a connection (`on`) or meters none, while it runs.
    bool WaitMetering(bool on, std::chrono::milliseconds deadline = 10s);
    // Asks "7FFC" over and over until `until` holds or `deadline` has passed: the longest the
    // program took to answer (a request left unanswered counts as the five seconds it was given).
    // The program's window thread must answer at once while another process or service keeps it
    // waiting.
    std::chrono::milliseconds SlowestAnswerUntil(const std::function<bool()>& until,
                                                 std::chrono::milliseconds deadline);
    void Signal(int signal);
    // Until the process has ended.
    bool WaitForExit(std::chrono::milliseconds deadline);
    bool Running() const;
    int ExitCode() const;
    bool ExitedNormally() const;
    // What the program wrote to its standard output and error, for the failure messages.
    QString Output();

private:
    friend class ProgramHome;
    const ProgramHome* home_ = nullptr; // until the home or the run goes
    QProcess process_;
    QString socket_;
    int uid_ = -1; // the user the program runs as, -1: the test process's
    bool started_ = false;
    QString output_;
};

// The homes of two users, "Anna" and "Bernd", as a first start makes them, each with a provider
// that grants free time; false after a failure the test has reported.
bool PrepareTwoUsersWithFreeTime(ProgramHome& anna, ProgramHome& bernd);
// Appends the user list, the provider entries and the connection defaults of the data folder
// `from` to those of `to` (a user's entries beside another's); false after a failure the test has
// reported.
bool AppendUserFiles(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether the program of `home` has saved its running connection after its start (its
// crash-recovery file holds a tick later than the start second): the connection has lasted. The
// file is the user's, so its bytes are read as they stand.
bool SavedAfterItsStart(const ProgramHome& home);

// Today's date as the program stores it ("ddmmyyyy").
std::string TodayText();
// The second of the day of the wall clock.
std::int32_t SecondOfDayNow();

} // namespace kalmora::test
