#include "shell/assembly/ShellAssembly.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "dialogs/ProgMsgBox.h"
#include "dialogs/TReBuildDataDlg.h"
#include "dialogs/TTarifConvertUserInfoWnd.h"
#include "dialogs/TWarningDlg.h"
#include "engine/CrashFilesAside.h"
#include "engine/TProviderClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/SharedFile.h"
#include "platform/qt/DocumentsFolder.h"
#include "platform/qt/CanberraSound.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/LogindPower.h"
#include "platform/qt/QtGermanTexts.h"
#include "platform/qt/QtHelp.h"
#include "platform/qt/QtProcessLauncher.h"
#include "platform/qt/QtText.h"
#include "reports/ui/OfficeExport.h"
#include "settings/DataFileMove.h"
#include "settings/FireWarning.h"
#include "settings/LogFiles.h"
#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "settings/VersionFlags.h"
#include "engine/TLCRClass.h"
#include "shell/main/ActionLocks.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/main/Icons.h"
#include "shell/commands/LineMonitorCommands.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "monitoring/TComPortClass.h"
#include "monitoring/TTAPIClass.h"
#include "monitoring/ui/AutoDisconnectDlgs.h"
#include "monitoring/ui/SerialPortDlgs.h"
#include "monitoring/ui/TapiDlgs.h"
#include "monitoring/SerialLines.h"
#include "monitoring/ui/TConnDiscDlg.h"
#include "monitoring/ui/TNewConnectionFoundDlg.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/services/ShellNewConnectionWizardServices.h"
#include "shell/road/Housekeeping.h"
#include "shell/commands/LiveWindows.h"
#include "shell/windows/TMiniStatus.h"
#include "shell/main/RoadTime.h"
#include "shell/road/ConnectionRelay.h"
#include "shell/road/ClockCheckBinding.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/assembly/ExceptionReport.h"
#include "shell/commands/ExitSequence.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/assembly/ShellFirstCfgServices.h"
#include "shell/services/ShellProgramConfigServices.h"
#include "dialogs/ModalRun.h"
#include "shell/road/MonitorControl.h"
#include "shell/windows/NoticeDlgs.h"
#include "shell/commands/HelpCommands.h"
#include "shell/commands/ToolCommands.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/main/TariffZoneChoice.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TICSMonitor.h"
#include "shell/commands/FileCommands.h"
#include "shell/commands/MailCommands.h"
#include "shell/commands/MonthView.h"
#include "shell/road/Monitors.h"
#include "components/TAWTC.h"
#include "components/TTrayIcon95.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/road/MonitorBinding.h"
#include "shell/main/ShellDialogs.h"
#include "shell/assembly/ShellMailWindowServices.h"
#include "shell/assembly/ShellMainWindowLinks.h"
#include "shell/assembly/ShellControllerLinks.h"
#include "shell/assembly/ShellMainWindowServices.h"
#include "shell/services/ShellReportServices.h"
#include "shell/services/ShellServices.h"
#include "shell/assembly/StartUp.h"
#include "shell/commands/AddOnCommands.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/commands/TariffCommands.h"
#include "shell/main/Tray.h"
#include "shell/commands/ViewCommands.h"
#include "shell/commands/EntryCommands.h"
#include "shell/commands/OptionCommands.h"
#include "shell/commands/DialUpCommands.h"
#include "shell/commands/ReportCommands.h"
#include "shell/commands/NavigationCommands.h"
#include "shell/commands/AddOnCommands.h"

