/*
 * Runs the dialogs for the program's users: logging on, creating, editing, choosing and deleting
 * them. TLoginDlg and TUserManagementDlg work on the user store in TFileIO themselves, while
 * TNewUserDlg, TNewEditUserDlg and TUserDelDlg only collect input that their callers read after
 * the dialog was accepted. Rights are passed by position: the row in RightCaptions, the row in the
 * rights list and the index in TUserRights are the same number, so these orders must stay in step.
 */
#include "dialogs/UserDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

#include "components/ColumnFit.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TFileIO.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

// Index of "neue Nutzer anlegen bzw. diese ändern." in RightCaptions, counted from 0; it has to
// move with that entry. PropertiesClick uses it to keep users from locking themselves out.
constexpr int kRightManageUsers = 3;
// Stands for a stored password in the edit dialog; it is never compared with what is typed:
// only whether the field was edited counts.
const QString kPasswordPlaceholder = QStringLiteral("********");

int currentYear() { return clock().now().year; }

// Returns the button that was pressed, so with mbYesNo the same helper puts a question and the
// caller compares the result with mrYes.
int say(TFileIO& engine, const std::string& text, int kind, int buttons = mbOK) {
    return MessagesOr(engine.Services.messages).ProgMsgBox(text, {}, kind, buttons);
}

QLineEdit* passwordField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Qt makes push buttons in a dialog auto-default, so Enter in a field would press one of them.
    // The log-on and management windows act on Enter in their own event filters, and a second
    // reaction would get in the way.
    b->setAutoDefault(false);
    return b;
}

// Ignores case, so "anna" counts as taken when the list shows "Anna". Callers ask UserExists as
// well, since the list holds only what the window has loaded or added.
bool listHolds(const QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Qt reports the main key as Key_Return and the one on the number pad as Key_Enter.
bool isEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

} // namespace

// The position of a caption is the number of its right in the stored flags. Inserting or
// reordering entries would give the rights already stored for users another meaning. The list is
// built on the first call and then shared, so the returned reference stays valid.
const std::vector<std::string>& RightCaptions() {
    static const std::vector<std::string> captions = {
        "Kalmora beenden und als anderer Nutzer anmelden.",
        "Voreinstellungen für Verbindungsziele ändern.",
        "Online Updates empfangen.",
        "neue Nutzer anlegen bzw. diese ändern.",
        "aufgezeichnete Verbindungen ändern.",
        "Kategorien verändern.",
        "den Überwachungsmodus wechseln.",
        "die Tarifzone und Tarifoptionen ändern.",
        "Tarifstrukturen ändern.",
        "Provider anlegen bzw. Änderungen vornehmen.",
        "Rabatt/Sondertarife ändern.",
        "die Programmkonfiguration ändern.",
        "Abrechnungsperioden ändern.",
        "das Monatsbudget ändern.",
        "LCR Einstellungen ändern.",
        "im Dialog Netzdienste Änderungen vornehmen.",
        "kostenpflichtige Rufnummern ändern.",
        "manuell Verbindungen aufzeichnen.",
        "Daten exportieren.",
        "DFÜ-Netzwerkverbindungen verändern.",
    };
    return captions;
}

// An administrator holds each defined right whatever the record says. Only the result is raised,
// the stored record is not written, and flags from kDefinedRights upwards keep their stored value.
TUserRights RightsHeldBy(TFileIO& engine, const std::string& user) {
    TUserRights r = engine.GetUserRights(user);
    if (engine.IsUserAdmin(user))
        for (int i = 0; i < kDefinedRights; ++i) r[static_cast<std::size_t>(i)] = 1;
    return r;
}

std::string DesktopLogOnName() {
    // getpwuid gives null when the user id has no entry in the account database; then the
    // environment variable USER is used, which may be unset and yields an empty name. The returned
    // string is a copy, because pw_name points into storage that the next lookup may overwrite.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return fromQ(qEnvironmentVariable("USER"));
}

// ---- TNewUserDlg -------------------------------------------------------------------------------

