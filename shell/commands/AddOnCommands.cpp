/*
 * Runs the main window's commands for switching the user, the set-up assistant, the online update
 * and the add-on libraries. The constructor builds the library loader before it binds the actions,
 * since the handlers use the loader unchecked. Later MainCreated loads the dialer warner, and
 * StartUpCompleted arms the assistant's timer and starts the add-ons marked for autostart. The
 * handlers share state through ctx_ and reach the rest of the window through the optional hooks in
 * parts_. The online update is asynchronous: updateLink_ marks a run as under way until
 * onlineUpdateEnded gives the window back.
 */
#include "shell/commands/AddOnCommands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>

#include <filesystem>

#include "components/TTrayIcon95.h"
#include "dialogs/TFirstCfgDlg.h"
#include "dialogs/UserDialogs.h"
#include "engine/TCalcFileIO.h"
#include "netservices/OnlineUpdateLink.h"
#include "platform/RegistryHive.h"
#include "settings/Services.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/commands/AddOnLibraries.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/main/RoadTime.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {

constexpr int kOneShotMs = 500;
constexpr int kUserSwitchRight = 0;

// Makes a folder ready for a file name to be appended: "/opt/k" becomes "/opt/k/", and "/opt/k/"
// stays as it is. An empty path stays empty, as a lone slash would mean the root directory.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Only sets the timer up; it runs once start() is called. The owner is the connection's context,
// so Qt drops the connection, and with it the lambda's pointer to target, when the owner is
// destroyed.
void oneShot(QTimer& timer, QObject* owner, void (AddOnCommands::*handler)(), AddOnCommands* target) {
    timer.setSingleShot(true);
    timer.setInterval(kOneShotMs);
    QObject::connect(&timer, &QTimer::timeout, owner, [target, handler] { (target->*handler)(); });
}

} // namespace

// addresses_ is built from parts_, not from the parameter, which has been moved from by then. This
// relies on parts_ being declared before addresses_, because members are initialised in
// declaration order.
AddOnCommands::AddOnCommands(ShellContext& ctx, AddOnParts parts, ISetUpAssistantServices& assistant)
    : ctx_(ctx), parts_(std::move(parts)), assistant_(assistant), addresses_(parts_.programFolder) {
    addOns_ = std::make_unique<TAddOns>(environment((std::filesystem::path(parts_.programFolder) / "addons").string()),
                                        ctx_.messages);
    oneShot(FirstCfgTimer, this, &AddOnCommands::FirstCfgTimerTimer, this);

    ActionRegistry& a = ctx_.actions;
    // Not while the main window is busy.
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    a.bind("mnuUserLogout", this, &AddOnCommands::mnuUserLogoutClick, notBusy);
    a.bind("Einrichtungshilfeanzeigen1", this, &AddOnCommands::Einrichtungshilfeanzeigen1Click, notBusy);
    a.bind("mnuOnlineUpdate", this, &AddOnCommands::mnuOnlineUpdateExecute, notBusy);
    a.bind("KalmoraCAPI20Anrufmonitor", this, &AddOnCommands::KalmoraCAPI20AnrufmonitorClick);
    a.bind("KalmoraGedenko", this, &AddOnCommands::KalmoraGedenkoClick);
    a.bind("KalmoraBackup", this, &AddOnCommands::KalmoraBackupClick);
    a.bind("NWahlwacheHauptfensterzeigen1", this, &AddOnCommands::NWahlwacheHauptfensterzeigen1Click);
    a.bind("NWahlwacheKonfigurationffnen1", this, &AddOnCommands::NWahlwacheKonfigurationffnen1Click);
    if (QAction* update = a.action("mnuOnlineUpdate")) update->setToolTip(QStringLiteral("Online-Update"));
}

// The add-ons are closed (and the dialer warner ended) while the main window still exists.
AddOnCommands::~AddOnCommands() = default;

// The callbacks are evaluated when the loader needs a value, not here, so the next start of an
// add-on sees a switched user or a changed data path. They capture this, which owns the loader
// holding them.
AddOnEnvironment AddOnCommands::environment(const std::string& folder) const {
    AddOnEnvironment env;
    env.folder = folder;
    // The add-ons get the main window's X11 id for both windows: the program has no hidden
    // application window.
    env.appWindow = [this] { return static_cast<std::uintptr_t>(ctx_.main.winId()); };
    env.mainWindow = env.appWindow;
    env.dataFolder = [this] { return dataFolder(); };
    env.homepage = [this] { return addresses_.GetHomepageURL(); };
    env.programFile = parts_.programFile;
    env.programFolder = withSlash(parts_.programFolder);
    env.user = [this] { return ctx_.state.CurrentUser; };
    env.readOption = [](const std::string& key, const std::string& value) -> std::optional<std::string> {
        auto hive = RegistryHive::current();
        if (!hive || !hive->ok()) return std::nullopt;
        auto v = hive->readValue(RegRoot::CurrentUser, key, value);
        if (!v || v->type != RegType::Text) return std::nullopt;
        return v->data;
    };
    return env;
}

