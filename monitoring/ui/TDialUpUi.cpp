#include "monitoring/ui/TDialUpUi.h"

#include "dialogs/FormTools.h"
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
    if (!ok) return std::nullopt;
    return fromQ(text);
}

std::optional<DialUpDeviceChoice> TDialUpUi::SelectDialUpDevice(const std::vector<std::string>& devices) {
    TDialUpDeviceSelectDlg dlg(devices, ini_, saveDevice_, owner_);
    ApplyFormFont(&dlg, ini_);
    if (dlg.exec() != QDialog::Accepted || dlg.Device().empty()) return std::nullopt;
    return DialUpDeviceChoice{dlg.Device(), dlg.Prefix()};
}

void TDialUpUi::ShowDialDialog(const std::vector<std::string>&, int, bool) {}

} // namespace kalmora
