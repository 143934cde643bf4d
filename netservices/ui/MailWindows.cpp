/*
 * Builds the mail windows and lets a mail check drive them through QtMailCheckHost. The notice and
 * the check window are created on the heap and watched by QPointers, while the message list lives
 * on the stack of RunMessageList for one modal run. The list reads and deletes mail through
 * IMailActions and keeps its rows in step with `entries_`. Effects outside these windows, such as
 * the tray icon or the warning, go through IMailWindowServices. The mail program's command must be
 * set before a window is shown, since the show events decide from it whether to ask the desktop.
 */
#include "netservices/ui/MailWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "components/TRePosApp.h"
#include "dialogs/ModalRun.h"
#include "netservices/ui/NamedButton.h"
#include "platform/qt/QtText.h"
#include "netservices/MailClientCommand.h"
#include "platform/Cp1252.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

// Where the message list keeps its window position; the section name set in its constructor picks
// the entry.
constexpr const char* kPositionKey = "Software\\Ostrel Software\\Kalmora\\Initialization";

} // namespace

// ---- notice ------------------------------------------------------------------------------------

TNewMailMsgsDlg::TNewMailMsgsDlg(IMessages& messages, IProcessLauncher& launcher, IMailWindowServices& mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), messages_(messages), launcher_(launcher),
      main_(mainWindow) {
    setObjectName(QStringLiteral("NewMailMsgsDlg"));
    // Closing frees the notice, which also clears the host's QPointer to it. Nothing may use the
    // window after a close has been processed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sie haben Post!"));
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    // The raw %d is only a placeholder: SetTotal replaces the whole text and must run before the
    // window is shown.
    Label1 = new QLabel(QStringLiteral("Sie haben %d Nachricht(en) in Ihrem Postfach."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    OKBtn = NamedButton(this, "OKBtn", QStringLiteral("Schließen"));
    MailClientBtn = NamedButton(this, "MailClientBtn", QStringLiteral("E-Mail-Programm &starten"));
    ShowNewMailsBtn = NamedButton(this, "ShowNewMailsBtn", QStringLiteral("An&zeigen..."));
    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addWidget(MailClientBtn);
    buttons->addWidget(ShowNewMailsBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TNewMailMsgsDlg::OKBtnClick);
    connect(MailClientBtn, &QPushButton::clicked, this, &TNewMailMsgsDlg::MailClientBtnClick);
    connect(ShowNewMailsBtn, &QPushButton::clicked, this, &TNewMailMsgsDlg::ShowNewMailsBtnClick);
}

namespace {

// The mail program's button waits, switched off, for the desktop's answer; `command` takes it.
// Without an answer in time the button stays off and says why.
void askForMailProgram(QWidget* window, QPushButton* button, std::string& command) {
    button->setEnabled(false);
    // The answer may come after this function has returned, and it is written through the
    // reference. The string must therefore be a member of the window, not a local of the caller.
    RequestEMailClientCommand(window, [button, &command](const MailClientAnswer& answer) {
        command = answer.command;
        // An answer with an empty command leaves the button off without a tip; the tip appears
        // only when no answer came.
        button->setEnabled(!command.empty());
        button->setToolTip(answer.answered ? QString() : QString::fromUtf8(kMailClientUnknown));
    });
}

} // namespace

void TNewMailMsgsDlg::SetTotal(std::int64_t total) {
    Label1->setText(QStringLiteral("Sie haben %1 Nachricht(en) in Ihrem Postfach.").arg(total));
}

void TNewMailMsgsDlg::showEvent(QShowEvent* e) {
    // The configured client wins. Starting from it at each showing means that a command found by
    // asking is not kept for the next one.
    command_ = emailClient_;
    if (command_.empty()) askForMailProgram(this, MailClientBtn, command_);
    else MailClientBtn->setEnabled(true);
    QDialog::showEvent(e);
}

void TNewMailMsgsDlg::OKBtnClick() {
    hide();
    // Acknowledging the notice switches the tray icon off. MailClientBtnClick does the same once
    // the program has started, while ShowNewMailsBtnClick leaves the icon alone.
    main_.SetMailIcon(false, {});
    close();
}

void TNewMailMsgsDlg::MailClientBtnClick() {
    // If the start fails, the notice and the tray icon stay, so the user can try again or choose
    // another button.
    if (StartCommandLine(launcher_, command_)) {
        main_.SetMailIcon(false, {});
        close();
        return;
    }
    messages_.ProgMsgBox(kMailProgramNotOpened, {}, mkFehler, mbOK);
}

void TNewMailMsgsDlg::ShowNewMailsBtnClick() {
    hide();
    // The list runs modally: start it once this window has closed.
    QTimer::singleShot(0, qApp, [&main = main_] { main.ShowNewMessages(); });
    close();
}

// ---- message list ------------------------------------------------------------------------------

TNewMailDlg::TNewMailDlg(IMessages& messages, IProcessLauncher& launcher, IMailActions& actions,
                         IMailWindowServices& mainWindow, QWidget* parent)
    : QDialog(parent), messages_(messages), launcher_(launcher), actions_(actions), main_(mainWindow) {
    setObjectName(QStringLiteral("NewMailDlg"));
    setWindowTitle(QStringLiteral("Sie haben Post!"));
    setSizeGripEnabled(true);
    setMinimumSize(470, 398);
    MailInfoLabel = new QLabel(QStringLiteral("Auf Ihren Posteingangsserver(n) befinden sich %d neue Nachricht(en)."), this);
    MailInfoLabel->setObjectName(QStringLiteral("MailInfoLabel"));
    auto* label2 = new QLabel(QStringLiteral("Nachrichtenköpfe:"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setHeaderLabels({QStringLiteral("Absender"), QStringLiteral("Betreff"), QStringLiteral("Größe"),
                         QStringLiteral("Mailkonto")});
    LV->setRootIsDecorated(false);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setMouseTracking(true);
    ReadMailBtn = NamedButton(this, "ReadMailBtn", QStringLiteral("Nach&richt(en) lesen"));
    DeleteBtn = NamedButton(this, "DeleteBtn", QStringLiteral("Nachricht(en) &löschen"));
    MailClientBtn = NamedButton(this, "MailClientBtn", QStringLiteral("E-Mail Client &starten"));
    DontCheckAgainChkBox = new QCheckBox(QStringLiteral(" während dieser Verbindung nicht &erneut überprüfen"), this);
    DontCheckAgainChkBox->setObjectName(QStringLiteral("DontCheckAgainChkBox"));
    CloseBtn = NamedButton(this, "CloseBtn", QStringLiteral("Schließen"));
    // Both buttons need a selected line; updateButtons switches them with each change of the
    // selection.
    ReadMailBtn->setEnabled(false);
    DeleteBtn->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ReadMailBtn);
    buttons->addWidget(DeleteBtn);
    buttons->addWidget(MailClientBtn);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MailInfoLabel);
    layout->addWidget(label2);
    layout->addWidget(LV, 1);
    layout->addWidget(DontCheckAgainChkBox);
    layout->addLayout(buttons);

    connect(LV, &QTreeWidget::itemSelectionChanged, this, &TNewMailDlg::updateButtons);
    connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!LV->selectedItems().isEmpty()) ReadMailBtnClick();
    });
    connect(ReadMailBtn, &QPushButton::clicked, this, &TNewMailDlg::ReadMailBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TNewMailDlg::DeleteBtnClick);
    connect(MailClientBtn, &QPushButton::clicked, this, &TNewMailDlg::MailClientBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // Owned by the dialog as a child object. The position is loaded here and again in showEvent.
    rePos_ = new TRePosApp(this);
    rePos_->SetInifileName(QString::fromUtf8(kPositionKey));
    rePos_->SectionName = QStringLiteral("NewMailWindowPos");
    rePos_->AllowMaximized = false;
    rePos_->LoadAppPosition(false);
}