namespace kalmora {

std::string LogOnName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

namespace {
constexpr std::uint16_t kDefaultHotKey = 49239; // Ctrl+Alt+W
// How long a change of the stored connections waits for what protects it before the cursor
// shows that the program is busy.
constexpr std::chrono::milliseconds kDiskWaitBeforeBusy{3000};
// How long it waits still when its loop has ended before the end's bound was set.
constexpr std::chrono::milliseconds kDiskWaitAtTheEnd{3000};
// How often a wait tries another program's lock again (the lock tells nobody when it goes), and
// how often it looks whether the windows opened inside it have been answered.
constexpr std::chrono::milliseconds kLookAgain{20};
} // namespace

ShellAssembly::ShellAssembly(ShellOptions options) : opt_(std::move(options)) {
    InstallGermanQtTexts(); // as main() does first: a program built in a test speaks German too
    ListFilesInGerman();
    // The main window and every dialog carry the program icon.
    QApplication::setWindowIcon(ProgramIcon());
    if (!opt_.messages) ownMessages_ = std::make_unique<QtMessages>();
    programMessages_ = std::make_unique<ProgramMessages>(opt_.messages ? *opt_.messages : *ownMessages_);
    messages_ = programMessages_.get();
    if (!opt_.power) ownPower_ = std::make_unique<LogindPower>(); // systemd-logind switches the computer off
    power_ = opt_.power ? opt_.power : ownPower_.get();
    setSystemPower(power_);
    const IClock& clk = opt_.clock ? *opt_.clock : clock();
    if (opt_.programDir.empty()) opt_.programDir = paths::programDir();
    if (opt_.logOnName.empty()) opt_.logOnName = LogOnName();

    hive_ = RegistryHive::current();
    if (auto report = hive_->takeReport()) messages_->ProgMsgBox(*report, "", mkWarnung, mbOK);
    // A save never waits for another instance's lock on the settings: the hive's writer stores it
    // when the lock goes, and a failure of that comes back to the window as a failed save.
    settings::TellSaveFailuresLater(*hive_, *messages_, [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    });
    registry_ = std::make_unique<TTheRegIniFile>(messages_, hive_);
    env_.Registry = registry_.get();
    env_.Years = &ini_.Years;
    env_.Messages = messages_;
    env_.ProgramFolder = opt_.programDir.string();

    main_ = std::make_unique<TMain>();
    // What the program's state locks, whichever controller binds the command.
    main_->Actions().setStateLocks([this](std::string_view name) { return LockedByState(name, main_->State); });
    if (auto* tariffMenu = main_->findChild<QMenu*>(QStringLiteral("Tarifzonen1")))
        main_->Actions().lockMenu(tariffMenu, [this] { return TariffMenuLocked(main_->State); });
    if (!opt_.dialogs) ownDialogs_ = std::make_unique<QtShellDialogs>(main_.get(), [this] { return engine_.get(); });
    dialogs_ = opt_.dialogs ? opt_.dialogs : ownDialogs_.get();

    // The core's services: all of them exist before the engine, which keeps a copy.
    mainWindowLinks_ = std::make_unique<ShellMainWindowLinks>(*this);
    controllerLinks_ = std::make_unique<ShellControllerLinks>(*this);
    shell_ = std::make_unique<MainWindowShell>(*main_, *mainWindowLinks_);
    progress_ = std::make_unique<MainWindowProgress>(*main_);
    engineDialogs_ = std::make_unique<QtEngineDialogs>(*main_);
    sound_ = std::make_unique<CanberraSound>();
    launcher_ = std::make_unique<QtProcessLauncher>();
    // The help opens in the browser through the launcher; a failure is told in German.
    help_ = std::make_unique<QtHelp>(
        pathToQ(paths::resolveNoCase(opt_.programDir, "help")),
        [launcher = opt_.launcher ? opt_.launcher : launcher_.get()](const QUrl& url, std::function<void()> failed) {
            launcher->openDocument(url.toString().toStdString(), std::move(failed));
        },
        messages_);
    everyWindow_ = std::make_unique<EveryWindow>(help_.get());
    services_.messages = messages_;
    services_.shell = shell_.get();
    services_.progress = progress_.get();
    services_.sound = opt_.sound ? opt_.sound : sound_.get();
    services_.help = help_.get();
    services_.launcher = opt_.launcher ? opt_.launcher : launcher_.get();
    services_.dialogs = engineDialogs_.get();
    // The diagnostic logs of the data folder: the monitors write theirs, the file layer a line
    // per stored connection. Their folder and switches are the live settings'.
    logTools_ = std::make_unique<THelpToolsClass>(ini_, services_);
    logs_ = std::make_unique<TDiagnosticLogs>(*logTools_, opt_.clock);
    logSink_ = std::make_unique<TDiagnosticLogsSink>(*logs_);
    // The monitor hub is the dial-up connection's control; its dial-up watch is the phonebook.
    if (!opt_.monitors.hub && opt_.systemMonitors) {
        systemMonitors_ = std::make_unique<SystemMonitors>(main_.get(), *main_->Monitor, ini_, *registry_, main_->State, messages_,
                                                           sound_.get(), launcher_.get(), opt_.args, logSink_.get(),
                                                           opt_.lineDevices ? opt_.lineDevices() : nullptr,
                                                           opt_.serialLines ? opt_.serialLines() : nullptr);
        opt_.monitors = systemMonitors_->Set();
        services_.connection = systemMonitors_->Connection();
        services_.phonebook = systemMonitors_->Phonebook();
    }
    // One medium of the running connection, which every monitor and the manual recording set.
    if (!opt_.monitors.media) {
        ownMedia_ = std::make_unique<TMediaMode>();
        opt_.monitors.media = ownMedia_.get();
    }
    if (!services_.phonebook) services_.phonebook = opt_.monitors.ras;
    rateTimer_ = std::make_unique<TMyTimer32>();
    houseKeepingTimer_ = std::make_unique<TMyTimer32>();
    if (!opt_.monitors.clockCheck) {
        clockCheck_ = std::make_unique<ClockCheckBinding>(ini_, *registry_, *messages_, clk, main_->State, *rateTimer_,
                                                          opt_.systemClock);
        opt_.monitors.clockCheck = clockCheck_.get();
    }

    engine_ = std::make_unique<TCalcFileIO>(ini_, services_);
    engine_->Later = [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    };
    engine_->OnWaitingWorkFailed = [](std::exception_ptr error) { KalmoraApplication::reportException(error); };
    // A change of the stored connections waits for what protects it (its note flushed, the
    // store's journal in place, the copies made before it) with the window going on: timers,
    // answers and requests run, as under a box, and what reaches the stored connections waits for
    // the walk; the user's input waits too. It waits as long as the disk takes, with a busy
    // cursor past the first seconds: nothing is written before its protection is in place. An
    // end of the program asked meanwhile ends the wait's loop with main()'s (and no loop runs
    // after it): the disk gets a last bounded while, and what it has not done by then is given
    // up by the change (a connection stays in its crash-recovery file). Once the end has begun
    // every such wait shares the end's one bound (ExitSequence::EndBy), however many there are.
    // The disk's thread wakes the wait whenever the mark changes.
    engine_->AwaitDisk = [this](DiskMarkRef mark, DiskState wanted) {
        waitWithTheWindowGoingOn([&](std::chrono::steady_clock::duration) { return mark->Settled(wanted); },
                                 [&](std::function<void()> wake) -> std::shared_ptr<void> {
                                     return std::make_shared<DiskMark::Watch>(*mark, std::move(wake));
                                 });
    };
    // A change of a data file shared with another program waits for that program's lock the same
    // way: the window goes on answering and metering while the other one holds it. The lock is
    // taken only from the wait's own loop, never under a window opened inside it: that window is
    // answered with the lock free for the others, the change's bound stands still meanwhile, and
    // the change is made once it has been answered.
    paths::setLockWaiter([this](const std::function<bool(std::chrono::steady_clock::duration)>& settled) {
        // Another thread waits where it is: only the window's thread runs the program's loop.
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) return false;
        waitWithTheWindowGoingOn(settled);
        return true;
    });
    programMessages_->engine = engine_.get();
    engine_->DiagnosticLogs = logs_.get();
    compileWindow_ = std::make_unique<TariffConvertWindow>(ini_, services_);
    engine_->CompileWindow = compileWindow_.get();
    warningPresenter_ = std::make_unique<QtWarningPresenter>(ini_);
    warnings_ = std::make_unique<TWarningDispatcher>(*engine_, warningPresenter_.get(), engine_.get());
    services_.warnings = opt_.warnings ? opt_.warnings : warnings_.get();
    engine_->Services.warnings = services_.warnings;
    engineDialogs_->setBudget(engine_.get());
    engine_->SetTariffFolders(opt_.programDir, {});

