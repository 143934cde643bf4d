/*
 * Lets the user edit the mail check, its accounts and the clock check, and keeps all changes in
 * memory until they are saved. The first show fills the controls from the hive and the live
 * settings. Account edits run in a second dialog that works on its own copy and hands it back only
 * when accepted; the list lines find their account by an id that is its index in accounts_. Saving
 * reads the controls back and writes mail and clock settings as one update, and a failed write
 * restores the live clock settings and leaves the dialog open.
 */
#include "netservices/ui/NetServicesDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "netservices/MailSettings.h"
#include "netservices/ui/NamedButton.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "settings/HelpTopics.h"

namespace kalmora {

namespace {

// A page step of 1 makes a click beside the handle move one unit; Qt's default of 10 would jump
// across a whole 1 to 10 range. setRange also lifts the fresh slider from 0 to lo, before anything
// is connected to it.
QSlider* slider(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromUtf8(name));
    s->setRange(lo, hi);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

// Stands in both result labels until FormShow finds a stored time or difference to put there.
constexpr const char* kNoCheckYet = "Keine Überprüfung durchgeführt!";

} // namespace

// Built at the first call and shared afterwards. The order matters: it is the order of the combo
// box, and the first entry is the one chosen when no server is stored.
const std::vector<std::string>& BuiltInTimeServers() {
    static const std::vector<std::string> list = {
        "NIST Gaithersburg, Maryland = time-a-g.nist.gov",
        "NIST Gaithersburg, Maryland = time-b-g.nist.gov",
        "NIST Gaithersburg, Maryland = time-c-g.nist.gov",
        "NIST Gaithersburg, Maryland = time-d-g.nist.gov",
        "NIST Fort Collins, Colorado = time-a-wwv.nist.gov",
        "NIST Fort Collins, Colorado = time-b-wwv.nist.gov",
        "NIST Fort Collins, Colorado = time-c-wwv.nist.gov",
        "NIST Boulder, Colorado = time-a-b.nist.gov",
        "NIST Boulder, Colorado = time-b-b.nist.gov",
        "University of Colorado, Boulder = utcnist.colorado.edu",
        "University of Colorado, Boulder = utcnist2.colorado.edu",
    };
    return list;
}

std::string TimeServerHost(const std::string& fieldText) {
    // The separator is three characters long, so the host starts at + 3: "NIST Boulder, Colorado =
    // time-a-b.nist.gov" gives "time-a-b.nist.gov". A host typed without a separator comes back
    // unchanged.
    const std::size_t at = fieldText.find(" = ");
    return at == std::string::npos ? fieldText : fieldText.substr(at + 3);
}

// ---- one account -------------------------------------------------------------------------------

TPOP3AccountsCfg::TPOP3AccountsCfg(IMessages& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("POP3AccountsCfg"));
    POP3ServerAddressEdit = new QLineEdit(this);
    POP3ServerAddressEdit->setObjectName(QStringLiteral("POP3ServerAddressEdit"));
    POP3PortEdit = new QSpinBox(this);
    POP3PortEdit->setObjectName(QStringLiteral("POP3PortEdit"));
    // 0 stays selectable so that it can mean "no port given"; OKBtnClick refuses it.
    POP3PortEdit->setRange(0, 9999);
    POP3PortEdit->setValue(110);
    ServerRetriesSlider = slider(this, "ServerRetriesSlider", 1, 10);
    ServerRetriesLabel = label(this, "ServerRetriesLabel", {});
    KontoNameEdit = new QLineEdit(this);
    KontoNameEdit->setObjectName(QStringLiteral("KontoNameEdit"));
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    OKBtn = NamedButton(this, "OKBtn", QStringLiteral("OK"));
    CancelBtn = NamedButton(this, "CancelBtn", QStringLiteral("Abbrechen"));
    // Takes OK out of the buttons that a QDialog may press on Enter; the input fields are handed
    // to EnterMovesFocus below.
    OKBtn->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Posteingang (POP3):"), POP3ServerAddressEdit);
    form->addRow(QStringLiteral("Anschluss:"), POP3PortEdit);
    auto* retries = new QHBoxLayout;
    retries->addWidget(ServerRetriesSlider, 1);
    retries->addWidget(ServerRetriesLabel);
    form->addRow(QStringLiteral("Anzahl Verbindungsversuche"), retries);
    form->addRow(QStringLiteral("Kontoname:"), KontoNameEdit);
    form->addRow(QStringLiteral("Kennwort:"), PasswordEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    auto retriesChanged = [this](int v) { ServerRetriesLabel->setText(QStringLiteral("%1 Versuch(e)").arg(v)); };
    connect(ServerRetriesSlider, &QSlider::valueChanged, this, retriesChanged);
    ServerRetriesSlider->setValue(1);
    // The slider already stands at 1 after setRange, so setValue(1) emits no valueChanged and the
    // label would stay empty without this direct call.
    retriesChanged(1);
    for (QWidget* w : std::initializer_list<QWidget*>{POP3ServerAddressEdit, POP3PortEdit, ServerRetriesSlider,
                                                      KontoNameEdit, PasswordEdit})
        EnterMovesFocus(w);
    connect(OKBtn, &QPushButton::clicked, this, &TPOP3AccountsCfg::OKBtnClick);
    // Accepted stays false on this path, so the caller drops whatever was typed.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// Account must be filled before this call. For a new account it is not called at all, and the
// constructor's values (port 110, one attempt) stand.
void TPOP3AccountsCfg::LoadControls() {
    POP3ServerAddressEdit->setText(toQ(Account.Server));
    // Stored numbers outside a control's range go to the nearest bound: 0 retries shows as 1, 25
    // as 10. OKBtnClick then takes over the shown value.
    POP3PortEdit->setValue(std::clamp(Account.Port, 0, 9999));
    ServerRetriesSlider->setValue(std::clamp(Account.Retries, 1, 10));
    KontoNameEdit->setText(toQ(Account.AccountName));
    PasswordEdit->setText(toQ(Account.Password));
}

// Checks the fields from top to bottom and stops at the first bad one with a message and the focus
// on it. Account is not touched until every check has passed, so a refused input leaves it as it
// was.
void TPOP3AccountsCfg::OKBtnClick() {
    auto refuse = [this](const char* text, QWidget* control) {
        messages_.ProgMsgBox(text, {}, mkFehler, mbOK);
        control->setFocus();
    };
    // An address of blanks alone counts as missing. Name and password are tested untrimmed, since
    // blanks may belong to them.
    if (POP3ServerAddressEdit->text().trimmed().isEmpty())
        return refuse("Die Adresse für den Posteingang (POP3) ist notwendig.", POP3ServerAddressEdit);
    if (POP3PortEdit->value() == 0) return refuse("Bitte geben Sie den Serveranschluß ein!", POP3PortEdit);
    if (KontoNameEdit->text().isEmpty())
        return refuse("Die Angabe des Inhabers des POP3-Kontos ist notwendig!", KontoNameEdit);
    if (PasswordEdit->text().isEmpty())
        return refuse("Sie müssen Ihr Paßwort eingeben, ansonsten kann keine Überprüfung erfolgen!", PasswordEdit);
    // The trimmed text is used both for the comparison and for storing, so blanks around an
    // unchanged address do not make it look like another server.
    const std::string server = POP3ServerAddressEdit->text().trimmed().toStdString();
    // The TLS memory belongs to the server: another server starts without it.
    if (!settings::SameMailServer(server, Account.Server)) Account.TlsRequired = false;
    // Must come after the comparison above, which still needs the previous server. Fields of
    // Account without a control keep their values.
    Account.Server = server;
    Account.Port = POP3PortEdit->value();
    Account.Retries = ServerRetriesSlider->value();
    Account.AccountName = KontoNameEdit->text().toStdString();
    Account.Password = PasswordEdit->text().toStdString();
    // runAccountDialog decides by this flag and not by the dialog's result code.
    Accepted = true;
    done(mrOk);
}

// ---- network services --------------------------------------------------------------------------

TNetServicesDlg::TNetServicesDlg(Services services, QWidget* parent) : QDialog(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("NetServicesDlg"));
    setWindowTitle(QStringLiteral("Netzdienste"));
    NetServicesPC = new QTabWidget(this);
    NetServicesPC->setObjectName(QStringLiteral("NetServicesPC"));

    // Mail page.
    auto* mail = new QWidget;
    mail->setObjectName(QStringLiteral("MailCheck"));
    AccountsLV = new QTreeWidget(mail);
    AccountsLV->setObjectName(QStringLiteral("AccountsLV"));
    AccountsLV->setColumnCount(1);
    AccountsLV->setHeaderHidden(true);
    AccountsLV->setRootIsDecorated(false);
    // The list sorts its lines by text, so a line's row says nothing about its account. That is
    // why addLine stores the id in the line itself.
    AccountsLV->setSortingEnabled(true);
    AccountsLV->sortByColumn(0, Qt::AscendingOrder);
    AddAccountBtn = NamedButton(mail, "AddAccountBtn", QStringLiteral("Hinzufügen"));
    AddAccountBtn->setToolTip(QStringLiteral("E-Mail Konto hinzufügen."));
    EditAccountBtn = NamedButton(mail, "EditAccountBtn", QStringLiteral("Ändern"));
    EditAccountBtn->setToolTip(QStringLiteral("E-Mail Konto bearbeiten."));
    RemoveAccountBtn = NamedButton(mail, "RemoveAccountBtn", QStringLiteral("Löschen"));
    RemoveAccountBtn->setToolTip(QStringLiteral("Löscht das E-Mail Konto."));
    // Nothing is selected yet; AccountsChanged switches both buttons on with the first selection.
    EditAccountBtn->setEnabled(false);
    RemoveAccountBtn->setEnabled(false);
    for (QPushButton* b : {AddAccountBtn, EditAccountBtn, RemoveAccountBtn}) b->setFlat(true);
    EMailClientEdit = new QLineEdit(mail);
    EMailClientEdit->setObjectName(QStringLiteral("EMailClientEdit"));
    FileSearchBtn = NamedButton(mail, "FileSearchBtn", QStringLiteral("Suchen"));
    FileSearchBtn->setFlat(true);
    EmailCheck = new QCheckBox(QStringLiteral(" Kalmora soll den E-Mail-Eingang überwachen"), mail);
    EmailCheck->setObjectName(QStringLiteral("EmailCheck"));
    emailCheckCaption_ = label(mail, "EmailCheckCaption", QStringLiteral("Prüfintervall"));
    EmailCheckSlider = slider(mail, "EmailCheckSlider", 1, 30);
    EmailCheckLabel = label(mail, "EmailCheckLabel", {});
    NewMailMsgChkBox = new QCheckBox(QStringLiteral(" Meldung anzeigen, wenn neue Nachrichten eintreffen"), mail);
    NewMailMsgChkBox->setObjectName(QStringLiteral("NewMailMsgChkBox"));
    auto* accountButtons = new QVBoxLayout;
    accountButtons->addWidget(AddAccountBtn);
    accountButtons->addWidget(EditAccountBtn);
    accountButtons->addWidget(RemoveAccountBtn);
    accountButtons->addStretch(1);
    auto* accounts = new QHBoxLayout;
    accounts->addWidget(AccountsLV, 1);
    accounts->addLayout(accountButtons);
    auto* client = new QHBoxLayout;
    client->addWidget(new QLabel(QStringLiteral("E-Mail-Programm:"), mail));
    client->addWidget(EMailClientEdit, 1);
    client->addWidget(FileSearchBtn);
    auto* interval = new QHBoxLayout;
    interval->addWidget(emailCheckCaption_);
    interval->addWidget(EmailCheckSlider, 1);
    interval->addWidget(EmailCheckLabel);
    auto* mailLayout = new QVBoxLayout(mail);
    mailLayout->addLayout(accounts, 1);
    mailLayout->addLayout(client);
    mailLayout->addWidget(EmailCheck);
    mailLayout->addLayout(interval);
    mailLayout->addWidget(NewMailMsgChkBox);
    NetServicesPC->addTab(mail, QStringLiteral("Posteingangsprüfung"));

    // Clock page.
    auto* clock = new QWidget;
    clock->setObjectName(QStringLiteral("NTPSheet"));
    NTPCheckChkBox = new QCheckBox(QStringLiteral(" Kalmora soll die Uhrzeit stellen"), clock);
    NTPCheckChkBox->setObjectName(QStringLiteral("NTPCheckChkBox"));
    ntpServerCaption_ = label(clock, "NTPServerCaption", QStringLiteral("NTP Server:"));
    NTPServer = new QComboBox(clock);
    NTPServer->setObjectName(QStringLiteral("NTPServer"));
    // Editable, so that a host outside the built-in list can be typed; FormShow shows such a host
    // again as plain text.
    NTPServer->setEditable(true);
    for (const std::string& entry : BuiltInTimeServers()) NTPServer->addItem(toQ(entry));
    ntpRetriesCaption_ = label(clock, "NTPRetriesCaption", QStringLiteral("Anzahl Verbindungsversuche"));
    NTPServerRetriesSlider = slider(clock, "NTPServerRetriesSlider", 1, 10);
    NTPServerRetriesLabel = label(clock, "NTPServerRetriesLabel", {});
    LastUpdateLabel = label(clock, "LastUpdateLabel", QString::fromUtf8(kNoCheckYet));
    LastDiffLabel = label(clock, "LastDiffLabel", QString::fromUtf8(kNoCheckYet));
    auto* clockGrid = new QGridLayout(clock);
    clockGrid->addWidget(NTPCheckChkBox, 0, 0, 1, 3);
    clockGrid->addWidget(ntpServerCaption_, 1, 0);
    clockGrid->addWidget(NTPServer, 1, 1, 1, 2);
    clockGrid->addWidget(ntpRetriesCaption_, 2, 0);
    clockGrid->addWidget(NTPServerRetriesSlider, 2, 1);
    clockGrid->addWidget(NTPServerRetriesLabel, 2, 2);
    clockGrid->addWidget(new QLabel(QStringLiteral("Letzte Überprüfung:"), clock), 3, 0);
    clockGrid->addWidget(LastUpdateLabel, 3, 1, 1, 2);
    clockGrid->addWidget(new QLabel(QStringLiteral("Letzte Abweichung:"), clock), 4, 0);
    clockGrid->addWidget(LastDiffLabel, 4, 1, 1, 2);
    clockGrid->setRowStretch(5, 1);
    NetServicesPC->addTab(clock, QStringLiteral("Zeitabgleich"));

    // SaveBtnClick does not store this switch; its state can be read through the public member.
    AllInternetOptionsOffChckBox = new QCheckBox(this);
    AllInternetOptionsOffChckBox->setObjectName(QStringLiteral("AllInternetOptionsOffChckBox"));
    AllInternetOptionsOffChckBox->setToolTip(QStringLiteral("Während der nächsten\nVerbindung keine\nInternetzugriffe."));
    auto* offLabel = new QLabel(QStringLiteral("Alle Internetzugriffe während \nder nächsten Verbindung \nunterlassen."), this);
    offLabel->setWordWrap(true);
    offLabel->setBuddy(AllInternetOptionsOffChckBox);
    SaveBtn = NamedButton(this, "SaveBtn", QStringLiteral("Speichern"));
    CancelBtn = NamedButton(this, "CancelBtn", QStringLiteral("Abbrechen"));
    HelpBtn = NamedButton(this, "HelpBtn", QStringLiteral("Hi&lfe"));
    for (QPushButton* b : {SaveBtn, CancelBtn, HelpBtn}) b->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AllInternetOptionsOffChckBox);
    bottom->addWidget(offLabel, 1);
    bottom->addWidget(SaveBtn);
    bottom->addWidget(CancelBtn);
    bottom->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NetServicesPC, 1);
    layout->addLayout(bottom);

    for (QWidget* w : std::initializer_list<QWidget*>{EmailCheck, EmailCheckSlider, NTPServer, NTPServerRetriesSlider,
                                                      NTPCheckChkBox, AllInternetOptionsOffChckBox})
        EnterMovesFocus(w);
    NetServicesPC->setCurrentIndex(0);
    // Set by hand, because page 0 is already current and the handler below is connected only
    // afterwards. HelpBtnClick reads this property.
    setProperty("helpContext", help::kMailCheck);
    connect(NetServicesPC, &QTabWidget::currentChanged, this, [this](int page) {
        setProperty("helpContext", page == 0 ? help::kMailCheck : help::kClockCheck);
        HelpBtn->setVisible(true);
    });
    // toggled and valueChanged fire only on a real change, so FormShow also calls the handlers and
    // sets the labels itself after loading.
    connect(EmailCheck, &QCheckBox::toggled, this, &TNetServicesDlg::EmailCheckClick);
    connect(EmailCheckSlider, &QSlider::valueChanged, this,
            [this](int v) { EmailCheckLabel->setText(QStringLiteral("%1 Minute(n)").arg(v)); });
    connect(NTPCheckChkBox, &QCheckBox::toggled, this, &TNetServicesDlg::NTPCheckChkBoxClick);
    connect(NTPServerRetriesSlider, &QSlider::valueChanged, this,
            [this](int v) { NTPServerRetriesLabel->setText(QStringLiteral("%1 Versuch(e)").arg(v)); });
    connect(AccountsLV, &QTreeWidget::itemSelectionChanged, this, &TNetServicesDlg::AccountsChanged);
    connect(AccountsLV, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (AccountsLV->currentItem()) EditAccountBtnClick();
    });
    // The widget context limits the key to the list having the focus; with a window-wide shortcut,
    // Delete would no longer reach the text field for the mail program. The key does not pass
    // through the button, so the handler checks for a valid account itself.
    auto* removeKey = new QShortcut(QKeySequence::Delete, AccountsLV);
    removeKey->setContext(Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, &TNetServicesDlg::RemoveAccountBtnClick);
    connect(AddAccountBtn, &QPushButton::clicked, this, &TNetServicesDlg::AddAccountBtnClick);
    connect(EditAccountBtn, &QPushButton::clicked, this, &TNetServicesDlg::EditAccountBtnClick);
    connect(RemoveAccountBtn, &QPushButton::clicked, this, &TNetServicesDlg::RemoveAccountBtnClick);
    connect(FileSearchBtn, &QPushButton::clicked, this, &TNetServicesDlg::FileSearchBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TNetServicesDlg::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(HelpBtn, &QPushButton::clicked, this, &TNetServicesDlg::HelpBtnClick);
}

