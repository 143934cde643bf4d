/*
 * Connects the menu's tariff switches and configuration commands to their handlers and carries out
 * what a click asks for. The constructor registers the handlers, partly with a condition for when
 * the command is available. A switch handler starts from a check mark that has already changed,
 * refuses or accepts it, brings the settings in line and hands over to saveOptions, while the
 * holiday switch lives in its check mark alone. The configuration handlers test the busy window or
 * the user's right where they need to, run a dialog, and then bring engine, monitors or settings
 * up to date. Settings, engine and connection state are shared through the context, and optional
 * hooks are tested before they are called.
 */
#include "shell/commands/OptionCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include "dialogs/EntryDialogs.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProviderDialogs.h"
#include "dialogs/TBudgetCfgDlg.h"
#include "dialogs/UserDialogs.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/ConnectionDefaultsList.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "platform/qt/QtText.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/services/ShellConnectionDefaultsServices.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

namespace {
// The right to change the tariff zone and the tariff options.
constexpr int kTariffOptionsRight = 7;
// The answer to a rebuild asked for after a user was deleted while a connection is under way.
constexpr const char* kRebuildAfterConnection =
    "Der Datenbestand kann nicht neu aufgebaut werden, solange eine Verbindung aufgezeichnet wird. Starten Sie "
    "den Neuaufbau nach dem Ende der Verbindung im Menü Datei mit \"Prüfung / Neuaufbau Verbindungsdaten...\".";
} // namespace

// The three references are kept, not owned, so their objects must outlive this one. The action
// names bound here are the same strings that setChecked and checked look up later; a name changed
// in one place only would leave the check mark out of step with its handler.
OptionCommands::OptionCommands(ShellContext& ctx, TMainMoreDlgs& more, IProgramConfigServices& programConfig)
    : ctx_(ctx), more_(more), programConfig_(programConfig) {
    ActionRegistry& a = ctx_.actions;
    // Used as the availability condition of several commands. Their handlers test busy() again,
    // because RunAssistantCommand calls some of them directly and so bypasses this condition.
    auto notBusy = [this] { return !busy(); };
    a.bind("gesetzlicherFeiertag1", this, &OptionCommands::gesetzlicherFeiertag1Click);
    // CityPlus is fixed for the whole of a metered connection.
    a.bind("CityPlusTarifverwenden1", this, &OptionCommands::CityPlusTarifverwenden1Click,
           [this] { return !ctx_.state.Metering; });
    a.bind("CityWeekendTarifverwenden1", this, &OptionCommands::CityWeekendTarifverwenden1Click);
    a.bind("Sofortrabattverwenden1", this, &OptionCommands::Sofortrabattverwenden1Click);
    a.bind("Providerverwenden1", this, &OptionCommands::Providerverwenden1Click);
    a.bind("ISDNDoubleMenuItem1", this, &OptionCommands::ISDNDoubleMenuItem1Click);

    // The set-up assistant calls the handlers with its flag; the menu without.
    a.bind("Abrechnungsperioden1", this, &OptionCommands::menuBillingPeriods, notBusy);
    a.bind("ProgrammKonfiguration1", this, &OptionCommands::menuProgramConfig, notBusy);
    a.bind("Sondertarife1", this, &OptionCommands::menuSpecialTariffs, notBusy);
    a.bind("BudgetCfg", this, &OptionCommands::menuBudget, notBusy);
    // Bound without a condition, so the provider configuration can also be opened from the menu
    // during a metered connection; its handler then rereads the free time.
    a.bind("Providerzuweisen1", this, &OptionCommands::menuProviders);
    // Changing the tariff structures waits for the end of a metered connection.
    a.bind("Gebhrendateizuweisen1", this, &OptionCommands::menuTariffStructures,
           [this] { return !busy() && !ctx_.state.Metering; });
    a.bind("VoreinstellungenfrVerbindungen1", this, &OptionCommands::VoreinstellungenfrVerbindungen1Click, notBusy);
    a.bind("Kategorienverwalten1", this, &OptionCommands::Kategorienverwalten1Click);
    a.bind("Benutzerverwaltung1", this, &OptionCommands::Benutzerverwaltung1Click, notBusy);
    // The second half depends on a member that changes while the window is open, which is why the
    // handler calls updateActionStates after each change of it.
    a.bind("Tarifzoneninformation1", this, &OptionCommands::Tarifzoneninformation1Click,
           [this] { return !busy() && !tariffInfoOpen_; });
    a.bind("GrafischeAnzeige1", this, &OptionCommands::GrafischeAnzeige1Click, notBusy);
    a.bind("Tarifvergleich1", this, &OptionCommands::Tarifvergleich1Click);
    a.bind("CheapestProviderBtn", this, &OptionCommands::CheapestProviderBtnClick);
    a.bind("Gebhreneditorstarten1", this, &OptionCommands::Gebhreneditorstarten1Click, notBusy);
}