    ctx_ = std::make_unique<ShellContext>(ShellContext{*main_, main_->State, main_->Actions(), ini_, *engine_,
                                                       *messages_, *dialogs_, clk, opt_.monitors, env_,
                                                       [this] {
                                                           return settings::SaveSettingsOrReport(
                                                               ini_, env_, settings::StartUpSection::Keep);
                                                       },
                                                       [this] { return SaveSettings(); }});
    road_ = std::make_unique<ConnectionRoad>(*ctx_);
    mainWindowServices_ = std::make_unique<ShellMainWindowServices>(*this);
    more_ = std::make_unique<TMainMoreDlgs>(*ctx_, *mainWindowServices_);
    programMessages_->more = more_.get();
    programMessages_->state = &main_->State;
    monthView_ = std::make_unique<MonthView>(*ctx_, *more_);
    monitors_ = std::make_unique<Monitors>(*ctx_);
    tray_ = std::make_unique<Tray>(*ctx_);
    tariffs_ = std::make_unique<TariffCommands>(*ctx_);
    fileCommands_ = std::make_unique<FileCommands>(*ctx_);
    viewCommands_ = std::make_unique<ViewCommands>(*ctx_);
    helpCommands_ = std::make_unique<HelpCommands>(*ctx_, help_.get(), services_.launcher, services_.sound);
    toolCommands_ = std::make_unique<ToolCommands>(
        *ctx_, *services_.launcher,
        opt_.programDir.empty() ? std::filesystem::path(paths::programDir()) : opt_.programDir);
    mailWindowServices_ = std::make_unique<ShellMailWindowServices>(*this);
    mail_ = std::make_unique<MailCommands>(*ctx_, *tray_, *more_, *launcher_, help_.get(), *mailWindowServices_,
                                           opt_.systemMonitors);

    zoneChoice_ = std::make_unique<TariffZoneChoice>(*ctx_, help_.get());
    zoneChoice_->updateCostText = [this] { more_->UpdateCostText(0); };
    zoneChoice_->chooseZone = [this](std::string& structure, std::string& zone) {
        return more_->SelectPhoneProviderTariffs(structure, zone, false, true);
    };
    startUp_ = std::make_unique<StartUp>(
        *ctx_, StartUpParts{*monthView_, *monitors_, *tray_, *tariffs_, *zoneChoice_, *viewCommands_, *more_});
    // The road of a connection: the classifier, the metering tick and the housekeeping.
    if (!opt_.wizard) {
        wizardServices_ = std::make_unique<ShellNewConnectionWizardServices>(
            *ctx_, *more_, *zoneChoice_, opt_.programDir.empty() ? paths::programDir() : opt_.programDir);
        ownWizard_ = std::make_unique<TNewConnectionWizardUi>(*wizardServices_, main_.get());
    }
    classifier_ = std::make_unique<ConnectionClassifier>(*ctx_, *tariffs_, *more_, opt_.monitors.names,
                                                         opt_.wizard ? opt_.wizard : ownWizard_.get());
    captionText_ = std::make_unique<TAWTC>();
    RoadParts roadParts{rateTimer_.get(), houseKeepingTimer_.get(), more_.get(), tray_.get(),
                        &classifier_->Checker(), services_.sound, services_.launcher, captionText_.get()};
    roadParts.dataConnectionDetected = [this] { autoDisconnect_->DataConnectionDetected(); };
    roadParts.connectionServicesEnd = [this] {
        mail_->ConnectionEnded();
        autoDisconnect_->ConnectionEnded();
    };
    roadParts.autoDisconnectTick = [this](std::int32_t secondsLeft, std::int32_t duration, double total) {
        autoDisconnect_->Tick(secondsLeft, duration, total);
    };
    roadParts.messages = programMessages_.get();
    road_->Bind(roadParts);
    housekeeping_ =
        std::make_unique<Housekeeping>(*ctx_, *road_, *more_, *houseKeepingTimer_, rateTimer_.get(), *controllerLinks_);
    monthView_->StopHousekeeping = [this] {
        const bool was = houseKeepingTimer_->GetEnabled();
        houseKeepingTimer_->SetEnabled(false);
        return was;
    };
    monthView_->StartHousekeeping = [this] { houseKeepingTimer_->SetEnabled(true); };
    // Least-cost routing: its refresh runs on a timer of its own while it is switched on.
    lcr_ = std::make_unique<TLCRClass>(*engine_, nullptr);
    lcrTimer_ = std::make_unique<QTimer>();
    QObject::connect(lcrTimer_.get(), &QTimer::timeout, lcrTimer_.get(), [this] { lcr_->RefreshDefaultConnection(); });
    lcr_->TimerChanged = [this](bool on, std::int32_t ms) {
        if (on)
            lcrTimer_->start(ms);
        else
            lcrTimer_->stop();
    };
    housekeeping_->lcr = lcr_.get();
    if (clockCheck_)
        clockCheck_->shiftConnectionStart = [this](double days, const LocalDateTime&) { road_->ShiftConnectionStart(days); };