TNewUserDlg::TNewUserDlg(bool forced, IMessages* messages, QWidget* parent)
    : QDialog(parent), forced_(forced), messages_(messages) {
    setObjectName(QStringLiteral("NewUserDlg"));
    setWindowTitle(QStringLiteral("Neuen Nutzer aufnehmen"));
    // CustomizeWindowHint with only a title leaves out the close button, so a forced dialog offers
    // no way out in its frame. The hidden Cancel button and reject do the same for mouse and
    // Escape.
    if (forced) setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Name des Nutzers:"), this));
    NewUsernameEdit = new QLineEdit(this);
    NewUsernameEdit->setObjectName(QStringLiteral("NewUsernameEdit"));
    NewUsernameEdit->setMaxLength(30);
    FilterNameKeys(NewUsernameEdit);
    v->addWidget(NewUsernameEdit);
    v->addWidget(new QLabel(QStringLiteral("Passwort (Angabe kann leer bleiben):"), this));
    PasswordEdit = passwordField(this, "PasswordEdit");
    v->addWidget(PasswordEdit);
    v->addWidget(new QLabel(QStringLiteral("Passwortwiederholung:"), this));
    RePasswordEdit = passwordField(this, "RePasswordEdit");
    v->addWidget(RePasswordEdit);
    for (QLineEdit* e : {NewUsernameEdit, PasswordEdit, RePasswordEdit}) {
        EnterMovesFocus(e);
        TrimOnLeave(e);
    }
    auto* h = new QHBoxLayout;
    h->addStretch();
    SaveBtn = button(this, "SaveBtn", QStringLiteral("Speichern"));
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Abbrechen"));
    CancelBtn->setVisible(!forced);
    h->addWidget(SaveBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    connect(SaveBtn, &QPushButton::clicked, this, &TNewUserDlg::save);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { QDialog::reject(); });
}

// Trims once more, so the name is right even when it is read without save having run; the password
// is returned exactly as it stands in the field.
QString TNewUserDlg::UserName() const { return NewUsernameEdit->text().trimmed(); }
QString TNewUserDlg::Password() const { return PasswordEdit->text(); }

// The trimmed name is written back first, so a field of blanks becomes empty and fails the first
// test. The password test compares exactly, case included, and two empty fields match, which gives
// a user without a password. After a complaint the dialog stays open with the focus in the field
// to correct.
void TNewUserDlg::save() {
    NewUsernameEdit->setText(NewUsernameEdit->text().trimmed());
    auto show = [&](const char* text) { MessagesOr(messages_).ProgMsgBox(text, {}, mkFehler, mbOK); };
    if (NewUsernameEdit->text().isEmpty()) {
        show("Es muss ein Nutzername eingegeben werden!");
        NewUsernameEdit->setFocus();
        return;
    }
    if (PasswordEdit->text() != RePasswordEdit->text()) {
        show("Das Passwort stimmt nicht mit der Passwortwiederholung überein!");
        PasswordEdit->setFocus();
        return;
    }
    accept();
}

// Escape arrives here. A forced dialog ignores it and can be left only by saving.
void TNewUserDlg::reject() {
    if (!forced_) QDialog::reject();
}

// A close request is refused whether the dialog is forced or not, so it ends through save or the
// base class's reject.
void TNewUserDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

// name and password are written only on acceptance; after a cancel the caller's strings are as
// they were. The suggestion is merely typed in beforehand, and the user can change it.
bool AskNewUser(QWidget* parent, IMessages* messages, std::string& name, std::string& password, bool forced,
                const std::string& suggested, bool formFont) {
    TNewUserDlg dlg(forced, messages, parent);
    ApplyFormFont(&dlg, formFont);
    dlg.NewUsernameEdit->setText(toQ(suggested));
    const bool ok = ExecModal(dlg) == QDialog::Accepted;
    if (ok) {
        name = fromQ(dlg.UserName());
        password = fromQ(dlg.Password());
    }
    return ok;
}

std::function<bool(std::string&, std::string&, bool)> AskNewUserFunction(QWidget* parent, IMessages* messages,
                                                                         bool formFont) {
    // parent and messages are captured as plain pointers, so both must outlive the returned
    // function. The desktop's log-on name is looked up at each call and suggested only for a
    // forced user; otherwise the field starts empty.
    return [parent, messages, formFont](std::string& name, std::string& password, bool forced) {
        return AskNewUser(parent, messages, name, password, forced, forced ? DesktopLogOnName() : std::string(),
                          formFont);
    };
}