bool OptionCommands::busy() const { return ctx_.main.Busy(); }

void OptionCommands::saveOptions() {
    // An empty hook counts as success, so the code below runs only when a save was tried and
    // failed.
    if (!saveTariffOptions || saveTariffOptions()) return;
    // Not stored: the switches show the options as stored (read back by the save).
    setChecked("ISDNDoubleMenuItem1", ctx_.ini.ISDNDouble);
    setChecked("CityPlusTarifverwenden1", ctx_.ini.CityPlus.ACTIVE);
    setChecked("CityWeekendTarifverwenden1", ctx_.ini.CityWeekend.ACTIVE);
    setChecked("Sofortrabattverwenden1", ctx_.ini.SRACTIVE);
    // The marks may just have changed back, so the cost text is brought up to date with them as
    // well.
    more_.UpdateCostText(0);
}

void OptionCommands::setChecked(const char* name, bool on) {
    // An unknown name is passed over, and checked() answers false for it, so neither helper needs
    // the action to exist.
    if (QAction* a = ctx_.actions.action(name)) a->setChecked(on);
}

bool OptionCommands::checked(const char* name) const {
    QAction* a = ctx_.actions.action(name);
    return a && a->isChecked();
}

void OptionCommands::rereadFreeTimeWhileMetering() {
    TProviderClass* providers = ctx_.engine.Providers;
    // The tests run from left to right: the provider object must exist before its current entry is
    // looked at. Without metering, a current provider or the hook, nothing happens, so callers may
    // call this after any provider change.
    if (ctx_.state.Metering && providers && providers->CurrentEntry && rereadProviderFreeTime) rereadProviderFreeTime();
}

// ---- option switches --------------------------------------------------------------------------

// Qt has turned a switch over before its handler runs: a switch that the busy window (when
// `idleOnly`) or a missing right refuses gets its check back.
bool OptionCommands::refusedSwitch(const char* name, bool idleOnly) {
    // The order matters: when idleOnly is set and the window is busy, the right is not asked for
    // at all. With idleOnly false the busy window is ignored and the right alone decides.
    if ((!idleOnly || !busy()) && more_.CheckUserRight(kTariffOptionsRight)) return false;
    // Negating the present mark gives the one before the click. Example: an option that was on
    // shows off after the click, checked() is false, and the mark is set to true again. This works
    // once per click; a second call would turn it over again.
    setChecked(name, !checked(name));
    return true;
}

void OptionCommands::gesetzlicherFeiertag1Click() {
    if (refusedSwitch("gesetzlicherFeiertag1", true)) return;
    // Holds for this run only: nothing is saved.
    more_.UpdateCostText(0);
}

void OptionCommands::CityPlusTarifverwenden1Click() { switchSpecialZone(true); }

void OptionCommands::CityWeekendTarifverwenden1Click() { switchSpecialZone(false); }