// Loading waits for the first show so that the caller can set Locked after construction. Later
// show events, such as after hiding, must not load again, or they would overwrite unsaved edits.
void TNetServicesDlg::showEvent(QShowEvent* e) {
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(e);
}

void TNetServicesDlg::FormShow() {
    Saved = false;
    ClockSettingsChanged = false;
    check_ = TPOP3Check{};
    TPOP3Accounts loaded;
    HiveMailSettings(s_.registry).Load(check_, loaded);
    // Taken before any account can be added: SaveBtnClick compares only ids below this count with
    // the stored list.
    loadedAccounts_ = loaded.size();
    accounts_.clear();
    // The position in accounts_ becomes the account's id, so slots may be emptied later but never
    // moved.
    for (auto& a : loaded) accounts_.emplace_back(std::move(a));

    EmailCheck->setChecked(check_.CheckEnabled);
    // CheckTime is in seconds, the slider in whole minutes from 1 to 30: 90 seconds shows as 1, 0
    // is raised to 1, and 3600 is held at 30.
    EmailCheckSlider->setValue(std::clamp(check_.CheckTime / 60, 1, 30));
    // Needed when the loaded value equals the slider's current one, as no valueChanged comes then.
    EmailCheckLabel->setText(QStringLiteral("%1 Minute(n)").arg(EmailCheckSlider->value()));
    EmailCheckClick();
    EMailClientEdit->setText(toQ(check_.EMailClient));
    NewMailMsgChkBox->setChecked(check_.NewMailMsg);
    AccountsLV->clear();
    for (int id = 0; id < static_cast<int>(accounts_.size()); ++id) addLine(id);

    const TNTPSettings& ntp = s_.settings.NTP;
    NTPCheckChkBox->setChecked(ntp.Enabled);
    // With no stored server the first built-in entry is shown. Saving then stores its host, which
    // differs from the empty setting and so counts as a clock change.
    if (ntp.Server.empty()) {
        NTPServer->setCurrentIndex(0);
    } else {
        // The setting holds only the host while the entries also hold the operator, so an exact
        // match would fail: "time-b-b.nist.gov" is found inside "NIST Boulder, Colorado =
        // time-b-b.nist.gov".
        const int match = NTPServer->findText(toQ(ntp.Server), Qt::MatchContains);
        if (match >= 0) NTPServer->setCurrentIndex(match);
        else NTPServer->setEditText(toQ(ntp.Server));  // a host of the user's own
    }
    NTPServerRetriesSlider->setValue(std::clamp(ntp.Retries, 1, 10));
    NTPServerRetriesLabel->setText(QStringLiteral("%1 Versuch(e)").arg(NTPServerRetriesSlider->value()));
    // An empty value keeps the text that the constructor put into the label.
    if (!ntp.LastUpdate.empty()) LastUpdateLabel->setText(toQ(ntp.LastUpdate));
    if (!ntp.LastDiff.empty()) LastDiffLabel->setText(toQ(ntp.LastDiff));
    NTPCheckChkBoxClick();
    AllInternetOptionsOffChckBox->setEnabled(!Locked);
}