// The new loader is built before the assignment destroys the old one, whose destructor closes and
// unloads what it had open. The dialer warner isn't loaded again here, so this belongs before
// MainCreated.
void AddOnCommands::UseAddOnFolder(const std::string& folder) {
    addOns_ = std::make_unique<TAddOns>(environment(folder), ctx_.messages);
}

std::string AddOnCommands::dataFolder() const {
    const std::string data = ctx_.engine.GetDataPath();
    return withSlash(data.empty() ? parts_.programFolder : data);
}

void AddOnCommands::setChecked(const char* action, bool on) {
    if (QAction* a = ctx_.actions.action(action)) a->setChecked(on);
}

bool AddOnCommands::checked(const char* action) const {
    const QAction* a = ctx_.actions.action(action);
    return a && a->isChecked();
}

// ---- user switch -----------------------------------------------------------------------------

void AddOnCommands::mnuUserLogoutClick() {
    // The right is asked before anything is stopped, so a refusal leaves the program as it was.
    // Without a hook the switch is allowed.
    if (parts_.checkUserRight && !parts_.checkUserRight(kUserSwitchRight)) return;
    if (parts_.stopHousekeeping) parts_.stopHousekeeping();
    if (parts_.hideCurrentState) parts_.hideCurrentState();
    if (parts_.suspendMonitoring) parts_.suspendMonitoring();
    // Every tray icon of the window, in the order they were made, goes away meanwhile.
    std::vector<TTrayIcon95*> icons;
    for (QObject* child : ctx_.main.findChildren<QObject*>())
        if (auto* icon = dynamic_cast<TTrayIcon95*>(child)) icons.push_back(icon);
    std::vector<bool> wasActive;
    // wasActive runs parallel to icons, so that an icon that was off before the log-on stays off:
    // with {true, false} only the first one returns.
    for (TTrayIcon95* icon : icons) {
        wasActive.push_back(icon->GetActive());
        icon->SetActive(false);
    }

    LoginRequest request;
    ctx_.engine.ListUserNames(ctx_.engine.ShownPeriod, ctx_.engine.ShownYear, &request.users);
    request.preselected = ctx_.state.CurrentUser;
    request.newUserRights = RightsHeldBy(ctx_.engine, ctx_.state.CurrentUser);
    TCalcFileIO& engine = ctx_.engine;
    request.checkPassword = [&engine](const std::string& user, const std::string& typed) {
        return engine.CheckUserPassword(user, typed);
    };
    std::optional<std::string> chosen = ctx_.dialogs.Login(request);
    // A cancelled log-on and an empty name are treated alike: the program is to end. When quit()
    // returns true, the method leaves with the icons off and monitoring suspended. After a
    // refusal, or without a quit hook, the steps below bring everything back for the old user.
    if (!chosen || chosen->empty()) {
        if (parts_.quit && parts_.quit()) return;
        // The end was refused: the user logged on before goes on.
        chosen = ctx_.state.CurrentUser;
    }
    if (*chosen != ctx_.state.CurrentUser) {
        if (parts_.renewLeastCostRouting) parts_.renewLeastCostRouting();
        ctx_.state.CurrentUser = *chosen;
        ctx_.main.SetUserCaption(*chosen);
        if (parts_.refreshUserView) parts_.refreshUserView();
    }
    // The services come back in the reverse order of their suspension: icons, monitoring,
    // housekeeping.
    for (std::size_t i = 0; i < icons.size(); ++i)
        if (wasActive[i]) icons[i]->SetActive(true);
    if (parts_.resumeMonitoring) parts_.resumeMonitoring();
    if (parts_.startHousekeeping) parts_.startHousekeeping();
    ctx_.actions.updateActionStates();
}

// ---- set-up assistant ------------------------------------------------------------------------

