// The configuration dialogs of the main window and its tariff tools: the program configuration
// and what is applied after it, the special tariffs, the tariff structures and their reload, the
// tariff windows, the provider list, the data rebuild and the external tools.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "components/TColorGauge95.h"
#include "dialogs/DataFolderDialogs.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProviderDialogs.h"
#include "dialogs/TGraphTarifDlg.h"
#include "dialogs/TProgCfgDlg.h"
#include "dialogs/TReBuildDataDlg.h"
#include "dialogs/TSelectRFDlg.h"
#include "dialogs/TSonderTarifeDlg.h"
#include "dialogs/TTarifInfoDlg.h"
#include "dialogs/TariffDialogContext.h"
#include "dialogs/TariffFileDialogs.h"
#include "engine/PhoneFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/QtText.h"
#include "settings/LogFiles.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/main/MainState.h"
#include "shell/services/ShellSpecialTariffsServices.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {

constexpr std::uint16_t kDefaultHotKeyValue = 49239; // Ctrl+Alt+W

// The five logs of the data folder and the remote-server log, with their switches.
struct LogSwitch {
    bool TIniEntries::*flag;
    void (TDiagnosticLogs::*open)();
    void (TDiagnosticLogs::*close)();
};
const LogSwitch kDataFolderLogs[] = {
    {&TIniEntries::LOGTAPI, &TDiagnosticLogs::OpenTAPILog, &TDiagnosticLogs::CloseTAPILog},
    {&TIniEntries::LOGRAS, &TDiagnosticLogs::OpenRASLog, &TDiagnosticLogs::CloseRASLog},
    {&TIniEntries::LOGCOM, &TDiagnosticLogs::OpenCOMLog, &TDiagnosticLogs::CloseCOMLog},
    {&TIniEntries::LOGCONNECTIONS, &TDiagnosticLogs::OpenConnectsLog, &TDiagnosticLogs::CloseConnectsLog},
    {&TIniEntries::LOGCAPI, &TDiagnosticLogs::OpenCAPILog, &TDiagnosticLogs::CloseCAPILog},
};

} // namespace

void TMainMoreDlgs::SyncProviderButton() {
    QAction* provider = ctx_.actions.action("Providerverwenden1");
    const bool on = provider && provider->isChecked();
    if (QToolButton* p = ctx_.main.MBtn1) {
        p->setEnabled(on);
        if (!on) p->setChecked(false);
    }
}

// ---- Program configuration --------------------------------------------------------------------

