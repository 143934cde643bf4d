/*
 * Prepares a temporary home, runs the built program in it as a child process on private D-Bus
 * buses, and reads back what it stored. Preparation performs a first start inside the test process
 * and saves the wanted settings; a run then gets the home's environment and is questioned over its
 * socket. Code that needs settings or an engine first points the test process's own environment at
 * its home, so the home entered last is the one in force. A home and its runs point at each other,
 * and whichever goes first detaches itself from the other.
 */
#include "ProgramRun.h"

#include <QLocalSocket>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/ConnDefFile.h"
#include "engine/ConnectionRecord.h"
#include "engine/PhoneFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "reports/PeriodRecords.h"
#include "settings/TIniEntries.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/commands/TariffCommands.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "support/CityTariff.h"
#include "support/Fakes.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/StoredSettings.h"
#include "support/TestShellOptions.h"

namespace kalmora::test {

namespace fs = std::filesystem;

// Qt's event loop keeps running during the wait, so other handlers can run in between and QProcess
// can notice that its child has ended. `done` is called again and again and must bear that.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return QTest::qWaitFor(done, static_cast<int>(deadline.count()));
}

// Both homes get the same setup apart from the user name. Bernd's is not begun when Anna's fails.
// Afterwards this process's environment points at Bernd's home, since Prepare() enters the home it
// works on.
bool PrepareTwoUsersWithFreeTime(ProgramHome& anna, ProgramHome& bernd) {
    HomeSetup setup;
    setup.provider = "T-Online_surftime_30_(umgerechnet)"; // with free time
    setup.user = "Anna";
    if (!anna.Prepare(setup)) return false;
    setup.user = "Bernd";
    return bernd.Prepare(setup);
}

// Joins the files byte by byte, with the entries of `to` first so that they keep their places. A
// file missing on either side counts as empty. A second call would append the same entries again,
// and a failure leaves the files written before it changed.
bool AppendUserFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* name : {"KM-User.dat", "Provider.dat", "ConnDef.dat"}) {
        const std::string more = paths::readFile(from / name).value_or(std::string());
        const std::string here = paths::readFile(to / name).value_or(std::string());
        if (!paths::writeFileAtomic(to / name, here + more, 0660)) {
            ADD_FAILURE() << name << " could not be written";
            return false;
        }
    }
    return true;
}

// Compares for "different" and not for "later": a start at second 86390 with a tick at second 5 of
// the next day counts as saved. A missing file or one that does not parse gives false, so the
// question can be repeated until the save is there.
bool SavedAfterItsStart(const ProgramHome& home) {
    const auto bytes = paths::readFile(home.CrashFile());
    TCrashBuffer b;
    return bytes && ParseCrashImage(*bytes, b) && b.TickSecond() != b.StartSecond(); // also past midnight
}

// Day and month are padded to two digits and the year to four: 7 March 2024 gives "07032024".
std::string TodayText() {
    const LocalDateTime t = clock().now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%04d", t.day, t.month, t.year);
    return text;
}

std::int32_t SecondOfDayNow() { return clock().now().secondOfDay(); }

// ---- the buses and the fakes ------------------------------------------------------------------

ProgramBuses& ProgramBuses::Shared() {
    // Made at the first call and never deleted, so no destructor runs at the process's exit. The
    // clean-up hangs on a GoogleTest environment instead, which GoogleTest owns and tears down
    // after the tests.
    static ProgramBuses* buses = [] {
        auto* made = new ProgramBuses;
        struct Ender : ::testing::Environment {
            ProgramBuses* buses;
            explicit Ender(ProgramBuses* b) : buses(b) {}
            void TearDown() override {
                // The fakes leave first, while the buses they are published on still run; then the
                // buses stop, and the folder they were made in goes last.
                buses->nm_.stopThread();
                buses->logind_.stop();
                buses->timedated_.stop();
                buses->system_->stop();
                buses->session_->stop();
                std::error_code ec;
                fs::remove_all(buses->dir_, ec);
            }
        };
        ::testing::AddGlobalTestEnvironment(new Ender(made));
        return made;
    }();
    return *buses;
}