// Only the interval row follows the check box; accounts and mail program stay editable while the
// check is off.
void TNetServicesDlg::EmailCheckClick() {
    const bool on = EmailCheck->isChecked();
    EmailCheckSlider->setEnabled(on);
    emailCheckCaption_->setEnabled(on);
    EmailCheckLabel->setEnabled(on);
}

// Greys the server and retry rows together with their captions. The results of the last check stay
// readable either way.
void TNetServicesDlg::NTPCheckChkBoxClick() {
    const bool on = NTPCheckChkBox->isChecked();
    NTPServerRetriesSlider->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{ntpServerCaption_, ntpRetriesCaption_, NTPServer, NTPServerRetriesLabel})
        w->setEnabled(on);
}

void TNetServicesDlg::AccountsChanged() {
    // A tree can have a current item that is not selected, so both are tested before the buttons
    // are enabled.
    const bool selected = AccountsLV->currentItem() && !AccountsLV->selectedItems().isEmpty();
    EditAccountBtn->setEnabled(selected);
    RemoveAccountBtn->setEnabled(selected);
}

// Returns -1 for no line, for an id outside accounts_ and for an emptied slot, so callers may
// dereference the slot after testing for a negative result.
int TNetServicesDlg::accountOf(QTreeWidgetItem* item) const {
    if (!item) return -1;
    const int id = item->data(0, Qt::UserRole).toInt();
    return id >= 0 && id < static_cast<int>(accounts_.size()) && accounts_[static_cast<std::size_t>(id)] ? id : -1;
}