// Saving works here because child objects are deleted only after this body, in the base class
// destructor, so `rePos_` is still alive.
TNewMailDlg::~TNewMailDlg() { rePos_->SaveAppPosition(false); }

int TNewMailDlg::FillMessageList(std::vector<MailHeader> headers) {
    // Rows are added in the order of `entries_` and the view is not sorted, so row n shows
    // `entries_[n]`. ReadMailBtnClick and DeleteBtnClick rely on this; turning on sorting would
    // make them act on the wrong message.
    entries_ = std::move(headers);
    LV->clear();
    for (const MailHeader& h : entries_) {
        auto* item = new QTreeWidgetItem(LV);
        item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        item->setText(0, toQ(h.from));
        item->setText(1, toQ(h.subject));
        item->setText(2, toQ(SizeText(h.size)));
        item->setText(3, toQ(h.account + "@" + h.host));
    }
    updateInfo();
    // RunMessageList opens the window only when this count is above 0.
    return static_cast<int>(entries_.size());
}

void TNewMailDlg::updateInfo() {
    // The number comes from `entries_`, so call this after the vector has changed, not before.
    MailInfoLabel->setText(QStringLiteral("Auf Ihren Posteingangsserver(n) befinden sich %1 neue Nachricht(en).")
                               .arg(entries_.size()));
}

