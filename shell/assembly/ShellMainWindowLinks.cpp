/*
 * Passes the core's requests on to the assembly's controllers. Each link tests detached_ before it
 * touches the assembly; the order matters, because after Detach the controllers may be in the
 * middle of being destroyed. A link with no controller to reach does nothing or returns a fixed
 * answer.
 */
#include "shell/assembly/ShellMainWindowLinks.h"

#include "components/TTrayIcon95.h"
#include "platform/qt/QtText.h"
#include "shell/road/ConnectionRelay.h"
#include "shell/road/MonitorControl.h"
#include "shell/commands/MonthView.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/commands/TariffCommands.h"
#include "shell/main/Tray.h"

namespace kalmora {

void ShellMainWindowLinks::LoadMonthView(bool refreshOnly) {
    if (!detached_ && a_.monthView_) a_.monthView_->LoadMonthView(refreshOnly);
}

void ShellMainWindowLinks::SetTrayToolTip(const std::string& text) {
    if (detached_ || !a_.tray_) return;
    if (TTrayIcon95* icon = a_.tray_->KalmoraTrayicon()) icon->SetToolTip(toQ(text));
}

void ShellMainWindowLinks::CloseStartWindow(bool atOnce) {
    if (!detached_ && a_.more_) a_.more_->CloseStartWindow(atOnce);
}

// False also covers the case that no tariff commands can be reached, not only a failed selection.
bool ShellMainWindowLinks::SelectTariffZone(std::int32_t structure, std::int32_t zone) {
    return !detached_ && a_.tariffs_ && a_.tariffs_->SelectTariffZone(structure, zone);
}

void ShellMainWindowLinks::SuspendMonitoring() {
    if (!detached_ && a_.monitorControl_) a_.monitorControl_->SuspendMonitoring();
}

void ShellMainWindowLinks::ResumeMonitoring() {
    if (!detached_ && a_.monitorControl_) a_.monitorControl_->ResumeMonitoring();
}

void ShellMainWindowLinks::EndConnection() {
    if (detached_ || !a_.relay_) return;
    // Every connection the program knows of; what their ends tell is told before the program goes.
    a_.relay_->EndEveryConnection();
    // Must come after the connections have ended, or their notices would not be among those told.
    // Held notices are not asked about here, unlike in TellWaitingNotices.
    if (a_.programMessages_) a_.programMessages_->TellWaitingNotices();
}

// False means that the notices are being held and none was told, so the caller has to ask again
// later. True means they were told or that there is no one to tell them.
bool ShellMainWindowLinks::TellWaitingNotices() {
    if (detached_ || !a_.programMessages_) return true;
    if (a_.programMessages_->NoticesHeld()) return false;
    a_.programMessages_->TellWaitingNotices();
    return true;
}

} // namespace kalmora