// The slot must hold an account, as it is dereferenced unchecked; both callers pass an id they
// have just filled.
QTreeWidgetItem* TNetServicesDlg::addLine(int id) {
    const TPOP3AccountSettings& a = *accounts_[static_cast<std::size_t>(id)];
    auto* item = new QTreeWidgetItem;
    item->setText(0, toQ(a.AccountName + "@" + a.Server));
    item->setIcon(0, style()->standardIcon(QStyle::SP_DriveNetIcon));
    item->setData(0, Qt::UserRole, id);
    // From here on the tree owns the item.
    AccountsLV->addTopLevelItem(item);
    return item;
}

// Changes account only when the dialog was accepted, and returns whether it was. Without load the
// dialog starts from its defaults and the passed account is ignored.
bool TNetServicesDlg::runAccountDialog(TPOP3AccountSettings& account, const QString& caption, bool load) {
    TPOP3AccountsCfg dialog(s_.messages, this);
    dialog.setWindowTitle(caption);
    ApplyFormFont(&dialog, s_.settings);
    if (load) {
        // Must precede LoadControls, which reads it. OKBtnClick also needs it as the previous
        // state, to see whether the server has changed.
        dialog.Account = account;
        dialog.LoadControls();
    }
    ExecModal(dialog);
    if (!dialog.Accepted) return false;
    account = dialog.Account;
    return true;
}