bool TMainMoreDlgs::RunProgramConfig(IProgramConfigServices& services, bool metering, bool& dataFolderChanged,
                                     bool firstStart) {
    dataFolderChanged = false;
    if (ctx_.main.Busy()) return false;
    TIniEntries& live = ctx_.ini;
    const std::uint8_t oldIsdnIcon = live.BChannelISDNIconNo;
    const bool oldRasOnTrace = live.RASonCAPITrace;

    IGlobalHotKey& hotKey = services.MainHotKey();
    ProgCfgOptions options;
    options.Recording = metering;
    options.Restricted = firstStart;
    options.TahomaMissing = !IsFormFontInstalled();
    options.Help = Config.help;
    if (options.TahomaMissing) live.OFFICE97FONT = false;
    const bool oldFont = live.OFFICE97FONT;

    TIniEntries work;
    work.Assign(live);
    const ProgCfgOutcome outcome = RunProgramConfigDialog(live, work, services, options, &ctx_.main);

    // "&Nichts": the new data folder, taken for the next start once the program ends. Until then
    // the old one stays in use (a connection stored on the way out goes there).
    std::optional<std::string> folderAfterRestart;
    if (outcome.Result == 1) {
        // a. The data folder: moved, copied or left behind (the program then ends).
        if (!SameDataFolder(work.ExtendedCfg.USERDEFDATAPATH, live.ExtendedCfg.USERDEFDATAPATH)) {
            const bool wasRunning = main_.StopHousekeeping();
            dataFolderChanged = true;
            TDiagnosticLogs* logs = ctx_.engine.DiagnosticLogs;
            if (logs)
                for (const LogSwitch& l : kDataFolderLogs) (logs->*l.close)();
            const int choice = RunDataPathChangeDialog(&ctx_.main, live.OFFICE97FONT);
            bool transferred = false;
            if (choice == TUserDefDataPathChangeDlg::Nothing)
                folderAfterRestart = work.ExtendedCfg.USERDEFDATAPATH;
            else
                transferred = MoveDataFolder(ctx_.engine.GetDataPath(), work.ExtendedCfg.USERDEFDATAPATH,
                                             choice == TUserDefDataPathChangeDlg::Move);
            if (!transferred) {
                dataFolderChanged = false;
                work.ExtendedCfg.USERDEFDATAPATH = live.ExtendedCfg.USERDEFDATAPATH;
                if (logs)
                    for (const LogSwitch& l : kDataFolderLogs)
                        if (live.*l.flag) (logs->*l.open)();
            }
            restoreHousekeeping(wasRunning);
        }
        // b. Without date and time in the title the caption is the product's with the user's name.
        if (!work.DATETIME) ctx_.main.SetUserCaption(ctx_.state.CurrentUser);
        // c. Logs switched off are closed, logs switched on are opened.
        if (TDiagnosticLogs* logs = ctx_.engine.DiagnosticLogs) {
            for (const LogSwitch& l : kDataFolderLogs) {
                if (live.*l.flag && !(work.*l.flag)) (logs->*l.close)();
                if (!(live.*l.flag) && work.*l.flag) {
                    live.*l.flag = true;
                    (logs->*l.open)();
                }
            }
        }
        // d. Whether the holiday selection changed.
        const bool holidaysChanged = live.Holidays != work.Holidays;
        // e. The global hot key from the new value.
        if (!firstStart) {
            hotKey.Unregister();
            hotKey.Register(work.HotKey ? work.HotKey : kDefaultHotKeyValue);
        }
        // f. Raised thresholds may fire again; changed unit-end thresholds start afresh.
        for (int i = 2; i <= 8 && i < static_cast<int>(work.Warnings.size()) && i < static_cast<int>(live.Warnings.size());
             ++i) {
            const TWarningEntry& before = live.Warnings[static_cast<std::size_t>(i)];
            TWarningEntry& after = work.Warnings[static_cast<std::size_t>(i)];
            if (i <= 6 && after.Value > before.Value) after.Warned = false;
            if (i >= 7 && after.Value != before.Value) {
                after.Warned = false;
                (i == 7 ? LastUnitWarningSeconds : LastProviderUnitWarningSeconds) = -1;
            }
        }
        // g. The live settings take the copy and are saved, the start-up chosen on its page too.
        live.Assign(work);
        if (ctx_.saveSettingsWithStartUp) ctx_.saveSettingsWithStartUp();
        // h. Tray icon and left bar.
        if (!firstStart) main_.ShowTrayIcon(live.TrayiconVisible);
        if (live.ControlListVisible) main_.RelayoutLeftBar();
        // i. While metering the tray icon's animation follows the setting.
        if (metering) main_.AnimateTrayIcon(live.ANIMICON);
        if (metering) main_.SyncDisconnectTrayIcons();
        // j. The holiday lists of the shown year.
        if (holidaysChanged) ctx_.engine.BuildHolidayLists(live.Holidays, ctx_.engine.ShownYear);
        // k. Fonts and status colours.
        {
            BusySpell busy(ctx_.main);
            if (oldFont != live.OFFICE97FONT) ApplyFormFont(&ctx_.main, live);
            if (outcome.ColorsChanged && ctx_.main.UnitAvailGauge) SetupStatusMeter(*ctx_.main.UnitAvailGauge);
        }
        // l. The running cost in other windows' captions.
        if (metering) main_.SyncCaptionText();
        // m. Translucency of the main window.
        ctx_.main.setWindowOpacity(live.showMainWindowTransparent
                                       ? std::clamp<int>(live.MainWindowTransparentIntensity, 10, 255) / 255.0
                                       : 1.0);
        if (QWidget* mini = main_.MiniStatus())
            mini->setWindowOpacity(live.showMiniWindowTransparent
                                       ? std::clamp<int>(live.MiniWindowTransparentIntensity, 10, 255) / 255.0
                                       : 1.0);
        // n. The ISDN tray icons.
        if (oldIsdnIcon != live.BChannelISDNIconNo) main_.RenewIsdnTrayIcons();
        // o. The hub follows a changed trace switch.
        if (oldRasOnTrace != live.RASonCAPITrace && !firstStart && !metering)
            if (IMonitorHub* hub = ctx_.monitors.hub; hub && hub->Active()) {
                hub->SetActive(false);
                hub->SetActive(true);
            }
    } else {
        if (outcome.Imported) {
            // "Laden..." replaced the live settings: they are saved, and take effect after a restart.
            if (ctx_.saveSettingsWithStartUp) ctx_.saveSettingsWithStartUp();
            if (metering) {
                ctx_.messages.ProgMsgBox("Die neuen Einstellungen werden verwendet, sobald Kalmora neu gestartet wurde!",
                                         "Geänderte Programmeinstellungen", mkInformation, mbOK);
            } else {
                ctx_.messages.ProgMsgBox("Kalmora muss neu gestartet werden.", "Geänderte Programmeinstellungen",
                                         mkFehler, mbOK);
                // Through the close query: a refused close leaves the program as it is, tray icon included.
                main_.CloseMainWindow();
            }
        }
        if (!firstStart) {
            hotKey.Unregister();
            hotKey.Register(live.HotKey ? live.HotKey : kDefaultHotKeyValue);
        }
    }
    if (folderAfterRestart) {
        ctx_.messages.ProgMsgBox("Kalmora muss beendet und neu gestartet werden, bitte starten Sie es nach dem Beenden neu!",
                                 "Änderung des Datenordners", mkInformation, mbOK);
        // The end may be refused (no right to end, "Nein" while a connection is metered): then
        // the program goes on with the old folder, and the new one is not taken.
        if (main_.CloseMainWindow()) {
            live.ExtendedCfg.USERDEFDATAPATH = *folderAfterRestart;
            if (ctx_.saveSettings) ctx_.saveSettings();
        } else {
            ctx_.messages.ProgMsgBox("Kalmora wurde nicht beendet. Der bisherige Datenordner wird weiter verwendet.",
                                     "Änderung des Datenordners", mkInformation, mbOK);
        }
    }
    return outcome.Result == 1;
}

