/*
 * Asks for a user name and password for a dial-up entry, and lets the user pick which entry to
 * dial and see whether log-on data is stored for it. Each choice in the second dialog requests the
 * data from TRAS; the answer arrives in a callback, may lead to a question and the first dialog,
 * and ends in the two rows of the property list. Answers can come late, so callbacks check that
 * the dialog still exists and that its choice still stands. The dialogs save neither the chosen
 * entry nor the check boxes; the caller reads those.
 */
#include "monitoring/ui/DialUpLogOnDlgs.h"

#include "dialogs/ModalRun.h"
#include "monitoring/TRAS.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/HelpTopics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kalmora {

namespace {
// Returns the pointer with its own type, so creating, naming and assigning a widget fit in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

// ---- user name and password ---------------------------------------------------------------

TDialUpNetworkPWAndUNSetDlg::TDialUpNetworkPWAndUNSetDlg(const std::string& entry, const std::string& userName,
                                                         const std::string& password, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TDialUpNetworkPWAndUNSetDlg"));
    setWindowTitle(QStringLiteral("Angaben zur DFÜ-Netzwerk Verbindung vervollständigen"));
    EntryEdit = named(new QLineEdit(toQ(entry), this), "EntryEdit");
    EntryEdit->setReadOnly(true);
    UserNameEdit = named(new QLineEdit(toQ(userName), this), "UserNameEdit");
    PasswordEdit = named(new QLineEdit(toQ(password), this), "PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    OKBtn = named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    // Without auto-default no button reacts to Return in a field, so the key only moves the focus
    // and cannot close the dialog half filled.
    OKBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name der Verbindung:"), EntryEdit);
    form->addRow(QStringLiteral("Benutzername:"), UserNameEdit);
    form->addRow(QStringLiteral("Kennwort:"), PasswordEdit);
    auto* note = new QLabel(
        QStringLiteral("Hinweis: Die Angabe des Benutzernamens und Kennworts stellt eine Sicherheitslücke dar!"), this);
    note->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    // Connected only after OKBtn exists, because these handlers all reach it through updateOK.
    for (QLineEdit* e : {UserNameEdit, PasswordEdit}) {
        e->installEventFilter(this);
        connect(e, &QLineEdit::textChanged, this, [this] { updateOK(); });
        connect(e, &QLineEdit::returnPressed, this, [this] {
            // The state is settled before the focus moves, as a disabled button is skipped: from
            // the password field Return leads to OK when both fields are filled, otherwise to
            // Cancel.
            updateOK();
            focusNextChild();
        });
    }
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    updateOK();
}

// Only watches: the event is passed on to the base class, so the fields still get their focus
// changes.
bool TDialUpNetworkPWAndUNSetDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) updateOK();
    return QDialog::eventFilter(watched, event);
}

// Both fields must hold text. Nothing is trimmed, so a single blank counts as filled.
void TDialUpNetworkPWAndUNSetDlg::updateOK() {
    OKBtn->setEnabled(!UserNameEdit->text().isEmpty() && !PasswordEdit->text().isEmpty());
}

// Both getters read the fields directly, so they stay usable after the dialog has closed, as long
// as the object lives.
std::string TDialUpNetworkPWAndUNSetDlg::UserName() const { return fromQ(UserNameEdit->text()); }
std::string TDialUpNetworkPWAndUNSetDlg::Password() const { return fromQ(PasswordEdit->text()); }

// ---- the entry the tray dials -----------------------------------------------------------------

