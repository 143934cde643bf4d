// Binds the OptionCommands group into the program.
#include "shell/assembly/ShellAssembly.h"
#include "shell/commands/OptionCommands.h"

#include <algorithm>

#include "components/TTrayIcon95.h"
#include "dialogs/TCallbyCallProviderDlg.h"
#include "dialogs/TProgCfgDlg.h"
#include "dialogs/TTarifCompareDlg.h"
#include "dialogs/TariffFileDialogs.h"
#include "engine/TProviderClass.h"
#include "monitoring/TComPortClass.h"
#include "platform/Paths.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/TMyTimer32.h"
#include "reports/ui/TextPrinterChooser.h"
#include "settings/TTheRegIniFile.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TTheIniFile.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/commands/LiveWindows.h"
#include "shell/road/MonitorBinding.h"
#include "shell/road/MonitorControl.h"
#include "shell/services/ShellCallByCallServices.h"
#include "shell/commands/ExitSequence.h"
#include "shell/services/ShellProgramConfigServices.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/Tray.h"

namespace kalmora {

// Makes the services of the program configuration first, because the option command group is
// constructed with them, then fills the group's callbacks and the configuration parts of the
// companion. The sound service and the hot key are dereferenced here and must already exist. The
// callbacks capture the assembly and reach timers, road, monitor control and windows only when
// they are called.
void ShellAssembly::bindOptionCommands() {
    programConfigServices_ =
        std::make_unique<ShellProgramConfigServices>(*ctx_, *more_, *services_.sound, *hotKey_, opt_.desktopKeys);
    optionCommands_ = std::make_unique<OptionCommands>(*ctx_, *more_, *programConfigServices_);
    OptionCommands& o = *optionCommands_;
    // Hands over two steps: one writes the tariff options to the registry, the other reads the
    // same options back from it into ini_.
    o.saveTariffOptions = [this] {
        return settings::SavePartOrReport(
            *registry_, messages_, [this] { return settings::SaveTariffOptions(ini_, *registry_); },
            [this] { settings::LoadTariffOptions(ini_, *registry_, settings::contextFor(*registry_, env_.Defaults)); });
    };
    o.meteringTimerRunning = [this] { return rateTimer_->GetEnabled(); };
    o.rereadProviderFreeTime = [this] { road_->RereadProviderFreeTime(); };
    o.applyTimings = [this] {
        const TEXTENDEDCFG& c = ini_.ExtendedCfg;
        // Caps a stored priority at tpTimeCritical, so a larger byte cannot become a value beyond
        // it. The byte is unsigned and needs no lower limit.
        auto priority = [](std::uint8_t p) { return static_cast<TThreadPriority>(std::min<int>(p, tpTimeCritical)); };
        // At least 100 whatever is stored: 20 gives 100, 250 stays 250. The limit is applied
        // before the cast, so a negative setting cannot wrap to a huge unsigned interval.
        houseKeepingTimer_->SetInterval(static_cast<std::uint32_t>(std::max(100, c.SYSTIMECHECKINT)));
        houseKeepingTimer_->SetPriority(priority(c.SYSTIMECHECKPRIORITY));
        // Unlike the housekeeping interval this setting is multiplied by 1000: 5 gives 5000, while
        // 0 or a negative value is raised to 1 and gives 1000.
        rateTimer_->SetInterval(static_cast<std::uint32_t>(std::max(1, c.MINTERVAL)) * 1000);
        rateTimer_->SetPriority(priority(c.MINTPRIORITY));
        ApplyMonitorTimings();
        // Forgets the seconds of both last unit warnings, so none from before the new timings is
        // kept.
        more_->LastUnitWarningSeconds = more_->LastProviderUnitWarningSeconds = -1;
    };
    o.suspendMonitoring = [this] { monitorControl_->SuspendMonitoring(); };
    o.resumeMonitoring = [this] { monitorControl_->ResumeMonitoring(); };
    o.setHousekeeping = [this](bool run) { houseKeepingTimer_->SetEnabled(run); };
    o.refreshStateProviders = [this] {
        TCurrentStateWnd* state = liveWindows_ ? liveWindows_->CurrentState() : nullptr;
        if (!state) return;
        TProviderClass* providers = engine_->Providers;
        // Without a provider list or a current entry the window gets -1 in place of a provider
        // index.
        state->RefreshProviderList(providers && providers->CurrentEntry ? providers->CurrentEntry->ProviderIndex : -1);
    };
    // Both dialog callbacks below hold a copy of this lambda, since the local one ends with this
    // function.
    auto printer = [this](QWidget* owner) { return ChooseTextPrinter(owner, messages_); };
    o.runTariffCompare = [this, printer] { RunTarifCompareDialog(*engine_, printer, main_.get()); };
    o.runCheapestProvider = [this, printer] {
        // Lives on the stack for this one run of the dialog; the least-cost router is dereferenced
        // here and must exist by then.
        ShellCallByCallServices services(*ctx_, *more_, *lcr_);
        RunCallbyCallProviderDialog(*engine_, services, printer, main_.get());
    };

    TMainMoreDlgs::ConfigParts& c = more_->Config;
    // A program directory given in the options takes precedence over the one the platform reports.
    c.programDir = (opt_.programDir.empty() ? paths::programDir() : opt_.programDir).string();
    c.launcher = services_.launcher;
    c.help = help_.get();
}

} // namespace kalmora