// Both special zones share this path and differ in action name, settings and message. Switching
// off is unconditional; switching on needs a zone that is configured and also currently selected.
void OptionCommands::switchSpecialZone(bool cityPlus) {
    const char* name = cityPlus ? "CityPlusTarifverwenden1" : "CityWeekendTarifverwenden1";
    // Read before refusedSwitch and negated, since the mark already shows the new state. Example:
    // a click on an option that was off finds the mark on, so wasOn is false and the switch-on
    // path below is taken.
    const bool wasOn = !checked(name);
    if (refusedSwitch(name, true)) return;
    TIniEntries& ini = ctx_.ini;
    TCalcFileIO& e = ctx_.engine;
    // A reference, not a copy: assigning to active further down writes straight into the settings
    // that saveOptions stores.
    bool& active = cityPlus ? ini.CityPlus.ACTIVE : ini.CityWeekend.ACTIVE;
    if (wasOn) {
        active = false;
        saveOptions();
        setChecked(name, false);
        more_.UpdateCostText(0);
        return;
    }
    // The mark is taken back until the zone has been verified. The metering tick reads the marks,
    // and a dialog may stay open below, so the option must not count in the meantime.
    setChecked(name, false);
    // A lambda, because the test is needed twice: before the dialog and again after it. It reads
    // the settings afresh at each call, so the second call sees what the dialog stored. Zone and
    // file must both be filled in, and the file's zone list must contain the zone.
    auto configured = [&] {
        const std::string& zone = cityPlus ? ini.CityPlus.Zone : ini.CityWeekend.Zone;
        const std::string& file = cityPlus ? ini.CityPlus.PhoneProviderFileName : ini.CityWeekend.PhoneProviderFileName;
        return !zone.empty() && !file.empty() && e.ZoneListContains(file, zone);
    };
    if (!configured()) {
        ctx_.messages.ProgMsgBox(cityPlus ? "Es ist keine Tarifzone für den CityPlus Tarif festgelegt. Bitte legen Sie "
                                            "eine Tarifzone fest!"
                                          : "Es ist keine Tarifzone für den CityWeekend Tarif festgelegt. Bitte legen "
                                            "Sie eine Tarifzone fest!",
                                 "", mkFehler, mbOK);
        // The dialog's result is not looked at here. Whether the user set a zone or cancelled
        // shows in the second call of configured() below.
        more_.RunSpecialTariffs(cityPlus ? 2 : 1, ctx_.state.Metering);
    }
    // The settings as they are now (the special-tariff dialog may have set them).
    const std::string& zone = cityPlus ? ini.CityPlus.Zone : ini.CityWeekend.Zone;
    const std::string& file = cityPlus ? ini.CityPlus.PhoneProviderFileName : ini.CityWeekend.PhoneProviderFileName;
    // Being configured is not enough: zone and file must match the engine's current selection. The
    // file name is converted to upper case before the comparison, the zone is compared as it is,
    // so a difference in case matters for the zone but not for the file name in the settings.
    if (configured() && zone == e.CurrentZoneNameStripped && THelpToolsClass::UpperCaseGerman(file) == e.CurrentFileName) {
        active = true;
        // The instant discount does not combine with a special zone.
        setChecked("Sofortrabattverwenden1", false);
        // Mark and setting are changed together and before saveOptions, so that the save stores
        // the new zone and the cleared discount in one go.
        ini.SRACTIVE = false;
        saveOptions();
        setChecked(name, true);
    } else {
        // Reached when the zone is still not configured or another one is selected. Nothing is
        // saved here.
        setChecked(name, false);
    }
    more_.UpdateCostText(0);
}

