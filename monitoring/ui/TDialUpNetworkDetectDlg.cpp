/*
 * Edits what is to be opened or shown when a connection is detected. The constructor copies the
 * DialUp settings into the controls and keeps no reference to them; they change only when the
 * caller runs Store(). In between, the signal handlers keep the controls consistent: an address
 * and a blank page exclude each other, and the program list follows its box. done() adjusts the
 * program box before the dialog closes, so Store() has to come after it.
 */
#include "monitoring/ui/TDialUpNetworkDetectDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/FormTools.h"
#include "settings/HelpTopics.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora {

bool IsValidStartAddress(const std::string& a) {
    for (const char* p : {"http://", "https://", "ftp://ftp.", "ftp.", "gopher", "file:///"})
        if (a.rfind(p, 0) == 0) return true;
    return false;
}

TDialUpNetworkDetectDlg::TDialUpNetworkDetectDlg(const TIniEntries& ini, IMessages* messages, IHelp* help,
                                                 QWidget* parent)
    : QDialog(parent), messages_(messages) {
    setObjectName("TDialUpNetworkDetectDlg");
    setWindowTitle("Bei Erkennung einer DFÜ-Netzwerk/CAPI Verbindung");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel("Legen Sie Aktionen fest, die Kalmora bei Erkennung einer Verbindung über das "
                             "DFÜ-Netzwerk bzw. über die CAPI-Überwachung durchführen soll.");
    intro->setWordWrap(true);
    layout->addWidget(intro);
    browser_ = new QCheckBox(" Standardbrowser ö&ffnen");
    browser_->setObjectName("StdBrowserChkBox");
    url_ = new QLineEdit;
    url_->setObjectName("urlEdit");
    blank_ = new QCheckBox(" Standardbrowser mit &leerer Seite öffnen");
    blank_->setObjectName("StartWithBlankPageChkBox");
    mail_ = new QCheckBox(" Standard &E-Mail Client öffnen");
    mail_->setObjectName("StdEMailChkBox");
    tray_ = new QCheckBox(" Symbol für die Trennung einer DFÜ-Netzwerk &Verbindung anzeigen");
    tray_->setObjectName("TrayHangUpChkBox");
    ieButton_ = new QCheckBox(" Trennungssymbol für das DFÜ-Netzwerk im Internet Explorer zeigen");
    ieButton_->setObjectName("IEButtonChkBox");
    ieButton_->hide();
    userDef_ = new QCheckBox(" &Benutzerdefinierte Anwendungen bei jeder Verbindung öffnen");
    userDef_->setObjectName("UserDefChkBox");
    apps_ = new TUserDefAppsBox(1, true, "AppView");
    layout->addWidget(browser_);
    layout->addWidget(new QLabel("Adresse:"));
    layout->addWidget(url_);
    for (QWidget* w : {static_cast<QWidget*>(blank_), static_cast<QWidget*>(mail_), static_cast<QWidget*>(tray_),
                       static_cast<QWidget*>(ieButton_), static_cast<QWidget*>(userDef_),
                       static_cast<QWidget*>(apps_)})
        layout->addWidget(w);
    const SaveCancelHelp buttons = MakeSaveCancelHelp(this, help, help::kDialUpDetection);
    layout->addLayout(buttons.row);
    InstallFormHelp(this, help, help::kDialUpDetection);

    // The values are loaded before the signals are connected, so no handler runs here. That is why
    // the address field and the program list are enabled or disabled explicitly.
    const auto& d = ini.DialUp;
    browser_->setChecked(d.StartBrowser);
    url_->setText(QString::fromStdString(d.StartUrl));
    url_->setEnabled(d.StartBrowser);
    blank_->setChecked(d.StartWithBlankPage);
    mail_->setChecked(d.StartEMail);
    tray_->setChecked(d.DisconnectNowTrayIconEnabled);
    userDef_->setChecked(d.StartUserDefApp);
    apps_->SetApps({d.UserDefApps.begin(), d.UserDefApps.end()});
    UpdateList();

    // Ticking either box unticks the other. The other's handler then runs with `on` false and
    // leaves this box alone, so the two cannot trigger each other endlessly. Both may be off.
    connect(browser_, &QCheckBox::toggled, this, [this](bool on) {
        url_->setEnabled(on);
        if (on) {
            blank_->setChecked(false);
            if (isVisible()) url_->setFocus();
        }
    });
    connect(blank_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) browser_->setChecked(false);
    });
    connect(url_, &QLineEdit::editingFinished, this, [this] { CheckAddress(); });
    connect(userDef_, &QCheckBox::toggled, this, [this] { UpdateList(); });
}

void TDialUpNetworkDetectDlg::UpdateList() { apps_->SetListEnabled(userDef_->isChecked()); }

bool TDialUpNetworkDetectDlg::CheckAddress() {
    // An empty address is no error but means that no browser is started. The field is disabled
    // explicitly because an already unticked box emits no toggled signal.
    if (url_->text().isEmpty()) {
        browser_->setChecked(false);
        url_->setEnabled(false);
        return true;
    }
    // While the window is hidden an address is accepted unchecked, so no message box appears
    // without its dialog.
    if (!isVisible() || IsValidStartAddress(url_->text().toStdString())) return true;
    if (messages_) messages_->ProgMsgBox(kBadAddressText, "", mkFehler, mbOK);
    // The refused text stays in the field, and the focus returns to it for correction.
    url_->setFocus();
    return false;
}

// Accepting and rejecting both pass through here. With an empty list the program box is unticked
// before the dialog ends, so a later Store() does not switch on programs that do not exist.
void TDialUpNetworkDetectDlg::done(int r) {
    if (apps_->Apps().empty()) {
        userDef_->setChecked(false);
        UpdateList();
    }
    QDialog::done(r);
}

void TDialUpNetworkDetectDlg::Store(TIniEntries& ini) const {
    auto& d = ini.DialUp;
    d.StartBrowser = browser_->isChecked();
    d.StartUrl = url_->text().toStdString();
    d.StartWithBlankPage = blank_->isChecked();
    d.StartEMail = mail_->isChecked();
    d.DisconnectNowTrayIconEnabled = tray_->isChecked();
    d.StartUserDefApp = userDef_->isChecked();
    // All slots are cleared first: if two programs replace five, the last three slots must not
    // keep their old contents. The loop is bounded by both sizes and so cannot write past the
    // slots.
    d.UserDefApps = {};
    const auto& apps = apps_->Apps();
    for (std::size_t i = 0; i < apps.size() && i < d.UserDefApps.size(); ++i) d.UserDefApps[i] = apps[i];
}

} // namespace kalmora
