/*
 * Edits the server name and port of the Vermittla connection and puts a confirmed change into
 * effect. ConfigureVermittla() fills the dialog from the settings, runs it modally and, after OK,
 * writes the values back before it calls the callbacks. The dialog itself never touches the
 * settings; its public controls are the interface between the two.
 */
#include "monitoring/ui/TICSCfgDlg.h"

#include "dialogs/ModalRun.h"
#include "monitoring/PeerText.h"
#include "monitoring/TICSMonitor.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kalmora {

TICSCfgDlg::TICSCfgDlg(IHelp* help, QWidget* parent) : QDialog(parent), help_(help) {
    setObjectName(QStringLiteral("TICSCfgDlg"));
    setWindowTitle(QStringLiteral("Konfiguration Verbindung Vermittla Server - Kalmora"));
    auto* info = new QLabel(QStringLiteral("Geben Sie den Namen oder die IP Adresse des PCs sowie die Portnummer an, "
                                           "über die Kalmora mit dem Vermittla Server kommunizieren soll.\n"
                                           "Die Portnummer muss mit dem angegebenen Port im Vermittla Server "
                                           "übereinstimmen, ansonsten kommt keine Kommunikation zustande."),
                            this);
    info->setWordWrap(true);
    ServerEdit = new QLineEdit(this);
    ServerEdit->setObjectName(QStringLiteral("ServerEdit"));
    PortEdit = new QSpinBox(this);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    PortEdit->setRange(1024, 4998);
    // This value remains when the stored port cannot be parsed.
    PortEdit->setValue(1024);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("Hilfe"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    // A QPushButton in a dialog is auto-default, so Enter could press it. Enter is meant to move
    // the focus here, which eventFilter() does for both input fields.
    for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) b->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server:"), ServerEdit);
    form->addRow(QStringLiteral("Port:"), PortEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Enter moves to the next control.
    ServerEdit->installEventFilter(this);
    PortEdit->installEventFilter(this);
    connect(ServerEdit, &QLineEdit::textChanged, this, [this] { updateOK(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (help_) help_->ShowHelpContext(help::kVermittla);
    });
    setProperty("helpContext", help::kVermittla); // F1's topic too
    updateOK();
}

// Returning true consumes Enter, so neither the field nor QDialog sees it. Other events take the
// normal path.
bool TICSCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TICSCfgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    updateOK();
}

// OK needs text in both fields. This runs at construction, on showing and whenever the server text
// changes.
void TICSCfgDlg::updateOK() { OKBtn->setEnabled(!ServerEdit->text().isEmpty() && !PortEdit->text().isEmpty()); }

bool ConfigureVermittla(TIniEntries& ini, IHelp* help, const std::function<void()>& save,
                        const std::function<void(const std::string& port, const std::string& server)>& apply,
                        const std::function<void()>& reconnect, QWidget* parent) {
    TICSCfgDlg dlg(help, parent);
    dlg.ServerEdit->setText(toQ(ini.Vermittla.Server));
    std::int32_t port = 0;
    // The spin box clamps to its range: a stored "80" appears as 1024 and "6000" as 4998, and OK
    // then stores the clamped number. Text that is not a number leaves the constructor's value.
    if (ParseStrictInt(ini.Vermittla.Port, port)) dlg.PortEdit->setValue(port);
    // Anything but OK leaves the settings untouched and runs no callback.
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    ini.Vermittla.Port = std::to_string(dlg.PortEdit->value());
    ini.Vermittla.Server = fromQ(dlg.ServerEdit->text().trimmed());
    // The order matters: the settings already hold the new values when they are saved, and the
    // client receives them before reconnecting, so the new connection can use them. Each callback
    // may be empty and is tested first, since calling an empty std::function throws.
    if (save) save();
    if (apply) apply(ini.Vermittla.Port, ini.Vermittla.Server);
    if (reconnect) reconnect();
    return true;
}

} // namespace kalmora
