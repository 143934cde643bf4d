/*
 * Lets the user dial an entry and shows how the dial goes. Choosing an entry clears the fields and
 * asks TRAS for its log-on data, which a callback fills in later; Connect packs the fields into a
 * request for the session. The session answers through callbacks set in the constructor, which
 * write the protocol, switch the Connect button and the wait cursor, and close the dialog on
 * success. The first show starts the first read, and a timer presses Connect when the dialog was
 * opened to dial by itself.
 */
#include "monitoring/ui/TRASInternalDiallDlg.h"

#include "monitoring/TRAS.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace kalmora {

namespace {
// Points to the dialog from the end of its constructor to its destructor, whether or not it is
// visible.
TRASInternalDiallDlg* gCurrent = nullptr;

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TRASInternalDiallDlg* TRASInternalDiallDlg::Current() { return gCurrent; }

TRASInternalDiallDlg::TRASInternalDiallDlg(TRAS& ras, IDialer& dialer, int index, bool automatic, QWidget* parent)
    : QDialog(parent), ras_(ras), session_(dialer), autoTimer_(std::make_unique<TMyTimer32>()), automatic_(automatic) {
    setObjectName(QStringLiteral("TRASInternalDiallDlg"));
    setWindowTitle(QStringLiteral("Verbinden mit"));
    CCB = named(new QComboBox(this), "CCB");
    UserNameEdit = named(new QLineEdit(this), "UserNameEdit");
    PasswordEdit = named(new QLineEdit(this), "PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    VisiblePWBtn = named(new QToolButton(this), "VisiblePWBtn");
    VisiblePWBtn->setCheckable(true);
    VisiblePWBtn->setText(QStringLiteral("…"));
    VisiblePWBtn->setToolTip(QStringLiteral("Passwort sichtbar/unsichtbar anzeigen."));
    PhoneNoEdit = named(new QLineEdit(this), "PhoneNoEdit");
    PhoneNoEdit->setReadOnly(true);
    RedialEdit = named(new QSpinBox(this), "RedialEdit");
    RedialEdit->setRange(1, 100);
    RedialEdit->setValue(1);
    TimeOutEdit = named(new QSpinBox(this), "TimeOutEdit");
    TimeOutEdit->setRange(1, 100);
    TimeOutEdit->setValue(1);
    Proto = named(new QListWidget(this), "Proto");
    Proto->setSelectionMode(QAbstractItemView::NoSelection);
    ConnectBtn = named(new QPushButton(QStringLiteral("Verbinden"), this), "ConnectBtn");
    CancelBtn = named(new QPushButton(QStringLiteral("Abbrechen"), this), "CancelBtn");
    // Without a default button, Enter in a field does not dial; the fields use it to move on to
    // the next one.
    ConnectBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);

    auto* password = new QHBoxLayout;
    password->addWidget(PasswordEdit);
    password->addWidget(VisiblePWBtn);
    auto* pause = new QHBoxLayout;
    pause->addWidget(TimeOutEdit);
    pause->addWidget(new QLabel(QStringLiteral("Sekunden"), this));
    pause->addStretch();
    auto* form = new QFormLayout;
    form->addRow(CCB);
    form->addRow(QStringLiteral("Benutzername:"), UserNameEdit);
    form->addRow(QStringLiteral("Kennwort:"), password);
    form->addRow(QStringLiteral("Rufnummer:"), PhoneNoEdit);
    form->addRow(QStringLiteral("Wahlwiederholungen:"), RedialEdit);
    form->addRow(QStringLiteral("Pause zwischen Wahlwiederholungen:"), pause);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ConnectBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Protokoll der Anwahl:"), this));
    layout->addWidget(Proto);
    layout->addLayout(buttons);

    for (const std::string& name : ras_.EntryNames()) CCB->addItem(toQ(name));
    // The first entry is the fallback: with three entries, an index of -1 or 5 leaves entry 0
    // chosen. This happens before the signal is connected, so no data are read until the dialog is
    // shown.
    if (CCB->count() > 0) CCB->setCurrentIndex(0);
    if (index >= 0 && index < CCB->count()) CCB->setCurrentIndex(index);
    connect(CCB, &QComboBox::currentIndexChanged, this, [this] { entryChosen(); });
    connect(VisiblePWBtn, &QToolButton::toggled, this, [this](bool plain) {
        PasswordEdit->setEchoMode(plain ? QLineEdit::Normal : QLineEdit::Password);
    });
    for (QLineEdit* edit : {UserNameEdit, PasswordEdit, PhoneNoEdit})
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(ConnectBtn, &QPushButton::clicked, this, [this] { connectPressed(); });
    connect(CancelBtn, &QPushButton::clicked, this, &TRASInternalDiallDlg::reject);

    // The callbacks hold a plain pointer to the dialog, which is sound because session_ is its
    // member and does not outlive it.
    session_.OnProtocol = [this](const std::string& line) { Proto->addItem(toQ(line)); };
    session_.OnClearProtocol = [this] { Proto->clear(); };
    session_.OnConnectEnabled = [this](bool on) { ConnectBtn->setEnabled(on); };
    // Qt keeps override cursors on a stack, so each busy(true) needs its busy(false), or the wait
    // cursor stays for the whole application.
    session_.OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    session_.OnConnected = [this] { accept(); };

    autoTimer_->SetEnabled(false);
    autoTimer_->SetInterval(250);
    autoTimer_->SetOnTimer([this](TMyTimer32*) {
        // Turned off first, so it fires once. click() has no effect on a disabled button, so
        // nothing is dialled while the session has Connect switched off.
        autoTimer_->SetEnabled(false);
        ConnectBtn->click();
    });
    UserNameEdit->setFocus();
    gCurrent = this;
}

TRASInternalDiallDlg::~TRASInternalDiallDlg() {
    autoTimer_->SetEnabled(false);
    // The pointer is cleared only if it is still this dialog's; one created later has put its own
    // address there.
    if (gCurrent == this) gCurrent = nullptr;
}

void TRASInternalDiallDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can be shown again, for example after being hidden. Reading again would clear what
    // the user has typed, so just the first show does it.
    if (shown_) return;
    shown_ = true;
    if (CCB->currentIndex() < 0 && CCB->count() > 0) CCB->setCurrentIndex(0);
    entryChosen(); // an automatic dial starts once the log-on data are in
    raise();
    activateWindow();
}