// Passes false for idleOnly, so unlike the other switches this one also works while the window is
// busy.
void OptionCommands::Sofortrabattverwenden1Click() {
    if (refusedSwitch("Sofortrabattverwenden1", false)) return;
    const bool on = checked("Sofortrabattverwenden1");
    TIniEntries& ini = ctx_.ini;
    ini.SRACTIVE = on;
    // The counterpart of the rule in switchSpecialZone: switching the discount on clears both
    // special zones. Switching it off does not bring them back; the user has to choose one again.
    if (on) {
        setChecked("CityWeekendTarifverwenden1", false);
        setChecked("CityPlusTarifverwenden1", false);
        ini.CityWeekend.ACTIVE = false;
        ini.CityPlus.ACTIVE = false;
    }
    saveOptions();
}

void OptionCommands::Providerverwenden1Click() {
    // The connection start switches the provider off through this command as well: it triggers
    // the checked action, which Qt turns over like a click.
    if (refusedSwitch("Providerverwenden1", true)) return;
    const bool on = checked("Providerverwenden1");
    TProviderClass* providers = ctx_.engine.Providers;
    const std::string& user = ctx_.state.CurrentUser;
    // Without a provider object there is nothing to choose from, so the mark goes off and the
    // button is synchronised, with no save.
    if (!providers) {
        setChecked("Providerverwenden1", false);
        more_.SyncProviderButton();
        return;
    }
    if (on) {
        // Off while the user is being asked, and set again only after a provider has been
        // selected. The early returns below can therefore leave without restoring anything.
        setChecked("Providerverwenden1", false);
        if (providers->CountUserProviders(user) == 0) {
            ctx_.messages.ProgMsgBox("Es ist kein Provider festgelegt, bitte legen Sie einen fest.", "", mkInformation,
                                     mbOK);
            more_.ShowProviderConfig(false);
            // Cleared once more after the configuration, so the mark is off whatever happened
            // while that dialog was open.
            setChecked("Providerverwenden1", false);
            // Counted again because the dialog may have added a provider. If there is still none,
            // the command ends with the option off.
            if (providers->CountUserProviders(user) == 0) {
                more_.SyncProviderButton();
                return;
            }
        }
        const auto entries = providers->GetUserProviders(user);
        // The second part of each entry is the index that SelectUserProvider expects, not the
        // position in this list. With exactly one provider that index is taken without asking;
        // with none, -1 leads to the cancel branch below.
        int index = entries.empty() ? -1 : entries.front().second;
        if (entries.size() > 1) {
            // Metering is handed over as a function rather than a value, so the dialog can ask for
            // the state at the moment it needs it, as a connection can begin or end while it is
            // open.
            ProviderDialogContext pc{*providers, ctx_.engine, user, [this] { return ctx_.state.Metering; },
                                     &ctx_.messages, QIcon(), ctx_.ini.OFFICE97FONT};
            index = ChooseProviderToActivate(pc, &ctx_.main);
        }
        if (index < 0) {
            // Cancelled: the option stays off and nothing is saved.
            more_.SyncProviderButton();
            return;
        }
        // The provider is selected before the mark goes on, so the option is not shown as active
        // without a selection behind it.
        providers->SelectUserProvider(user, true, index);
        setChecked("Providerverwenden1", true);
    } else {
        providers->SelectUserProvider(user, false, 0);
    }
    saveOptions();
    more_.SyncProviderButton();
    // Comes last, so that a running connection takes its free time from the provider selected
    // above.
    rereadFreeTimeWhileMetering();
}

// During a metered connection the switch also records when bundling was on, as segments in seconds
// of the day. An End of 0 marks a segment that is still open. Example: a connection bundled from
// its start at 36000 and switched off at 36100 gets the segment 36000 to 36100; switched on again
// at 36200, a second one opens with 36200 and 0.
void OptionCommands::ISDNDoubleMenuItem1Click() {
    if (refusedSwitch("ISDNDoubleMenuItem1", true)) return;
    const bool on = checked("ISDNDoubleMenuItem1");
    if (ctx_.state.Metering) {
        auto& segments = ctx_.engine.Running.Segments;
        // Taken once, so that the end of one segment and the start of the next carry the same
        // second.
        const std::int32_t t = ctx_.clock.now().secondOfDay();
        if (!on) {
            // Bundled from the start of the connection: one segment from its start.
            if (segments.empty()) segments.push_back({ctx_.engine.Running.StartSecond, 0});
            segments.back().End = t;
        } else {
            // Closes a segment still open before adding another, so that the new one is the only
            // open segment at the end of the list.
            if (!segments.empty() && segments.back().End == 0) segments.back().End = t;
            segments.push_back({t, 0});
        }
    }
    ctx_.ini.ISDNDouble = on;
    saveOptions();
}

