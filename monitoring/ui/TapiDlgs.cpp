/*
 * Holds the windows around the TAPI device: a notice that there is none, the choice of the device
 * to watch, and a sheet with its properties. The choice dialog keeps no device state of its own:
 * it reads TTAPIClass again after each assignment, and the assignment itself is done by a function
 * the caller passes in. Its Close button also serves as a lock, since done() refuses while it is
 * disabled. The property sheet is filled once in its constructor and does not follow later
 * changes.
 */
#include "monitoring/ui/TapiDlgs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/ModalRun.h"
#include "monitoring/TTAPIClass.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"

namespace kalmora {

// ---- TTAPIErrorMsgWnd ----------------------------------------------------------------------

TTAPIErrorMsgWnd::TTAPIErrorMsgWnd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTAPIErrorMsgWnd"));
    setWindowTitle(QStringLiteral("Fehler bei TAPI - Initialisierung"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("Es sind keine TAPI-Geräte installiert: Linux stellt Telefonleitungen und "
                                           "Modems nicht über TAPI bereit."),
                            this);
    head->setWordWrap(true);
    // Font and palette are changed on copies of the label's own, so size, family and the other
    // colours stay as the style gives them.
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    QPalette red = head->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    head->setPalette(red);
    layout->addWidget(head);
    for (const char* text :
         {"Wenn Sie TAPI nicht verwenden möchten, verwenden Sie entweder die Überwachung der CAPI/RAS- oder der "
          "COM-Schnittstelle",
          "Um die Überwachung der CAPI/RAS-Schnittstelle zu aktivieren, starten Sie Kalmora mit dem "
          "Kommandozeilenparameter /UseCAPIRAS. Für die Überwachung einer COM-Schnittstelle starten Sie Kalmora mit dem "
          "Kommandozeilenparmeter /UseCom:X.",
          "X gibt dabei die COM - Schnittstelle an. z.B. /UseCom:2 wenn Ihr Modem an COM 2 angeschlossen ist."}) {
        // The texts hold umlauts as UTF-8 bytes, hence fromUtf8; a Latin-1 conversion would garble
        // them.
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(OKBtn, 0, Qt::AlignHCenter);
}

void ShowTapiErrorWindow(QWidget* parent) {
    // Lives on the stack: ExecModal returns when the window is closed, and it is destroyed right
    // after.
    TTAPIErrorMsgWnd wnd(parent);
    ExecModal(wnd);
}

// ---- TWinDeviceCfgDlg ----------------------------------------------------------------------

TWinDeviceCfgDlg::TWinDeviceCfgDlg(TTAPIClass& tapi, IMessages* messages, std::function<void(int)> assign,
                                   QWidget* parent)
    : QDialog(parent), tapi_(tapi), messages_(messages), assign_(std::move(assign)) {
    setObjectName(QStringLiteral("TWinDeviceCfgDlg"));
    setWindowTitle(QStringLiteral("TAPI-Konfiguration"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    TAPIDevsCB = new QComboBox(this);
    TAPIDevsCB->setObjectName(QStringLiteral("TAPIDevsCB"));
    CurrDevice = new QLabel(this);
    CurrDevice->setObjectName(QStringLiteral("CurrDevice"));
    form->addRow(QStringLiteral("verfügbare TAPI - Geräte:"), TAPIDevsCB);
    form->addRow(QStringLiteral("verwendetes TAPI - Gerät:"), CurrDevice);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    // Buttons with the action role do not make the box send accepted or rejected, so pressing one
    // leaves the dialog open; it needs its own connection.
    AssignBtn = buttons->addButton(QStringLiteral("&Zuweisen"), QDialogButtonBox::ActionRole);
    AssignBtn->setObjectName(QStringLiteral("AssignBtn"));
    DialingBtn = buttons->addButton(QStringLiteral("&Wahlparameter ändern..."), QDialogButtonBox::ActionRole);
    DialingBtn->setObjectName(QStringLiteral("DialingBtn"));
    SettingsBtn = buttons->addButton(QStringLiteral("&Einstellungen..."), QDialogButtonBox::ActionRole);
    SettingsBtn->setObjectName(QStringLiteral("SettingsBtn"));
    // The system offers no dialing-rules or device dialog.
    DialingBtn->setEnabled(false);
    SettingsBtn->setEnabled(false);
    // The reject role makes the box send rejected, which leads through reject() to done() and its
    // question about an unassigned device.
    CloseBtn = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::RejectRole);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    connect(AssignBtn, &QPushButton::clicked, this, [this] { AssignClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Comes before refresh so that the list shows the devices as they are now, and after the
    // widgets, which refresh fills.
    tapi_.Reinitialise();
    refresh();
}

void TWinDeviceCfgDlg::refresh() {
    TAPIDevsCB->clear();
    for (const auto& name : tapi_.Devices()) TAPIDevsCB->addItem(toQ(name));
    // Selects the device in use by its name. If it is not in the list, findText gives -1 and the
    // box shows no selection.
    TAPIDevsCB->setCurrentIndex(TAPIDevsCB->findText(toQ(tapi_.DeviceNameOf())));
    CurrDevice->setText(toQ(tapi_.DeviceCaption()));
}

void TWinDeviceCfgDlg::AssignClick() {
    // The row is the index into Devices(), as refresh adds the names in that order. It is taken
    // before assign_ runs and passed on as it is.
    const int chosen = TAPIDevsCB->currentIndex();
    // With nothing chosen, or the device already in use, there is nothing to assign; the display
    // is just brought up to date.
    if (chosen < 0 || TAPIDevsCB->currentText() == toQ(tapi_.DeviceNameOf())) return refresh();
    AssignBtn->setEnabled(false);
    // Disabling Close also makes done() refuse, so Escape cannot end the dialog while assign_ is
    // running.
    CloseBtn->setEnabled(false);
    if (assign_) assign_(chosen);
    AssignBtn->setEnabled(true);
    CloseBtn->setEnabled(true);
    // Reads the device back from tapi_ instead of trusting the choice: if the assignment did not
    // take, or no function was given, the box returns to the device still in use.
    refresh();
}

void TWinDeviceCfgDlg::done(int r) {
    // Every way of closing through accept or reject passes here, so an assignment in progress
    // holds them all back.
    if (!CloseBtn->isEnabled()) return;
    // Asks only when the box shows another device than the one in use. An answer other than yes
    // keeps the dialog open; without a message service it closes unasked.
    if (TAPIDevsCB->currentText() != toQ(tapi_.DeviceNameOf()) && messages_ &&
        messages_->ProgMsgBox("Sie haben in der Auswahlbox \"verfügbare TAPI - Geräte\" ein anderes Gerät eingestellt, "
                              "es jedoch nicht zur Überwachung zugewiesen! Dialog wirklich schließen?",
                              "", mkBestaetigung, mbYesNo) != mrYes)
        return;
    QDialog::done(r);
}

// ---- TDeviceInfoDlg ------------------------------------------------------------------------

QString TapiVersionText(unsigned version) {
    // The upper 16 bits are the main version, padded to two digits, the lower 16 the part after
    // the point. A single digit there gets a zero behind it, not in front: 0x00020002 gives
    // "02.20" and 0x00010004 gives "01.40", while a lower part of 12 stays "12".
    QString low = QString::number(version & 0xFFFF);
    if (low.size() == 1) low += QLatin1Char('0');
    return QStringLiteral("%1.%2").arg(version >> 16, 2, 10, QLatin1Char('0')).arg(low);
}

TDeviceInfoDlg::TDeviceInfoDlg(TTAPIClass& tapi, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TDeviceInfoDlg"));
    setWindowTitle(QStringLiteral("Geräteinformation"));
    // Both structures are read once here. The results of the calls are not looked at; the rows
    // show what the structures hold afterwards.
    LineDeviceCaps caps;
    tapi.GetDeviceCaps(caps);
    LineDeviceStatus status;
    tapi.GetDeviceStatus(status);
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(toQ(tapi.DeviceCaption()), this);
    name->setObjectName(QStringLiteral("DeviceName"));
    layout->addWidget(name);
    auto* form = new QFormLayout();
    // The label is passed by reference to the member pointer, so one call creates the label,
    // stores it in its member and adds the row.
    auto add = [this, form](QLabel*& label, const char* objectName, const char* caption, const QString& value) {
        label = new QLabel(value, this);
        label->setObjectName(QString::fromLatin1(objectName));
        form->addRow(QString::fromUtf8(caption), label);
    };
    auto yesNo = [](bool b) { return b ? QStringLiteral("JA") : QStringLiteral("NEIN"); };
    // Scales 0 to 65535 to whole percent, rounding down: 32768 gives 50, 65534 gives 99, and 100
    // needs the full 65535. The wide type keeps the product from overflowing for large values.
    auto percent = [](unsigned v) { return QStringLiteral("%1%").arg(static_cast<unsigned long long>(v) * 100 / 65535); };
    add(MaxRate, "MaxRate", "Maximale Geschwindigkeit:", QStringLiteral("%1bps").arg(caps.maxRate));
    add(MaxNumActiveCalls, "MaxNumActiveCalls", "Maximal aktive Anrufe:", QString::number(caps.maxActiveCalls));
    add(NumActiveCalls, "NumActiveCalls", "Aktive Anrufe:", QString::number(status.activeCalls));
    add(BatteryLevel, "BatteryLevel", "Batterie:", percent(status.batteryLevel));
    add(SignalLevel, "SignalLevel", "Signal:", percent(status.signalLevel));
    add(TAPIver, "TAPIver", "TAPI-Version:", TapiVersionText(tapi.APIVersion));
    // The mask leaves either zero or the tested bit, which becomes false or true. Bits are
    // independent: bearerModes 3 gives "JA" in both rows below.
    add(MakeCall, "MakeCall", "Anruf möglich:", yesNo(caps.lineFeatures & 8));
    add(VoiceSupport, "VoiceSupport", "Sprachanwahl:", yesNo(caps.bearerModes & 1));
    add(VoiceView, "VoiceView", "Sprachübertragung:", yesNo(caps.bearerModes & 2));
    layout->addLayout(form);
    MediaModesLB = new QListWidget(this);
    MediaModesLB->setObjectName(QStringLiteral("MediaModesLB"));
    const std::pair<unsigned, const char*> modes[] = {{4, "Voice Anwahlmöglichkeit"},
                                                      {8, "automat. Voice Anwahl"},
                                                      {16, "Datenübertragung"},
                                                      {32, "Fax Gruppe 3"},
                                                      {128, "Fax Gruppe 4"}};
    // Rows appear in table order, one for each bit set: 20 is 4 + 16 and gives two rows. A bit
    // that is not in the table adds none.
    for (const auto& [bit, text] : modes)
        if (caps.mediaModes & bit) MediaModesLB->addItem(QString::fromUtf8(text));
    // Keeps the list from being blank when no bit of the table is set, even if mediaModes has
    // others.
    if (MediaModesLB->count() == 0) MediaModesLB->addItem(QStringLiteral("Keine"));
    layout->addWidget(MediaModesLB);
    auto* close = new QPushButton(QStringLiteral("OK"), this);
    close->setObjectName(QStringLiteral("OKBtn"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

} // namespace kalmora