ProgramBuses::ProgramBuses() {
    qtApp(); // the program's widgets need it first, before the buses' core application
    std::string tmpl = (fs::temp_directory_path() / "kalmora-buses-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer. It makes the folder with mode 0700; the 0711 set below lets other users pass through
    // to a path they know without listing the folder.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // Open to every local user: a test of the superuser runs the program as other users.
    ::chmod(dir_.c_str(), 0711);
    system_ = std::make_unique<PrivateBus>(dir_, BusType::System, true);
    session_ = std::make_unique<PrivateBus>(dir_, BusType::Session, true);
    // A bus that did not start has an empty address, and there is nothing to publish the fakes on.
    // The object is still handed out: callers must ask Ready() before they use it.
    if (!Ready()) return;
    nm_.publish(system_->address, QStringLiteral("kalmora-program-fake-nm"));
    logind_.publish(system_->address);
    timedated_.publish(system_->address);
}

QString ProgramBuses::SystemAddress() const { return system_->address; }
QString ProgramBuses::SessionAddress() const { return session_->address; }
bool ProgramBuses::Ready() const { return !system_->address.isEmpty() && !session_->address.isEmpty(); }

// As logind sends it: true before the shutdown begins, false when it is over or called off.
// PrepareForSleep() follows the same pattern.
bool ProgramBuses::PrepareForShutdown(bool start) {
    return logind_.emitSignal(kLogin1Manager, QStringLiteral("PrepareForShutdown"), {start});
}
bool ProgramBuses::PrepareForSleep(bool start) {
    return logind_.emitSignal(kLogin1Manager, QStringLiteral("PrepareForSleep"), {start});
}

void ProgramBuses::Reset() {
    nm_.reset();
    // The test before may have ended while the fake was off the bus, so it is brought back before
    // its devices are set.
    nm_.comeBack();
    {
        // The fake NetworkManager is served from a thread of its own, so its tables are changed
        // under its lock only. The block ends the lock before the other fakes are reset.
        QMutexLocker l(&nm_.fake->lock);
        nm_.fake->devices[kEthernetDevice] = {QStringLiteral("eth0"), 1};
    }
    logind_.fake->reset();
    timedated_.fake->reset();
}

// Replaces whatever connection had the number `n`. Each one is placed on the Ethernet device that
// Reset() sets up.
void ProgramBuses::Activate(int n, const QString& id, const QString& type, uint state, bool vpn) {
    QMutexLocker l(&nm_.fake->lock);
    nm_.fake->active[n] = {id, type, state, {QDBusObjectPath(kEthernetDevice)}, vpn};
}

// `n` must be a number given to Activate() before: indexing with another one would add a blank
// connection in this state.
void ProgramBuses::SetState(int n, uint state) {
    QMutexLocker l(&nm_.fake->lock);
    nm_.fake->active[n].state = state;
}

void ProgramBuses::Deactivate(int n) {
    QMutexLocker l(&nm_.fake->lock);
    nm_.fake->active.erase(n);
}

// ---- the home ---------------------------------------------------------------------------------

ProgramHome::ProgramHome() {
    std::string tmpl = (fs::temp_directory_path() / "kalmora-program-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    home = root / "home";
    config = home / ".config";
    data = home / ".local" / "share";
    state = home / ".local" / "state";
    cache = home / ".cache";
    runtime = root / "run";
    // The runtime folder lies beside HOME, not in it, and both go with `root`. It gets mode 0700
    // below whatever the umask is, because XDG_RUNTIME_DIR has to belong to its user alone.
    for (const fs::path* d : {&config, &data, &state, &cache, &runtime}) fs::create_directories(*d);
    ::chmod(runtime.c_str(), 0700);
}

ProgramHome::~ProgramHome() {
    for (ProgramRun* run : runs_) {
        // Detached first: the run object may live longer than this home, and its destructor would
        // otherwise reach into a list that is gone.
        run->home_ = nullptr;
        if (!run->Running()) continue;
        run->Signal(SIGTERM);
        // A program that does not end in time fails the test but does not stop the clean-up. Its
        // output goes into the message because the folder with its files is removed next.
        EXPECT_TRUE(run->WaitForExit(10s)) << "the program did not end before its home went\n"
                                           << run->Output().toStdString();
    }
    runs_.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Starts from the test process's environment and takes out what would tie the child to the real
// session: its folders, buses and displays. The buses must be ready, as their addresses are copied
// here.
QProcessEnvironment ProgramHome::Environment(const ProgramBuses& buses) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing variables inside the loop does not disturb the
    // iteration.
    for (const QString& name : env.keys())
        if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("KALMORA_")) ||
            name.startsWith(QLatin1String("DBUS_")))
            env.remove(name);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.string()));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state.string()));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(cache.string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    // Without a display by default. OnThisDisplay() changes this entry afterwards, through the
    // callback that ProgramRun applies to the finished environment.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), buses.SystemAddress());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), buses.SessionAddress());
    return env;
}

