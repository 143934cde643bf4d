/*
 * Lets the user edit three monitoring switches of the settings object in a modal dialog.
 * EditAdvancedMonitoring copies the settings into the check boxes, runs the dialog and copies them
 * back only after "Übernehmen". Load and Store are mirror images and must be changed together.
 */
#include "monitoring/ui/TAVMProbSolDlg.h"

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "settings/TIniEntries.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalmora {

TAVMProbSolDlg::TAVMProbSolDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TAVMProbSolDlg"));
    setWindowTitle(QStringLiteral("Erweitert"));
    NoRASChkBox = new QCheckBox(QStringLiteral(" Kalmora soll alle Verbindungen über die CAPI-Schnittstelle erkennen."), this);
    NoRASChkBox->setObjectName(QStringLiteral("NoRASChkBox"));
    NoFRITZDSL = new QCheckBox(QStringLiteral(" AVM FRITZ!web DSL Verbindungen nicht überwachen"), this);
    NoFRITZDSL->setObjectName(QStringLiteral("NoFRITZDSL"));
    NoRouter = new QCheckBox(QStringLiteral(" Routerverbindungen nicht überwachen"), this);
    NoRouter->setObjectName(QStringLiteral("NoRouter"));
    OKBtn = new QPushButton(QStringLiteral("Übernehmen"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Enter then works as "Übernehmen".
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NoRASChkBox);
    layout->addWidget(NoFRITZDSL);
    layout->addWidget(NoRouter);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The first box is worded the other way round from its setting: RASonCAPITrace true shows it
// unticked. The other two are taken over directly.
void TAVMProbSolDlg::Load(const TIniEntries& ini) {
    NoRASChkBox->setChecked(!ini.RASonCAPITrace);
    NoFRITZDSL->setChecked(ini.NoFRITZDSL);
    NoRouter->setChecked(ini.NoRouter);
}

// Repeats the inversion of Load, so loading and storing without a click leaves the settings as
// they were.
void TAVMProbSolDlg::Store(TIniEntries& ini) const {
    ini.RASonCAPITrace = !NoRASChkBox->isChecked();
    ini.NoFRITZDSL = NoFRITZDSL->isChecked();
    ini.NoRouter = NoRouter->isChecked();
}

// Load has to run before the dialog does, because Store writes all three fields, touched or not.
// After a cancel `ini` is unchanged and the result is false.
bool EditAdvancedMonitoring(TIniEntries& ini, QWidget* parent) {
    TAVMProbSolDlg dlg(parent);
    ApplyFormFont(&dlg, ini);
    dlg.Load(ini);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    dlg.Store(ini);
    return true;
}

} // namespace kalmora
