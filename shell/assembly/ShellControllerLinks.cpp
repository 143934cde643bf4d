/*
 * Passes the requests of several controllers on to the parts of the assembly that carry them out.
 * Most links test the part's pointer first: if it is not there, an action does nothing and a query
 * gives a neutral answer, such as a null icon or false. The modem status window is the one object
 * made here; it is stored in the assembly and kept between uses.
 */
#include "shell/assembly/ShellControllerLinks.h"

#include <QAction>
#include <QString>

#include "components/TTrayIcon95.h"
#include "dialogs/ModalRun.h"
#include "monitoring/TComPortClass.h"
#include "monitoring/ui/SerialPortDlgs.h"
#include "platform/qt/GlobalHotKey.h"
#include "settings/Services.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "settings/TTheRegIniFile.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/AddOnCommands.h"
#include "shell/commands/DialUpCommands.h"
#include "shell/commands/LiveWindows.h"
#include "shell/commands/MailCommands.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/TMain.h"
#include "shell/main/Tray.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/road/MonitorBinding.h"
#include "shell/windows/NoticeDlgs.h"

namespace kalmora {

// Searches the main window's children at any depth by their Qt object name. The answer is null
// when there is no main window or no tray icon of that name, so callers must test it.
TTrayIcon95* ShellControllerLinks::NamedTrayIcon(const char* name) {
    return a_.main_ ? a_.main_->findChild<TTrayIcon95*>(QString::fromLatin1(name)) : nullptr;
}

// ---- The exit sequence ------------------------------------------------------------------------

TTrayIcon95* ShellControllerLinks::MainTrayIcon() { return a_.tray_ ? a_.tray_->KalmoraTrayicon() : nullptr; }

void ShellControllerLinks::UnregisterHotKey() {
    if (a_.hotKey_) a_.hotKey_->Unregister();
}

void ShellControllerLinks::StopOneShotTimers() {
    if (a_.road_) a_.road_->StopOneShotTimers();
}

// openSummaries_ is a count and not a flag: with two summaries open, the end of one leaves 1 and
// the answer stays true.
bool ShellControllerLinks::ConnectionSummaryOpen() { return a_.openSummaries_ > 0; }

void ShellControllerLinks::TellWaitingNotices() {
    if (a_.programMessages_) a_.programMessages_->TellWaitingNotices();
}

void ShellControllerLinks::StopSystemEvents() {
    if (a_.systemEvents_) a_.systemEvents_->stop();
}

// ---- The requests of other programs -----------------------------------------------------------

void ShellControllerLinks::RestoreFromTray() {
    if (a_.tray_) a_.tray_->RestoreFromTray();
}

TTrayIcon95* ShellControllerLinks::DiscTimeTrayIcon() { return NamedTrayIcon("DiscTimeTrayIcon"); }

int ShellControllerLinks::AskVolumetra() {
    // With the dialogs of a test the question comes as a message box its script answers.
    if (a_.opt_.dialogs)
        return a_.ctx_->messages.ProgMsgBox(kVolumetraQuestion, kVolumetraCaption, mkFrage, mbYesNoCancel);
    // Runs modally over the main window. The caller gets the dialog's result as it is, just as it
    // gets the message box's on the path above.
    TVolumetraRequestDlg dialog(a_.main_.get());
    return ExecModal(dialog);
}

void ShellControllerLinks::CallMonitorClosed() {
    if (a_.addOnCommands_) a_.addOnCommands_->CallMonitorClosed();
}

void ShellControllerLinks::GedenkoClosed() {
    if (a_.addOnCommands_) a_.addOnCommands_->GedenkoClosed();
}

// ---- The housekeeping timer and the monitor switches ------------------------------------------

bool ShellControllerLinks::CloseMainWindow() { return a_.exit_ && a_.exit_->Close(); }

TTrayIcon95* ShellControllerLinks::LCRTrayIcon() { return NamedTrayIcon("LCRTrayicon"); }

// The port is passed by reference, so the dialog function can work on the caller's variable. The
// presence test handed to it answers false for each port while there is no serial monitor.
bool ShellControllerLinks::ChooseComPort(int& port) {
    ISerialPortMonitor* serial = a_.ctx_->monitors.serial;
    // The namespace must be written out: inside the class the plain name finds this method, which
    // hides the free function of the same name.
    return kalmora::ChooseComPort(a_.main_.get(), a_.messages_, port,
                                  [serial](int p) { return serial && serial->PortPresent(p, false); });
}

void ShellControllerLinks::RefreshStateWindow() {
    if (a_.liveWindows_) a_.liveWindows_->UpdateCurrentStateValues();
}

// The window is made on the first request to show it. Hiding keeps the object, so a later show
// reuses it with its callback and its LEDs; hiding before the first show does nothing.
void ShellControllerLinks::ShowModemStatus(bool show) {
    if (!show) {
        if (a_.modemStatus_) a_.modemStatus_->hide();
        return;
    }
    if (!a_.modemStatus_) {
        a_.modemStatus_ = std::make_unique<TModemStatusWindow>();
        // Unticks the menu entry when the window reports that it was closed, so that the entry
        // does not go on showing a window that is gone.
        a_.modemStatus_->onClosed = [this] {
            if (QAction* a = a_.main_->Actions().action("Modemstatuseinblenden")) a->setChecked(false);
        };
        // The LEDs are connected once, while the window is being made. The system monitors own the
        // port object they come from, so this step is skipped without them.
        if (a_.systemMonitors_) a_.modemStatus_->SetLeds(a_.systemMonitors_->ComPort().Leds());
    }
    a_.modemStatus_->show();
}

TTrayIcon95* ShellControllerLinks::ISDNTrayIcon() { return a_.tray_ ? a_.tray_->ISDNTrayIcon() : nullptr; }

// Only the dial-up commands can object to a change; as long as they do not exist, the change is
// allowed.
bool ShellControllerLinks::MayChangeMonitoring() {
    return !a_.dialUpCommands_ || a_.dialUpCommands_->MayChangeMonitoring();
}

// Least-cost routing depends on the monitoring state, so the housekeeping is asked to switch it
// again after each change.
void ShellControllerLinks::MonitoringSuspendedChanged() {
    if (a_.housekeeping_) a_.housekeeping_->SwitchLeastCostRouting();
}

// ---- The automatic disconnect -----------------------------------------------------------------

bool ShellControllerLinks::CheckUserRight(int right) { return a_.more_ && a_.more_->CheckUserRight(right); }

void ShellControllerLinks::SaveDialUpSettings() {
    TTheRegIniFile& reg = *a_.registry_;
    // The first callback writes the dial-up settings, the second reads the same settings back from
    // the registry into ini_, with the environment's defaults as context.
    settings::SavePartOrReport(
        reg, a_.messages_, [&] { return settings::SaveDialUpSettings(a_.ini_, reg); },
        [&] { settings::LoadDialUpSettings(a_.ini_, reg, settings::contextFor(reg, a_.env_.Defaults)); });
}

void ShellControllerLinks::StartInternetServices() {
    if (a_.mail_) a_.mail_->DataConnectionDetected();
}

void ShellControllerLinks::OpenStartPage(const std::string& url) {
    if (a_.road_) a_.road_->OpenLocalStartPage(url);
}

// Without the mail commands the answer is false, which leaves the Internet options on.
bool ShellControllerLinks::InternetOptionsOff() { return a_.mail_ && a_.mail_->NoInternetNextConnection; }

void ShellControllerLinks::ClearVolumetraRequest() {
    if (a_.requests_) a_.requests_->ClearVolumetraRequest();
}

// ---- The report commands ----------------------------------------------------------------------

TLCRClass* ShellControllerLinks::LeastCostRouter() { return a_.lcr_.get(); }

} // namespace kalmora