// Nothing is restored afterwards: the variables stay until another home is entered. A test with
// two homes therefore relies on each reader entering its own home again. DISPLAY and the bus
// addresses of this process are left as they are.
void ProgramHome::Enter() const {
    ::unsetenv("KALMORA_CONFIG_DIR");
    ::unsetenv("KALMORA_PROGRAM_DIR");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Works on one shell from the first start to the final save. Each step that fails reports itself
// and returns at once, leaving the home half made with Prepared() false, so such a home must not
// be used for a run.
bool ProgramHome::Prepare(const HomeSetup& setup) {
    // Kept for later: ProviderAccounts() takes the provider and the allowance from it.
    Setup = setup;
    Enter();
    qtApp();
    // The City tariff's source where the user's own sources lie: the first start compiles it.
    if (setup.cityPlus > 0 && !(paths::createPrivateFolder(DataFolder()) &&
                                paths::writeFileAtomic(DataFolder() / kCityTariffSource, kCityTariff))) {
        ADD_FAILURE() << "the tariff source was not written";
        return false;
    }
    // A first start of the program in this process, over scripted answers: the user, the
    // compiled tariffs, the settings.
    ScriptedMessages messages;
    messages.expect("Sie haben Kalmora das erste Mal gestartet.");
    ScriptedShellDialogs dialogs;
    dialogs.newUserName = setup.user;
    FakeMonitorHub hub;
    FakeTapi tapi;
    FakeSerial serial;
    FakeRemote remote;
    const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr};
    ShellOptions o = TestShellOptions(messages, dialogs, clock(), &fakes);
    o.logOnName = setup.user;
    ShellAssembly shell(std::move(o));
    shell.StartUpSteps().currencySymbol = "€";
    if (!shell.MainOnCreate()) {
        ADD_FAILURE() << "the first start in the prepared home ended";
        return false;
    }
    shell.CompleteStartUp();
    // The greeting expected above must have been used up, which shows that the start took this
    // home for a new one.
    if (!messages.done()) {
        ADD_FAILURE() << "the first start did not say what it says";
        return false;
    }
    // A reference to the shell's live settings: the changes below reach the disk only with
    // SaveSettings() at the end. The windows shown at a start are switched off because nobody is
    // there to close them.
    TIniEntries& ini = shell.Ini();
    ini.SHOWSTARTWND = false;
    ini.ShowTipsTricks = false;
    ini.ShowFirstCfgOnStartup = false;
    ini.CurrencyWarning = false;
    ini.CAPIRASSTART = true;
    ini.ShowConnDiscDlg = setup.showSummary;
    ini.CT = setup.leadTime;
    ini.UseDefaultsForConnections = true;
    ini.ExtendedCfg.RASCHECKINT = setup.rasCheckInterval;
    ini.ExtendedCfg.CrashRecoveryEnabled = true;
    ini.ExtendedCfg.CrashRecoveryInterval = setup.crashRecoveryInterval;
    ini.ExtendedCfg.RequestOnCrashRecovery = setup.requestOnCrashRecovery;
    ini.ExtendedCfg.WarnOnExitWhileCalculating = true;
    if (!setup.provider.empty()) {
        // The user's provider, chosen: the connection-defaults entry below names it.
        TProviderClass* providers = shell.Engine().Providers;
        // A missing catalogue gives -1 as an unknown name does, so both end in the same failure.
        const int index = providers ? providers->IndexOfProvider(setup.provider) : -1;
        if (index < 0) {
            ADD_FAILURE() << "no provider " << setup.provider;
            return false;
        }
        providers->AddUserProvider(setup.user, setup.provider);
        providers->SelectUserProvider(setup.user, true, index);
        ini.LastConfig.LastProvider = providers->GetProviderName(index);
        if (!providers->SaveUserProviders()) {
            ADD_FAILURE() << "the user's provider was not stored";
            return false;
        }
    }
    if (setup.cityPlus > 0) {
        // Its zone "City" in the menu at every start, CityPlus on there with the allowance; the
        // connection-defaults entry below takes both.
        TCalcFileIO& e = shell.Engine();
        // Both stay at -1 when the search finds nothing, which the check below relies on.
        std::int32_t structure = -1, zone = -1;
        e.FindTarifZone("Phone" + TariffFileExtension(kCityTariffSource), kCityPlusZoneName, structure, zone);
        // Selecting the zone makes it the engine's current one; CurrentFileName and
        // CurrentZoneName, read below, must be those of the City tariff.
        if (structure < 0 || zone < 0 || !shell.Tariffs().SelectTariffZone(structure, zone)) {
            ADD_FAILURE() << "the zone " << kCityPlusZoneName << " of the City tariff is not loaded";
            return false;
        }
        ini.LastConfig.PhoneProviderOnStartup = e.CurrentFileName;
        ini.LastConfig.TarifZoneOnStartup = e.CurrentZoneName;
        ini.CityPlus.ACTIVE = true;
        ini.CityPlus.Zone = kCityPlusZoneName;
        ini.CityPlus.PhoneProviderFileName = e.CurrentFileName;
        ini.CityPlus.SUMSECONDS = setup.cityPlus;
        shell.Tariffs().UpdateTariffOptionChecks();
        // This month's balance the whole allowance (the first start set it up with the settings'
        // allowance before this one).
        std::int32_t period = 0, year = 0;
        e.GetPeriodOfDate(TodayText(), period, year);
        if (!e.SetCityPlusValue(period, year, setup.user, setup.cityPlus)) {
            ADD_FAILURE() << "the CityPlus balance was not stored";
            return false;
        }
    }
    if (setup.budget > 0) {
        // This month's only: the months before would be closed at the start, with a question.
        std::array<double, 12> budgets{}, used{};
        // The array counts from 0 and the month from 1: March goes into slot 2. The other eleven
        // months stay at 0.
        budgets[static_cast<std::size_t>(clock().now().month - 1)] = setup.budget;
        if (!shell.Engine().WriteBudgets(1, clock().now().year, setup.user, &budgets, &used, nullptr)) {
            ADD_FAILURE() << "the user's budget was not stored";
            return false;
        }
    }
    // The dial-up connection of the fake NetworkManager is known: no wizard at its start.
    TConnectionDefault entry{};
    // Filled from the shell's present state, so this has to come after the provider and the
    // CityPlus zone are chosen. ConnDef() then writes its changes straight into the record.
    shell.Classifier().Checker().FillDefaults(entry, 0);
    ConnDef(entry).SetName(setup.connection);
    if (shell.Engine().AddConnectionDefault(entry) < 0) {
        ADD_FAILURE() << "no connection-defaults entry";
        return false;
    }
    if (!setup.unloadedTariffConnection.empty()) {
        TConnectionDefault other{};
        // Starts from the usual defaults and then overwrites the tariff names, so this entry
        // differs from the first one only in its name, file and zone.
        shell.Classifier().Checker().FillDefaults(other, 0);
        ConnDef(other).SetName(setup.unloadedTariffConnection);
        ConnDef(other).SetTariffFile("Entfernt.tar");
        ConnDef(other).SetZone("Entfernte Zone");
        if (shell.Engine().AddConnectionDefault(other) < 0) {
            ADD_FAILURE() << "no second connection-defaults entry";
            return false;
        }
    }
    for (const HomeSetup::OwnEntry& own : setup.moreConnections) {
        TConnectionDefault other{};
        shell.Classifier().Checker().FillDefaults(other, 0);
        auto v = ConnDef(other);
        v.SetName(own.connection);
        v.SetZone(own.zone);
        // An unset lead time keeps the one from the settings, while a lead time of 0 is a value of
        // its own and is written.
        if (own.leadTime) v.SetLeadTime(*own.leadTime);
        // FillDefaults() may have entered the user's provider. All three traces of it are removed:
        // the option bit, with the other bits kept, the index and the name.
        v.SetOptions(v.Options() & ~conndef::OptProvider);
        v.SetProviderIndex(-1);
        v.SetProviderName("");
        if (shell.Engine().AddConnectionDefault(other) < 0) {
            ADD_FAILURE() << "no connection-defaults entry for " << own.connection;
            return false;
        }
    }
    // Set only now, after the first start has logged the user on, so that start had no password to
    // ask for.
    if (!setup.password.empty()) {
        TUserRights rights{};
        rights.fill(1);
        if (!shell.Engine().UpdateUserRecord(setup.user, setup.password, 1, rights)) {
            ADD_FAILURE() << "the user's password was not stored";
            return false;
        }
    }
    // Writes all the changes made to `ini` above. Only after this does the home count as prepared.
    if (!shell.SaveSettings()) {
        ADD_FAILURE() << "the settings of the prepared home were not saved";
        return false;
    }
    prepared_ = true;
    return true;
}