// ---- Special tariffs, tariff information, rebuild ---------------------------------------------

void TMainMoreDlgs::RunSpecialTariffs(int startPage, bool metering) {
    if (ctx_.main.Busy()) return;
    TCalcFileIO& e = ctx_.engine;
    TIniEntries& live = ctx_.ini;
    ShellSpecialTariffsServices services(ctx_, *this);
    SpecialTariffsOpening opening;
    opening.accountCorrection = !metering;
    // The switches follow the main window's options (disabled during a connection).
    auto enabled = [this](const char* name) {
        QAction* a = ctx_.actions.action(name);
        return a && a->isEnabled();
    };
    opening.cityPlusSwitchEnabled = enabled("CityPlusTarifverwenden1");
    opening.cityWeekendSwitchEnabled = enabled("CityWeekendTarifverwenden1");
    opening.currencyString = e.Locale.CurrencyString;
    opening.decimalSeparator = e.Locale.DecimalSeparator;
    opening.timeSeparator = e.Locale.TimeSeparator;
    const bool allUsersBefore = live.CityPlus.CITYPLUSFORALLUSERS;
    TIniEntries work;
    work.Assign(live);
    if (!RunSonderTarifeDialog(services, opening, live, startPage, work, &ctx_.main)) return;

    auto setChecked = [this](const char* name, bool on) {
        if (QAction* a = ctx_.actions.action(name)) a->setChecked(on);
    };
    const bool zoneSelected = e.LastCheckedStructure >= 0;
    setChecked("CityWeekendTarifverwenden1", zoneSelected && work.CityWeekend.ACTIVE &&
                                                 work.CityWeekend.Zone == e.CurrentZoneName &&
                                                 THelpToolsClass::UpperCaseGerman(work.CityWeekend.PhoneProviderFileName) == e.CurrentFileName);
    setChecked("CityPlusTarifverwenden1", zoneSelected && work.CityPlus.ACTIVE && work.CityPlus.Zone == e.CurrentZoneName &&
                                              THelpToolsClass::UpperCaseGerman(work.CityPlus.PhoneProviderFileName) == e.CurrentFileName);
    live.Assign(work);
    if (ctx_.saveSettings) ctx_.saveSettings();
    e.UpdateCityPlusPeriod();
    setChecked("Sofortrabattverwenden1", live.SRACTIVE);

    // One allowance for everybody: each period starts from the smallest balance of any user.
    if (!allUsersBefore && live.CityPlus.CITYPLUSFORALLUSERS) {
        std::vector<std::string> users;
        e.GetUserNames(users);
        if (!users.empty()) {
            const int year = ctx_.clock.now().year;
            for (int period = 1; period <= 12; ++period) {
                std::int32_t least = live.CityPlus.SUMSECONDS;
                for (const std::string& user : users) {
                    const std::int32_t balance = e.GetCityPlusValue(period, year, user);
                    if (balance >= 0 && balance < least) least = balance;
                }
                e.SetCityPlusValue(period, year, users.front(), least);
            }
        }
    }
}