void AddOnCommands::showFirstCfg(bool atStartUp) {
    TIniEntries& ini = ctx_.ini;
    // Starts as the stored setting, so if the page throws, the comparison below finds no change
    // and nothing is written.
    bool box = ini.ShowFirstCfgOnStartup;
    // Taken before the page opens, and false for the menu command: the hint and ActivateTray
    // belong to the start-up alone. ActivateTray stands after the try block, so a failing page
    // doesn't prevent it.
    const bool trayInactive = atStartUp && !assistant_.TrayIconActive();
    try {
        box = ShowFirstCfgPage(assistant_, ini.ShowFirstCfgOnStartup, ini.OFFICE97FONT, &ctx_.main);
        if (trayInactive) ctx_.messages.ProgMsgBox(kFirstCfgTrayHint, "", mkInformation, mbOK);
    } catch (const std::exception&) {
        // the tray icon and the hot key come all the same
    }
    if (box != ini.ShowFirstCfgOnStartup) {
        ini.ShowFirstCfgOnStartup = box;
        SaveSettingsPart(
            ctx_, [&ini](TTheRegIniFile& reg) { return settings::SaveShowFirstCfg(ini, reg); },
            [this, &ini](TTheRegIniFile& reg) {
                settings::LoadShowFirstCfg(ini, reg, settings::contextFor(reg, ctx_.settingsEnv.Defaults));
            });
    }
    if (trayInactive) assistant_.ActivateTray();
}

void AddOnCommands::FirstCfgTimerTimer() {
    FirstCfgTimer.stop();
    showFirstCfg(true);
}

void AddOnCommands::Einrichtungshilfeanzeigen1Click() { showFirstCfg(false); }

// ---- online update ---------------------------------------------------------------------------

void AddOnCommands::mnuOnlineUpdateExecute() {
    if (updateLink_) return; // one run at a time
    // Without the separate update program there is nothing to start: say so, in German.
    if (!runUpdateLink) {
        // An empty text means that no obstacle was found. The test comes before the link is
        // created, because returning with updateLink_ set would block further runs: only
        // onlineUpdateEnded empties it.
        if (const std::string why = UpdateProgramProblem(parts_.programFolder); !why.empty()) {
            ctx_.messages.ProgMsgBox(why, "", mkFehler, mbOK);
            return;
        }
    }
    updateProgram_ = makeUpdateProgram ? makeUpdateProgram() : std::make_unique<QtUpdateProgram>();
    updateLink_ = std::make_unique<TUpdateLinkHelper>(ctx_.messages, ctx_.clock, *updateProgram_,
                                                      withSlash(parts_.programFolder), OnlineUpdateChannelFolder());
    TUpdateLinkHelper& link = *updateLink_;
    link.Values.Language = "Deutsch";
    link.Values.ProxyHost.clear();
    link.Values.ProxyPort = 8080;
    link.Values.ProxyUser.clear();
    link.Values.ProxyPassword.clear();
    link.Values.DataFolder = dataFolder();

    // The window waits for the update program; the event loop goes on as always.
    ctx_.main.setEnabled(false);
    // Qt keeps override cursors on a stack, so this needs exactly one restoreOverrideCursor, made
    // in onlineUpdateEnded. The run must therefore report its end once, also when it fails, or the
    // window stays disabled.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto ended = [this](bool ran) { onlineUpdateEnded(ran); };
    if (runUpdateLink)
        runUpdateLink(link, ended);
    else
        link.RunOnlineUpdate(ended);
}

void AddOnCommands::onlineUpdateEnded(bool ran) {
    TIniEntries& ini = ctx_.ini;
    try {
        if (ran) {
            const TUpdateLinkHelper& link = *updateLink_;
            const OnlineUpdateOutcome out = EvaluateOnlineUpdate(link.Status, link.Values.DataFolder,
                                                                 road::DaysOf(ctx_.clock.now()));
            ini.LastUpdate = out.LastUpdateDate;
            if (ctx_.saveSettings) ctx_.saveSettings();
            if (out.TariffUpdatePending) {
                ini.TariffUpdatesAvail = true;
                SaveSettingsPart(
                    ctx_, [&ini](TTheRegIniFile& reg) { return settings::SaveTariffUpdatesAvail(ini, reg); },
                    [this, &ini](TTheRegIniFile& reg) {
                        settings::LoadTariffUpdatesAvail(ini, reg, settings::contextFor(reg, ctx_.settingsEnv.Defaults));
                    });
            }
            if (out.RestartWarning) ctx_.messages.ProgMsgBox(RestartWarningText(), "", mkWarnung, mbOK);
            if (out.TariffUpdatePending) ctx_.messages.ProgMsgBox(kTariffUpdateNotice, "", mkInformation, mbOK);
        }
    } catch (const std::exception&) {
        // the window comes back in every case
    }
    // Undoes the two locking steps of mnuOnlineUpdateExecute, outside the try block so that a
    // failed evaluation can't leave the window disabled. Moving updateLink_ away below empties the
    // member, which admits the next run.
    QApplication::restoreOverrideCursor();
    ctx_.main.setEnabled(true);
    // The run's objects go once the event that ended it is through; a new run may start at once.
    QTimer::singleShot(0, this, [program = std::move(updateProgram_), link = std::move(updateLink_)] {});
}

// ---- add-ons ---------------------------------------------------------------------------------

bool AddOnCommands::startCallMonitor(bool showErrors) { return addOns_->StartCallMonitor(showErrors); }

