// Binds the OptionCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/OptionCommands.h"

#include <algorithm>

#include "components/TTrayIcon95.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "dialogs/TProgCfgDlg.h"
#include "dialogs/TTarifCompareDlg.h"
#include "dialogs/TariffFileDialogs.h"
#include "engine/TProviderClass.h"
#include "monitoring/ui/TConnectionDefaultsDlg.h"
#include "monitoring/TComPortClass.h"
#include "platform/Paths.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/TMyTimer32.h"
#include "reports/ui/TextPrinterChooser.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TTheIniFile.h"
#include "shell/ConnectionRoad.h"
#include "shell/LiveWindows.h"
#include "shell/MonitorBinding.h"
#include "shell/MonitorControl.h"
#include "shell/ExitSequence.h"
#include "shell/TCurrentStateWnd.h"
#include "shell/TMain.h"
#include "shell/TMainMoreDlgs.h"
#include "shell/Tray.h"

namespace kalmora {

// Fills the callbacks through which the option commands and the configuration dialog reach the
// rest of the program. The context, more_, help_ and hotKey_ are used right here, so they must be
// set up before this call. The timers, the main window, the connection road and the monitor
// control are looked up when a callback runs, so they only have to exist by then.
void ShellAssembly::bindOptionCommands() {
    optionCommands_ = std::make_unique<OptionCommands>(*ctx_, *more_);
    OptionCommands& o = *optionCommands_;
    o.saveTariffOptions = [this] { settings::SaveTariffOptions(ini_, *registry_); };
    o.meteringTimerRunning = [this] { return rateTimer_->GetEnabled(); };
    o.rereadProviderFreeTime = [this] { road_->RereadProviderFreeTime(); };
    o.applyTimings = [this] {
        const TEXTENDEDCFG& c = ini_.ExtendedCfg;
        // A stored priority above the highest level is cut to tpTimeCritical, so that no byte from
        // the settings becomes an invalid enum value.
        auto priority = [](std::uint8_t p) { return static_cast<TThreadPriority>(std::min<int>(p, tpTimeCritical)); };
        // This setting goes to the timer unscaled, but never below 100: a stored 20 becomes 100.
        houseKeepingTimer_->SetInterval(static_cast<std::uint32_t>(std::max(100, c.SYSTIMECHECKINT)));
        houseKeepingTimer_->SetPriority(priority(c.SYSTIMECHECKPRIORITY));
        // This setting is multiplied by 1000 after a lower limit of 1: 5 gives 5000, while 0 or a
        // negative value gives 1000. The limit comes before the cast, since a negative number
        // would turn into a huge unsigned one.
        rateTimer_->SetInterval(static_cast<std::uint32_t>(std::max(1, c.MINTERVAL)) * 1000);
        rateTimer_->SetPriority(priority(c.MINTPRIORITY));
        ApplyMonitorTimings();
        // Both marks go back to -1, so no value reached under the old timings is carried over.
        more_->LastUnitWarningSeconds = more_->LastProviderUnitWarningSeconds = -1;
    };
    o.suspendMonitoring = [this] { monitorControl_->SuspendMonitoring(); };
    o.resumeMonitoring = [this] { monitorControl_->ResumeMonitoring(); };
    o.setHousekeeping = [this](bool run) { houseKeepingTimer_->SetEnabled(run); };
    o.refreshStateProviders = [this] {
        // Neither the live windows nor the state window need exist; without them there is no list
        // to refresh.
        TCurrentStateWnd* state = liveWindows_ ? liveWindows_->CurrentState() : nullptr;
        if (!state) return;
        TProviderClass* providers = engine_->Providers;
        // -1 is passed when no provider is current.
        state->RefreshProviderList(providers && providers->CurrentEntry ? providers->CurrentEntry->ProviderIndex : -1);
    };
    o.fillDefaultsServices = [this](ConnectionDefaultsServices& s) {
        TCalcFileIO& e = *engine_;
        // An action that is not registered counts as unchecked.
        auto checked = [this](const char* name) {
            QAction* a = main_->Actions().action(name);
            return a && a->isChecked();
        };
        s.CurrentUser = main_->State.CurrentUser;
        s.CurrentTariffFile = e.CurrentFileName;
        // Without a current provider the field keeps the value the caller's structure came with.
        if (e.Providers && e.Providers->CurrentEntry)
            s.CurrentProvider = e.Providers->GetProviderName(e.Providers->CurrentEntry->ProviderIndex);
        s.CityPlus = checked("CityPlusTarifverwenden1");
        s.CityWeekend = checked("CityWeekendTarifverwenden1");
        s.ISDNDouble = checked("ISDNDoubleMenuItem1");
        // e refers to the engine object itself, so these callbacks stay usable after this function
        // returns, for as long as the engine lives.
        s.Zones = [&e](const std::string& file) {
            std::vector<std::string> names;
            e.GetZoneNames(file, names);
            return names;
        };
        s.TariffTitle = [&e](const std::string& file) {
            TPhoneFileInfo info;
            return e.GetPhoneFileInfo(file, info) ? info.Title : std::string();
        };
        s.UserProviders = [&e](const std::string& user) {
            std::vector<std::pair<std::int32_t, std::string>> out;
            // The engine delivers name and index, the dialog takes index and name, so each pair is
            // turned round. Without a provider list the result is empty.
            if (e.Providers)
                for (const auto& [name, index] : e.Providers->GetUserProviders(user)) out.emplace_back(index, name);
            return out;
        };
        s.ProviderName = [&e](std::int32_t index) {
            // A missing provider list and an unknown index with an empty name both end as "n/a",
            // so the caller always has a text to show.
            const std::string name = e.Providers ? e.Providers->GetProviderName(index) : std::string();
            return name.empty() ? std::string("n/a") : name;
        };
        s.CategoryEngine = &e;
        s.Messages = messages_;
        s.Help = help_.get();
        s.Users = [&e] {
            std::vector<std::string> users;
            e.GetUserNames(users);
            return users;
        };
        s.ConfigureProviders = [this] { more_->ShowProviderConfig(false); };
    };
    // Captured by value below, because this local is gone by the time the commands run.
    auto printer = [this](QWidget* owner) { return ChooseTextPrinter(owner, messages_); };
    o.runTariffCompare = [this, printer] { RunTarifCompareDialog(*engine_, printer, main_.get()); };
    o.runCheapestProvider = [this, printer] {
        CallByCallServices s;
        // Read at each start of the dialog, not at binding, so a router set or replaced later is
        // the one used.
        s.Router = lcr_.get();
        s.CurrentUserName = [this] { return main_->State.CurrentUser; };
        s.ConnectionActive = [this] { return main_->State.Metering; };
        s.BudgetExceeded = [this] { return more_->BudgetDisconnect(false, 0); };
        s.ReloadTariffs = [this] { return more_->ReloadTariffs(false); };
        s.SavePhoneFiles = [this] { settings::SavePhoneFiles(ini_, *registry_); };
        RunCallbyCallProviderDialog(*engine_, s, printer, main_.get());
    };

    TMainMoreDlgs::ConfigParts& c = more_->Config;
    // A program folder given in the options wins; the platform's own folder is used only when that
    // is empty.
    c.programDir = (opt_.programDir.empty() ? paths::programDir() : opt_.programDir).string();
    c.launcher = services_.launcher;
    c.help = help_.get();
    c.hotKey = hotKey_;
    c.progCfgHooks = [this](ProgCfgHooks& h) {
        h.sound = services_.sound;
        h.currentStructure = [this] { return engine_->CurrentFileName; };
        h.showHolidays = [this](QWidget* owner) { ShowHolidays(more_->TariffDialogs(), owner); };
        h.exportSettings = [this](const std::string& file) {
            // Export and import each work on a store of their own, so nothing read or written in
            // one run remains for the next.
            TTheIniFile store(messages_);
            return settings::ExportSettingsToIni(ini_, store, file, env_);
        };
        h.importSettings = [this](const std::string& file) {
            TTheIniFile store(messages_);
            // Every result other than Imported is reported as false, without telling the caller
            // which one it was.
            return settings::ImportSettingsFromIni(ini_, store, file, env_) == settings::ImportResult::Imported;
        };
    };
}

} // namespace kalmora