namespace {

// The engine over the home's settings and data, as the program has them at its start.
struct HomeEngine {
    // The home is entered and its settings are read before the engine is made, because the engine
    // is built on both. Tariff structures are not loaded here; a caller that needs them calls
    // LoadTariffs().
    explicit HomeEngine(const ProgramHome& home) {
        home.Enter();
        loaded = home.LoadSettings(ini);
        services.messages = &messages;
        services.shell = &shell;
        engine = std::make_unique<TCalcFileIO>(ini, services);
        engine->SetTariffFolders(KALMORA_SOURCE_RESOURCES, engine->GetDataPath());
    }
    OkMessages messages;
    RecordingShell shell;
    CoreServices services;
    TIniEntries ini;
    bool loaded = false;
    // Declared last so that it is destroyed first, while the settings and services it was given
    // still exist.
    std::unique_ptr<TCalcFileIO> engine;
    // The tariff structures of the settings, loaded; false when one of them is not.
    bool LoadTariffs() {
        // The list of tariff files has to be collected before the structures can be loaded from
        // it.
        engine->CollectTarifFiles(ini.PhoneFiles, engine->GetDataPath());
        return engine->LoadTarifStructures();
    }
};

} // namespace

// Stores one entry after another and stops at the first failure; the entries before it stay
// stored. The counts and sums that the engine hands back are not used.
bool ProgramHome::StoreEntries(const std::vector<ConnectionValues>& entries) const {
    HomeEngine h(*this);
    if (!h.loaded) {
        ADD_FAILURE() << "the settings of the home were not read";
        return false;
    }
    for (const ConnectionValues& v : entries) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        if (!h.engine->AddEntry(v, counts, sums)) {
            ADD_FAILURE() << "an entry of " << v.date << " was not stored";
            return false;
        }
    }
    return true;
}

