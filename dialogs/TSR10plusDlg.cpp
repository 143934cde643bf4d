/*
 * Edits the two discount schemes of a settings object on a private copy and writes it back only
 * when the user saves. RunSR10plusDialog keeps the order: load the copy, apply the lock, show the
 * dialog, store. Cancelling simply drops the copy with the dialog.
 */
#include "dialogs/TSR10plusDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/DiscountPages.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

namespace kalmora {

TSR10plusDlg::TSR10plusDlg(IHelp* help, QWidget* parent) : QDialog(parent) {
    setObjectName("TSR10plusDlg");
    setWindowTitle(QStringLiteral("Rabatt 10plus und Sofortrabatt für die Verbindung festlegen"));
    Pages = new DiscountPages(this);
    SonderTarifeCfg = new QTabWidget;
    SonderTarifeCfg->setObjectName("SonderTarifeCfg");
    SonderTarifeCfg->addTab(Pages->TenPlusPage, QStringLiteral("Rabatt 10plus"));
    SonderTarifeCfg->addTab(Pages->InstantPage, QStringLiteral("Sofortrabatt"));
    SonderTarifeCfg->setCurrentIndex(0);
    const SaveCancelHelp row = MakeSaveCancelHelp(this, help, help::kSpecialTariffs);
    SaveBtn = row.save;
    CancelBtn = row.cancel;
    HelpBtn = row.help;
    auto* top = new QVBoxLayout(this);
    top->addWidget(SonderTarifeCfg);
    top->addLayout(row.row);
}

TSR10plusDlg::~TSR10plusDlg() = default;

void TSR10plusDlg::LoadSettings(const TIniEntries& settings) {
    work_ = std::make_unique<TIniEntries>();
    work_->Assign(settings);
    Pages->Load(*work_);
}

void TSR10plusDlg::StoreSettings(TIniEntries& settings) {
    // Without a loaded copy there is nothing to write. This also makes a second call harmless,
    // since the first one releases the copy.
    if (!work_) return;
    Pages->Store(*work_);
    settings.Assign(*work_);
    work_.reset();
}

bool RunSR10plusDialog(TIniEntries& settings, bool instantDiscountLocked, IHelp* help, QWidget* parent,
                       bool* instantDiscountOn) {
    TSR10plusDlg dlg(help, parent);
    ApplyFormFont(&dlg, settings);
    dlg.LoadSettings(settings);
    // Must follow LoadSettings, which fills the controls from the settings and could check the box
    // again.
    if (instantDiscountLocked) {
        dlg.Pages->SRActiveChkBox->setChecked(false);
        dlg.Pages->SRActiveChkBox->setEnabled(false);
    }
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    dlg.StoreSettings(settings);
    // Read from the controls, which outlast the released copy. A locked box is disabled, so the
    // answer is then false.
    if (instantDiscountOn)
        *instantDiscountOn = dlg.Pages->SRActiveChkBox->isChecked() && dlg.Pages->SRActiveChkBox->isEnabled();
    return true;
}

} // namespace kalmora