void TNewMailDlg::updateButtons() {
    const bool selected = !LV->selectedItems().isEmpty();
    ReadMailBtn->setEnabled(selected);
    DeleteBtn->setEnabled(selected);
}

void TNewMailDlg::sizeColumns() {
    // Four equal columns, less the width of two scroll bars: a viewport of 480 with bars of 16
    // gives (480 - 32) / 4 = 112. The floor of 40 keeps columns visible in a narrow or not yet
    // laid out window.
    const int width = (LV->viewport()->width() - 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 4;
    for (int c = 0; c < 4; ++c) LV->setColumnWidth(c, std::max(width, 40));
}

void TNewMailDlg::showEvent(QShowEvent* e) {
    rePos_->LoadAppPosition(false);
    // Unlike the notice, the list has one string for both sources: SetEMailClient fills
    // `command_`, or the desktop's answer does.
    if (command_.empty()) askForMailProgram(this, MailClientBtn, command_);
    else MailClientBtn->setEnabled(true);
    QDialog::showEvent(e);
    sizeColumns();
    activateWindow();
    raise();
    main_.FireNewMailWarning();
}

void TNewMailDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    sizeColumns();
}

void TNewMailDlg::CloseFromOutside() {
    // Set before done, because done ends the modal run and RunMessageList then reads the flag. The
    // result code cannot tell the cases apart: the close button also gives mrCancel.
    closedFromOutside_ = true;
    done(mrCancel);
}

int TNewMailDlg::selectedRow() const {
    QTreeWidgetItem* item = LV->currentItem();
    const int row = item ? LV->indexOfTopLevelItem(item) : -1;
    // The condition covers both tests, as || binds tighter than ?:. With two entries, row 1 is
    // returned and row 2 becomes -1; without a current item, row is already -1. While `acting_` is
    // set the answer is -1, so a click that arrives during a running read or delete does nothing.
    return acting_ || row >= static_cast<int>(entries_.size()) ? -1 : row;
}

void TNewMailDlg::ReadMailBtnClick() {
    const int row = selectedRow();
    if (row < 0) return;
    // Set around the call only, so the buttons work again when the error message or the text
    // window appears.
    acting_ = true;
    auto text = actions_.ReadMessage(entries_[static_cast<std::size_t>(row)]);
    acting_ = false;
    if (!text) {
        // A request the user cancelled ends silently; only a real failure is reported.
        if (!actions_.Cancelled()) messages_.ProgMsgBox("Konnte Mail vom Server nicht empfangen!", {}, mkFehler, mbOK);
        return;
    }
    // The text window is modeless and frees itself on close. As a child of the list it stays
    // usable while the list is modal, and it goes away with the list at the latest.
    auto* window = new TMailTextWindow(*text, this);
    window->show();
}