bool ProgramHome::LoadSettings(TIniEntries& ini) const {
    Enter();
    return LoadStoredSettings(ini, KALMORA_SOURCE_RESOURCES);
}

bool ProgramHome::SaveSettings(TIniEntries& ini) const {
    Enter();
    return SaveStoredSettings(ini, KALMORA_SOURCE_RESOURCES);
}

std::uint8_t ProgramHome::AddCategory(const std::string& name) const {
    HomeEngine h(*this);
    // The categories already stored are loaded first, so that the new one joins them and takes its
    // id beside them before the list is saved.
    h.engine->LoadCategories();
    TCategory category;
    if (!h.engine->SetCategory(category, name, "") || !h.engine->SaveCategories()) return 0;
    return category.id;
}

std::vector<TConnectionRecord> ProgramHome::Records(const std::string& user, const std::string& date) const {
    HomeEngine h(*this);
    std::int32_t period = 0, year = 0;
    h.engine->GetPeriodOfDate(date, period, year);
    reports::PeriodRequest request;
    request.Users = {reports::AllUsersText, user};
    // Picks `user` from the two names above; index 0 would stand for all users. The month asked
    // for is the billing period that the engine finds for the date, which need not be the calendar
    // month.
    request.UserIndex = 1;
    request.Month = period;
    request.Year = year;
    return reports::ReadPeriodRecords(*h.engine, request).Records;
}