// ---- configuration commands -------------------------------------------------------------------

void OptionCommands::Abrechnungsperioden1Click() {
    if (busy()) return;
    if (!more_.CheckUserRight(12)) return;
    // Three separate signs that costs are being worked out: the timer, a calculation in the engine
    // and a metered connection. An empty timer hook counts as not running. Any one of them blocks
    // the editing, with a message, because the user has already passed the right check.
    if ((meteringTimerRunning && meteringTimerRunning()) || ctx_.engine.PricingBusy || ctx_.state.Metering) {
        ctx_.messages.ProgMsgBox("Die Bearbeitung der Abrechnungsperioden ist zur Zeit nicht möglich! "
                                 "Gebührenberechnung läuft.",
                                 "", mkFehler, mbOK);
        return;
    }
    more_.EditBillingPeriods();
}

void OptionCommands::ProgrammKonfiguration1Click(bool restricted) {
    if (busy()) return;
    if (!more_.CheckUserRight(11)) return;
    // Filled in by RunProgramConfig and handled apart from its return value, since a new data
    // folder calls for reloading the data and not for new timings.
    bool dataFolderChanged = false;
    const bool changed = more_.RunProgramConfig(programConfig_, ctx_.state.Metering, dataFolderChanged, restricted);
    if (dataFolderChanged) {
        // The caches go first; otherwise the month view could be filled from data of the former
        // folder.
        ctx_.engine.InvalidateCaches();
        more_.MainWindow().LoadMonthView();
    }
    if (changed) {
        if (ctx_.state.Metering) {
            // The settings are saved and in force; only the intervals and priorities of the
            // timers and monitors wait, so that the metered connection keeps its pace.
            ctx_.messages.ProgMsgBox("Die Programmkonfiguration wurde gespeichert. Die Intervalle und Prioritäten "
                                     "werden erst nach einem Neustart wirksam, da eine Gebührenerfassung läuft.\r"
                                     "Beenden Sie nach dem Verbindungsende Kalmora und starten Sie es erneut!",
                                     "", mkInformation, mbOK);
        } else if (applyTimings) {
            applyTimings();
        }
        ctx_.state.ColumnWidthsChanged = false;
    }
    // Whatever happened: the budget state and the log switches of the monitors.
    ctx_.engine.LoadBudgetState(ctx_.state.CurrentUser, ctx_.clock.now());
    if (IMonitorHub* hub = ctx_.monitors.hub) {
        hub->SetLogs(ctx_.ini.LOGCAPI, ctx_.ini.LOGRAS);
        // The device text is replaced only while the hub is active; otherwise the text shown stays
        // as it is.
        if (hub->Active()) ctx_.main.CurrMonitorDevice->setText(toQ(hub->SourceDescription()));
    }
    if (IRemoteServerClient* remote = ctx_.monitors.remote) {
        int port = 0;
        try {
            // The port is stored as text. std::stoi throws for an empty or non-numeric text and
            // for a number too large for int, and the port then becomes 0. Digits followed by
            // other characters are accepted up to that point, so "8080x" gives 8080.
            port = std::stoi(ctx_.ini.Vermittla.Port);
        } catch (const std::exception&) {
            port = 0;
        }
        remote->Configure(ctx_.ini.Vermittla.Server, port, ctx_.ini.LOGVermittla);
    }
}