// ---- TLoginDlg ---------------------------------------------------------------------------------

TLoginDlg::TLoginDlg(TFileIO& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
    setObjectName(QStringLiteral("LoginDlg"));
    setWindowTitle(QStringLiteral("Anmeldung"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no border icons
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Kalmora Nutzeranmeldung"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);
    LV = new QListWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setViewMode(QListView::IconMode);
    LV->setIconSize(QSize(32, 32));
    LV->setMovement(QListView::Static);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(LV);
    v->addWidget(new QLabel(QStringLiteral("Passwort:"), this));
    PasswordEdit = passwordField(this, "PasswordEdit");
    PasswordEdit->installEventFilter(this);
    v->addWidget(PasswordEdit);
    auto* h = new QHBoxLayout;
    NewUserBtn = button(this, "NewUserBtn", QStringLiteral("Neuer Nutzer"));
    LoginBtn = button(this, "LoginBtn", QStringLiteral("Anmelden"));
    QuitBtn = button(this, "QuitBtn", QStringLiteral("Beenden"));
    // Nothing is selected yet. The selection handler below switches the button on, and the Enter
    // key in the password field follows the same state.
    LoginBtn->setEnabled(false);
    h->addWidget(NewUserBtn);
    h->addStretch();
    h->addWidget(LoginBtn);
    h->addWidget(QuitBtn);
    v->addLayout(h);

    const QIcon icon = style()->standardIcon(QStyle::SP_DirHomeIcon);
    const int n = engine_.GetUserCount();
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem(icon, toQ(engine_.GetUserNameByIndex(i)), LV);
        // The row number equals the index the engine gave the user, and newUser continues this
        // numbering.
        item->setData(Qt::UserRole, i);
    }
    connect(LV, &QListWidget::itemSelectionChanged, this,
            [this] { LoginBtn->setEnabled(!LV->selectedItems().isEmpty()); });
    connect(LV, &QListWidget::itemDoubleClicked, this, [this] { logIn(); });
    connect(LoginBtn, &QPushButton::clicked, this, &TLoginDlg::logIn);
    // The qualified call is needed: TLoginDlg overrides reject with an empty body, so a plain
    // reject() would leave the window open. This button is the one way to end the log-on without a
    // user.
    connect(QuitBtn, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    connect(NewUserBtn, &QPushButton::clicked, this, &TLoginDlg::newUser);
    ApplyFormFont(this, engine_.Ini);
}

// Enter in the password field logs on, but only when the button could be pressed too. The key is
// swallowed in either case, so it does not reach the dialog's own Enter handling.
bool TLoginDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PasswordEdit && event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        if (LoginBtn->isEnabled()) logIn();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginDlg::logIn() {
    const auto selected = LV->selectedItems();
    // Double click, button and Enter all lead here, so the selection is tested again instead of
    // relying on the button's state.
    if (selected.isEmpty()) return;
    const std::string name = fromQ(selected.front()->text());
    // The engine compares the typed text with the stored field (hash, or an older plain field,
    // which it hashes on this first success); an empty field lets any text pass.
    const std::string typed = fromQ(PasswordEdit->text());
    if (!engine_.GetUserPassword(name).empty() && !engine_.CheckUserPassword(name, typed)) {
        say(engine_, "Das Passwort ist nicht korrekt.", mkFehler);
        // The dialog stays open and the typed text is kept, so the user can correct it; there is
        // no limit on the number of tries here.
        PasswordEdit->setFocus();
        return;
    }
    // Set only after the password test, so an empty ChosenUser means that nobody logged on.
    // RunLoginDialog relies on this.
    chosen_ = name;
    accept();
}

// Starts from all flags clear and grants only right 0, the first entry of RightCaptions: ending
// the program and logging on as someone else.
TUserRights TLoginDlg::StartUpRights() {
    TUserRights rights{};
    rights[0] = 1;
    return rights;
}

// Creates a user from within the log-on window, without logging that user on. The new entry only
// joins the list and still has to be selected. The user is stored as no administrator and with
// newUserRights_, which RunLoginDialog may replace before the window opens.
void TLoginDlg::newUser() {
    std::string name, password;
    if (!AskNewUser(this, engine_.Services.messages, name, password, false, {}, engine_.Ini.OFFICE97FONT)) return;
    // Tested before AddUser, so a taken name ends with this message and the entered data is
    // dropped; the user has to start again.
    if (listHolds(LV, toQ(name)) || engine_.UserExists(name)) {
        say(engine_, "Ein Nutzer mit diesem Namen existiert bereits.", mkFehler);
        return;
    }
    // The store refuses the 201st user with its own message; then nothing was made.
    if (!engine_.AddUser(currentYear(), name, password, 0, newUserRights_)) return;
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirHomeIcon), toQ(name), LV);
    // The item was created with LV as its parent and is already counted. With three users before,
    // count is now 4 and the new one gets 3, following the indices given in the constructor.
    item->setData(Qt::UserRole, LV->count() - 1);
    say(engine_,
        "Es wurde ein neuer Nutzer angelegt, dieser Nutzer besitzt die gleichen Rechte wie Sie selbst bzw. das Recht "
        "Kalmora zu beenden oder den Nutzer zu wechseln. Sie können die Rechte anpassen, in dem Sie im Menü "
        "Konfiguration auf Benutzerverwaltung klicken.",
        mkInformation);
}

