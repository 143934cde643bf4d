// Binds the EntryCommands group into the program.
#include "shell/assembly/ShellAssembly.h"

#include "platform/qt/TMyTimer32.h"
#include "reports/ui/OfficeExport.h"
#include "shell/commands/EntryCommands.h"
#include "engine/TLCRClass.h"
#include "shell/road/Housekeeping.h"
#include "shell/commands/LiveWindows.h"
#include "shell/commands/MonthView.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

void ShellAssembly::bindEntryCommands() {
    entryCommands_ = std::make_unique<EntryCommands>(*ctx_, *more_, *monthView_);
    EntryCommands& c = *entryCommands_;
    c.MeteringTimerRuns = [this] { return rateTimer_ && rateTimer_->GetEnabled(); };
    c.SwitchLeastCostRouting = [this] {
        if (housekeeping_) housekeeping_->SwitchLeastCostRouting();
    };
    // The user switch: least-cost routing off, then on again as the new user's state allows.
    monthView_->RestartLeastCostRouting = [this] {
        if (!lcr_) return;
        try {
            lcr_->SetActive(false);
            const bool remote = ctx_->monitors.remote && ctx_->monitors.remote->Active();
            lcr_->SetActive(ini_.DialUp.LCRActivated && ctx_->state.MonitoringResumed && !ctx_->state.Metering &&
                            !remote);
        } catch (const std::exception&) {
            // the housekeeping timer switches it again
        }
    };
    // The summary's two buttons open "Aktueller Status".
    monthView_->ShowCurrentState = [this] {
        if (liveWindows_) liveWindows_->ShowCurrentStateWindow();
    };
    c.RebuildData = [this] { return more_->RebuildData(); };
    c.ExportToOffice = [this](const QStringList& lines, bool word) { exportToOffice(lines, word); };
}

void ShellAssembly::exportToOffice(const QStringList& lines, bool word) {
    const OfficeExportServices office{messages_, services_.launcher, {}, engine_->Locale};
    if (word)
        ExportListToWord(lines, true, office);
    else
        ExportListToExcel(lines, true, office);
}

} // namespace kalmora
