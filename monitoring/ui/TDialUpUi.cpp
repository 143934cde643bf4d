/*
 * Opens the windows the dial-up code asks for, with the main window as parent. The two questions
 * block until answered and return nullopt when cancelled. The dial dialog needs a TRAS bound
 * through BindRAS() and exists once at a time.
 */
#include "monitoring/ui/TDialUpUi.h"

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "monitoring/Dialer.h"
#include "monitoring/TRAS.h"
#include "monitoring/ui/TRASInternalDiallDlg.h"
#include "monitoring/ui/TDialUpDeviceSelectDlg.h"
#include "platform/qt/QtText.h"

#include <QInputDialog>
#include <QLineEdit>

namespace kalmora {

TDialUpUi::TDialUpUi(QWidget* owner, TIniEntries& ini, std::function<void()> saveDevice)
    : owner_(owner), ini_(ini), saveDevice_(std::move(saveDevice)) {}

std::optional<std::string> TDialUpUi::InputText(const std::string& caption, const std::string& prompt,
                                                const std::string& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, toQ(caption), toQ(prompt), QLineEdit::Normal, toQ(initial), &ok);
    // `ok` separates Cancel from a confirmed empty input, which is returned as an empty string.
    if (!ok) return std::nullopt;
    return fromQ(text);
}

std::optional<DialUpDeviceChoice> TDialUpUi::SelectDialUpDevice(const std::vector<std::string>& devices) {
    TDialUpDeviceSelectDlg dlg(devices, ini_, saveDevice_, owner_);
    ApplyFormFont(&dlg, ini_);
    // The dialog must still exist here, as the device and prefix are read from its controls after
    // it closes.
    if (ExecModal(dlg) != QDialog::Accepted || dlg.Device().empty()) return std::nullopt;
    return DialUpDeviceChoice{dlg.Device(), dlg.Prefix()};
}

void TDialUpUi::ShowDialDialog(const std::vector<std::string>&, int index, bool automatic) {
    if (TRASInternalDiallDlg* open = TRASInternalDiallDlg::Current()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // The service is dereferenced for the dialer below, so without one nothing opens.
    if (ras_ == nullptr || ras_->Watch.Service() == nullptr) return;
    // The dialer outlives the dialog; a dial that runs on when the dialog closes is not hung up.
    const std::unique_ptr<IDialer> dialer = MakeDialer(*ras_->Watch.Service());
    TRASInternalDiallDlg dlg(*ras_, *dialer, index, automatic, owner_);
    ApplyFormFont(&dlg, ini_);
    ExecModal(dlg);
}

} // namespace kalmora
