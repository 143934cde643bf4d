#pragma once
// The composition root of the program: builds the settings stores, the main window, its
// controllers and companion, the core's services and the engine object, and binds every
// hook of the core to them. The program block builds it from ProgramOptions (shell/ProgramOptions.h),
// and so do the tests that check the program's road; unit tests of single controllers hand in
// fakes for the messages, the dialogs, the clock, the monitors and the tray parts.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "engine/TCalcFileIO.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "shell/main/ShellContext.h"

class QTimer;

namespace kalmora {

class EntryCommands;
class OptionCommands;
class ShellProgramConfigServices;
class ShellFirstCfgServices;
class DialUpCommands;
class ReportCommands;
class ShellMainWindowServices;
class ShellMainWindowLinks;
class ShellControllerLinks;
class ShellMailWindowServices;
class ShellReportServices;
class NavigationCommands;
class AddOnCommands;
class AutoDisconnect;
class LineMonitorCommands;
class ILineDeviceLayer;
class ISerialLineReader;
class ClockCheckBinding;
class ISystemClock;
class IWindowSystem;
class TModemStatusWindow;
class ConnectionClassifier;
class ConnectionRoad;
class Housekeeping;
class LiveWindows;
class TLCRClass;
class TAWTC;
class ILeadTimes;
class INewConnectionWizard;
class ShellNewConnectionWizardServices;
class ConnectionRelay;
class ProgramMessages;
class IGlobalHotKey;
class ExceptionReporter;
class ExitSequence;
class ExternalRequests;
class MonitorSwitch;
class SystemEvents;
class TariffZoneChoice;
class TariffConvertWindow;
class SystemMonitors;
class TMyTimer32;
class FileCommands;
class MailCommands;
class MainWindowProgress;
class MainWindowShell;
class MonthView;
class Monitors;
class QtEngineDialogs;
class RegistryHive;
class StartUp;
class TDiagnosticLogs;
class TMediaMode;
class THelpToolsClass;
class IMonitorLogs;
class TMain;
class TMainMoreDlgs;
class HelpCommands;
class EveryWindow;
class ToolCommands;
class TProviderClass;
class TTheRegIniFile;
class TWarningDispatcher;
class QtWarningPresenter;
class TariffCommands;
class Tray;
class ViewCommands;

struct ShellOptions {
    std::vector<std::string> args;       // the command line, program first
    IMessages* messages = nullptr;       // null: the Qt message box
    IShellDialogs* dialogs = nullptr;    // null: the Qt dialogs
    const IClock* clock = nullptr;       // null: the process clock
    MonitorSet monitors;                 // null members: not part of this build
    // With no monitors given: the system's monitor hub (dial-up and the other sources).
    bool systemMonitors = true;
    std::filesystem::path programDir;    // empty: the installed program folder
    std::string logOnName;               // empty: the account's name
    ISystemPower* power = nullptr;       // null: systemd-logind on the system bus
    ISystemClock* systemClock = nullptr; // null: systemd-timedated on the system bus
    IWarnings* warnings = nullptr;       // null: the warning windows and sounds
    ISound* sound = nullptr;             // null: the desktop's sounds
    IProcessLauncher* launcher = nullptr; // null: the desktop's (programs and documents)
    INewConnectionWizard* wizard = nullptr; // null: the new-connection wizard window
    // The data check at start-up (the tariff structures loaded); empty: the engine's.
    std::function<bool(TCalcFileIO&)> checkDataAtStartup;
    // The start and end of a metered connection; null: the connection road's.
    IConnectionLifecycle* connection = nullptr;
    // The global hot key; null: the desktop's (an X11 key grab, none on Wayland).
    IGlobalHotKey* hotKey = nullptr;
    // Makes a new global key of the desktop (the main hot key unless `hotKey` is given, and the
    // configuration's hot-key test); empty: the desktop's.
    std::function<std::unique_ptr<IGlobalHotKey>()> desktopKeys;
    // The desktop's windows (the download window of the automatic disconnect); null: the desktop's.
    IWindowSystem* windows = nullptr;
    // The telephone line devices of the system's monitors; null: the system's.
    std::function<std::unique_ptr<ILineDeviceLayer>()> lineDevices;
    // The modem lines of the serial devices the serial-port monitor reads; null: the devices'.
    std::function<std::unique_ptr<ISerialLineReader>()> serialLines;
};

class ShellAssembly {
    // The services of the main window's companion reach the controllers they bind.
    friend class ShellMainWindowServices;
    friend class ShellMainWindowLinks;
    friend class ShellControllerLinks;
    friend class ShellMailWindowServices;

public:
    explicit ShellAssembly(ShellOptions options);
    ~ShellAssembly();
    ShellAssembly(const ShellAssembly&) = delete;
    ShellAssembly& operator=(const ShellAssembly&) = delete;