void OptionCommands::Sondertarife1Click() {
    if (busy()) return;
    if (!more_.CheckUserRight(10)) return;
    more_.RunSpecialTariffs(0, ctx_.state.Metering);
}

void OptionCommands::BudgetCfgClick() {
    if (busy()) return;
    if (!more_.CheckUserRight(13)) return;
    {
        // The inner block destroys the dialog before the period check below begins.
        TBudgetCfgDlg dlg(ctx_.engine, true, &ctx_.main);
        ApplyFormFont(&dlg, ctx_.ini);
        ExecModal(dlg);
    }
    // This local hides the member function busy() for the rest of the method, so a further busy
    // test would have to stand above it. The period check runs however the dialog was closed.
    BusySpell busy(ctx_.main);
    ctx_.engine.CheckPeriodEnd();
}

void OptionCommands::Providerzuweisen1Click(bool firstConfiguration) {
    if (!more_.CheckUserRight(9)) return;
    more_.ShowProviderConfig(firstConfiguration);
    TProviderClass* providers = ctx_.engine.Providers;
    // "Provider verwenden" without a current provider switches itself off.
    if (checked("Providerverwenden1") && (!providers || !providers->CurrentEntry)) {
        setChecked("Providerverwenden1", false);
        if (providers) providers->SelectUserProvider(ctx_.state.CurrentUser, false, 0);
        saveOptions();
        more_.SyncProviderButton();
    }
    rereadFreeTimeWhileMetering();
    if (refreshStateProviders) refreshStateProviders();
}

void OptionCommands::Gebhrendateizuweisen1Click() {
    if (busy()) return;
    if (!more_.CheckUserRight(8)) return;
    // Monitoring and housekeeping stop before the selection opens, so neither works with tariff
    // structures that are being exchanged. The end of the method starts them again.
    if (suspendMonitoring) suspendMonitoring();
    if (setHousekeeping) setHousekeeping(false);
    // Starts as true so that a cancelled selection, which reloads nothing, still goes on to resume
    // monitoring.
    bool reloaded = true;
    if (more_.SelectTariffStructures()) {
        // The file choice is stored before the reload and regardless of how the reload turns out.
        SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SavePhoneFiles(ctx_.ini, reg); });
        reloaded = more_.ReloadTariffs(true);
    }
    // A failed reload keeps the tariffs loaded before; only when none is left does monitoring
    // stay suspended and the housekeeping off.
    if (!reloaded && ctx_.engine.Structures.empty()) return;
    if (resumeMonitoring) resumeMonitoring();
    // While a connection is just starting, housekeeping stays off here even though monitoring
    // resumes.
    if (!ctx_.state.ConnectionStarting && setHousekeeping) setHousekeeping(true);
}

// True means that the command belongs to this group, not that it was carried out: the handler may
// still have refused it for a busy window or a missing right. Only two of the handlers take the
// restricted flag.
bool OptionCommands::RunAssistantCommand(MainCommand command, bool restricted) {
    switch (command) {
    case MainCommand::Providerzuweisen: Providerzuweisen1Click(restricted); return true;
    case MainCommand::Sondertarife: Sondertarife1Click(); return true;
    case MainCommand::ProgrammKonfiguration: ProgrammKonfiguration1Click(restricted); return true;
    case MainCommand::Gebhrendateizuweisen: Gebhrendateizuweisen1Click(); return true;
    case MainCommand::Abrechnungsperioden: Abrechnungsperioden1Click(); return true;
    case MainCommand::BudgetCfg: BudgetCfgClick(); return true;
    default: return false;
    }
}