void TNetServicesDlg::AddAccountBtnClick() {
    TPOP3AccountSettings account;
    if (!runAccountDialog(account, QStringLiteral("Neues Konto"), false)) return;
    accounts_.emplace_back(std::move(account));
    // The new id is the last index: with three slots before, the new account gets id 3, even if
    // one of those slots is empty. Slots are not reused, so a new account cannot be taken for a
    // stored one.
    addLine(static_cast<int>(accounts_.size()) - 1);
}

void TNetServicesDlg::EditAccountBtnClick() {
    QTreeWidgetItem* item = AccountsLV->currentItem();
    const int id = accountOf(item);
    if (id < 0) return;
    // The dialog gets a copy; the slot is replaced only after acceptance.
    TPOP3AccountSettings account = *accounts_[static_cast<std::size_t>(id)];
    if (!runAccountDialog(account, QStringLiteral("Konto %1 bearbeiten").arg(toQ(account.Server)), true)) return;
    // The account keeps its id, so SaveBtnClick can still match an edited account with its stored
    // state.
    accounts_[static_cast<std::size_t>(id)] = account;
    item->setText(0, toQ(account.AccountName + "@" + account.Server));
}

void TNetServicesDlg::RemoveAccountBtnClick() {
    QTreeWidgetItem* item = AccountsLV->currentItem();
    const int id = accountOf(item);
    if (id < 0) return;
    // Emptied, not erased: erasing would shift the later accounts, and the ids in their lines as
    // well as the match with the stored order would point to the wrong ones. After removing id 1
    // of three, id 2 still means the third.
    accounts_[static_cast<std::size_t>(id)].reset();
    // Deleting an item also takes it out of its tree.
    delete item;
    // Called directly so that the buttons fit whatever is selected after the deletion.
    AccountsChanged();
}