    startUp_->loadSettings = [this] { return loadSettings(); };
    startUp_->buildProgramsMenu = [this] { toolCommands_->BuildProgramsMenu(); };
    startUp_->dataFolderReady = [this] { dataFolderReady(); };
    startUp_->checkDataAtStartup = [this] {
        return opt_.checkDataAtStartup ? opt_.checkDataAtStartup(*engine_) : engine_->CheckDataAtStartup();
    };
    startUp_->logOnName = opt_.logOnName;
    startUp_->currencySymbol = fromQ(QLocale::system().currencySymbol(QLocale::CurrencySymbol));
    startUp_->rateTimer = rateTimer_.get();
    startUp_->houseKeepingTimer = houseKeepingTimer_.get();
    shell_->housekeeping = startUp_->houseKeepingTimer;
    QObject::connect(main_.get(), &TMain::firstShown, main_.get(), [this] { startUp_->MainOnShow(); });
    bindEngineHooks();
    bindRunningControl();
    bindAutoDisconnect();

    bindEntryCommands();

    bindOptionCommands();

    bindDialUpCommands();

    bindReportCommands();

    bindNavigation();

    bindAddOns();

    // What one command group asks of another.
    navigationCommands_->homepage = [this] { return mainWindowServices_->Homepage(); };
    navigationCommands_->SetWebAddresses();
    optionCommands_->readDialUpEntries = [this] { dialUpCommands_->DialUpNetworkAktualisierenClick(); };
    dialUpCommands_->entriesRebuilt = [this] { navigationCommands_->ReloadControlList(); };

}

void ShellAssembly::bindRunningControl() {
    relay_ = std::make_unique<ConnectionRelay>(main_->State);
    startUp_->connections = relay_.get();
    relay_->road = opt_.connection ? opt_.connection : road_.get();
    monitorControl_ = std::make_unique<MonitorSwitch>(*ctx_, *relay_, *controllerLinks_);
    exit_ = std::make_unique<ExitSequence>(*ctx_, *relay_, road_->Keeper(), *controllerLinks_);
    exit_->rateTimer = rateTimer_.get();
    exit_->houseKeepingTimer = houseKeepingTimer_.get();
    // From the end on no wizard asks, and one the end closed adds no defaults entry.
    exit_->EndBegun = [this] { classifier_->Checker().AskNobody = true; };
    requests_ = std::make_unique<ExternalRequests>(*ctx_, *exit_, *controllerLinks_);
    systemEvents_ = std::make_unique<SystemEvents>(*ctx_, *monitorControl_, *exit_, *controllerLinks_);
    if (!opt_.hotKey) ownHotKey_ = opt_.desktopKeys ? opt_.desktopKeys() : MakeGlobalHotKey();
    hotKey_ = opt_.hotKey ? opt_.hotKey : ownHotKey_.get();
    hotKey_->pressed = [this] { systemEvents_->HotKey(); };
    relay_->listeners.push_back([this](bool metering) {
        systemEvents_->MeteringChanged(metering);
        if (!metering) requests_->ConnectionEnded();
    });
    road_->WentIdle = [this] { offerBufferedWhenIdle(); };
    // The delay lock is held while any connection the road knows is not yet on disk.
    systemEvents_->connectionsUnstored = [this] {
        return relay_->road == road_.get() && road_->ConnectionsUnstored();
    };
    road_->ConnectionsChanged = [this] {
        if (relay_->road == road_.get()) systemEvents_->MeteringChanged(main_->State.Metering);
    };
    exceptions_ = std::make_unique<ExceptionReporter>(*ctx_, road_->Keeper());
    KalmoraApplication::setExceptionHandler([this](std::exception_ptr error) { exceptions_->Handle(error); });
    // The live displays of the running connection.
    liveWindows_ = std::make_unique<LiveWindows>(*ctx_, *road_, *more_, services_.sound, services_.launcher);
    road_->MeteringChanged = [this](bool metering) {
        if (liveWindows_) liveWindows_->MeteringChanged(metering);
        // Routing stops while a connection is metered.
        if (metering && housekeeping_) housekeeping_->SwitchLeastCostRouting();
        if (relay_->road == road_.get()) relay_->TellListeners();
    };
    tray_->restoredByIcon = [this] {
        if (ini_.ShowStateWindowOnIconClick) liveWindows_->ShowCurrentStateWindow();
    };
    tariffs_->zoneChosen = [this](std::int32_t s, std::int32_t z) { zoneChoice_->TarifItemClick(s, z); };
    // The hub's events: one road for the program's hub and any other, through the monitor
    // control and the relay to the connection road.
    if (IMonitorHub* hub = opt_.monitors.hub) {
        hub->OnConnect = [this](std::uint16_t source) {
            monitorControl_->CAPIRASConnected(static_cast<std::int16_t>(source));
        };
        hub->OnDisconnect = [this] { monitorControl_->CAPIRASDisconnected(); };
    }
    if (systemMonitors_) {
        TCAPIRASMonitor& hub = systemMonitors_->Hub();
        hub.OnBChannels = [this](bool b1, bool b2) { monitorControl_->CAPIRASChannelsChanged(b1, b2); };
        hub.OnSecondChannelUp = [this] { monitorControl_->SecondChannelUp(); };
        hub.OnSecondChannelDown = [this] { monitorControl_->SecondChannelDown(); };
        // The remote server's connections take the same road.
        TICSMonitor& remote = systemMonitors_->Remote();
        remote.OnConnect = [this] { monitorControl_->ICSConnected(); };
        remote.OnDisconnect = [this] { monitorControl_->ICSDisconnected(); };
    }
    bindLineMonitors();
}