void TNewMailDlg::DeleteBtnClick() {
    const int row = selectedRow();
    if (row < 0) return;
    if (messages_.ProgMsgBox("Möchten Sie die ausgewählte Nachricht wirklich löschen?", {}, mkBestaetigung, mbYesNo) != mrYes)
        return;
    // From here until the server has answered, selectedRow returns -1, so no second action can
    // start and the row number stays valid.
    acting_ = true;
    const bool deleted = actions_.DeleteMessage(entries_[static_cast<std::size_t>(row)]);
    acting_ = false;
    if (!deleted) {
        if (!actions_.Cancelled())
            messages_.ProgMsgBox("Konnte Mail nicht löschen, entweder wurde die Mail bereits abgeholt oder der Server "
                                 "unterstützt das Kommando nicht!",
                                 {}, mkFehler, mbOK);
        return;
    }
    // Only after a successful delete do the entry and its line go, both at the same index, which
    // keeps rows and entries matched. After a failure both stay.
    RemoveAndRenumber(entries_, static_cast<std::size_t>(row));
    // takeTopLevelItem detaches the item and hands over ownership, so it has to be deleted here.
    delete LV->takeTopLevelItem(row);
    updateInfo();
    updateButtons();
}

void TNewMailDlg::MailClientBtnClick() {
    // The connection is given up before the program starts, and this holds even when the start
    // then fails and the list stays open.
    actions_.CloseConnection();
    if (StartCommandLine(launcher_, command_)) {
        done(mrCancel);
        return;
    }
    messages_.ProgMsgBox("Ihr E-Mail - Client konnte nicht geöffnet werden!", {}, mkFehler, mbOK);
}

// ---- check info --------------------------------------------------------------------------------

TUserPOP3CheckInfo::TUserPOP3CheckInfo(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("UserPOP3CheckInfo"));
    setWindowTitle(QStringLiteral("Überprüfe Mailserver..."));
    auto* image = new QLabel(this);
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Bitte stellen Sie jetzt alle Zugriffe auf die DFÜ - Verbindung ein.\n\n"
                                           "Warten Sie bis Kalmora Ihren Mailserver überprüft hat!"),
                            this);
    text->setObjectName(QStringLiteral("InfoLabel"));
    text->setAlignment(Qt::AlignCenter);
    CancelBtn = NamedButton(this, "CancelBtn", QStringLiteral("Abbrechen"));
    // The button takes the same path as Escape, so both reach userCancels through reject.
    connect(CancelBtn, &QPushButton::clicked, this, &TUserPOP3CheckInfo::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(CancelBtn, 0, Qt::AlignHCenter);
}

void TUserPOP3CheckInfo::userCancels() {
    if (MayClose) return;  // the checker closes it
    // Set before the callback, so `OnCancel` runs at most once. The close box shows why:
    // closeEvent calls userCancels, then QDialog::closeEvent calls reject on the visible window,
    // and that second userCancels returns at once.
    MayClose = true;
    if (OnCancel) OnCancel();
}

void TUserPOP3CheckInfo::closeEvent(QCloseEvent* e) {
    userCancels();
    QDialog::closeEvent(e);
}

void TUserPOP3CheckInfo::reject() {
    userCancels();
    QDialog::reject();
}

// ---- message text ------------------------------------------------------------------------------