TKalmoraDialUpNetworkConnectDlg::TKalmoraDialUpNetworkConnectDlg(TRAS& ras, IMessages* messages, IHelp* help,
                                                                 QWidget* parent)
    : QDialog(parent), ras_(ras), messages_(messages), help_(help) {
    setObjectName(QStringLiteral("TKalmoraDialUpNetworkConnectDlg"));
    setWindowTitle(QStringLiteral("Verbindungsaufbau durch Kalmora"));
    Picture = named(new QLabel(this), "Picture");
    Picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    ConnectWithCB = named(new QComboBox(this), "ConnectWithCB");
    ShowConnectTrayIconChkBox =
        named(new QCheckBox(QStringLiteral(" Symbol für den Verbindungsaufbau anzeigen"), this), "ShowConnectTrayIconChkBox");
    MustDBlClickChkBox = named(
        new QCheckBox(QStringLiteral(" Verbindungsherstellung durch Doppelklick auf das Verbindungssymbol"), this),
        "MustDBlClickChkBox");
    CInfo = named(new QTreeWidget(this), "CInfo");
    CInfo->setColumnCount(2);
    CInfo->setHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
    CInfo->setRootIsDecorated(false);
    CInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The order of these two rows matters: itemChosen and showLogOnData address them by index, 0
    // for the user name and 1 for the password.
    new QTreeWidgetItem(CInfo, {QStringLiteral("Benutzername"), QString()});
    new QTreeWidgetItem(CInfo, {QStringLiteral("Kennwort"), QString()});
    SaveBtn = named(new QPushButton(QStringLiteral("Speichern"), this), "SaveBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    HelpBtn = named(new QPushButton(QStringLiteral("Hilfe"), this), "HelpBtn");

    ras_.ReadEntries();
    // Row 0 stands for no entry, so the real entries begin at index 1; Entry and ChooseEntry rely
    // on this.
    ConnectWithCB->addItem(QStringLiteral("(kein Verbindungsaufbau)"));
    const auto names = ras_.EntryNames();
    for (const std::string& n : names) ConnectWithCB->addItem(toQ(n));
    ConnectWithCB->setCurrentIndex(0);
    ShowConnectTrayIconChkBox->setEnabled(!names.empty());

    auto* top = new QHBoxLayout;
    top->addWidget(Picture);
    auto* choice = new QVBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("Verbindung, die aufgebaut werden soll:"), this));
    choice->addWidget(ConnectWithCB);
    top->addLayout(choice);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(CInfo);
    layout->addWidget(ShowConnectTrayIconChkBox);
    layout->addWidget(MustDBlClickChkBox);
    layout->addLayout(buttons);

    // Connected after the list is filled, so building it requests no data. A choice made by code
    // before the dialog is visible passes false and therefore raises no question.
    connect(ConnectWithCB, &QComboBox::currentIndexChanged, this, [this] { itemChosen(isVisible()); });
    connect(SaveBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (help_) help_->ShowHelpContext(help::kDialUpConnect);
    });
    setProperty("helpContext", help::kDialUpConnect); // F1's topic too
}

// Index 0 is the row for no connection and -1 means no selection; both give an empty string.
std::string TKalmoraDialUpNetworkConnectDlg::Entry() const {
    return ConnectWithCB->currentIndex() <= 0 ? std::string() : fromQ(ConnectWithCB->currentText());
}

// The search starts at 1 to leave out the row for no connection. If nothing matches, the current
// selection stays and false is returned, for instance when a stored entry has since been removed.
bool TKalmoraDialUpNetworkConnectDlg::ChooseEntry(const std::string& entry) {
    for (int i = 1; i < ConnectWithCB->count(); ++i)
        if (fromQ(ConnectWithCB->itemText(i)) == entry) {
            ConnectWithCB->setCurrentIndex(i);
            return true;
        }
    return false;
}

// Spontaneous show events come from the window system, such as when a minimised window is
// restored; they must not request the data again.
void TKalmoraDialUpNetworkConnectDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The choice at the show (the caller's stored one) is shown, never asked about.
    if (!event->spontaneous()) itemChosen(false);
}

