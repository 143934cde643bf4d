// Binds the DialUpCommands group into the program.
#include "shell/assembly/ShellAssembly.h"

#include "components/TTrayIcon95.h"
#include "engine/TLCRClass.h"
#include "monitoring/TICSMonitor.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "shell/assembly/StartUp.h"
#include "shell/commands/DialUpCommands.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/road/Housekeeping.h"
#include "shell/road/MonitorBinding.h"
#include "shell/road/MonitorControl.h"

namespace kalmora {

void ShellAssembly::bindDialUpCommands() {
    dialUpCommands_ = std::make_unique<DialUpCommands>(*ctx_, [this]() -> TLCRClass& { return *lcr_; });
    DialUpCommands& d = *dialUpCommands_;
    d.help = help_.get();
    d.trayIcon = [this](const char* name) { return main_->findChild<TTrayIcon95*>(QString::fromLatin1(name)); };
    d.checkUserRight = [this](int right) { return more_->CheckUserRight(right); };
    d.budgetExceeded = [this] { return more_->BudgetDisconnect(false, 0); };
    d.saveDialUpSettings = [this] { controllerLinks_->SaveDialUpSettings(); };
    // One group: a save that stops half-way, or whose commit fails, leaves the stored lists as
    // they were, and says so.
    d.saveLCRSettings = [this] {
        settings::SavePartOrReport(*registry_, messages_, [this] { return settings::SaveLCRSettings(ini_, *registry_); });
    };
    d.saveVermittlaSettings = [this] {
        settings::SavePartOrReport(
            *registry_, messages_, [this] { return settings::SaveVermittlaSettings(ini_, *registry_); },
            [this] { settings::LoadVermittlaSettings(ini_, *registry_, settings::contextFor(*registry_, env_.Defaults)); });
    };
    if (systemMonitors_) {
        systemMonitors_->Remote().OnActionsEnabled = [this](bool) { dialUpCommands_->RemoteActionsChanged(); };
        systemMonitors_->DialUpChanged = [this] { dialUpCommands_->DialUpServiceChanged(); };
        dialUpCommands_->noticeDoor = programMessages_.get();
        systemMonitors_->DialUpFailed = [this](const std::string& text) { dialUpCommands_->DialUpFailed(text); };
        systemMonitors_->DialUpBusy = [this](bool pending) { dialUpCommands_->DialUpBusy(pending); };
    }
    startUp_->dialUpEntries = [this] { dialUpCommands_->StartUpEntries(); };
    startUp_->dialUpReady = [this] { dialUpCommands_->StartUpComplete(); };
    // The favourite's icon goes while a connection is metered and is armed again at its end.
    road_->MeteringChanged = [this, before = road_->MeteringChanged](bool metering) {
        if (before) before(metering);
        if (dialUpCommands_) dialUpCommands_->MeteringChanged(metering);
    };
    // Changing the monitoring needs right 6 (ShellControllerLinks::MayChangeMonitoring asks the
    // dial-up commands); routing rests while monitoring is suspended.
}

} // namespace kalmora