// QFileInfo follows links, so a link is judged by its target. isFile keeps out directories, which
// can carry execute permission too.
bool TNetServicesDlg::IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

void TNetServicesDlg::FileSearchBtnClick() {
    // The desktop's file chooser; only an executable file is taken.
    const QString chosen =
        ChooseFile(this, QStringLiteral("E-Mail-Programm"), QString(), QString(), EMailClientEdit->text(), false);
    // A cancelled choice or an unsuitable file leaves the field as it was, without a message.
    if (!chosen.isEmpty() && IsExecutableFile(chosen)) EMailClientEdit->setText(chosen);
}

// Works in a fixed order: merge the newly learnt TLS state, collect the remaining accounts, read
// the controls, change the live clock settings, then write everything in one group. Only success
// sets Saved and closes the dialog.
void TNetServicesDlg::SaveBtnClick() {
    HiveMailSettings store(s_.registry);
    // What the mail check learnt of TLS while the dialog was open stays with the account, unless
    // the account now names another server.
    TPOP3Check storedCheck;
    TPOP3Accounts stored;
    store.Load(storedCheck, stored);
    // Accounts are matched by position, and the three limits leave out added accounts and a stored
    // list that has become shorter. With two loaded and one added, ids 0 and 1 are compared and id
    // 2 is not. The flag is only ever set here, not cleared.
    for (std::size_t id = 0; id < loadedAccounts_ && id < stored.size() && id < accounts_.size(); ++id)
        if (auto& a = accounts_[id]; a && stored[id].TlsRequired && settings::SameMailServer(a->Server, stored[id].Server))
            a->TlsRequired = true;
    // Emptied slots drop out, so the stored list has no gaps: first, empty, third is saved as two
    // accounts.
    TPOP3Accounts accounts;
    for (const auto& a : accounts_)
        if (a) accounts.push_back(*a);
    check_.EMailClient = EMailClientEdit->text().toStdString();
    check_.NewMailMsg = NewMailMsgChkBox->isChecked();
    // Without an account there is nothing to check, so the mail check is stored as off even if the
    // box is ticked.
    check_.CheckEnabled = EmailCheck->isChecked() && !accounts.empty();
    // Minutes back to seconds: 5 on the slider is stored as 300.
    check_.CheckTime = EmailCheckSlider->value() * 60;

    // A reference to the live settings. They have to change before the write, because
    // SaveNTPSettings takes its values from s_.settings; the copy in before is the way back.
    TNTPSettings& ntp = s_.settings.NTP;
    const TNTPSettings before = ntp;
    ntp.Enabled = NTPCheckChkBox->isChecked();
    ntp.Server = TimeServerHost(NTPServer->currentText().trimmed().toStdString());
    // A clock check without a host cannot run, so an empty field switches it off.
    if (ntp.Server.empty()) ntp.Enabled = false;
    ntp.Retries = NTPServerRetriesSlider->value();
    // Compares just the three values that this dialog can change; the stored results of the last
    // check play no part.
    ClockSettingsChanged = ntp.Enabled != before.Enabled || ntp.Server != before.Server || ntp.Retries != before.Retries;

    // The mail settings and the clock settings are one save: when any part cannot be written,
    // none is kept, so the running mail check and the clock check go on with what is stored. The
    // dialog then stays open: nothing counts as saved.
    // The group's last commit is where a full disk shows (the hive writes its log then). The
    // group is closed before any message is shown.
    bool written = false;
    {
        TSettingsStore::Update group(s_.registry);
        // The clock part is skipped once the mail part has failed, and counts as written when
        // nothing about the clock has changed.
        written = store.Save(check_, accounts) &&
                  (!ClockSettingsChanged || settings::SaveNTPSettings(s_.settings, s_.store));
        if (written)
            written = group.Commit();
        else
            group.Cancel();
    }
    if (!written) {
        ntp = before; // the live settings stay what the store holds
        // The caller reads this as a result, and nothing has changed for it after a failed write.
        ClockSettingsChanged = false;
        return saveFailed();
    }
    Saved = true;
    done(mrOk);
}

void TNetServicesDlg::saveFailed() {
    s_.messages.ProgMsgBox(kNetServicesNotSaved, "", mkFehler, mbOK);
}

void TNetServicesDlg::HelpBtnClick() {
    // Without a help service the button does nothing. The property holds the topic of the page in
    // view.
    if (s_.help) s_.help->ShowHelpContext(property("helpContext").toUInt());
}

} // namespace kalmora
