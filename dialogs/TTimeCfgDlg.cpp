/*
 * Asks for a number of seconds in a small modal dialog. AskSeconds puts the caller's value into
 * the spin box, runs the dialog and writes the value back only after OK. The limits lie in the
 * spin box alone.
 */
#include "dialogs/TTimeCfgDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"

namespace kalmora {

TTimeCfgDlg::TTimeCfgDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("TTimeCfgDlg");
    setWindowTitle(QStringLiteral("Zeit festlegen"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    TimeEdit = new QSpinBox;
    TimeEdit->setObjectName("TimeEdit");
    TimeEdit->setRange(kMinSeconds, kMaxSeconds);
    TimeEdit->setWrapping(false);
    TimeEdit->setValue(kMinSeconds);
    OKBtn = new QPushButton(QStringLiteral("OK"));
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* field = new QHBoxLayout;
    field->addWidget(TimeEdit);
    field->addWidget(new QLabel(QStringLiteral("Sekunden")));
    field->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    // The widgets were created without a parent; they become children of the dialog through this
    // layout, which therefore also settles who deletes them.
    auto* top = new QVBoxLayout(this);
    top->addLayout(field);
    top->addLayout(buttons);
}

bool AskSeconds(int& seconds, bool office97Font, QWidget* parent) {
    TTimeCfgDlg dlg(parent);
    ApplyFormFont(&dlg, office97Font);
    // QSpinBox clamps to its range: a passed 3 is shown as 5 and a 90 as 60, and OK returns that
    // clamped value even if the user changes nothing.
    dlg.TimeEdit->setValue(seconds);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    seconds = dlg.TimeEdit->value();
    return true;
}

} // namespace kalmora