void TMainMoreDlgs::ShowTariffInfo() {
    kalmora::ShowTariffInfo(TariffDialogs(), ctx_.engine.CurrentFileName, ctx_.engine.CurrentZoneNameStripped, &ctx_.main);
}

bool TMainMoreDlgs::RebuildData() { return RunRebuildCommand(ctx_.engine, &ctx_.main); }

// ---- Tariff structures ------------------------------------------------------------------------

bool TMainMoreDlgs::SelectTariffStructures() {
    try {
        return kalmora::SelectTariffStructures(TariffDialogs(), ctx_.ini.PhoneFiles, &ctx_.main);
    } catch (const std::exception&) {
        ctx_.messages.ProgMsgBox("Exception während des Wechsels der Tarifstrukturen. Beenden Sie Kalmora und starten Sie es "
                                 "erneut!",
                                 "", mkFehler, mbOK);
        return false;
    }
}

namespace {

// The chosen tariff files that are loaded now, in load order, and the zone in use.
struct LoadedTariffs {
    std::vector<std::string> files;
    std::string file, zone;
};

LoadedTariffs loadedTariffs(const TCalcFileIO& e) {
    LoadedTariffs t;
    for (const std::string& f : e.ChosenFiles)
        if (e.StructureIndex(f) >= 0) t.files.push_back(f);
    t.file = e.CurrentFileName;
    t.zone = e.CurrentZoneName;
    return t;
}

bool anyPhoneFileExists(const std::vector<std::string>& files, const std::string& folder) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
        return IsPhoneFileName(f) && paths::findFileNoCase(folder, f).has_value();
    });
}

// Loads `before` again after a failed reload, with its zone in use when it is still there.
bool restoreTariffs(TCalcFileIO& e, const LoadedTariffs& before) {
    std::vector<std::string> files = before.files;
    e.CollectTarifFiles(files, e.GetDataPath());
    if (!e.LoadTarifStructures() && e.Structures.empty()) return false;
    e.BuildTariffMenu();
    std::int32_t s = -1, z = -1;
    e.FindTarifZone(before.file, before.zone, s, z);
    if (s < 0 || z < 0) s = z = 0;
    if (!e.Services.shell || !e.Services.shell->SelectTariffZone(s, z, true)) e.CheckZone(s, z);
    return true;
}

} // namespace