bool AddOnCommands::startGedenko(bool showErrors) { return addOns_->StartGedenko(showErrors); }

void AddOnCommands::KalmoraCAPI20AnrufmonitorClick() {
    // The action's check mark has already changed with the click.
    if (checked("KalmoraCAPI20Anrufmonitor")) {
        // The mark follows the outcome, not the click: a failed start takes it off again. Errors
        // are shown here because the user asked for the start.
        setChecked("KalmoraCAPI20Anrufmonitor", startCallMonitor(true));
    } else {
        addOns_->CloseCallMonitor();
    }
}

void AddOnCommands::KalmoraGedenkoClick() {
    if (checked("KalmoraGedenko")) {
        setChecked("KalmoraGedenko", startGedenko(true));
    } else {
        addOns_->CloseGedenko();
    }
}

// Handles the add-on's own report, as opposed to a click. CloseCallMonitor is still called so that
// the loader's running flag is lowered; if the flag is already down, the call does nothing.
void AddOnCommands::CallMonitorClosed() {
    setChecked("KalmoraCAPI20Anrufmonitor", false);
    addOns_->CloseCallMonitor();
    if (!ctx_.main.isVisible()) ctx_.main.HideTaskbarButton();
}

void AddOnCommands::GedenkoClosed() {
    setChecked("KalmoraGedenko", false);
    addOns_->CloseGedenko();
    if (!ctx_.main.isVisible()) ctx_.main.HideTaskbarButton();
}

void AddOnCommands::KalmoraBackupClick() {
    if (ctx_.main.Busy()) return;
    if (ctx_.state.Metering) {
        ctx_.messages.ProgMsgBox(kBackupWhileMetering, "", mkFehler, mbOK);
        return;
    }
    BusySpell busy(ctx_.main);
    // Both ways out below have to settle this pause: the normal end resumes the routing, the
    // restart leaves it paused and quits.
    if (parts_.pauseLeastCostRouting) parts_.pauseLeastCostRouting();
    bool restart = false;
    const bool ok = addOns_->RunBackup(restart);
    // Both are needed: a restart wish that comes with a failed backup is ignored. The busy state
    // is ended by hand before the exit is requested.
    if (ok && restart) {
        ctx_.messages.ProgMsgBox(kBackupRestart, "", mkInformation, mbOK);
        busy.End();
        ctx_.actions.trigger("Beenden1");
        if (parts_.quit) parts_.quit();
        return;
    }
    busy.End();
    if (parts_.resumeLeastCostRouting) parts_.resumeLeastCostRouting();
}

// Tells two failures apart: the library isn't open at all, or it is open but not initialised. It
// only reads what LoadDialerWarner left behind and doesn't try to load again.
bool AddOnCommands::dialerWarnerReady() {
    if (!addOns_->IsDialerWarnerLibraryLoaded()) {
        ctx_.messages.ProgMsgBox(std::string(kDialerWarnerMissing) + " Sie können die Wahlwache auf der Webseite " +
                                     addresses_.GetHomepageURL() + " kostenlos downloaden!",
                                 "", mkFehler, mbOK);
        return false;
    }
    if (!addOns_->IsDialerWarnerLoaded()) {
        ctx_.messages.ProgMsgBox(kDialerWarnerTaken, "", mkFehler, mbOK);
        return false;
    }
    return true;
}

void AddOnCommands::NWahlwacheHauptfensterzeigen1Click() {
    if (dialerWarnerReady()) addOns_->ShowDialerWarnerMainWindow();
}

void AddOnCommands::NWahlwacheKonfigurationffnen1Click() {
    if (dialerWarnerReady()) addOns_->ShowDialerWarnerCfgWindow();
}

// ---- start-up --------------------------------------------------------------------------------

void AddOnCommands::MainCreated() { addOns_->LoadDialerWarner(); }

void AddOnCommands::StartUpCompleted(bool anotherInstance) {
    if (anotherInstance) return;
    // The assistant opens kOneShotMs later from the event loop, so its dialog doesn't hold up the
    // steps below.
    if (ctx_.ini.ShowFirstCfgOnStartup && ctx_.dialogs.ShowsStartUpAssistant()) FirstCfgTimer.start();
    // The add-ons that start with the program, silently when they are missing.
    if (addOns_->IsCallMonitorAutostart()) {
        // Passing false keeps a failed start quiet; the mark then stays off.
        setChecked("KalmoraCAPI20Anrufmonitor", startCallMonitor(false));
        ctx_.main.HideTaskbarButton();
    }
    if (addOns_->IsGedenkoAutostart()) {
        setChecked("KalmoraGedenko", startGedenko(false));
        ctx_.main.HideTaskbarButton();
    }
}

} // namespace kalmora
