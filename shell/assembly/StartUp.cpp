#include "shell/assembly/StartUp.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QLabel>

#include <filesystem>

#include "components/TRePosApp.h"
#include "dialogs/FormTools.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/TMyTimer32.h"
#include "engine/TProviderClass.h"
#include "platform/NameCase.h"
#include "platform/Paths.h"
#include "settings/TTheRegIniFile.h"
#include "settings/LogFiles.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/commands/MonthView.h"
#include "shell/road/Monitors.h"
#include "shell/main/ShellDialogs.h"
#include "shell/main/ShellSeams.h"
#include "netservices/OnlineUpdateLink.h"
#include "shell/main/StartUpRules.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/commands/TariffCommands.h"
#include "shell/main/TariffZoneChoice.h"
#include "shell/main/Tray.h"
#include "shell/commands/ViewCommands.h"

namespace kalmora {

namespace fs = std::filesystem;

StartUp::StartUp(ShellContext& ctx, StartUpParts parts) : ctx_(ctx), parts_(parts) {}

void StartUp::message(const std::string& text, const std::string& caption, int kind) {
    parts_.more.CloseStartWindow(true);
    ctx_.messages.ProgMsgBox(text, caption, kind, mbOK);
}

bool StartUp::EnsureWritableDataFolder() {
    for (;;) {
        std::string folder = ctx_.engine.GetDataPath();
        paths::createPrivateFolder(folder);
        // The probe is a new file of a unique name: whatever lies under any name (a link
        // planted there too) is never touched.
        const fs::path probe = paths::makeUniqueFile(folder, paths::temporaryPrefix("KM-DUMMY.dat"));
        if (!probe.empty()) {
            std::error_code ec;
            fs::remove(probe, ec);
            return true;
        }
        message("Kalmora kann in den Ordner " + folder +
                " nicht schreiben. Bitte geben Sie einen Ordner an, in den Kalmora schreiben kann.");
        // Cancel ends the program: without a writable data folder nothing can be stored.
        if (!parts_.more.ChooseDataFolder()) return false;
    }
}

bool StartUp::CheckClockYear() {
    if (auto text = ClockYearMessage(ctx_.clock.now().year)) {
        message(*text);
        return false;
    }
    return true;
}

void StartUp::PrepareTariffs() {
    // The stale sources are compiled through the engine's wait window.
    ctx_.engine.CheckRateFiles();
    ctx_.ini.TariffUpdatesAvail = false;
}

bool StartUp::FirstStartTariffs() {
    auto& ini = ctx_.ini;
    ctx_.state.FirstStart = true;
    ini.ComPort = 1;
    ini.TAPISTART = false;
    ini.CAPIRASSTART = true;
    ini.VermittlaStart = false;
    ini.NoMonitoring = false;
    ini.ShowFirstCfgOnStartup = false;
    ini.ShowTipsTricks = false;
    PrepareTariffs();
    std::vector<std::string> listed;
    ctx_.engine.ListPhoneFiles(listed);
    auto pick = PickFirstTariffFile(listed);
    if (!pick) {
        message("Kalmora konnte keine Tarifstrukturen finden. Erstellen Sie eine mit dem Kalmora-Editor und starten "
                "Sie Kalmora erneut.");
        return false;
    }
    bool known = false;
    for (const auto& f : ini.PhoneFiles) known = known || names::equalNoCase(f, *pick);
    if (!known) ini.PhoneFiles.push_back(*pick);
    if (ctx_.saveSettingsWithStartUp) ctx_.saveSettingsWithStartUp();
    return true;
}

bool StartUp::ChooseUser() {
    auto& engine = ctx_.engine;
    auto& state = ctx_.state;
    const int period = engine.ShownPeriod, year = engine.ShownYear;
    engine.LoadUsers(period, year);
    // The first user's window ended unanswered: the program ends, and no user is made.
    if (endRequested()) return false;
    std::vector<std::string> names;
    engine.ListUserNames(period, year, &names);
    if (names.empty()) {
        std::string name = logOnName, password;
        parts_.more.AskNewUser(name, password, true);
        if (endRequested()) return false;
        TUserRights rights{};
        rights.fill(1);
        engine.AddUser(year, name, password, 1, rights);
        engine.LoadUsers(period, year);
        engine.ListUserNames(period, year, &names);
    }
    UserChoiceInput in;
    for (const auto& n : names) in.users.push_back({n, !engine.GetUserPassword(n).empty()});
    if (state.UserFromCommandLine) in.commandLineUser = cmd_.UserName;
    in.recallLastUser = ctx_.ini.RECALLOPT2;
    in.lastUser = ctx_.ini.LastConfig.LastUser;
    in.useLogOnName = ctx_.ini.SetWinUserOnStartup;
    in.logOnName = logOnName;
    UserChoice choice = kalmora::ChooseUser(in);
    state.UserFromCommandLine = choice.fromCommandLine;
    state.ProposedUser = choice.needLogin ? choice.preselected : choice.user;
    if (choice.needLogin) {
        LoginRequest request;
        request.users = names;
        request.preselected = choice.preselected;
        request.checkPassword = [&engine](const std::string& user, const std::string& typed) {
            return engine.CheckUserPassword(user, typed);
        };
        auto chosen = ctx_.dialogs.Login(request);
        if (!chosen || chosen->empty() || endRequested()) return false;
        choice.user = *chosen;
    }
    state.CurrentUser = choice.user;
    return true;
}

bool StartUp::MainOnCreate(const std::vector<std::string>& args, IMonitorModes& modes) {
    auto& state = ctx_.state;
    auto& ini = ctx_.ini;
    auto& engine = ctx_.engine;
    auto& main = ctx_.main;
    bool fatal = false;

    state.MonitoringResumed = true;
    state.StartingUp = true;
    parts_.monthView.FillMonthNames();
    BusySpell busy(main);
    engine.ShownYear = 0;
    state.SettingsComplete = loadSettings ? loadSettings() : false;
    if (ctx_.monitors.clockCheck) ctx_.monitors.clockCheck->LoadSettings();
    if (ini.OFFICE97FONT && !IsFormFontInstalled()) ini.OFFICE97FONT = false;
    state.ExitAfterConnection = false;

    engine.ParseCommandLine(args, cmd_);
    state.UserFromCommandLine = cmd_.UserGiven;
    state.ExitAfterConnection = cmd_.ShutDown;
    state.ExceptionLog = cmd_.ExceptionLog;
    main.setWindowTitle(QString::fromUtf8(app::kProductTitle));

    // The drive-root and floppy checks have no meaning here; the data folder must be writable.
    const std::string folderBefore = engine.GetDataPath();
    if (!EnsureWritableDataFolder()) fatal = true;
    // Another folder was chosen: whether its tariff structures are there decides the first start,
    // not the folder that could not be written (which would set the monitors back).
    if (!fatal && engine.GetDataPath() != folderBefore && loadSettings) {
        state.SettingsComplete = loadSettings();
        if (ini.OFFICE97FONT && !IsFormFontInstalled()) ini.OFFICE97FONT = false;
    }
    if (!fatal && !CheckClockYear()) fatal = true;
    if (fatal || endRequested()) {
        state.AnotherInstance = state.Fatal = true;
        return false;
    }
    if (dataFolderReady) dataFolderReady();
    engine.PricingBusy = 0;
    SetIsWinNT(cmd_.KeepNT ? 1 : 0);
    SetIsWin98OrME(cmd_.Keep98 ? 1 : 0);

    // The logs of the data folder, each as its switch says: the line monitor's, the serial port's
    // and the stored connections' here, the hub's and the remote server client's by themselves.
    if (TDiagnosticLogs* logs = engine.DiagnosticLogs) {
        logs->OpenTAPILog();
        logs->OpenCOMLog();
        logs->OpenConnectsLog();
    }
    if (ctx_.monitors.hub) ctx_.monitors.hub->SetLogs(ini.LOGCAPI, ini.LOGRAS);
    if (ctx_.monitors.remote)
        ctx_.monitors.remote->Configure(ini.Vermittla.Server, std::atoi(ini.Vermittla.Port.c_str()), ini.LOGVermittla);

    if ((!state.SettingsComplete && !FirstStartTariffs()) || endRequested()) {
        state.AnotherInstance = state.Fatal = true;
        return false;
    }
    if (ini.SHOWSTARTWND) parts_.more.ShowStartWindow();
    if (rateTimer) {
        rateTimer->SetInterval(static_cast<std::uint32_t>(std::max(1, ini.ExtendedCfg.MINTERVAL)) * 1000);
        rateTimer->SetPriority(static_cast<TThreadPriority>(std::min<int>(ini.ExtendedCfg.MINTPRIORITY, tpTimeCritical)));
    }
    if (engine.Providers) engine.Providers->ValidateUserProviders();

    if (!parts_.monitors.Choose(cmd_)) fatal = true;
    if (!fatal && checkDataAtStartup && !checkDataAtStartup()) fatal = true;
    if (fatal || endRequested()) {
        state.AnotherInstance = state.Fatal = true;
        return false;
    }

    parts_.monthView.SelectToday();
    engine.LoadCategories();
    state.ResourcesReady = true;
    parts_.tray.CreateIcons();
    if (dialUpEntries) dialUpEntries();
    // Watched from here on: a link that comes (and goes) while the log-on window or a question of
    // the start is open is known with its own moment, and kept until metering begins.
    if (connections) connections->KeepStartsUntilMetering();
    parts_.monitors.StartChosen(modes);

    if (!ChooseUser()) {
        state.AnotherInstance = true;
        return false;
    }
    main.SetUserCaption(state.CurrentUser);
    parts_.monthView.LoadMonthView(false);
    busy.End();
    ctx_.actions.action("Aufsteigendsortieren1")->setChecked(ini.SortConnectListAscending);
    engine.BuildTariffMenu();
    // The switches from the settings first; the zone then ticks CityWeekend and CityPlus only
    // in their own zone.
    parts_.tariffs.UpdateTariffOptionChecks();
    parts_.zones.SelectStartZone();
    if (engine.Providers && !ini.LastConfig.LastProvider.empty() &&
        engine.Providers->HasUserProviderByName(state.CurrentUser, ini.LastConfig.LastProvider))
        engine.Providers->SelectUserProviderByName(state.CurrentUser, true, ini.LastConfig.LastProvider);
    parts_.tariffs.UpdateProviderCheck();
    engine.UpdateCityPlusPeriod();
    engine.BuildHolidayLists(ini.Holidays, engine.ShownYear);
    if (buildProgramsMenu) buildProgramsMenu();
    state.ColumnWidthsChanged = false;
    parts_.more.CloseStartWindow(false);
    if (endRequested()) return false;
    parts_.more.UpdateCostText(0);
    state.StartingUp = false;
    return true;
}

bool StartUp::endRequested() {
    if (!ctx_.state.EndRequested) return false;
    // Ended before the main window was complete: like a cancelled log-on, nothing is saved.
    ctx_.state.AnotherInstance = true;
    parts_.more.CloseStartWindow(false);
    return true;
}

void StartUp::EndBeforeMetering() {
    parts_.monitors.SwitchOff();
    // Nothing is stored for a user who has not logged on, nor before an interrupted store of an
    // earlier run is completed.
    if (connections) connections->EndEveryConnection();
}

void StartUp::CompleteStartUp() {
    auto& state = ctx_.state;
    auto& ini = ctx_.ini;
    // A program cannot change the desktop's currency symbol; on Yes its own money texts use "€".
    if (ini.CurrencyWarning) {
        if (const auto question = CurrencyQuestion(currencySymbol);
            question && ctx_.messages.ProgMsgBox(*question, "", mkBestaetigung, mbYesNo) == mrYes)
            ctx_.engine.Locale.CurrencyString = "€";
        ini.CurrencyWarning = false;
    }
    state.NoUnitInfo = false;
    if (state.AnotherInstance) {
        EndBeforeMetering();
        return;
    }
    // What an earlier run left is taken up before anything is metered or stored: its
    // interrupted store completed, its unstored connection set aside for the offer below. Then
    // the connections kept since the monitors' start, in the order seen.
    parts_.more.TakeUpLeftovers();
    ctx_.state.ProposedUser.clear();
    if (connections) connections->BeginMetering();
    ctx_.engine.CheckPeriodEnd();
    if (houseKeepingTimer) {
        houseKeepingTimer->SetInterval(static_cast<std::uint32_t>(std::max(100, ini.ExtendedCfg.SYSTIMECHECKINT)));
        houseKeepingTimer->SetPriority(
            static_cast<TThreadPriority>(std::min<int>(ini.ExtendedCfg.SYSTIMECHECKPRIORITY, tpTimeCritical)));
        houseKeepingTimer->SetEnabled(!state.Metering);
    }
    if (ini.OFFICE97FONT) ApplyFontOption();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        CheckScreenSize(screen->size().width(), screen->size().height());
    ctx_.main.RePosApp->LoadAppPosition(false);
    // A connection left in the crash-recovery file by a program that did not end is offered.
    parts_.more.RestoreBufferedConnection();
    // The machine's shutdown or a signal came while a question was open: the program has ended,
    // and nothing more of the start-up is shown.
    if (state.SessionEnding) return;
    if (ini.ShowTipsTricks && state.SettingsComplete && !ini.ShowFirstCfgOnStartup)
        ctx_.dialogs.ShowTips(ini, [this] {
            SaveSettingsPart(
                ctx_, [this](TTheRegIniFile& reg) { return settings::SaveTipsTricks(ctx_.ini, reg); },
                [this](TTheRegIniFile& reg) {
                    settings::LoadTipsTricks(ctx_.ini, reg, settings::contextFor(reg, ctx_.settingsEnv.Defaults));
                });
        });
    parts_.view.ApplyToolbarSetting();
    ctx_.actions.updateActionStates();
    if (dialUpReady) dialUpReady();
    parts_.tray.ShowAtStart();
    if (state.FirstStart) {
        parts_.tray.RestoreFromTray();
        ctx_.messages.ProgMsgBox(
            "Sie haben Kalmora das erste Mal gestartet. Kalmora hat sich selbst auf Ihrem System eingerichtet, so "
            "dass keine weitere Einrichtung des Programms notwendig ist.\rBauen Sie jetzt die Verbindung zu Ihrem "
            "Internetprovider auf, Kalmora wird dies erkennen und Ihnen entsprechende Tarife zur Auswahl anbieten.",
            "", mkInformation, mbOK);
    }
}

void StartUp::MainOnShow() {
    auto& ini = ctx_.ini;
    if (ini.showMainWindowTransparent)
        ctx_.main.setWindowOpacity(std::clamp(ini.MainWindowTransparentIntensity / 255.0, 0.1, 1.0));
    // The reminder is asked only when the online update can be run from here: its command is
    // bound and the separate update program is installed.
    if (!ctx_.actions.isBound("mnuOnlineUpdate") || !UpdateProgramProblem(ctx_.settingsEnv.ProgramFolder).empty()) return;
    const LocalDateTime now = ctx_.clock.now();
    double today = 0;
    if (!THelpToolsClass::TryEncodeDate(now.year, now.month, now.day, today) || today - ini.LastUpdate <= 30) return;
    int answer = ctx_.messages.ProgMsgBox(
        "Die letzte Ausführung des Online-Updates liegt mehr als 30 Tage zurück.\r\rMöchten Sie jetzt nachschauen "
        "ob neue Updates verfügbar sind?",
        app::kProductTitle, mkBestaetigung, mbYesNo);
    if (answer == mrYes) {
        ctx_.actions.trigger("mnuOnlineUpdate");
    } else {
        ini.LastUpdate = today + now.secondOfDay() / 86400.0;
        if (ctx_.saveSettings) ctx_.saveSettings();
    }
}

void StartUp::CheckScreenSize(int screenWidth, int screenHeight) {
    if (screenWidth != 640 || screenHeight != 480 || !ctx_.ini.ExtendedCfg.SCREENDIMCHECK) return;
    const QSize least = ctx_.main.minimumSizeHint();
    if (least.width() <= screenWidth && least.height() <= screenHeight) return;
    ctx_.messages.ProgMsgBox("Das Hauptfenster wird nicht komplett auf Ihren Bildschirm passen!\rKalmora sollte mit "
                             "einer Bildschirmauflösung von minimal 800x600 Punkten genutzt werden.",
                             "Bildschirmauflösung zu niedrig!", mkWarnung, mbOK);
}

void StartUp::ApplyFontOption() {
    const QFont font(FormFontFamily());
    for (QMenu* menu : {ctx_.main.KalmoraTrayIconPopup, ctx_.main.MailPopupMenu})
        if (menu) menu->setFont(ctx_.ini.OFFICE97FONT ? font : QFont());
}

} // namespace kalmora