void TLoginDlg::reject() {} // Escape does not close the log-on window

// Close requests from the window system are refused as well, which leaves logging on and the Quit
// button.
void TLoginDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

// Selecting the item fires itemSelectionChanged, which enables the log-on button, so the user only
// has to type the password and press Enter. Case is ignored, the first match is taken, and an
// unknown name leaves the list without a selection made here.
void TLoginDlg::Preselect(const std::string& user) {
    const QString name = toQ(user);
    for (int i = 0; i < LV->count(); ++i)
        if (LV->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            LV->setCurrentItem(LV->item(i));
            LV->item(i)->setSelected(true);
            PasswordEdit->setFocus();
            return;
        }
}

// The result is empty when the user quit. Both optional settings are applied before the dialog
// runs: without newUserRights the dialog keeps the rights it started with, and an empty
// preselected skips the selection.
std::optional<std::string> RunLoginDialog(TFileIO& engine, QWidget* parent, const std::string& preselected,
                                          const std::optional<TUserRights>& newUserRights) {
    TLoginDlg dlg(engine, parent);
    if (newUserRights) dlg.SetNewUserRights(*newUserRights);
    if (!preselected.empty()) dlg.Preselect(preselected);
    if (ExecModal(dlg) != QDialog::Accepted || dlg.ChosenUser().empty()) return std::nullopt;
    return dlg.ChosenUser();
}

// ---- TNewEditUserDlg ---------------------------------------------------------------------------