void ShellAssembly::bindLineMonitors() {
    if (!systemMonitors_) return;
    TComPortClass& com = systemMonitors_->ComPort();
    com.OnStatus = [this](bool carrier, bool ring) { monitorControl_->COMPortStatusChanged(carrier, ring); };
    com.OnRing = [this] { monitorControl_->COMPortRing(); };
    com.OnLeds = [this](const ModemLeds& leds) {
        if (modemStatus_) modemStatus_->SetLeds(leds);
    };
    com.OnFailure = [this](const std::string& message) {
        // After the switch that opened the port has finished: a metered connection of this
        // port ends, the message names the device, and the mode goes off.
        QTimer::singleShot(0, main_.get(), [this, message] {
            if (monitorControl_->MeteredNow() && main_->State.COMMode) monitorControl_->COMPortStatusChanged(false, false);
            messages_->ProgMsgBox(message, "", mkFehler, mbOK);
            if (main_->State.COMMode) monitorControl_->KeineberwachungClick();
        });
    };
    TapiHost& h = systemMonitors_->Tapi().Host();
    h.connectionStarted = [this](std::int16_t source, bool) { monitorControl_->CAPIRASConnected(source); };
    h.connectionEnded = [this] { monitorControl_->CAPIRASDisconnected(); };
    h.enableTapiModeItems = [this](bool on) { monitorControl_->EnableTAPIModeItems(on); };
    h.enableTapiModeMenu = [this](bool on) {
        if (on)
            monitorControl_->EnableTAPIModeMenu();
        else
            monitorControl_->DisableTAPIModeMenu();
    };
    h.enableRealTime = [this](bool on) { monitorControl_->SetLineCallHeld(!on); };
    h.showMonitorDeviceLine = [this] { monitorControl_->ShowMonitorDeviceLine(); };
    h.setDeviceLabel = [this](const std::string& text) { main_->CurrMonitorDevice->setText(toQ(text)); };
    h.connectionOpenOff = [this] { main_->State.ConnectionOpen = false; };
    h.closeStartWindow = [this] { more_->CloseStartWindow(false); };
    h.saveDevice = [this](std::int32_t, const std::string&) {
        settings::saveSection(settings::Group::Device, ini_, *registry_, true);
    };
    h.deleteTapiStart = [this] {
        settings::selectInitSection(*registry_, "StartUp");
        registry_->DeleteValue("TAPISTART");
    };
    h.showNoDeviceWindow = [this] { ShowTapiErrorWindow(main_.get()); };
    h.beep = [] { QApplication::beep(); };
    lineCommands_ = std::make_unique<LineMonitorCommands>(*ctx_, systemMonitors_->Tapi(), *monitorControl_, [this] {
        settings::saveSection(settings::Group::Device, ini_, *registry_, true);
    });
}

void ShellAssembly::bindAutoDisconnect() {
    IWindowSystem* windows = opt_.windows ? opt_.windows : &captionText_->Windows();
    autoDisconnect_ = std::make_unique<AutoDisconnect>(*ctx_, windows, *controllerLinks_);
    AutoDisconnect& a = *autoDisconnect_;
    a.programDir = opt_.programDir.string();
    a.confirmCountdown = [this](const QString& caption, const QString& left, const QString& right, int seconds) {
        return ConfirmCountdown(nullptr, caption, left, right, seconds);
    };
    a.runSettingsDialog = [this](TDialUpNetworkConnection& values) {
        TDialupNetworkAutoDisconnectsDlg dlg([this](double v) { return engine_->MoneyText(v); },
                                             QString::fromStdString(engine_->Locale.CurrencyString), main_.get());
        ApplyFormFont(&dlg, ini_);
        dlg.showHelp = [this](int topic) { help_->ShowHelpContext(topic); };
        dlg.Load(values);
        if (ExecModal(dlg) != QDialog::Accepted) return false;
        dlg.Store(values);
        return true;
    };
    a.runDownloadDialog = [this, windows](AutoDisconnect::DownloadChoice& choice) {
        TAutoDisconnectDlg dlg(*windows, messages_, static_cast<IWindowSystem::WindowId>(main_->winId()));
        dlg.Office97Font = ini_.OFFICE97FONT;
        if (choice.armed) {
            dlg.Target = choice.window;
            dlg.TargetStyle = choice.style;
            dlg.ShutdownChkBox->setChecked(choice.shutdown);
            dlg.DisconnectDelay = choice.disconnectSeconds;
            dlg.ShutdownDelay = choice.shutdownSeconds;
            dlg.ShowChosen();
        }
        if (ExecModal(dlg) != QDialog::Accepted) return false;
        choice.window = dlg.Target;
        choice.style = dlg.TargetStyle;
        choice.shutdown = dlg.Shutdown;
        choice.disconnectSeconds = dlg.DisconnectDelay;
        choice.shutdownSeconds = dlg.ShutdownDelay;
        return true;
    };
}