TMailTextWindow::TMailTextWindow(const std::string& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MailTextWindow"));
    // Nobody keeps a pointer to this window, so it has to free itself when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Nachricht"));
    auto* view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("MailText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each line as UTF-8 when it is well-formed, else as Windows-1252.
    QString all;
    all.reserve(static_cast<qsizetype>(text.size()));
    std::string_view rest(text);
    while (!rest.empty()) {
        // Without a further LF, substr takes all that is left and remove_prefix empties `rest`,
        // which ends the loop. "a\nb" gives the lines "a" and "b" and the text "a\nb\n". Deciding
        // line by line keeps one line in Windows-1252 from changing how the others are read.
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        all += cp1252::isValidUtf8(line) ? QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                                         : QString::fromStdString(cp1252::toUtf8(line));
        all += QLatin1Char('\n');
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    // Set as plain text, so markup in a message is shown as characters and not rendered.
    view->setPlainText(all);
    auto* close = NamedButton(this, "CloseBtn", QStringLiteral("Schließen"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(640, 480);
}

// ---- host --------------------------------------------------------------------------------------

QtMailCheckHost::QtMailCheckHost(IMessages& messages, IProcessLauncher& launcher, IMailWindowServices& mainWindow)
    : messages_(messages), launcher_(launcher), main_(mainWindow) {}

QtMailCheckHost::~QtMailCheckHost() {
    // Deleting a null pointer does nothing, so windows already gone need no test. `list_` is left
    // out because it points to a local of RunMessageList.
    delete notice_.data();
    delete info_.data();
}

void QtMailCheckHost::SetMailIcon(bool on, const std::string& toolTip) {
    main_.SetMailIcon(on, toolTip);
}
void QtMailCheckHost::SetCheckCommandEnabled(bool enabled) {
    main_.SetCheckCommandEnabled(enabled);
}
void QtMailCheckHost::FireNewMailWarning() { main_.FireNewMailWarning(); }
void QtMailCheckHost::BringToFront() { main_.BringToFront(); }
void QtMailCheckHost::HideTaskbarButton() { main_.HideTaskbarButton(); }
// The QPointer turns null when the notice is destroyed. Since delete-on-close works through the
// event loop, a notice just closed can still count as open for a moment.
bool QtMailCheckHost::NoticeOpen() { return !notice_.isNull(); }

void QtMailCheckHost::ShowNotice(std::int64_t total, const std::string& emailClient) {
    // Call this with no notice open: the pointer is overwritten and an earlier window would no
    // longer be tracked. Client and total are set before show, because showEvent reads the client.
    notice_ = new TNewMailMsgsDlg(messages_, launcher_, main_);
    main_.ApplyFormFont(notice_);
    notice_->SetEMailClient(emailClient);
    notice_->SetTotal(total);
    notice_->show();
}

void QtMailCheckHost::OpenCheckInfo(std::function<void()> cancel) {
    // At most one check window exists; a leftover one goes without its `OnCancel` being called.
    delete info_.data();
    // Over a modal window (the message list) the check window belongs to it, so that it stays
    // usable, and keeps it from input while the request runs.
    QWidget* owner = QApplication::activeModalWidget();
    info_ = new TUserPOP3CheckInfo(owner);
    if (owner) info_->setWindowModality(Qt::WindowModal);
    info_->OnCancel = std::move(cancel);
    main_.ApplyFormFont(info_);
    info_->show();
    // Paints at once instead of waiting for the event loop, so the text is visible even if the
    // request begins right away.
    info_->repaint();
}

void QtMailCheckHost::CloseCheckInfo() {
    if (!info_) return;
    // Marks the close as the checker's own; without it closeEvent would take it for the user's
    // cancel and call `OnCancel`. The window does not free itself on close, hence the delete.
    info_->MayClose = true;
    info_->close();
    delete info_.data();
}

IMailCheckHost::ListOutcome QtMailCheckHost::RunMessageList(std::vector<MailHeader> headers,
                                                            const std::string& emailClient, IMailActions& actions) {
    TNewMailDlg dialog(messages_, launcher_, actions, main_);
    main_.ApplyFormFont(&dialog);
    // Lets RaiseMessageList and CloseMessageList reach the dialog while ExecModal holds this
    // function. It must be null again before the dialog goes out of scope.
    list_ = &dialog;
    ListOutcome outcome;
    // With no headers the window never opens and the outcome keeps its defaults.
    if (dialog.FillMessageList(std::move(headers)) > 0) {
        dialog.SetEMailClient(emailClient);
        ExecModal(dialog);
        // Both answers are read from the dialog while it still exists, after the modal run has
        // ended.
        outcome.closedFromOutside = dialog.ClosedFromOutside();
        outcome.dontCheckAgain = dialog.DontCheckAgainChkBox->isChecked();
    }
    list_ = nullptr;
    return outcome;
}

void QtMailCheckHost::RaiseMessageList() {
    if (!list_) return;
    list_->raise();
    list_->activateWindow();
}

void QtMailCheckHost::CloseMessageList() {
    // Only ends the modal loop; the dialog itself is destroyed when RunMessageList returns.
    // Without an open list nothing happens.
    if (list_) list_->CloseFromOutside();
}

} // namespace kalmora
