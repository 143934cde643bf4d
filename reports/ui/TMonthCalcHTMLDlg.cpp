/*
 * Shows a monthly bill as an HTML page, in an embedded text browser or through the external
 * launcher, and prints or previews the embedded one. Calculation starts from a timer after the
 * first show, from a button or from the extended dialog; each way checks the rights, then
 * readAndBuild reads the records and BuildBill computes, writes and displays the document.
 * Progress reports let the event loop run during the work, so busy_ and the disabled CloseBtn keep
 * a second calculation or a close from cutting in. The user of the last bill is remembered, to be
 * selected again when a new choice has no records.
 */
#include "reports/ui/TMonthCalcHTMLDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>

#include <filesystem>

#include "components/Panels.h"
#include "components/TRePosApp.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "reports/BillCalculator.h"
#include "reports/BillTemplates.h"
#include "reports/ui/PrintTarget.h"
#include "reports/ui/TMonthCalcExDlg.h"
#include "settings/HelpTopics.h"
#include "settings/SettingsSections.h"

namespace kalmora {

namespace {
} // namespace

// Browser is created only for embedded display; the print and preview methods do nothing without
// it. With externalOnly the WBPanel text takes its place in the layout.
TMonthCalcHTMLDlg::TMonthCalcHTMLDlg(reports::ReportContext& context, bool externalOnly, QWidget* parent)
    : QDialog(parent), UseEmbeddedBrowser(!externalOnly), ctx_(context) {
    setObjectName(QStringLiteral("TMonthCalcHTMLDlg"));
    setWindowTitle(QStringLiteral("Monatsabrechnung"));
    setSizeGripEnabled(true);
    UserNamesCB = Named(new QComboBox(this), "UserNamesCB");
    MonthsComboBox = Named(new QComboBox(this), "MonthsComboBox");
    YearsComboBox = Named(new QComboBox(this), "YearsComboBox");
    CalcBtn = Named(new QPushButton(QStringLiteral("Monatsabrechnung &aktualisieren"), this), "CalcBtn");
    ExtendedBtn = Named(new QPushButton(QStringLiteral("&Erweitert..."), this), "ExtendedBtn");
    PrintBtn = Named(new QPushButton(QStringLiteral("&Drucken..."), this), "PrintBtn");
    PagePrevBtn = Named(new QPushButton(QStringLiteral("&Seitenansicht..."), this), "PagePrevBtn");
    CloseBtn = Named(new QPushButton(QStringLiteral("Schließen"), this), "CloseBtn");
    MonthBaseValueBtn = Named(new TMySpeedButton(this), "MonthBaseValueBtn");
    MonthBaseValueBtn->setText(QStringLiteral("Grundbeträge"));
    MonthBaseValueBtn->setToolTip(QStringLiteral("Monatliche Grundbeträge\nberücksichtigen."));
    MonthBaseValueBtn->setCheckable(true);
    MonthBaseValueBtn->setChecked(true);
    ContextHelpBtn = Named(new TMySpeedButton(this), "ContextHelpBtn");
    ContextHelpBtn->setText(QStringLiteral("?"));
    ContextHelpBtn->setToolTip(QStringLiteral("Zeigt die Hilfe zum gewählten\nDialogelement."));
    ContextHelpBtn->setCheckable(true);
    WBPanel = Named(new QLabel(QStringLiteral("Die Anzeige der Seite ist hier nicht möglich."), this),
                   "WBPanel");
    WBPanel->setAlignment(Qt::AlignCenter);
    Gauge = Named(new QProgressBar(this), "Gauge");
    InfoLabel = Named(new QLabel(this), "InfoLabel");
    Gauge->hide();
    InfoLabel->hide();
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(100);
    // Single shot: the timer gives one calculation after the first show and does not repeat.
    ShowTimer->setSingleShot(true);

    auto* top = new QHBoxLayout;
    top->addWidget(UserNamesCB, 2);
    top->addWidget(MonthsComboBox, 1);
    top->addWidget(YearsComboBox, 1);
    top->addWidget(MonthBaseValueBtn);
    top->addWidget(ContextHelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    if (UseEmbeddedBrowser) {
        Browser = Named(new QTextBrowser(this), "Browser");
        // A click on a link must not load another page in place of the bill.
        Browser->setOpenLinks(false);
        layout->addWidget(Browser, 1);
        WBPanel->hide();
    } else {
        layout->addWidget(WBPanel, 1);
    }
    layout->addWidget(InfoLabel);
    layout->addWidget(Gauge);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b : {CalcBtn, ExtendedBtn, PrintBtn, PagePrevBtn}) bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    layout->addLayout(bottom);

    // The topics of F1 and of the "?" button's click: the monthly bill's.
    const std::pair<QWidget*, std::uint32_t> topics[] = {
        {UserNamesCB, help::kBillUser},  {MonthsComboBox, help::kBillMonth},    {YearsComboBox, help::kBillYear},
        {WBPanel, help::kBillPage},      {CalcBtn, help::kBillCalculate},       {ExtendedBtn, help::kBillExtended},
        {PrintBtn, help::kBillPrint},    {PagePrevBtn, help::kBillPrint},       {CloseBtn, help::kClose},
        {ContextHelpBtn, help::kBillContextHelp}};
    for (const auto& [control, topic] : topics) control->setProperty("helpContext", topic);
    // Set apart from the table because Browser may be null.
    if (Browser) Browser->setProperty("helpContext", help::kBillPage);

    connect(ShowTimer, &QTimer::timeout, this, [this] { ShowTimerTimer(); });
    connect(CalcBtn, &QPushButton::clicked, this, [this] { CalcBtnClick(); });
    // Switching the base amounts recalculates at once, as BuildBill reads the button's state only
    // while computing.
    connect(MonthBaseValueBtn, &QToolButton::clicked, this, [this] { CalcBtnClick(); });
    connect(ContextHelpBtn, &QToolButton::clicked, this, [this] { ContextHelpBtnClick(); });
    connect(ExtendedBtn, &QPushButton::clicked, this, [this] { ExtendedBtnClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(PagePrevBtn, &QPushButton::clicked, this, [this] { PagePrevBtnClick(); });
    // Goes through the virtual reject, so its check for a running calculation applies here too.
    connect(CloseBtn, &QPushButton::clicked, this, [this] { reject(); });

    FitWindowSize();
    // The document's file: unique in the private runtime folder, removed with the window.
    const auto unique = paths::makeUniqueFile(paths::runtimeDir(), "Monatsabrechnung-");
    std::error_code ec;
    // Only the unique name is of use: the bill is written later under that name plus ".htm". The
    // error_code overload reports a failed removal without throwing, and the result is ignored.
    std::filesystem::remove(unique, ec);
    tempFileName_ = unique.string() + ".htm";

    // The lists: every user after the all-users entry, the month view's months and years.
    choice().Fill(ctx_);
    // activated comes only from a choice by the user, so the setCurrentIndex calls in Fill,
    // SelectUser and BuildBill do not start another rights check.
    connect(UserNamesCB, &QComboBox::activated, this, [this] { UserNamesCBChange(); });

    rePos_ = new TRePosApp(this);
    rePos_->SetInifileName(QString::fromLatin1(settings::kInitializationKey));
    rePos_->SectionName = QStringLiteral("HTMLMonthCalcWinPos");
}

// rePos_ is a child of this window and is deleted by the base destructor, after this body, so it
// can still be used here. A document that was never written or cannot be removed is no error.
TMonthCalcHTMLDlg::~TMonthCalcHTMLDlg() {
    std::error_code ec;
    std::filesystem::remove(tempFileName_, ec);
    rePos_->SaveAppPosition(false);
}

// Widens but does not narrow: a width of 600 becomes 632, while 800 stays; the height is set to
// 453 either way. The resize comes before the warning, which measures the window.
void TMonthCalcHTMLDlg::FitWindowSize() {
    resize(QSize(std::max(width(), 632), 453));
    setMinimumSize(632, 453);
    WarnWhenScreenTooSmall(this, ctx_);
}

void TMonthCalcHTMLDlg::ContextHelpBtnClick() {
    // The help mode: the next click shows the help of the control under the mouse.
    if (ContextHelpBtn->isChecked()) BeginContextHelpClick(this, nullptr, ContextHelpBtn, ctx_.Services.help);
}

// Show events can come again, for example after hiding; firstShow_ keeps them from restoring the
// position and calculating anew. The user name is noted before the first calculation, so BuildBill
// has something to go back to if that one finds no records. The timer lets the show event finish
// before the long work begins.
void TMonthCalcHTMLDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    lastUserName_ = UserNamesCB->currentText();
    rePos_->LoadAppPosition(false);
    ShowTimer->start();
}

void TMonthCalcHTMLDlg::ShowTimerTimer() {
    ShowTimer->stop();
    CalcBtnClick();
}

void TMonthCalcHTMLDlg::message(const std::string& text) {
    if (ctx_.Services.messages) ctx_.Services.messages->ProgMsgBox(text, "", 0, 2);
}

// Every call with true needs a later one with false, or the window can no longer be closed:
// closeEvent and reject both go by CloseBtn's enabled state.
void TMonthCalcHTMLDlg::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* b : std::initializer_list<QWidget*>{CalcBtn, ExtendedBtn, PrintBtn, PagePrevBtn}) b->setVisible(!busy);
    CloseBtn->setEnabled(!busy);
    CalcBtn->setEnabled(!busy);
    for (QWidget* w : std::initializer_list<QWidget*>{UserNamesCB, MonthsComboBox, YearsComboBox, MonthBaseValueBtn})
        w->setEnabled(!busy);
    Gauge->setVisible(busy);
    InfoLabel->setVisible(busy);
    if (busy) {
        InfoLabel->clear();
        Gauge->setValue(0);
    } else {
        // Must follow the enabling above, since a disabled combo cannot take the focus.
        UserNamesCB->setFocus();
    }
}