// Works out the same figures twice: `stored` from the account files, `records` by adding up the
// user's live records of the period. A test can hold one against the other to see whether the
// program booked each connection exactly once.
ProgramHome::Accounts ProgramHome::ProviderAccounts(const std::string& user, const std::string& date) const {
    Accounts a;
    HomeEngine h(*this);
    TProviderClass providers(ProviderContextFor(*h.engine, KALMORA_SOURCE_RESOURCES));
    h.engine->Providers = &providers;
    h.engine->ProviderUsage = &providers;
    std::int32_t period = 0, year = 0;
    h.engine->GetPeriodOfDate(date, period, year);
    const int index = providers.IndexOfProvider(Setup.provider);
    a.stored.providerCosts = providers.GetMonthValue(period, year, user, index);
    providers.GetRemainingFreeTime(period, year, user, index, a.stored.freeLeft, date);
    std::array<double, 12> budgets{}, used{};
    h.engine->GetBudgets(period, year, user, budgets, used);
    // Periods count from 1, the array from 0: period 3 is in slot 2.
    a.stored.usedBudget = used[static_cast<std::size_t>(period - 1)];
    // The allowance's units as long as the tariff's CityPlus bands give them.
    const double cityPlusUnit = Setup.cityPlus > 0 && h.LoadTariffs() ? h.engine->GetCityPlusUnitLength() : 0;
    const std::int32_t allowance = Setup.cityPlus > 0 ? h.ini.CityPlus.SUMSECONDS : 0;
    if (Setup.cityPlus > 0) {
        const std::int32_t balance = h.engine->GetCityPlusValue(period, year, user);
        // A negative balance means that none was set for the period yet, so the whole allowance is
        // still there.
        a.stored.cityPlusLeft = balance < 0 ? allowance : balance;
    }
    std::int32_t freeUsed = 0;
    std::int64_t cityPlusUsed = 0;
    for (const TConnectionRecord& r : Records(user, date)) {
        const ConstConnView c = Conn(r);
        if (!c.IsLive()) continue;
        ++a.records.count;
        a.records.providerCosts += c.ProviderCharge();
        // The budget is charged with both parts of a connection, the call's charge and the
        // provider's.
        a.records.usedBudget += c.Charge() + c.ProviderCharge();
        freeUsed += c.FreeSecondsThis();
        // The units of this period (none of these tests' records runs over a period's end).
        const std::int32_t units = c.CityPlusUnits() - (c.HasFlag(cfCityPlusSplit) ? c.CityPlusUnitsNext() : 0);
        // Rounded to whole seconds for each record, not once for the sum: 3 units of 2.5 s are 7.5
        // s and count as 8.
        if (units > 0) cityPlusUsed += std::llround(units * cityPlusUnit);
    }
    // The granted time is taken in seconds here, like the used time it is reduced by, whatever the
    // method's name says. It does not go below zero: 3600 granted and 4000 used leave 0.
    a.records.freeLeft = std::max(0, providers.GetGrantedFreeHours(index) - freeUsed);
    // Subtracted in 64 bits and narrowed only after the floor of zero, so the result always fits.
    a.records.cityPlusLeft = static_cast<std::int32_t>(std::max<std::int64_t>(0, allowance - cityPlusUsed));
    // The files' side has no count of its own here, so it takes the records' count and the two
    // agree in this field.
    a.stored.count = a.records.count;
    return a;
}

// Only names the file; whether it exists is for the caller to find out.
std::filesystem::path ProgramHome::PeriodFile(const std::string& date) const {
    HomeEngine h(*this);
    return DataFolder() / h.engine->GetConnectionFileName(date);
}

// Prices the record afresh from its date, times and flags, without looking at the charge stored in
// it. The zone has to be selected before CalculateCharge(), which works on the selected one.
std::optional<double> ProgramHome::EnginePrice(const TConnectionRecord& record) const {
    HomeEngine h(*this);
    TCalcFileIO& e = *h.engine;
    if (!h.LoadTariffs()) return std::nullopt;
    const ConstConnView c = Conn(record);
    std::int32_t s = -1, z = -1;
    e.FindTarifZone(c.TariffName(), c.ZoneName(), s, z);
    if (s < 0 || z < 0 || !e.SelectTarifZone(s, z)) return std::nullopt;
    TChargeBandList list;
    std::int32_t units = 0, weekendUnits = 0, duration = 0, band = 0, restPercent = 0, restSeconds = 0;
    double amount = 0, oneChannel = 0;
    const bool gap = e.CalculateCharge(c.Date(), c.Date(), list, c.Start(), c.End(), units, weekendUnits, duration,
                                       amount, oneChannel, band, restPercent, restSeconds, c.Sofortrabatt() != 0,
                                       c.HasFlag(cfHoliday), false, false, "", "", false);
    // A gap in the charge bands would leave a price for only part of the call, so no price is
    // given.
    if (gap) return std::nullopt;
    // Rounded by the rules of the same structure and zone, so that the result can be compared with
    // a stored charge.
    return e.RoundCosts(s, z, amount);
}