    // The two start-up steps; MainOnCreate false: the program ends without a main window.
    bool MainOnCreate();
    void CompleteStartUp();
    // After the message loop.
    void Finish();

    TMain& Main() { return *main_; }
    TCalcFileIO& Engine() { return *engine_; }
    TIniEntries& Ini() { return ini_; }
    const CoreServices& Services() const { return services_; }
    ShellContext& Context() { return *ctx_; }
    settings::SettingsEnvironment& SettingsEnv() { return env_; }
    StartUp& StartUpSteps() { return *startUp_; }
    Tray& TrayIcons() { return *tray_; }
    MailCommands& Mail() { return *mail_; }
    Monitors& MonitorControl() { return *monitors_; }
    MonthView& Month() { return *monthView_; }
    TMainMoreDlgs& MoreDlgs() { return *more_; }
    ToolCommands& Tools() { return *toolCommands_; }
    ConnectionRoad& Road() { return *road_; }
    ConnectionClassifier& Classifier() { return *classifier_; }
    // The connection defaults' lead times (the recalculation's).
    ILeadTimes& LeadTimes();
    Housekeeping& HouseKeeping() { return *housekeeping_; }
    TariffCommands& Tariffs() { return *tariffs_; }
    ISystemPower* Power() const { return power_; }
    // The exit code the core asked for, if any.
    std::optional<int> ExitCode() const;
    TMyTimer32& RateTimer() { return *rateTimer_; }
    TMyTimer32& HouseKeepingTimer() { return *houseKeepingTimer_; }
    ConnectionRelay& Connection() { return *relay_; }
    MonitorSwitch& MonitorSwitches() { return *monitorControl_; }
    // The program's own monitors; null when the options gave others.
    SystemMonitors* SystemMonitorSet() { return systemMonitors_.get(); }
    ExitSequence& Exit() { return *exit_; }
    ExternalRequests& Requests() { return *requests_; }
    SystemEvents& Events() { return *systemEvents_; }
    ExceptionReporter& Exceptions() { return *exceptions_; }
    TariffZoneChoice& ZoneChoice() { return *zoneChoice_; }
    AutoDisconnect& AutoDisconnects() { return *autoDisconnect_; }
    TModemStatusWindow* ModemStatus() { return modemStatus_.get(); }
    // The mini status, the clock window and the current-state window.
    LiveWindows& Live() { return *liveWindows_; }
    TAWTC& CaptionText() { return *captionText_; }
    // The least-cost router.
    TLCRClass& LeastCostRouting() { return *lcr_; }
    // The program's clock check; null when the options brought one.
    ClockCheckBinding* ClockCheck() { return clockCheck_.get(); }

    // The command groups, each bound in its own file ShellAssembly_<group>.cpp.
    // The commands on the month view's connections: entries, sorting, checks and the list's outputs.
    EntryCommands& EntryCmds() { return *entryCommands_; }

    // The tariff option switches and the configuration commands of the menu "Verwaltung".
    OptionCommands& OptionCmds() { return *optionCommands_; }

    // The dial-up menus, their entry commands and the least-cost-routing commands.
    DialUpCommands& DialUpCmds() { return *dialUpCommands_; }

    // The report windows: monthly bills, overview, statistics, printing, export and calendar.
    ReportCommands& ReportCmds() { return *reportCommands_; }

    // The left bar and the window, tray and web commands of the main window.
    NavigationCommands& Navigation() { return *navigationCommands_; }