void TKalmoraDialUpNetworkConnectDlg::itemChosen(bool mayAsk) {
    // Counts up even when no entry is chosen, so that answers still pending go stale. Choosing A,
    // B and A again gives 1, 2 and 3: the first answer for A carries 1, finds choice_ at 3 and is
    // dropped, although the entry name matches.
    const int choice = ++choice_;
    // Cleared at once, so the previous entry's data does not stand beside the new name while the
    // answer is pending.
    CInfo->topLevelItem(0)->setText(1, QString());
    CInfo->topLevelItem(1)->setText(1, QString());
    const std::string entry = Entry();
    if (entry.empty()) return;
    // The service may have to be asked for the log-on data: they are shown when they are in,
    // unless another choice was made meanwhile (the same entry chosen again included: its own
    // answer follows).
    ras_.ReadEntryCredentials(entry, [this, alive = QPointer<TKalmoraDialUpNetworkConnectDlg>(this), entry, choice,
                                      mayAsk](bool) {
        // The alive test comes first, since the dialog may be gone by now and the other conditions
        // read its members.
        if (alive && choice == choice_ && Entry() == entry) logOnDataRead(entry, mayAsk);
    });
}

// Runs once the answer for the current choice is in. If the data cannot be fetched, the rows stay
// blank as itemChosen left them.
void TKalmoraDialUpNetworkConnectDlg::logOnDataRead(const std::string& entry, bool mayAsk) {
    std::string phone, callback, userName, password, domain;
    bool saved = false;
    if (!ras_.GetEntryCredentials(entry, phone, callback, userName, password, domain, saved)) return;
    // mayAsk dates from the moment of the choice, so visibility is tested again in case the dialog
    // was closed meanwhile. A missing user name is enough to ask, even if the data counts as
    // saved.
    if (mayAsk && isVisible() && (!saved || userName.empty()) && messages_ != nullptr &&
        messages_->ProgMsgBox("Damit Kalmora die Verbindung schneller herstellen kann, sollte Benutzername und "
                              "Kennwort vergeben werden.\r\rMöchten Sie jetzt diese Angaben festlegen?",
                              "Kalmora 3.75", mkBestaetigung, mbYesNo) == mrYes) {
        // Starts with the values just read, so the user only has to fill in what is missing.
        TDialUpNetworkPWAndUNSetDlg dlg(entry, userName, password, this);
        if (ExecModal(dlg) == QDialog::Accepted) {
            // The rows show the new data once the service has taken them, and what it keeps
            // when it refuses them (a service that answers later tells its refusal itself).
            if (ras_.SetEntryCredentials(entry, dlg.UserName(), dlg.Password(),
                                         [this, alive = QPointer<TKalmoraDialUpNetworkConnectDlg>(this), entry](bool) {
                                             if (alive && Entry() == entry) showLogOnData(entry);
                                         }))
                return;
            // Reached when the call itself returns false. Afterwards, as after a declined question
            // or a cancelled dialog, the code goes on to show what is stored.
            messages_->ProgMsgBox("Konnte Einstellungen nicht festlegen, wahrscheinlich fehlen Ihnen die "
                                  "erforderlichen Rechte!",
                                  "", mkFehler, mbOK);
        }
    }
    // The selection is compared again because the message box and the dialog run in between;
    // another entry's rows must not be overwritten.
    if (Entry() == entry) showLogOnData(entry);
}

// Fetches the data anew instead of taking what was typed, so the rows show what TRAS reports. The
// password itself is not displayed, only whether one is set.
void TKalmoraDialUpNetworkConnectDlg::showLogOnData(const std::string& entry) {
    std::string phone, callback, userName, password, domain;
    bool saved = false;
    if (!ras_.GetEntryCredentials(entry, phone, callback, userName, password, domain, saved)) return;
    CInfo->topLevelItem(0)->setText(1, toQ(userName));
    CInfo->topLevelItem(1)->setText(1, saved ? QStringLiteral("(festgelegt)") : QStringLiteral("(nicht festgelegt)"));
}

} // namespace kalmora