std::optional<TCrashBuffer> ProgramHome::CrashBuffer() const {
    TCrashBuffer buffer;
    if (!CrashRecoveryFile(CrashFile()).ReadCrashFile(buffer)) return std::nullopt;
    return buffer;
}

std::vector<fs::path> ProgramHome::CrashFiles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty iteration and no exception, so the
    // result is simply empty.
    for (const auto& f : fs::directory_iterator(CrashFile().parent_path(), ec)) {
        TCrashBuffer buffer;
        if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
            out.push_back(f.path());
    }
    // A directory is read in no fixed order; sorting lets tests compare two results directly.
    std::sort(out.begin(), out.end());
    return out;
}

// Unlike CrashFiles(), this keeps the order in which the directory gives the files.
std::vector<std::pair<fs::path, TCrashBuffer>> ProgramHome::HeldStates() const {
    std::vector<std::pair<fs::path, TCrashBuffer>> out;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(CrashFile().parent_path(), ec)) {
        TCrashBuffer buffer;
        if (f.path().filename().string().starts_with("Kalmora.held.") &&
            CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
            out.emplace_back(f.path(), buffer);
    }
    return out;
}

std::optional<std::pair<fs::path, TCrashBuffer>> ProgramHome::HeldState(const std::string& target) const {
    // When several files hold the same target, the first one the directory gives is returned.
    for (auto& held : HeldStates())
        if (held.second.Target() == target) return held;
    return std::nullopt;
}

// ---- the program --------------------------------------------------------------------------------

RunOptions OnThisDisplay() {
    RunOptions options;
    // DISPLAY is read now and kept by value. The home's environment has it removed, and this
    // callback puts it back when the run is made.
    options.environment = [display = qEnvironmentVariable("DISPLAY")](QProcessEnvironment& env) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    };
    return options;
}

// Waits up to ten seconds for the process to start. A failure does not throw: Started() tells of
// it. The object enters its own address in the home's list, which is one reason why it cannot be
// copied.
ProgramRun::ProgramRun(const ProgramHome& home, ProgramBuses& buses, QStringList args, const RunOptions& options) {
    QProcessEnvironment env = home.Environment(buses);
    // Applied after the home's own values, so that the options win.
    if (options.environment) options.environment(env);
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(home.home.string()));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The program ends with the test process, also when that one crashes.
    const int mask = options.umask, uid = options.uid, gid = options.gid;
    // Runs in the child between fork and exec. It therefore uses only copied numbers and system
    // calls, and ends the child with _exit, which leaves the test process's exit handlers alone.
    process_.setChildProcessModifier([mask, uid, gid] {
        // The user first: a change of the user clears the signal at the parent's end.
        if (gid >= 0) {
            const gid_t group = static_cast<gid_t>(gid);
            // The group goes before the user, because a process that has given up the superuser
            // may no longer change its groups. setgroups also drops the supplementary groups
            // inherited from the superuser.
            if (::setgroups(1, &group) != 0 || ::setgid(group) != 0) ::_exit(126);
        }
        if (uid >= 0 && ::setuid(static_cast<uid_t>(uid)) != 0) ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (mask >= 0) ::umask(static_cast<mode_t>(mask));
    });
    process_.start(options.program.isEmpty() ? QStringLiteral(KALMORA_PROGRAM) : options.program, args);
    started_ = process_.waitForStarted(10000);
    socket_ = QString::fromStdString(home.RequestSocket().string());
    uid_ = options.uid;
    home_ = &home;
    home.runs_.push_back(this);
}

ProgramRun::~ProgramRun() {
    // Only while the home still exists; its destructor clears this pointer when it goes first.
    if (home_) std::erase(home_->runs_, this);
    if (process_.state() != QProcess::NotRunning) {
        // The last resort, without a chance for the program to save anything. A test that judges
        // an orderly end sends SIGTERM and waits before this.
        process_.kill();
        process_.waitForFinished(10000);
    }
}

qint64 ProgramRun::Pid() const { return process_.processId(); }

bool ProgramRun::Running() const { return process_.state() != QProcess::NotRunning; }