    // User switch, set-up assistant, online update and the add-on libraries.
    AddOnCommands& AddOns() { return *addOnCommands_; }

    // Saves the whole settings with the engine's year list, the start-up section included;
    // false after its message.
    bool SaveSettings();
    // The polls of the program's own monitors (dial-up, serial port) as the settings say.
    void ApplyMonitorTimings();

private:
    void bindEngineHooks();
    // Waits until `settled` holds (a disk's mark, another program's lock), letting the program's
    // events run meanwhile with a walk held, as a box does; the user's input waits too, with a
    // busy cursor past the first seconds. It asks `settled` only while its own loop is the
    // innermost one: a window opened inside the wait (the new-connection wizard, a notice, a
    // box, another wait) is answered with nothing taken by the wait, and `away` tells how long
    // such windows were open so far (a lock's bound does not run meanwhile); the wait asks again
    // once they have been answered. `watch` hands the wait a waker that another thread calls
    // when waiting may be over (the disk's thread, through the mark), kept while the object it
    // returns lives; without one the wait asks every few tens of milliseconds (a lock, which
    // tells nobody when it goes). An end of the program asked meanwhile ends the wait's loop with
    // main()'s (and no loop runs after it): the wait gets a last bounded while, and what is not
    // settled by then the caller gives up. Once the end has begun every such wait shares the
    // end's one bound (ExitSequence::EndBy), however many there are.
    using WaitWatch = std::function<std::shared_ptr<void>(std::function<void()> wake)>;
    void waitWithTheWindowGoingOn(const std::function<bool(std::chrono::steady_clock::duration away)>& settled,
                                  const WaitWatch& watch = {});
    // The connections set aside at the start (refused while a connection ran) are offered again
    // once the road is idle: from the event loop, when no walk of the file layer is under way.
    void offerBufferedWhenIdle();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
    // The categories of the category file, as the summary at the end of a connection lists them.
    std::vector<CategoryChoice> categoryChoices() const;
    int openSummaries_ = 0; // summaries shown whose answer has not come yet
    // The walk the main window's busy spell holds (TMain::Busy): work that reaches the stored
    // connections from a timer or an answer waits until the command is through.
    std::optional<TFileIO::Walk> busyWalk_;
    bool loadSettings();
    void dataFolderReady();

    ShellOptions opt_;
    std::unique_ptr<IMessages> ownMessages_;
    std::unique_ptr<ProgramMessages> programMessages_; // the messages every part of the program gets
    std::unique_ptr<IShellDialogs> ownDialogs_;
    std::unique_ptr<ISystemPower> ownPower_;
    IMessages* messages_ = nullptr;
    IShellDialogs* dialogs_ = nullptr;
    ISystemPower* power_ = nullptr;

    std::shared_ptr<RegistryHive> hive_;
    std::unique_ptr<TTheRegIniFile> registry_;
    TIniEntries ini_;
    settings::SettingsEnvironment env_;

