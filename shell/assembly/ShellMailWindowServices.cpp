/*
 * Carries the requests of the mail windows to the tray, the mail commands, the warnings and the
 * main window. The mail icon and the warnings may be missing and are tested; the other parts must
 * exist when a service is called.
 */
#include "shell/assembly/ShellMailWindowServices.h"

#include "components/TTrayIcon95.h"
#include "dialogs/FormTools.h"
#include "platform/qt/QtText.h"
#include "settings/WarningModel.h"
#include "shell/commands/MailCommands.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/TMain.h"
#include "shell/main/Tray.h"

namespace kalmora {

void ShellMailWindowServices::SetMailIcon(bool on, const std::string& toolTip) {
    TTrayIcon95* icon = a_.tray_->MailTrayIcon();
    if (!icon) return;
    if (on) {
        icon->SetToolTip(toQ(toolTip));
        icon->SetActive(true);
        icon->SetAnimate(true);
    } else {
        // Going off reverses the order of going on: the animation stops before the icon is taken
        // away. The tool tip passed in is ignored here.
        icon->SetAnimate(false);
        icon->SetActive(false);
    }
}

// The meaning is inverted: disabling the check command marks a mail pass as running.
void ShellMailWindowServices::SetCheckCommandEnabled(bool enabled) { a_.mail_->SetPassRunning(!enabled); }

void ShellMailWindowServices::FireNewMailWarning() {
    if (a_.warnings_) a_.warnings_->FireWarning(kWarnNewMail, 0, nullptr, 0);
}

void ShellMailWindowServices::BringToFront() { a_.main_->activateWindow(); }

void ShellMailWindowServices::HideTaskbarButton() { a_.main_->HideTaskbarButton(); }

void ShellMailWindowServices::ShowNewMessages() { a_.mail_->ZeigedieneuenNachrichten1Click(); }

void ShellMailWindowServices::ApplyFormFont(QWidget* window) { kalmora::ApplyFormFont(window, a_.ini_); }

} // namespace kalmora
