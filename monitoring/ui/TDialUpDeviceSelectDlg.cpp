/*
 * Asks for the device to dial over and, if needed, a prefix for an outside line. Selecting a row
 * enables OK and, once the window is open, also writes the device to the settings and saves them,
 * independently of OK or Cancel. showEvent() preselects a row under the presetting_ flag, so that
 * this step stores nothing. After acceptance the caller reads Device() and Prefix().
 */
#include "monitoring/ui/TDialUpDeviceSelectDlg.h"

#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalmora {

const char* TDialUpDeviceSelectDlg::kAVMDevice = "AVM ISDN Internet (PPP over ISDN)";

TDialUpDeviceSelectDlg::TDialUpDeviceSelectDlg(const std::vector<std::string>& devices, TIniEntries& ini,
                                               std::function<void()> saveDevice, QWidget* parent)
    : QDialog(parent), ini_(ini), saveDevice_(std::move(saveDevice)) {
    setObjectName(QStringLiteral("TDialUpDeviceSelectDlg"));
    setWindowTitle(QStringLiteral("Verbindung herstellen"));
    InfoLabel = new QLabel(
        QStringLiteral("Damit Kalmora die Verbindung herstellen kann, muss es wissen über welches Gerät Sie "
                       "gewöhnlich die Verbindung herstellen.\r\n"
                       "Bitte wählen Sie das entsprechende Gerät, welches zur Herstellung von "
                       "Internetverbindungen geeignet ist.\r\n\r\n"
                       "Hinweis:\r\n"
                       "Für ISDN Karten von AVM ist es meistens \"AVM ISDN Internet (PPP over ISDN)\", "
                       "\"AVM ISDN RAS  (PPP over ISDN)\"  oder  \"AVM NDIS WAN CAPI-Treiber\"."),
        this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setWordWrap(true);
    DevicesLB = new QListWidget(this);
    DevicesLB->setObjectName(QStringLiteral("DevicesLB"));
    for (const std::string& d : devices) DevicesLB->addItem(toQ(d));
    AmtCheck = new QCheckBox(QStringLiteral(" Amtskennziffer notwendig:"), this);
    AmtCheck->setObjectName(QStringLiteral("AmtCheck"));
    AmtEdit = new QLineEdit(QStringLiteral("0"), this);
    AmtEdit->setObjectName(QStringLiteral("AmtEdit"));
    // Matches the unticked box: toggled is emitted only on a change, so the connection below would
    // not set this first state.
    AmtEdit->setEnabled(false);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* amt = new QHBoxLayout;
    amt->addWidget(AmtCheck);
    amt->addWidget(AmtEdit);
    amt->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoLabel);
    layout->addWidget(DevicesLB);
    layout->addLayout(amt);
    layout->addLayout(buttons);

    connect(AmtCheck, &QCheckBox::toggled, AmtEdit, &QWidget::setEnabled);
    connect(DevicesLB, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
    // A double click accepts without going through OK, so the clicked row is made current first;
    // Device() reads the current row.
    connect(DevicesLB, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        DevicesLB->setCurrentItem(item);
        accept();
    });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    updateOK();
}

void TDialUpDeviceSelectDlg::updateOK() { OKBtn->setEnabled(DevicesLB->currentRow() >= 0); }

void TDialUpDeviceSelectDlg::selectionChanged() {
    updateOK();
    // isVisible() is already true inside showEvent(), so presetting_ is needed as well to keep the
    // preselection out of the settings. With no current row, currentItem() below would be null.
    if (!isVisible() || presetting_ || DevicesLB->currentRow() < 0) return;
    ini_.CallByCall.LastDevice = fromQ(DevicesLB->currentItem()->text());
    if (saveDevice_) saveDevice_();
}

void TDialUpDeviceSelectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // An existing selection is kept when the dialog is shown again.
    if (DevicesLB->currentRow() < 0 && DevicesLB->count() > 0) {
        // The preselection is no choice of the user: it remembers nothing.
        presetting_ = true;
        // The fallback comes first and the remembered device overrides it. With the devices
        // "Modem" and kAVMDevice, row 1 is chosen, then row 0 if LastDevice is "Modem". If
        // LastDevice is no longer listed, row 1 stays; without kAVMDevice too, it is row 0.
        const auto avm = DevicesLB->findItems(QString::fromUtf8(kAVMDevice), Qt::MatchExactly);
        DevicesLB->setCurrentRow(avm.isEmpty() ? 0 : DevicesLB->row(avm.first()));
        const auto last = DevicesLB->findItems(toQ(ini_.CallByCall.LastDevice), Qt::MatchExactly);
        if (!ini_.CallByCall.LastDevice.empty() && !last.isEmpty()) DevicesLB->setCurrentItem(last.first());
        presetting_ = false;
    }
    updateOK();
}

std::string TDialUpDeviceSelectDlg::Device() const {
    // Empty without a current row, which TDialUpUi::SelectDialUpDevice() treats like a cancelled
    // dialog.
    return DevicesLB->currentItem() ? fromQ(DevicesLB->currentItem()->text()) : std::string();
}

// The "0" in the field counts only while the box is ticked.
std::string TDialUpDeviceSelectDlg::Prefix() const { return AmtCheck->isChecked() ? fromQ(AmtEdit->text()) : std::string(); }

} // namespace kalmora