void OptionCommands::VoreinstellungenfrVerbindungen1Click() {
    if (busy() || !more_.CheckUserRight(1)) return;
    if (readDialUpEntries) readDialUpEntries();
    TCalcFileIO& e = ctx_.engine;
    // The list and the services are declared before the dialog that receives them, so they are
    // destroyed after it.
    TConnectionDefaultsList list(e, &ctx_.messages, ctx_.state.CurrentUser, ConnectionDefaultsChecks(e, e.Providers));
    ShellConnectionDefaultsServices services(ctx_, more_);
    TConnectionDefaultsDlg dlg(list, services, &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    // The check box says the opposite of the setting: with UseDefaultsForConnections true the box
    // is empty. The first value is kept so that settings are saved only after a real change,
    // whichever button closed the dialog.
    const bool never = !ctx_.ini.UseDefaultsForConnections;
    dlg.NeverUseDefaultsChkBox->setChecked(never);
    ExecModal(dlg);
    if (dlg.NeverUseDefaultsChkBox->isChecked() != never) {
        ctx_.ini.UseDefaultsForConnections = !dlg.NeverUseDefaultsChkBox->isChecked();
        if (ctx_.saveSettings) ctx_.saveSettings();
    }
}

void OptionCommands::Kategorienverwalten1Click() {
    if (!more_.CheckUserRight(5)) return;
    TCatsEditDlg editor(ctx_.engine, &ctx_.main);
    ApplyFormFont(&editor, ctx_.ini);
    ExecModal(editor);
}

void OptionCommands::Benutzerverwaltung1Click() {
    if (busy() || !more_.CheckUserRight(3)) return;
    TUserManagementDlg dlg(ctx_.engine, ctx_.state.CurrentUser, &ctx_.main);
    ApplyFormFont(&dlg, ctx_.ini);
    dlg.RecallUserChkBox->setChecked(ctx_.ini.RECALLOPT2);
    dlg.WinUserChkBox->setChecked(ctx_.ini.SetWinUserOnStartup);
    // Both callbacks capture this object and are set before ExecModal, since the dialog can need
    // them as soon as it runs.
    dlg.DeleteUserProviders = [this](const std::string& user) {
        if (ctx_.engine.Providers) ctx_.engine.Providers->DeleteUserProviders(user);
    };
    dlg.RunDataRebuild = [this] {
        // The rebuild is locked while a connection is under way: said, never silently dropped.
        if (ctx_.state.ConnectionUnderWay()) {
            ctx_.messages.ProgMsgBox(kRebuildAfterConnection, "", mkInformation, mbOK);
            return;
        }
        // Goes through the action registry because the rebuild is not one of the commands bound by
        // this class.
        ctx_.actions.trigger("Datenbestandneuaufbauen1");
    };
    ExecModal(dlg);
    // Taken whatever button closed the dialog.
    ctx_.ini.RECALLOPT2 = dlg.RecallUserChkBox->isChecked();
    ctx_.ini.SetWinUserOnStartup = dlg.WinUserChkBox->isChecked();
    if (ctx_.saveSettings) ctx_.saveSettings();
}

void OptionCommands::Tarifzoneninformation1Click() {
    if (busy() || tariffInfoOpen_) return;
    // Set before the window opens, so a second call arriving while it is open returns at the top
    // instead of opening another.
    tariffInfoOpen_ = true; // offered again once the window is closed
    ctx_.actions.updateActionStates();
    more_.ShowTariffInfo();
    tariffInfoOpen_ = false;
    ctx_.actions.updateActionStates();
}

void OptionCommands::GrafischeAnzeige1Click() {
    if (busy()) return;
    more_.ShowTariffGraph();
}

void OptionCommands::Tarifvergleich1Click() {
    if (runTariffCompare) runTariffCompare();
}

void OptionCommands::CheapestProviderBtnClick() {
    // No availability condition uses this flag, so the command stays enabled and a repeated click
    // during a search is simply ignored. An empty hook must also return here, as calling an empty
    // std::function throws.
    if (cheapestOpen_ || !runCheapestProvider) return;
    cheapestOpen_ = true;
    runCheapestProvider();
    cheapestOpen_ = false;
}

void OptionCommands::Gebhreneditorstarten1Click() {
    if (busy()) return;
    more_.StartTariffEditor();
}


} // namespace kalmora