TNewEditUserDlg::TNewEditUserDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NewEditUserDlg"));
    setWindowTitle(QStringLiteral("Neuer Nutzer"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Benutzername:"), this));
    UserNameEdit = new QLineEdit(this);
    UserNameEdit->setObjectName(QStringLiteral("UserNameEdit"));
    UserNameEdit->setMaxLength(128);
    FilterNameKeys(UserNameEdit);
    v->addWidget(UserNameEdit);
    v->addWidget(new QLabel(QStringLiteral("Passwort:"), this));
    PasswordEdit = passwordField(this, "PasswordEdit");
    v->addWidget(PasswordEdit);
    AdminChkBox = new QCheckBox(QStringLiteral(" Der Nutzer ist Administrator"), this);
    AdminChkBox->setObjectName(QStringLiteral("AdminChkBox"));
    v->addWidget(AdminChkBox);
    v->addWidget(new QLabel(QStringLiteral("Der Nutzer darf..."), this));
    RightsLB = new QListWidget(this);
    RightsLB->setObjectName(QStringLiteral("RightsLB"));
    // One row per right in the order of its number. All rows start ticked, so a new user gets each
    // right that is not taken away in the dialog; SetEditedUser replaces the ticks for an existing
    // user.
    for (const auto& caption : RightCaptions()) {
        auto* item = new QListWidgetItem(toQ(caption), RightsLB);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    KeepRowsWhole(*RightsLB);
    // With this policy Qt builds the context menu from the actions added to the list, so no
    // handler of its own is needed to show it.
    RightsLB->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* all = new QAction(QStringLiteral("Alle wählen"), RightsLB);
    all->setObjectName(QStringLiteral("SelectAllItem"));
    auto* none = new QAction(QStringLiteral("Nichts wählen"), RightsLB);
    none->setObjectName(QStringLiteral("SelectNoneItem"));
    RightsLB->addAction(all);
    RightsLB->addAction(none);
    connect(all, &QAction::triggered, this, [this] { SetAllRights(true); });
    connect(none, &QAction::triggered, this, [this] { SetAllRights(false); });
    v->addWidget(RightsLB);
    auto* h = new QHBoxLayout;
    h->addStretch();
    SaveBtn = button(this, "SaveBtn", QStringLiteral("Speichern"));
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Abbrechen"));
    h->addWidget(SaveBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    for (QWidget* w : std::initializer_list<QWidget*>{UserNameEdit, PasswordEdit, AdminChkBox}) EnterMovesFocus(w);
    TrimOnLeave(UserNameEdit);
    TrimOnLeave(PasswordEdit);
    // clicked is emitted for the user's action but not for setChecked, which is why SetEditedUser
    // calls adminChanged itself.
    connect(AdminChkBox, &QCheckBox::clicked, this, &TNewEditUserDlg::adminChanged);
    // textEdited, unlike textChanged, is not emitted by setText. Filling in the placeholder
    // therefore does not count as an edit; with textChanged a stored password would be replaced by
    // eight asterisks.
    connect(PasswordEdit, &QLineEdit::textEdited, this, [this] { passwordTouched_ = true; });
    connect(SaveBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TNewEditUserDlg::showEvent(QShowEvent* event) {
    // Brings the list's state in line before the window is visible, also for a new user, where
    // SetEditedUser was not called.
    adminChanged();
    QDialog::showEvent(event);
}

// Only locks the list and leaves the ticks alone, so they are back in use when the administrator
// box is cleared again.
void TNewEditUserDlg::adminChanged() { RightsLB->setEnabled(!AdminChkBox->isChecked()); }

void TNewEditUserDlg::SetAllRights(bool ticked) {
    for (int i = 0; i < RightsLB->count(); ++i) RightsLB->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Turns the dialog from entering a new user to editing an existing one and must be called before
// it is shown. The stored password itself is not passed in, only whether there is one.
void TNewEditUserDlg::SetEditedUser(const QString& name, bool hasPassword, bool admin, const TUserRights& rights) {
    UserNameEdit->setText(name);
    UserNameEdit->setEnabled(false); // a user's name never changes
    hasStoredPassword_ = hasPassword;
    passwordTouched_ = false;
    // The asterisks show that a password exists without revealing its text or length. Reading the
    // field while PasswordKept is true would give these asterisks, so callers ask PasswordKept
    // first.
    PasswordEdit->setText(hasPassword ? kPasswordPlaceholder : QString());
    AdminChkBox->setChecked(admin);
    for (int i = 0; i < kDefinedRights && i < RightsLB->count(); ++i)
        RightsLB->item(i)->setCheckState(rights[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    adminChanged();
}

// With a stored password and no typing this is true and the old one stays. Once the field was
// edited it is false, even if it was emptied again, so emptying removes the password. Without a
// stored password it is false too, and the field counts as it stands.
bool TNewEditUserDlg::PasswordKept() const { return hasStoredPassword_ && !passwordTouched_; }

// Replaces only the defined rights and carries the other flags over from base. With flag 25 set in
// base and row 3 unticked, the result has 25 still set and 3 clear. A right without a row in the
// list comes out clear.
TUserRights TNewEditUserDlg::TickedRights(const TUserRights& base) const {
    TUserRights r = base;
    for (int i = 0; i < kDefinedRights; ++i)
        r[static_cast<std::size_t>(i)] = i < RightsLB->count() && RightsLB->item(i)->checkState() == Qt::Checked;
    return r;
}

// ---- TUserManagementDlg ------------------------------------------------------------------------

TUserManagementDlg::TUserManagementDlg(TFileIO& engine, std::string loggedOnUser, QWidget* parent)
    : QDialog(parent), engine_(engine), loggedOn_(std::move(loggedOnUser)) {
    setObjectName(QStringLiteral("UserManagementDlg"));
    setWindowTitle(QStringLiteral("Benutzerverwaltung"));
    auto* v = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    v->addWidget(Pages);

    auto* users = new QWidget(Pages);
    auto* uv = new QVBoxLayout(users);
    auto* intro = new QLabel(
        QStringLiteral("Sie können mehrere Nutzer in Kalmora verwenden. Für jeden Nutzer können eigene Provider und "
                       "Monatsbudgets angelegt werden. Zur Vereinfachung der Bedienung des Programms gelten alle "
                       "weiteren Einstellungen für alle Nutzer des Programms."),
        users);
    intro->setWordWrap(true);
    uv->addWidget(intro);
    LV = new QListWidget(users);
    LV->setObjectName(QStringLiteral("LV"));
    // The list would otherwise take the keys itself; the filter gives it Delete, Insert and Enter
    // as shortcuts for the three buttons.
    LV->installEventFilter(this);
    uv->addWidget(LV);
    auto* uh = new QHBoxLayout;
    AddBtn = button(users, "AddBtn", QStringLiteral("Hinzufügen..."));
    DelBtn = button(users, "DelBtn", QStringLiteral("Entfernen"));
    PropBtn = button(users, "PropBtn", QStringLiteral("Eigenschaften"));
    uh->addWidget(AddBtn);
    uh->addWidget(DelBtn);
    uh->addWidget(PropBtn);
    uv->addLayout(uh);
    Pages->addTab(users, QStringLiteral("Benutzer"));

    auto* logon = new QWidget(Pages);
    auto* lv = new QVBoxLayout(logon);
    RecallUserChkBox = new QCheckBox(QStringLiteral(" Zuletzt verwendeten Nutzer wiederherstellen"), logon);
    RecallUserChkBox->setObjectName(QStringLiteral("RecallUserChkBox"));
    lv->addWidget(RecallUserChkBox);
    auto* recallText = new QLabel(QStringLiteral("Aktivieren Sie diese Einstellung, damit der zuletzt verwendete "
                                                 "Nutzer beim Programmstart wieder automatisch angemeldet wird."),
                                  logon);
    recallText->setWordWrap(true);
    lv->addWidget(recallText);
    WinUserChkBox = new QCheckBox(QStringLiteral(" Angemeldeten Systembenutzer beim Programmstart einstellen"), logon);
    WinUserChkBox->setObjectName(QStringLiteral("WinUserChkBox"));
    lv->addWidget(WinUserChkBox);
    auto* winText = new QLabel(
        QStringLiteral("Die Einstellung kann zur automatischen Anmeldung von Benutzern verwendet werden. Dabei muss "
                       "der Anmeldename des Systembenutzers mit dem Kalmora-Nutzername übereinstimmen. Für den Nutzer darf kein "
                       "Passwort vergeben werden."),
        logon);
    winText->setWordWrap(true);
    lv->addWidget(winText);
    lv->addStretch();
    EnterMovesFocus(RecallUserChkBox);
    EnterMovesFocus(WinUserChkBox);
    Pages->addTab(logon, QStringLiteral("Anmeldung"));

    auto* h = new QHBoxLayout;
    h->addStretch();
    CloseBtn = button(this, "CloseBtn", QStringLiteral("Schließen"));
    h->addWidget(CloseBtn);
    v->addLayout(h);

    connect(LV, &QListWidget::itemSelectionChanged, this, &TUserManagementDlg::selectionChanged);
    connect(LV, &QListWidget::itemDoubleClicked, this, [this] { PropertiesClick(); });
    connect(AddBtn, &QPushButton::clicked, this, &TUserManagementDlg::AddUserClick);
    connect(DelBtn, &QPushButton::clicked, this, &TUserManagementDlg::DeleteUserClick);
    connect(PropBtn, &QPushButton::clicked, this, &TUserManagementDlg::PropertiesClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // No selection signal has come yet, so the buttons that need a user are switched off by hand.
    selectionChanged();
    ApplyFormFont(this, engine_.Ini);
}

// Each show starts on the first page and reads the users anew, so changes made elsewhere since the
// last show appear.
void TUserManagementDlg::showEvent(QShowEvent* event) {
    Pages->setCurrentIndex(0);
    fill();
    QDialog::showEvent(event);
}

void TUserManagementDlg::fill() {
    LV->clear();
    const int n = engine_.GetUserCount();
    for (int i = 0; i < n; ++i) LV->addItem(toQ(engine_.GetUserNameByIndex(i)));
    // Clearing the list drops the selection, so the buttons are brought into line once the rows
    // are in.
    selectionChanged();
}

void TUserManagementDlg::selectionChanged() {
    const bool any = !LV->selectedItems().isEmpty();
    DelBtn->setEnabled(any);
    PropBtn->setEnabled(any);
}

// Delete and Enter respect the state of their buttons, so without a selection they do nothing.
// They are still swallowed then, as otherwise the dialog would go on to handle the key itself.
bool TUserManagementDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LV && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Delete) {
            if (DelBtn->isEnabled()) DeleteUserClick();
            return true;
        }
        if (k->key() == Qt::Key_Insert) {
            AddUserClick();
            return true;
        }
        if (isEnter(k)) {
            if (PropBtn->isEnabled()) PropertiesClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUserManagementDlg::AddUserClick() {
    TNewEditUserDlg dlg(this);
    ApplyFormFont(&dlg, engine_.Ini);
    if (ExecModal(dlg) != QDialog::Accepted) return;
    const QString name = dlg.UserNameEdit->text().trimmed();
    // A name of nothing but blanks ends the command without a message, as if it had been
    // cancelled.
    if (name.isEmpty()) return;
    if (listHolds(LV, name) || engine_.UserExists(fromQ(name))) {
        say(engine_, "Ein Nutzer mit diesem Namen existiert bereits.", mkFehler);
        return;
    }
    // The ticks are stored as they stand for an administrator too, though the list is locked then;
    // RightsHeldBy is what gives an administrator all defined rights.
    const bool admin = dlg.AdminChkBox->isChecked();
    // Rights 0 to 19 as ticked, flags 20 to 29 clear. The store refuses the 201st user with its
    // own message; then the list stays as it is.
    if (!engine_.AddUser(currentYear(), fromQ(name), fromQ(dlg.PasswordEdit->text()), admin ? 1 : 0,
                         dlg.TickedRights(TUserRights{})))
        return;
    LV->addItem(name);
}

// Runs from tests to consequences: the logged-on user is refused, the deletion is confirmed, and
// only after the store has deleted the user do the providers and the list entry follow. A refusal
// at any earlier step leaves everything in place. The user's recorded connections go only with a
// rebuild of the data, which is offered at the end.
void TUserManagementDlg::DeleteUserClick() {
    const auto selected = LV->selectedItems();
    if (selected.isEmpty()) return;
    QListWidgetItem* item = selected.front();
    const std::string name = fromQ(item->text());
    if (name == loggedOn_) {
        say(engine_, "Sie können den gerade angemeldeten Nutzer nicht löschen!", mkFehler);
        return;
    }
    if (say(engine_, "Möchten Sie den Nutzer \"" + name + "\" wirklich löschen?", mkBestaetigung, mbYesNo) != mrYes)
        return;
    // The store wants a period and a year along with the name. If no year is shown, that is 0 or
    // less, 1996 is passed instead.
    if (!engine_.DeleteUser(engine_.ShownPeriod, engine_.ShownYear > 0 ? engine_.ShownYear : 1996, name)) return;
    if (DeleteUserProviders) DeleteUserProviders(name);
    // Deleting a QListWidgetItem also takes it out of its list. The name was copied beforehand, so
    // it no longer depends on the item.
    delete item;
    selectionChanged();
    if (say(engine_,
            "Nutzer wurde gelöscht! Um alle Verbindungseinträge für den Nutzer zu entfernen, müssen Sie den "
            "Datenbestand neu aufbauen lassen! Jetzt ausführen?",
            mkInformation, mbYesNo) == mrYes &&
        RunDataRebuild)
        RunDataRebuild();
}

void TUserManagementDlg::PropertiesClick() {
    const auto selected = LV->selectedItems();
    if (selected.isEmpty()) return;
    const std::string name = fromQ(selected.front()->text());
    // Read once before the dialog opens and used twice: to set the ticks and as the base that
    // keeps the flags the dialog does not show.
    const TUserRights stored = engine_.GetUserRights(name);
    TNewEditUserDlg dlg(this);
    ApplyFormFont(&dlg, engine_.Ini);
    dlg.SetEditedUser(toQ(name), !engine_.GetUserPassword(name).empty(), engine_.IsUserAdmin(name), stored);
    if (ExecModal(dlg) != QDialog::Accepted) return;
    const bool admin = dlg.AdminChkBox->isChecked();
    // For an administrator the ticks are not used and the default rights are stored. For anyone
    // else the ticks go over the stored flags, so undefined ones survive the edit.
    TUserRights rights = admin ? DefaultRights() : dlg.TickedRights(stored);
    // Tested on the final flags and before they are stored, so it covers both cases above. If the
    // logged-on user unticks right 3, it is set again, the message tells so, and the other changes
    // are still saved.
    if (name == loggedOn_ && !rights[kRightManageUsers]) {
        rights[kRightManageUsers] = 1;
        say(engine_,
            "Sie können sich nicht selbst die Rechte zum Ändern von Nutzern entziehen! Das Recht wurde wieder "
            "hinzugefügt.",
            mkFehler);
    }
    // The untouched placeholder keeps the stored field (a hash stays as it is); anything else,
    // an empty field included, is the new password.
    const std::string password = dlg.PasswordKept() ? engine_.GetUserPassword(name) : fromQ(dlg.PasswordEdit->text());
    engine_.UpdateUserRecord(name, password, admin ? 1 : 0, rights);
}

// ---- TUserDelDlg -------------------------------------------------------------------------------

TUserDelDlg::TUserDelDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UserDelDlg"));
    setWindowTitle(QStringLiteral("Nutzer löschen"));
    // Without a parent there is no window to keep the dialog in front of, so it asks to stay on
    // top by itself.
    if (!parent) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* v = new QVBoxLayout(this);
    UsersLabel = new QLabel(QStringLiteral("Zu löschender Nutzer:"), this);
    v->addWidget(UsersLabel);
    UsersComboBox = new QComboBox(this); // not editable: a user is chosen from the list
    UsersComboBox->setObjectName(QStringLiteral("UsersComboBox"));
    v->addWidget(UsersComboBox);
    auto* h = new QHBoxLayout;
    h->addStretch();
    OKBtn = new QPushButton(QStringLiteral("Löschen"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Made without the button helper, which would switch auto-default off; here Enter is meant to
    // press this button.
    OKBtn->setDefault(true);
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Abbrechen"));
    h->addWidget(OKBtn);
    h->addWidget(CancelBtn);
    v->addLayout(h);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // With no users in the box the index is -1 and the button does nothing, so the dialog
        // cannot be accepted without a choice.
        if (UsersComboBox->currentIndex() >= 0) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces earlier entries. Qt selects the first item added to an empty box, so a list with at
// least one user always has a choice, and confirming at once takes the first.
void TUserDelDlg::SetUsers(const std::vector<std::string>& users) {
    UsersComboBox->clear();
    for (const auto& u : users) UsersComboBox->addItem(toQ(u));
}

std::string TUserDelDlg::ChosenUser() const { return fromQ(UsersComboBox->currentText()); }

// Lets the deletion dialog serve for any choice of a user: each text that is given replaces the
// built-in one, and an empty one keeps it, for example "Löschen" on the button. Nothing is deleted
// here; the caller acts on the returned name.
std::optional<std::string> RunUserPicker(QWidget* parent, const std::vector<std::string>& users,
                                         const QString& caption, const QString& label, const QString& button,
                                         bool formFont) {
    TUserDelDlg dlg(parent);
    ApplyFormFont(&dlg, formFont);
    dlg.SetUsers(users);
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    if (!label.isEmpty()) dlg.UsersLabel->setText(label);
    if (!button.isEmpty()) dlg.OKBtn->setText(button);
    // The index is tested again, so an empty box gives no result instead of an empty name.
    if (ExecModal(dlg) != QDialog::Accepted || dlg.UsersComboBox->currentIndex() < 0) return std::nullopt;
    return dlg.ChosenUser();
}

} // namespace kalmora
