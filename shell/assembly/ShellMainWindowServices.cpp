/*
 * Serves the main window's companion by passing each request to the month view, the timer, the
 * road, the commands or the tray. Nearly all controllers are used without a test, so the companion
 * may call these services only once the assembly has made them. The tray icons are looked up on
 * each call and skipped when absent.
 */
#include "shell/assembly/ShellMainWindowServices.h"

#include <QAction>
#include <QStringList>

#include "components/TTrayIcon95.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "monitoring/ui/AutoDisconnectDlgs.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/TIniEntries.h"
#include "shell/commands/AddOnCommands.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/commands/ExitSequence.h"
#include "shell/commands/LiveWindows.h"
#include "shell/commands/MonthView.h"
#include "shell/commands/NavigationCommands.h"
#include "shell/commands/ReportCommands.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/TMain.h"
#include "shell/windows/TMiniStatus.h"
#include "shell/main/Tray.h"

namespace kalmora {

void ShellMainWindowServices::SetCurrentUser(const std::string& user) { a_.monthView_->SetCurrentUser(user); }

void ShellMainWindowServices::LoadMonthView() { a_.monthView_->LoadMonthView(false); }

void ShellMainWindowServices::SetupGridColumns() { a_.monthView_->SetupColumns(); }

// Sets the tick first and then calls the month view's click method directly, because
// QAction::setChecked does not emit triggered. Without the action the sort order stays as it is.
void ShellMainWindowServices::ApplySort(bool ascending) {
    if (QAction* sort = a_.main_->Actions().action("Aufsteigendsortieren1")) {
        sort->setChecked(ascending);
        a_.monthView_->SortAscendingClick();
    }
}

// Returns whether the timer was running before the call, so a caller can restart it only if it had
// been. A second stop in a row returns false, so for nested stops the first result is the one to
// keep.
bool ShellMainWindowServices::StopHousekeeping() {
    const bool was = a_.houseKeepingTimer_->GetEnabled();
    a_.houseKeepingTimer_->SetEnabled(false);
    return was;
}

void ShellMainWindowServices::StartHousekeeping() { a_.houseKeepingTimer_->SetEnabled(true); }

bool ShellMainWindowServices::HousekeepingRunning() const { return a_.houseKeepingTimer_->GetEnabled(); }

std::int32_t ShellMainWindowServices::LeadTimeOf(const std::string& target, const std::string& user) {
    return a_.classifier_->Checker().GetLeadTime(target, user);
}

std::int32_t ShellMainWindowServices::ProviderFreeSecondsUsed() const { return a_.road_->ProviderFreeSecondsUsed(); }

void ShellMainWindowServices::SyncCaptionText() { a_.road_->SyncCaptionText(); }

void ShellMainWindowServices::BudgetCutNotice(const std::string& caption, const std::string& text) {
    // The main window is passed as the owner of the notice.
    ShowUniversalDiscDlg(toQ(caption), toQ(text), a_.main_.get());
}

void ShellMainWindowServices::ShowStatistics() { a_.reportCommands_->ShowStatistics(); }

void ShellMainWindowServices::PrintMarkedConnections(const TCheckBoxGrid& grid) {
    // The list window checked the right; the printer set-up and its messages are the command's.
    a_.reportCommands_->PrintMarkedRows(grid);
}

// Converts the lines to Qt strings in their order and uses the same export as the entry commands:
// Word when `word` is true, otherwise Excel.
void ShellMainWindowServices::ExportListToOffice(const std::vector<std::string>& lines, bool word) {
    QStringList list;
    for (const auto& l : lines) list << toQ(l);
    a_.exportToOffice(list, word);
}

void ShellMainWindowServices::ShowTrayIcon(bool visible) {
    if (TTrayIcon95* icon = a_.tray_->KalmoraTrayicon()) icon->SetActive(visible);
}

void ShellMainWindowServices::AnimateTrayIcon(bool animate) {
    if (TTrayIcon95* icon = a_.tray_->KalmoraTrayicon()) icon->SetAnimate(animate);
}

// Derives three tray icons from the state of two actions and the user's settings. Call it again
// after either changes, since nothing here follows them by itself.
void ShellMainWindowServices::SyncDisconnectTrayIcons() {
    const TDialUpNetworkConnection& d = a_.ini_.DialUp;
    TMain& main = *a_.main_;
    auto icon = [&main](const char* name) { return main.findChild<TTrayIcon95*>(QString::fromLatin1(name)); };
    QAction* download = main.Actions().action("AutoDisconnect");
    QAction* unitEnd = main.Actions().action("AutoDisconnectEndUnit1");
    // A missing action counts as disabled, which hides the icons that depend on it.
    const bool afterDownload = download && download->isEnabled();
    const bool beforeUnitEnd = unitEnd && unitEnd->isEnabled() && d.AutoDisconnectTrayIconEnabled;
    // This icon and the disconnect-now icon share the action but have separate settings. With the
    // action enabled, this setting off and DisconnectNowTrayIconEnabled on, only the
    // disconnect-now icon is shown.
    if (TTrayIcon95* i = icon("DiscDownlTrayIcon")) i->SetActive(afterDownload && d.AutoDiscDownlTrayIconEnabled);
    if (TTrayIcon95* i = icon("DiscTimeTrayIcon")) {
        i->SetActive(beforeUnitEnd);
        // The icon moves only while it is shown and its action is ticked. beforeUnitEnd must stay
        // first in the condition: it is true only if unitEnd is not null, which makes the access
        // after it valid.
        i->SetAnimate(beforeUnitEnd && unitEnd->isChecked());
    }
    if (TTrayIcon95* i = icon("DialUpNetworkDisconnectNowTrayIcon"))
        i->SetActive(afterDownload && d.DisconnectNowTrayIconEnabled);
}

void ShellMainWindowServices::RenewIsdnTrayIcons() { a_.tray_->SetISDNTrayIcons(); }

void ShellMainWindowServices::RelayoutLeftBar() {
    // The bar laid out again in its state: collapsed and shown once more.
    a_.navigationCommands_->PanelExpandBtnClick();
    // Needed to undo the first click: the button toggles, so one click alone would leave the bar
    // in the opposite state.
    a_.navigationCommands_->PanelExpandBtnClick();
}

// Null while there are no live windows, so the caller must test the result.
QWidget* ShellMainWindowServices::MiniStatus() { return a_.liveWindows_ ? a_.liveWindows_->MiniStatus() : nullptr; }

bool ShellMainWindowServices::CloseMainWindow() { return a_.exit_->Close(); }

std::string ShellMainWindowServices::Homepage() { return a_.addOnCommands_->Addresses().GetHomepageURL(); }

} // namespace kalmora