void TRASInternalDiallDlg::entryChosen() {
    // A field counts as typed once the user edits it after this choice (setText clears the mark).
    for (QLineEdit* edit : {UserNameEdit, PasswordEdit, PhoneNoEdit}) {
        edit->clear();
        edit->setModified(false);
    }
    // No entry is chosen when the list is empty; the fields then stay blank.
    if (CCB->currentIndex() < 0) return;
    const std::string entry = fromQ(CCB->currentText());
    // The service may have to be asked for the log-on data: they are shown when they are in,
    // unless another entry was chosen meanwhile.
    ras_.ReadEntryCredentials(entry, [this, alive = QPointer<TRASInternalDiallDlg>(this), entry](bool) {
        // The QPointer is tested before any member is touched, since the answer may come after the
        // dialog is gone. If the user picks A and then B before A's data arrive, A's answer finds
        // B in the box and is dropped.
        if (!alive || fromQ(CCB->currentText()) != entry) return;
        std::string phone, callback, user, password, domain;
        bool saved = false;
        if (!ras_.GetEntryCredentials(entry, phone, callback, user, password, domain, saved)) return;
        // What the user typed while the data were read stays.
        if (!UserNameEdit->isModified()) UserNameEdit->setText(toQ(user));
        // An entry without a saved password leaves the field empty, and with it empty the
        // automatic dial does not start either.
        if (saved && !PasswordEdit->isModified()) PasswordEdit->setText(toQ(password));
        // Read-only for the user, so there is no typed text to keep. The automatic flag below is
        // used up by the first data shown, even if a field is empty, so choosing another entry
        // later does not dial by itself.
        PhoneNoEdit->setText(toQ(phone));
        // The automatic dial of a dialog opened for it, once its entry's data are shown.
        if (std::exchange(automatic_, false) && !UserNameEdit->text().isEmpty() && !PasswordEdit->text().isEmpty())
            autoTimer_->SetEnabled(true);
    });
}

// Takes the fields as they stand, so changed log-on data count for this dial. The phone number is
// not passed on. The ranges of the spin boxes keep attempts and pause between 1 and 100.
void TRASInternalDiallDlg::connectPressed() {
    TDialSession::Request r;
    r.Entry = fromQ(CCB->currentText());
    r.UserName = fromQ(UserNameEdit->text());
    r.Password = fromQ(PasswordEdit->text());
    r.Attempts = RedialEdit->value();
    r.PauseSeconds = TimeOutEdit->value();
    session_.Connect(r);
}

// Cancel, Escape and the close box come here; a successful dial leaves through accept instead. The
// timer is stopped first so that it cannot press Connect on a closed dialog.
void TRASInternalDiallDlg::reject() {
    // A pending attempt is dropped; a dial in progress runs on and the dial-up watch finds it.
    autoTimer_->SetEnabled(false);
    session_.Cancel();
    session_.Abandon();
    QDialog::reject();
}

} // namespace kalmora