std::optional<QByteArray> ProgramRun::Request(const QByteArray& line, std::chrono::milliseconds deadline) {
    QLocalSocket socket;
    // The deadline holds for each step on its own: connecting, writing and waiting for the answer
    // can together take up to three times as long.
    const int ms = static_cast<int>(deadline.count());
    {
        // The program answers only its own user: a program run as another user is asked as that
        // user (the peer's credentials are taken when the connection is made).
        const uid_t own = ::geteuid();
        // Changes the effective user only, so the real one stays and the way back is open.
        if (uid_ >= 0 && ::seteuid(static_cast<uid_t>(uid_)) != 0) return std::nullopt;
        socket.connectToServer(socket_);
        const bool connected = socket.waitForConnected(ms);
        // Switched back before any return, also when the connection failed. If that is impossible
        // the test process ends at once, since everything after it would run as the wrong user.
        if (uid_ >= 0 && ::seteuid(own) != 0) std::abort();
        if (!connected) return std::nullopt;
    }
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(ms)) return std::nullopt;
    QByteArray answer;
    // The program answers one line and closes the connection; a request without an answer
    // only closes it.
    const bool done = WaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        },
        deadline);
    // Takes bytes that came in together with the close, after the last look into the buffer.
    answer += socket.readAll();
    // A connection closed without a line also ends the wait, so the line end is checked once more.
    // The answer is returned without it: "7FFC 1\n" becomes "7FFC 1".
    if (!done || !answer.contains('\n')) return std::nullopt;
    return answer.left(answer.indexOf('\n'));
}

bool ProgramRun::WaitUntilReady(std::chrono::milliseconds deadline) {
    return WaitFor(
        [&] {
            // A program that has ended will never answer, so the wait stops early and the
            // Running() at the end turns the result into false.
            if (!Running()) return true;
            // Two seconds for each question, so that one left unanswered does not use up the whole
            // deadline.
            const auto answer = Request("7FFC", 2s);
            return answer && *answer == "7FFC 1";
        },
        deadline) &&
           Running();
}

std::optional<bool> ProgramRun::Metering() {
    const auto answer = Request("7FFD 16");
    // An empty answer equals neither text and falls through to "nothing", as does any other line.
    if (answer == "7FFD 18") return true;
    if (answer == "7FFD 17") return false;
    return std::nullopt;
}

bool ProgramRun::WaitMetering(bool on, std::chrono::milliseconds deadline) {
    // Without an answer Metering() equals neither true nor false, so the wait goes on. An ended
    // program stops it and gives false.
    return WaitFor([&] { return !Running() || Metering() == on; }, deadline) && Running();
}

std::chrono::milliseconds ProgramRun::SlowestAnswerUntil(const std::function<bool()>& until,
                                                         std::chrono::milliseconds deadline) {
    using Clock = std::chrono::steady_clock;
    // Checked only between two questions, so the call can run past the deadline by one request and
    // its pause. At least one question is always asked.
    const auto end = Clock::now() + deadline;
    constexpr std::chrono::milliseconds given = 5s;
    std::chrono::milliseconds slowest{0};
    do {
        const auto asked = Clock::now();
        const auto answer = Request("7FFC", given);
        // A failed request counts as the full five seconds even when it failed at once. Answers
        // after 12 ms and 340 ms followed by none give 5000 ms.
        const auto took = answer ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked) : given;
        slowest = std::max(slowest, took);
        // The next question once the program had a moment to itself, sooner when `until` holds.
        if (WaitFor(until, 50ms)) break;
    } while (Running() && Clock::now() < end);
    return slowest;
}

void ProgramRun::Signal(int signal) {
    // The check matters: processId() is 0 once the process has ended, and kill() with 0 would send
    // the signal to the test's own process group.
    if (Running()) ::kill(static_cast<pid_t>(process_.processId()), signal);
}

// True at once when the process has already ended. A deadline that passes leaves it running.
bool ProgramRun::WaitForExit(std::chrono::milliseconds deadline) {
    if (!Running()) return true;
    return WaitFor([&] { return !Running(); }, deadline);
}

// Means something only once the process has ended and ExitedNormally() holds; a process ended by a
// signal has no exit code of its own.
int ProgramRun::ExitCode() const { return process_.exitCode(); }
bool ProgramRun::ExitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }

QString ProgramRun::Output() {
    // readAll() empties the process's buffer, so the text is gathered here and every call returns
    // all of it since the start.
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

} // namespace kalmora::test