void ShellAssembly::waitWithTheWindowGoingOn(const std::function<bool(std::chrono::steady_clock::duration)>& settled,
                                             const WaitWatch& watch) {
    using Clock = std::chrono::steady_clock;
    if (settled(Clock::duration::zero())) return;
    const auto pastTheEnd = [this] {
        const auto by = exit_ ? exit_->EndBy() : std::nullopt;
        return by && Clock::now() >= *by;
    };
    // What another thread's waker tells: the loop looks again (a queued call into the window's
    // thread), and so does the last step below.
    struct Woken {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
    };
    const auto woken = std::make_shared<Woken>();
    std::function<void()> look;
    QObject wakes; // the queued looks go with it, should any be left
    std::shared_ptr<void> watching;
    if (watch)
        watching = watch([woken, to = &wakes, &look] {
            {
                std::lock_guard lock(woken->mutex);
                woken->woken = true;
            }
            woken->cv.notify_all();
            QMetaObject::invokeMethod(to, [&look] { look(); }, Qt::QueuedConnection);
        });
    // Settled before the watch was kept: no wake tells it.
    if (settled(Clock::duration::zero()) || pastTheEnd()) return;
    const TFileIO::Walk walk(*engine_, TFileIO::Walk::Drain::AfterReturn);
    QEventLoop loop;
    // The wait's own loop; a window opened inside the wait (its owner's modal loop) lies deeper.
    // Only from its own loop does the wait ask: a lock it took under that window would be held
    // until the window is answered, and the loop cannot return before anyway.
    const int own = QThread::currentThread()->loopLevel() + 1;
    // Windows opened inside the wait count from the wait's last look from its own loop to its
    // first look there after them: a change's bound is not shortened by the looks' interval.
    std::optional<Clock::time_point> awaySince;
    Clock::time_point lastOwn = Clock::now();
    Clock::duration away{0};
    bool busy = false, busyShown = false;
    QTimer again;
    again.setInterval(kLookAgain);
    look = [&] {
        const auto now = Clock::now();
        if (QThread::currentThread()->loopLevel() != own) {
            if (!awaySince) awaySince = lastOwn;
            // The busy cursor is the wait's, not the window's.
            if (busyShown) QGuiApplication::restoreOverrideCursor();
            busyShown = false;
            if (!again.isActive()) again.start(); // until the window has been answered
            return;
        }
        if (awaySince) away += now - *std::exchange(awaySince, std::nullopt);
        lastOwn = now;
        if (busy && !busyShown) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            busyShown = true;
        }
        if (settled(away) || pastTheEnd())
            loop.quit();
        else if (watch)
            again.stop(); // the next wake
    };
    QObject::connect(&again, &QTimer::timeout, &loop, [&look] { look(); });
    if (!watch) again.start();
    QTimer::singleShot(kDiskWaitBeforeBusy, &loop, [&] {
        busy = true;
        look();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    again.stop();
    if (busyShown) QGuiApplication::restoreOverrideCursor();
    if (awaySince) away += Clock::now() - *awaySince;
    // Returned unsettled: the program is ending (its loops have ended), and the wait gets what
    // is left of the end's bound, woken as in the loop.
    const auto by = exit_ && exit_->EndBy() ? *exit_->EndBy() : Clock::now() + kDiskWaitAtTheEnd;
    while (!settled(away) && Clock::now() < by) {
        std::unique_lock lock(woken->mutex);
        woken->cv.wait_until(lock, std::min(by, Clock::now() + kLookAgain), [&] { return woken->woken; });
        woken->woken = false;
    }
}

ShellAssembly::~ShellAssembly() {
    paths::setLockWaiter({});
    THelpToolsClass::ReleaseDataFolder();
    busyWalk_.reset(); // it holds the engine's walk count
    if (hive_) settings::StopTellingSaveFailures(*hive_);
    // The add-ons close while the main window is still there.
    addOnCommands_.reset();
    setSystemPower(nullptr);
    KalmoraApplication::setExceptionHandler({});
    if (IMonitorHub* hub = opt_.monitors.hub) {
        hub->OnConnect = nullptr;
        hub->OnDisconnect = nullptr;
    }
    if (systemMonitors_) {
        TCAPIRASMonitor& hub = systemMonitors_->Hub();
        hub.OnBChannels = nullptr;
        hub.OnSecondChannelUp = nullptr;
        hub.OnSecondChannelDown = nullptr;
        systemMonitors_->Remote().OnConnect = nullptr;
        systemMonitors_->Remote().OnDisconnect = nullptr;
        systemMonitors_->Remote().OnActionsEnabled = nullptr;
        systemMonitors_->DialUpChanged = nullptr;
        systemMonitors_->DialUpFailed = nullptr;
        systemMonitors_->DialUpBusy = nullptr;
    }
    if (tariffs_) tariffs_->zoneChosen = nullptr;
    if (hotKey_) {
        hotKey_->Unregister();
        hotKey_->pressed = nullptr;
    }
    // From here the controllers go: the core's calls into them end.
    if (mainWindowLinks_) mainWindowLinks_->Detach();
    programMessages_->more = nullptr;
    programMessages_->state = nullptr;
    programMessages_->engine = nullptr;
    if (road_) {
        road_->MeteringChanged = nullptr;
        road_->WentIdle = nullptr;
    }
    liveWindows_.reset();
    if (tray_) tray_->restoredByIcon = nullptr;
    zoneChoice_.reset();
    exceptions_.reset();
    systemEvents_.reset();
    requests_.reset();
    exit_.reset();
    monitorControl_.reset();
    // The controllers refer to the window and the engine: they go first.
    reportCommands_.reset();
    mail_.reset();
    if (lcrTimer_) lcrTimer_->stop();
    housekeeping_.reset();
    lcr_.reset();
    lcrTimer_.reset();
    classifier_.reset();
    captionText_.reset();
    startUp_.reset();
    navigationCommands_.reset();
    viewCommands_.reset();
    helpCommands_.reset();
    toolCommands_.reset();
    fileCommands_.reset();
    tariffs_.reset();
    if (engine_) engine_->MenuSink = nullptr;
    tray_.reset();
    monitors_.reset();
    monthView_.reset();
    more_.reset();
    if (engine_) {
        engine_->CrashKeeper = nullptr;
        engine_->DataAccessView = nullptr;
        engine_->Providers = nullptr;
        engine_->ProviderUsage = nullptr;
    }
    road_.reset();
    providers_.reset();
    rateTimer_.reset();
    houseKeepingTimer_.reset();
    warnings_.reset();
    warningPresenter_.reset();
    engine_.reset();
    compileWindow_.reset();
    systemMonitors_.reset();
    // The logs close after the monitors that write them.
    if (logs_) logs_->CloseAll();
    logSink_.reset();
    logs_.reset();
    logTools_.reset();
    main_.reset();
    // The run has ended: the files it held are an ended run's from here on.
    LetOwnRunGo();
}

void ShellAssembly::bindEngineHooks() {
    TCalcFileIO& e = *engine_;
    // The chosen data folder is used in this run even when it cannot be stored; the message says so.
    e.SaveDataPathOnly = [this] {
        settings::SavePartOrReport(*registry_, messages_, [this] { return settings::SaveDataPath(ini_, *registry_); });
    };
    e.SaveSettings = [this] { ctx_->saveSettings(); };
    e.SaveTariffUpdatesAvail = [this] {
        settings::SavePartOrReport(
            *registry_, messages_, [this] { return settings::SaveTariffUpdatesAvail(ini_, *registry_); },
            [this] { settings::LoadTariffUpdatesAvail(ini_, *registry_, settings::contextFor(*registry_, env_.Defaults)); });
    };
    // The end summary's "NICHT mehr anzeigen" and its category are kept as soon as they are chosen.
    e.ConnectionView.SaveCategorySelection = [this] {
        settings::SavePartOrReport(
            *registry_, messages_, [this] { return settings::SaveCategorySelection(ini_, *registry_); },
            [this] { settings::LoadCategorySelection(ini_, *registry_, settings::contextFor(*registry_, env_.Defaults)); });
    };
    e.LoadOldProviderSettings = [this](TOwningStringList<TProviderForOneUser2x>& list) {
        settings::LoadProviderSettings(*registry_, list);
    };
    e.AskNewUser = [this](std::string& name, std::string& password, bool forced) {
        if (name.empty()) name = opt_.logOnName; // the first user is offered the log-on name
        return more_->AskNewUser(name, password, forced);
    };
    // A changed entry that moved into another billing period is put in its place by the rebuild,
    // in its progress window (the caller reloads the view afterwards).
    BindRebuildDialog(e, main_.get());
    if (auto* own = dynamic_cast<QtShellDialogs*>(ownDialogs_.get())) {
        // "Hinzufügen..." of the connection-ended dialog: right 5, then the category editor.
        own->mayEditCategories = [this] { return more_->CheckUserRight(5); };
        own->editCategories = [this](QWidget* parent) {
            TCatsEditDlg editor(*engine_, parent);
            ExecModal(editor);
        };
    }
    // The record is stored with what the summary gives when it closes by itself untouched; the
    // summary follows and writes the user's choice into it.
    e.UntouchedConnDiscAnswer = [this](const ConnDiscRequest& request) {
        return UnattendedConnDiscAnswer(request, categoryChoices());
    };
    e.ShowConnDiscDlg = [this](const ConnDiscRequest& request, const StoredConnectionRef& stored) {
        // While the machine or the session ends nobody waits for the summary.
        if (main_->State.SessionEnding) return;
        ++openSummaries_;
        dialogs_->ConnectionEnded(request, categoryChoices(), [this, stored](const ConnDiscAnswer& answer) {
            --openSummaries_;
            // The answer may come while a command works on the stored connections.
            if (!engine_) return;
            engine_->WhenNoWalk([this, stored, answer] {
                engine_->ApplyConnDiscAnswer(stored, answer);
                if (openSummaries_ == 0) exit_->ConnectionSummaryClosed();
            });
        });
    };
    // A busy spell is a walk over the stored connections: a command may ask, show progress or
    // switch the user inside it, and what a timer or an answer brings waits for its end (a late
    // summary's answer would write over the command's copy or reload the view under it).
    QObject::connect(main_.get(), &TMain::busyBegun, main_.get(), [this] {
        if (engine_ && !busyWalk_) busyWalk_.emplace(*engine_);
    });
    QObject::connect(main_.get(), &TMain::busyEnded, main_.get(), [this] { busyWalk_.reset(); });
    e.LoggedOnUser = [this] { return main_->State.CurrentUser; };
    e.CurrentUser = [this] { return main_->State.CurrentUser; };
    e.PeriodName = [this](int period) {
        return fromQ(main_->MonthsComboBox->itemText(std::clamp(period, 1, 12) - 1)); // as the month box names it
    };
    e.CrashKeeper = &road_->Keeper();
    e.DataAccessView = monthView_.get();
    e.MenuSink = tariffs_.get();
    env_.FindMenuAction = [this](const std::string& name) { return main_->Actions().contains(name); };
    env_.ValidateUserProviders = [this] {
        if (providers_) providers_->ValidateUserProviders();
    };
}

bool ShellAssembly::loadSettings() {
    bool complete = settings::LoadSettings(ini_, *registry_, "", env_);
    engine_->RemoveInterruptedWrites();
    // The monitors were made before the settings were there: their polls follow them now.
    ApplyMonitorTimings();
    return complete;
}

void ShellAssembly::ApplyMonitorTimings() {
    if (!systemMonitors_) return;
    const TEXTENDEDCFG& c = ini_.ExtendedCfg;
    systemMonitors_->Hub().ApplyRASSettings();
    TComPortClass& com = systemMonitors_->ComPort();
    com.SetInterval(static_cast<std::uint32_t>(std::max(100, c.COMCHECKINT > 0 ? c.COMCHECKINT : 1000)));
    com.SetPriority(static_cast<TThreadPriority>(std::min<int>(c.COMCHECKPRIORITY, tpTimeCritical)));
}

void ShellAssembly::dataFolderReady() {
    // What an older version left readable by everyone is the user's alone again: the default
    // data folder (the program's own) and the program's files in any data folder (in a folder
    // shared with the group the group keeps its rights). A file of the program's that is not the
    // user's (a link planted by someone else) is told once, now.
    const std::string dataPath = engine_->GetDataPath();
    // The folder is the one the program works in from now on: gone later, it is not made anew.
    THelpToolsClass::HoldDataFolder(dataPath);
    // The connection defaults are read while the folder is known to be there: should it go, a
    // known link stays known (no wizard) from what was read.
    engine_->LoadConnDefImage();
    datafiles::makeDataFolderPrivate(dataPath, datafiles::sameFolder(dataPath, paths::defaultDataDir()));
    engine_->TellRefusedDataFiles();
    // The temporaries of office exports that an end of the program interrupted.
    RemoveOfficeExportLeftovers(DocumentsFolder());
    // The tariffs and the provider tariffs belong to the data folder now known to be writable.
    engine_->RemoveSortLeftovers();
    engine_->SetTariffFolders(opt_.programDir, engine_->GetDataPath());
    providers_ = std::make_unique<TProviderClass>(ProviderContextFor(*engine_, opt_.programDir));
    engine_->Providers = providers_.get();
    engine_->ProviderUsage = providers_.get();
}

bool ShellAssembly::SaveSettings() {
    return settings::SaveSettingsOrReport(ini_, env_);
}

bool ShellAssembly::MainOnCreate() {
    std::vector<std::string> args = opt_.args;
    const bool created = startUp_->MainOnCreate(args, *monitorControl_);
    if (!created) startUp_->EndBeforeMetering();
    mail_->BindMailTrayIcon();
    if (created) more_->SetupStatusMeter(*main_->UnitAvailGauge);
    if (created) addOnCommands_->MainCreated();
    return created;
}

void ShellAssembly::CompleteStartUp() {
    startUp_->CompleteStartUp();
    // Ended inside one of its questions (a shutdown, a signal): nothing more starts.
    if (exit_->Ended()) return;
    // The global hot key (default Ctrl+Alt+W) once the settings are complete; at a first start
    // the set-up assistant would register it at its end.
    const MainState& s = main_->State;
    if (!s.AnotherInstance && (s.SettingsComplete || s.FirstStart)) hotKey_->Register(ini_.HotKey ? ini_.HotKey : kDefaultHotKey);
    // The hourly chime's first moment.
    if (!s.AnotherInstance) more_->ScheduleNextHourAlarm(road::DaysOf(ctx_->clock.now()));
    // The disconnect at a time of day runs whenever it is switched on.
    autoDisconnect_->ArmTimeControl();
    autoDisconnect_->BindTrayIcons();
    // The left bar's commands, and the bar shown when it was shown last.
    if (!s.AnotherInstance) navigationCommands_->ShowAtStart();
    addOnCommands_->StartUpCompleted(s.AnotherInstance);
}

ILeadTimes& ShellAssembly::LeadTimes() { return classifier_->LeadTimes(); }

std::optional<int> ShellAssembly::ExitCode() const {
    // A run whose data folder went could not keep what it was to keep: it says it failed.
    if (!shell_->exitCode && engine_ && engine_->DataFolderLost()) return 1;
    return shell_->exitCode;
}

std::vector<CategoryChoice> ShellAssembly::categoryChoices() const {
    std::vector<CategoryChoice> categories;
    for (int i = 0; i < engine_->GetCategoryCount(); ++i) {
        TCategory c = engine_->GetCategory(i);
        categories.push_back({c.id, c.Name});
    }
    return categories;
}

void ShellAssembly::Finish() {
    // A summary still open ends with what is chosen in it; no command runs any more.
    if (openSummaries_ > 0) dialogs_->CloseConnectionSummary();
    busyWalk_.reset();
    // What waited for a walk runs now: the event loop that was to run it has ended.
    if (engine_) engine_->RunWaitingWork();
    // Every connection still known (held behind a window of a command or of a start while the
    // end came) is stored with its own times; only then does the delay lock go.
    if (exit_ && exit_->Ended() && relay_ && relay_->road == road_.get()) road_->StoreEveryConnectionAtEnd();
    // A connection the end could not store in time keeps its file for the next start.
    if (!road_->ConnectionsUnstored()) road_->DeleteCrashFileAtEnd();
    // No connection begins any more: the file kept ready for one goes, while the disk still runs.
    road_->LetSpareStateGo();
    // The disk's last work (done when the road goes) within the end's bound as well.
    const auto endBy = exit_ ? exit_->EndBy() : std::nullopt;
    if (endBy) road_->Keeper().File().Disk().EndBy(*endBy);
    // The settings handed to the hive's writer are stored before the delay lock goes (as long as
    // a save waits for another instance's lock); a failure now, with no window left to tell it
    // in, goes to the error output.
    settings::StopTellingSaveFailures(*hive_);
    if (endBy) {
        const auto left = [&endBy] {
            return std::max(std::chrono::ceil<std::chrono::milliseconds>(*endBy - std::chrono::steady_clock::now()),
                            std::chrono::milliseconds(0));
        };
        hive_->finishWrites(left());
        // What protects a connection the end could not store (its crash-recovery state, a held
        // file) is on disk before the delay lock goes, as far as the bound allows.
        road_->Keeper().File().Settle(left());
    } else {
        hive_->finishWrites();
    }
    if (systemEvents_) systemEvents_->ReleaseAtEnd();
}

void ShellAssembly::offerBufferedWhenIdle() {
    if (!more_ || !more_->BufferedConnectionsWaiting()) return;
    const std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive] {
            if (alive.expired() || !engine_) return;
            engine_->WhenNoWalk([this, alive] {
                if (alive.expired() || !road_ || !more_) return;
                const MainState& st = main_->State;
                if (road_->Phase() != RoadPhase::Idle || st.ConnectionUnderWay() || st.EndRequested ||
                    st.SessionEnding || st.StartingUp)
                    return;
                more_->RestoreBufferedConnection();
            });
        },
        Qt::QueuedConnection);
}

} // namespace kalmora