bool TMainMoreDlgs::ReloadTariffs(bool announce) {
    TCalcFileIO& e = ctx_.engine;
    const LoadedTariffs before = loadedTariffs(e);
    bool ok = false;
    // A choice of which no file exists would end the program as at start-up; while tariffs are
    // loaded it counts as a failed reload instead.
    if (before.files.empty() || anyPhoneFileExists(ctx_.ini.PhoneFiles, e.GetDataPath())) {
        try {
            ok = e.CheckDataAtStartup();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok) {
        if (ctx_.settingsEnv.Registry) settings::LoadSettings(ctx_.ini, *ctx_.settingsEnv.Registry, "", ctx_.settingsEnv);
        e.BuildHolidayLists(ctx_.ini.Holidays, e.ShownYear);
        e.UpdateCityPlusPeriod();
        UpdateCostText(0);
        if (announce)
            ctx_.messages.ProgMsgBox("Das Einlesen der Tarife wurde erfolgreich durchgeführt!", "", mkInformation, mbOK);
        return true;
    }
    // The tariffs loaded before stay in use, and they are the chosen ones kept in the settings:
    // a choice that cannot be loaded is not kept for the next start.
    bool kept = false;
    try {
        kept = !before.files.empty() && restoreTariffs(e, before);
    } catch (const std::exception&) {
        kept = false;
    }
    ctx_.ini.PhoneFiles = kept ? before.files : std::vector<std::string>{};
    if (kept)
        UpdateCostText(0);
    else
        ctx_.main.CostTextLabel->setText(QStringLiteral("!ERROR!"));
    SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SavePhoneFiles(ctx_.ini, reg); });
    ctx_.messages.ProgMsgBox("Beim Einlesen der Tarife ist ein Fehler aufgetreten!\rWechseln Sie die Tarifstruktur(en) "
                             "oder beenden Sie Kalmora und starten Sie es erneut.\rZur Zeit ist nur die "
                             "Gebührenerfassung für die geladenen Tarifstrukturen möglich!",
                             "", mkFehler, mbOK);
    return false;
}

void TMainMoreDlgs::ShowTariffGraph() {
    auto checked = [this](const char* name) {
        QAction* a = ctx_.actions.action(name);
        return a && a->isChecked();
    };
    kalmora::ShowTariffGraph(TariffDialogs(), ctx_.engine.CurrentFileName, ctx_.engine.CurrentZoneNameStripped,
                             checked("gesetzlicherFeiertag1"), checked("CityWeekendTarifverwenden1"),
                             checked("CityPlusTarifverwenden1"), &ctx_.main);
}

void TMainMoreDlgs::ShowPhoneFileProperties(const TPhoneFileInfo& info) {
    kalmora::ShowPhoneFileProperties(info, ctx_.engine, Config.launcher, &ctx_.main);
}

// ---- Providers --------------------------------------------------------------------------------

void TMainMoreDlgs::ShowProviderConfig(bool firstConfiguration) {
    TProviderClass* providers = ctx_.engine.Providers;
    if (!providers) return;
    ProviderDialogContext pc{*providers, ctx_.engine, ctx_.state.CurrentUser, [this] { return ctx_.state.Metering; },
                             &ctx_.messages, QIcon(), ctx_.ini.OFFICE97FONT};
    const bool current = kalmora::ShowProviderConfig(pc, firstConfiguration, &ctx_.main);
    if (QAction* a = ctx_.actions.action("Providerverwenden1")) a->setChecked(current);
    SyncProviderButton();
}

// ---- External tools ---------------------------------------------------------------------------

void TMainMoreDlgs::StartTariffEditor() {
    namespace fs = std::filesystem;
    const fs::path editor = fs::path(Config.programDir) / "KM_REdit";
    BusySpell busy(ctx_.main);
    const bool started = Config.launcher && fs::is_regular_file(editor) &&
                         Config.launcher->startDetached(editor.string(), {}, Config.programDir);
    busy.End();
    if (started) return;
    const std::string homepage = main_.Homepage();
    std::string text = "Der Kalmora - Editor konnte nicht geöffnet werden.\rDie Datei \"KM_REdit\" wurde im "
                       "Programmordner nicht gefunden!\r\r";
    if (!homepage.empty()) text += "Sie können ihn von der Webseite " + homepage + " herunterladen.";
    ctx_.messages.ProgMsgBox(text, "Fehler beim Ausführen von " + editor.string(), mkFehler, mbOK);
}

} // namespace kalmora