    std::unique_ptr<TMain> main_;
    std::unique_ptr<ShellMainWindowLinks> mainWindowLinks_; // before the core's side that uses it
    std::unique_ptr<ShellControllerLinks> controllerLinks_;  // before the controllers that use it
    std::unique_ptr<MainWindowShell> shell_;
    std::unique_ptr<MainWindowProgress> progress_;
    std::unique_ptr<QtEngineDialogs> engineDialogs_;
    std::unique_ptr<IHelp> help_;
    std::unique_ptr<EveryWindow> everyWindow_; // F1 help and the caption's width of every window
    std::unique_ptr<ISound> sound_;
    std::unique_ptr<IProcessLauncher> launcher_;
    std::unique_ptr<QtWarningPresenter> warningPresenter_;
    std::unique_ptr<TWarningDispatcher> warnings_;
    CoreServices services_;
    std::unique_ptr<THelpToolsClass> logTools_;
    std::unique_ptr<TDiagnosticLogs> logs_;
    std::unique_ptr<IMonitorLogs> logSink_;
    std::unique_ptr<SystemMonitors> systemMonitors_;
    std::unique_ptr<TMediaMode> ownMedia_;
    std::unique_ptr<TMyTimer32> rateTimer_;
    std::unique_ptr<TMyTimer32> houseKeepingTimer_;
    std::unique_ptr<ClockCheckBinding> clockCheck_;
    std::unique_ptr<TCalcFileIO> engine_;
    std::unique_ptr<TariffConvertWindow> compileWindow_;
    std::unique_ptr<TProviderClass> providers_;
    std::unique_ptr<ShellContext> ctx_;
    std::unique_ptr<ConnectionRoad> road_;
    std::unique_ptr<ShellMainWindowServices> mainWindowServices_;
    std::unique_ptr<TMainMoreDlgs> more_;
    std::unique_ptr<MonthView> monthView_;
    std::unique_ptr<Monitors> monitors_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<TariffCommands> tariffs_;
    std::unique_ptr<FileCommands> fileCommands_;
    std::unique_ptr<HelpCommands> helpCommands_;
    std::unique_ptr<ToolCommands> toolCommands_;
    std::unique_ptr<ViewCommands> viewCommands_;
    std::unique_ptr<StartUp> startUp_;
    std::unique_ptr<ShellNewConnectionWizardServices> wizardServices_;
    std::unique_ptr<INewConnectionWizard> ownWizard_;
    std::unique_ptr<ConnectionClassifier> classifier_;
    std::unique_ptr<Housekeeping> housekeeping_;
    std::unique_ptr<TAWTC> captionText_;
    std::unique_ptr<ConnectionRelay> relay_;
    std::unique_ptr<MonitorSwitch> monitorControl_;
    std::unique_ptr<ExitSequence> exit_;
    std::unique_ptr<ExternalRequests> requests_;
    std::unique_ptr<SystemEvents> systemEvents_;
    std::unique_ptr<ExceptionReporter> exceptions_;
    std::unique_ptr<TariffZoneChoice> zoneChoice_;
    std::unique_ptr<IGlobalHotKey> ownHotKey_;
    IGlobalHotKey* hotKey_ = nullptr;
    void bindRunningControl();
    std::unique_ptr<ShellMailWindowServices> mailWindowServices_;
    std::unique_ptr<MailCommands> mail_;
    // The line and serial-port monitors' windows and the automatic disconnect.
    void bindLineMonitors();
    void bindAutoDisconnect();
    std::unique_ptr<AutoDisconnect> autoDisconnect_;
    std::unique_ptr<TModemStatusWindow> modemStatus_;
    std::unique_ptr<LineMonitorCommands> lineCommands_;
    std::unique_ptr<LiveWindows> liveWindows_;
    std::unique_ptr<TLCRClass> lcr_;
    std::unique_ptr<QTimer> lcrTimer_;

    // ShellAssembly_Entries.cpp
    void bindEntryCommands();
    // The office export of list lines (first line the heading); `word` false: the spreadsheet.
    void exportToOffice(const QStringList& lines, bool word);
    std::unique_ptr<EntryCommands> entryCommands_;

    // ShellAssembly_Options.cpp
    void bindOptionCommands();
    std::unique_ptr<ShellProgramConfigServices> programConfigServices_;
    std::unique_ptr<OptionCommands> optionCommands_;

    // ShellAssembly_DialUp.cpp
    void bindDialUpCommands();
    std::unique_ptr<DialUpCommands> dialUpCommands_;

    // ShellAssembly_Reports.cpp
    void bindReportCommands();
    std::unique_ptr<ShellReportServices> reportServices_;
    std::unique_ptr<ReportCommands> reportCommands_;

    // ShellAssembly_Navigation.cpp
    void bindNavigation();
    std::unique_ptr<NavigationCommands> navigationCommands_;

    // ShellAssembly_AddOns.cpp
    void bindAddOns();
    std::unique_ptr<ShellFirstCfgServices> firstCfgServices_;
    std::unique_ptr<AddOnCommands> addOnCommands_;
public:
    // A new least-cost router (another user logged on); LeastCostRouting() names the new one.
    void RenewLeastCostRouting();
private:
};

// The desktop's log-on name of this account.
std::string LogOnName();

} // namespace kalmora