reports::PeriodRequest TMonthCalcHTMLDlg::request() const { return choice().Request(); }

// Made afresh for each call; it holds only pointers to this window's combos and owns nothing.
BillChoice TMonthCalcHTMLDlg::choice() const { return BillChoice{UserNamesCB, MonthsComboBox, YearsComboBox}; }

// Processing events here repaints the label and gauge while the calculation holds the main thread.
// User input is left out and stays queued until later, but timers and other events still run,
// which is why the click handlers test busy_.
void TMonthCalcHTMLDlg::progress(const std::string& text, int percent) {
    InfoLabel->setText(toQ(text));
    Gauge->setValue(percent);
    if (OnProgress) OnProgress();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Reads the records of `r` with the progress shown and makes the bill; a failed read says so.
void TMonthCalcHTMLDlg::readAndBuild(const reports::PeriodRequest& r) {
    // The busy state is set before the try and cleared after the catch, so a failed read also
    // frees the window again. BuildBill catches its own standard exceptions, so the message here
    // is for failures while reading.
    setBusy(true);
    try {
        BuildBill(reports::ReadPeriodRecords(*ctx_.Engine, r,
                                             [this](const std::string& text, int percent) { progress(text, percent); }));
    } catch (const std::exception&) {
        message("Bei der Erstellung der Monatsabrechnung ist eine Fehler aufgetreten. Zuwenig Speicherplatz?\n"
                "Beenden Sie Kalmora und starten Sie es erneut, da ein Speicherverlust nicht auszuschließen ist.");
    }
    setBusy(false);
}

// A running calculation or a missing engine ends the call quietly, before the rights check can
// show its message.
void TMonthCalcHTMLDlg::CalcBtnClick() {
    if (busy_ || !ctx_.Engine) return;
    if (!choice().Permitted(ctx_)) return; // another user's data, or all users, needs right 3
    readAndBuild(request());
}

// Needs the engine, which both click handlers test before they get here. Runs inside the busy
// state, with the second half of the progress reports coming from the calculator.
void TMonthCalcHTMLDlg::BuildBill(const reports::PeriodRecords& records) {
    if (records.Records.empty()) {
        message(reports::EmptyBillText(records.Period));
        // Goes back to the user of the bill still on display: if A's bill is shown and B has no
        // records, the list returns to A. A name that is not in the list leaves no selection.
        UserNamesCB->setCurrentIndex(UserNamesCB->findText(lastUserName_));
        return;
    }
    try {
        reports::EngineBillLookups lookups(*ctx_.Engine, ctx_.Providers);
        reports::BillCalculator calc(*ctx_.Ini, lookups);
        calc.Progress = [this](const std::string& text, int percent) { progress(text, percent); };
        const reports::BillModel model = calc.Compute(records, {MonthBaseValueBtn->isChecked()});
        reports::TemplateSettings ts;
        ts.Folder = paths::programDir().string();
        ts.TahomaFont = ctx_.Ini->OFFICE97FONT;
        ts.Locale = ctx_.Engine->Locale;
        // One clock reading supplies both the year and the date, so they cannot disagree around
        // midnight at the turn of the year.
        const LocalDateTime now = clock().now();
        ts.CurrentYear = now.year;
        ts.Today = DateText(now.day, now.month, now.year, ts.Locale.DateSeparator).toStdString();
        reports::BillDocumentWriter writer(ts);
        writer.ShowError = [this](const std::string& text) { message(text); };
        document_ = writer.Document(model);
        lastUserName_ = UserNamesCB->currentText();
        // The throw leads to the catch below, so a document that could not be written is neither
        // displayed nor launched.
        if (!reports::WriteDocument(tempFileName_, document_)) throw std::runtime_error("document not written");
        if (Browser)
            Browser->setHtml(toQ(document_));
        else if (ctx_.Services.launcher)
            ctx_.Services.launcher->openDocument(tempFileName_, {});
    } catch (const std::exception&) {
        message("Beim Erstellen der Monatsabrechnung ist ein Fehler aufgetreten, entweder ist der Speicher "
                "aufgebraucht, die HTML-Datei ungültig oder es trat eine Division durch 0 auf!");
    }
}

// The rights are checked before the dialog opens, because the request takes its user from this
// window. Cancelling leaves the current bill as it is.
void TMonthCalcHTMLDlg::ExtendedBtnClick() {
    if (busy_ || !ctx_.Engine) return;
    if (!choice().Permitted(ctx_)) return;
    const std::optional<reports::PeriodRequest> chosen =
        choice().Extended(ctx_, this, RunExtended);
    if (!chosen) return;
    readAndBuild(*chosen);
}

void TMonthCalcHTMLDlg::UserNamesCBChange() { choice().CheckUser(ctx_); }

// Serves both the print button and the preview. The pause object lives until the method returns,
// on the early exit as well. A refusal has to be read before printing starts, while Finish can
// report a failure only after the document has been printed.
void TMonthCalcHTMLDlg::PrintTo(QPrinter& printer) {
    if (!Browser) return;
    reports::HousekeepingPause pause(ctx_);
    PdfJobFile file(printer);
    if (!file.Refusal().empty()) {
        message(file.Refusal());
        return;
    }
    Browser->document()->print(&printer);
    if (!file.Finish(true)) message(kPrintFailedMessage);
}

void TMonthCalcHTMLDlg::PrintBtnClick() {
    if (!Browser || busy_) return;
    if (!ctx_.Program.CheckUserRight(18)) return;
    // Declared before the dialog, which writes the user's settings into it, and handed to PrintTo
    // only when the choice was confirmed. ChoosePrinter, when set, replaces the dialog.
    QPrinter printer;
    printer.setDocName(QStringLiteral("Monatsabrechnung"));
    bool chosen;
    if (ChoosePrinter) {
        chosen = ChoosePrinter(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        ProposeDocumentsFile(dialog);
        chosen = ExecModal(dialog) == QDialog::Accepted;
    }
    if (chosen) PrintTo(printer);
}

void TMonthCalcHTMLDlg::PagePrevBtnClick() {
    if (!Browser || busy_) return;
    if (!ctx_.Program.CheckUserRight(18)) return;
    if (ShowPreview) {
        ShowPreview(*Browser->document());
        return;
    }
    QPrintPreviewDialog preview(this);
    // The preview asks for its pages through this signal and may do so again, for instance after a
    // change of page layout, so PrintTo can run several times for one preview.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(*p); });
    preview.exec();
}

// Closing by the window frame arrives here, and ignoring the event keeps the window open while a
// bill is made.
void TMonthCalcHTMLDlg::closeEvent(QCloseEvent* event) {
    if (!CloseBtn->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and CloseBtn come this way without a close event first, so the same check is needed
// again.
void TMonthCalcHTMLDlg::reject() {
    if (!CloseBtn->isEnabled()) return; // no close while a bill is made
    QDialog::reject();
}

void TMonthCalcHTMLDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && ctx_.Services.help) {
        // A context of 0 means no topic was found; F1 then goes to the base class like any other
        // key.
        if (const std::uint32_t context = HelpContextWithin(focusWidget(), this)) {
            ctx_.Services.help->ShowHelpContext(context);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace kalmora
