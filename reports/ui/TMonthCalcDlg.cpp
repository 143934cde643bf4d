/*
 * Reads the connections of a chosen user and period, computes the bill and shows it as page
 * pictures stacked on one scrolled sheet. The calculate and extended commands run the same chain:
 * permission check, setBusy, ReadPeriodRecords, Draw, RestoreControls; they differ only in where
 * the period request comes from. Draw fills `pages_`, and showing, saving, copying and printing
 * read from it afterwards, with `shownPages_` as the page count. `busy_` and the enabled state of
 * CloseBtn keep a second run and the closing of the window out while progress() lets events
 * through. Page numbers count from 1, while `pictures_` is indexed from 0.
 */
#include "reports/ui/TMonthCalcDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "components/Panels.h"
#include "platform/qt/PrivateImageFile.h"
#include "platform/qt/QtText.h"
#include "components/TRePosApp.h"
#include "settings/SettingsSections.h"
#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/TCalcFileIO.h"
#include "platform/Clock.h"
#include "reports/BillCalculator.h"
#include "reports/ui/TMonthCalcExDlg.h"
#include "settings/TIniEntries.h"
#include "settings/HelpTopics.h"
#include "reports/ui/PrintTarget.h"

namespace kalmora {

namespace {
// Pixels above the first page and below each page. With pages 1000 high the first lies at y = 25,
// the second at 25 + 1000 + 25 = 1050, and the sheet ends at 2075.
constexpr int PageTop = 25, PageGap = 25;
} // namespace

// ---- print jobs ------------------------------------------------------------------------------------

bool PrinterPageJobs::PrintJob(const reports::ImagePageCanvas& page, const QString& title) {
    // The job number advances before painting begins, because a QPrinter's output file can't be
    // changed once a painter is active on it.
    numbering_.NextJob();
    printer_.setDocName(title);
    printer_.setCopyCount(1); // the caller makes the copies, one job each
    // With the full page off, the painter's origin is the corner of the printable area, which is
    // also the rectangle the scale below is measured from.
    printer_.setFullPage(false);
    QPainter painter;
    PdfJobFile file(printer_);
    // A refused file ends the job before the painter opens the printer; the caller sees the same
    // false as for a printer that can't be started.
    if (!file.Refusal().empty() || !painter.begin(&printer_)) return false;
    // The page without its outer edge, stretched over the printable area.
    const QSize target = printer_.pageLayout().paintRectPixels(printer_.resolution()).size();
    // Two pixels go on each side, hence four per dimension. A page 800 wide gives w = 796; on a
    // printable width of 4776 the scale is 6, so page x = 2 lands on 0 and x = 798 on 4776. Width
    // and height are scaled independently.
    const int w = page.Width() - 4, h = page.Height() - 4;
    painter.scale(static_cast<double>(target.width()) / w, static_cast<double>(target.height()) / h);
    // Set after the scale, so the shift counts in page pixels and not in printer dots. The clip
    // rectangle is in page coordinates too and keeps the cut-off edge from showing in the margin.
    painter.translate(-2, -2);
    painter.setClipRect(QRect(2, 2, w, h));
    page.Replay(painter);
    // The painter has to end before the file is finished, since the output is only complete then.
    // If end() fails, Finish is not called.
    return painter.end() && file.Finish(true);
}

// ---- the window ------------------------------------------------------------------------------------

TMonthCalcDlg::TMonthCalcDlg(reports::ReportContext& context, QWidget* parent) : QDialog(parent), ctx_(context) {
    setObjectName(QStringLiteral("TMonthCalcDlg"));
    setWindowTitle(QStringLiteral("Monatsabrechnung"));
    setSizeGripEnabled(true);
    reports::InstallBillFontSubstitutes();
    MainPanel = Named(new QWidget(this), "MainPanel");
    UserNamesCB = Named(new QComboBox(MainPanel), "UserNamesCB");
    MonthsComboBox = Named(new QComboBox(MainPanel), "MonthsComboBox");
    YearsComboBox = Named(new QComboBox(MainPanel), "YearsComboBox");
    CalcBtn = Named(new QPushButton(QStringLiteral("Monatsabrechnung &aktualisieren"), MainPanel), "CalcBtn");
    ExtendedBtn = Named(new QPushButton(QStringLiteral("&Erweitert..."), MainPanel), "ExtendedBtn");
    PrintBtn = Named(new QPushButton(QStringLiteral("&Drucken..."), MainPanel), "PrintBtn");
    CloseBtn = Named(new QPushButton(QStringLiteral("Schließen"), MainPanel), "CloseBtn");
    MonthBaseValueBtn = Named(new TMySpeedButton(MainPanel), "MonthBaseValueBtn");
    MonthBaseValueBtn->setText(QStringLiteral("Grundbeträge"));
    MonthBaseValueBtn->setToolTip(QStringLiteral("Monatliche Grundbeträge\nberücksichtigen."));
    MonthBaseValueBtn->setCheckable(true);
    MonthBaseValueBtn->setChecked(true);
    ContextHelpBtn = Named(new TMySpeedButton(this), "ContextHelpBtn");
    ContextHelpBtn->setText(QStringLiteral("?"));
    ContextHelpBtn->setToolTip(QStringLiteral("Zeigt die Hilfe zum gewählten\nDialogelement."));
    ContextHelpBtn->setCheckable(true);
    ScrollBox = Named(new QScrollArea(MainPanel), "ScrollBox");
    ScrollBox->setBackgroundRole(QPalette::Mid);
    // LayoutPages sizes the sheet itself; a resizable widget would be stretched to the viewport
    // instead.
    ScrollBox->setWidgetResizable(false);
    // Permanent scroll bars keep the viewport width independent of the sheet's size, so
    // LayoutPages can centre the pages without its own result changing the room it measured.
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent: setWidget below hands it over to the scroll area, which deletes it.
    sheet_ = new QWidget;
    sheet_->setObjectName(QStringLiteral("Pages"));
    ScrollBox->setWidget(sheet_);
    Gauge = Named(new QProgressBar(MainPanel), "Gauge");
    InfoLabel = Named(new QLabel(MainPanel), "InfoLabel");
    Gauge->hide();
    InfoLabel->hide();
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    // A short single delay, started by the first showEvent, lets the window appear before the
    // first bill is read and drawn.
    ShowTimer->setInterval(100);
    ShowTimer->setSingleShot(true);
    PopupMenu = Named(new QMenu(this), "PopupMenu");
    Save1 = PopupMenu->addAction(QStringLiteral("Darstellung speichern unter..."));
    PopupMenu->addSeparator();
    Copy1 = PopupMenu->addAction(QStringLiteral("In die Zwischenablage kopieren"));
    PopupMenu->addSeparator();
    Print1 = PopupMenu->addAction(QStringLiteral("Drucken..."));
    Save1->setObjectName(QStringLiteral("Save1"));
    Copy1->setObjectName(QStringLiteral("Copy1"));
    Print1->setObjectName(QStringLiteral("Print1"));
    // F1 on a highlighted item of the page menu shows the item's topic.
    Save1->setProperty("helpContext", help::kBillSavePage);
    Copy1->setProperty("helpContext", help::kBillCopyPage);
    Print1->setProperty("helpContext", help::kBillPrint);
    InstallMenuHelp(PopupMenu, ctx_.Services.help);

    const std::pair<QWidget*, std::uint32_t> contexts[] = {
        {UserNamesCB, help::kBillUser},     {MonthsComboBox, help::kBillMonth}, {YearsComboBox, help::kBillYear},
        {ScrollBox, help::kBillPage},       {CalcBtn, help::kBillCalculate},    {PrintBtn, help::kBillPrint},
        {ExtendedBtn, help::kBillExtended}, {CloseBtn, help::kClose},           {ContextHelpBtn, help::kBillContextHelp}};
    for (auto [w, c] : contexts) w->setProperty("helpContext", c);

    auto* top = new QHBoxLayout;
    top->addWidget(UserNamesCB, 2);
    top->addWidget(MonthsComboBox, 1);
    top->addWidget(YearsComboBox, 1);
    top->addWidget(MonthBaseValueBtn);
    top->addWidget(ContextHelpBtn);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b : {CalcBtn, ExtendedBtn, PrintBtn}) bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    auto* panel = new QVBoxLayout(MainPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(top);
    panel->addWidget(ScrollBox, 1);
    panel->addWidget(InfoLabel);
    panel->addWidget(Gauge);
    panel->addLayout(bottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MainPanel);

    connect(ShowTimer, &QTimer::timeout, this, [this] { ShowTimerTimer(); });
    connect(CalcBtn, &QPushButton::clicked, this, [this] { CalcBtnClick(); });
    // The button has already changed its checked state when `clicked` arrives, so the new bill is
    // computed with the new setting.
    connect(MonthBaseValueBtn, &QToolButton::clicked, this, [this] { CalcBtnClick(); });
    connect(ExtendedBtn, &QPushButton::clicked, this, [this] { ExtendedBtnClick(); });
    connect(PrintBtn, &QPushButton::clicked, this, [this] { PrintBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { reject(); });
    connect(ContextHelpBtn, &QToolButton::clicked, this, [this] { ContextHelpBtnClick(); });
    // `activated` comes only from a choice by the user. When Draw sets the list back with
    // setCurrentIndex, UserNamesCBChange is not called.
    connect(UserNamesCB, &QComboBox::activated, this, [this] { UserNamesCBChange(); });
    connect(Save1, &QAction::triggered, this, [this] { SaveSelectedPage(); });
    connect(Copy1, &QAction::triggered, this, [this] { CopySelectedPage(); });
    connect(Print1, &QAction::triggered, this, [this] { PrintBtnClick(); });

    // The lists: every user after the all-users entry, the month view's months and years.
    choice().Fill(ctx_, reports::BitmapBillAllUsersText);

    const QScreen* screen = QGuiApplication::primaryScreen();
    pages_ = std::make_unique<reports::ImagePages>(screen ? screen->logicalDotsPerInch() : 96.0);
    // The window sees the keys before its controls (the page menu keeps its own).
    for (QWidget* w : findChildren<QWidget*>())
        if (w != PopupMenu) w->installEventFilter(this);
    FitWindowSize();
    // A child of the dialog, so it is still alive in the destructor's body, where the position is
    // saved, and is deleted by QObject afterwards.
    rePos_ = new TRePosApp(this);
    rePos_->SetInifileName(QString::fromLatin1(settings::kInitializationKey));
    rePos_->SectionName = QStringLiteral("MonthCalcWinPos");
    if (ctx_.Ini) ApplyFormFont(this, *ctx_.Ini);
}

TMonthCalcDlg::~TMonthCalcDlg() {
    // The window can be destroyed while help mode is still on, and then the filter is still
    // installed on the application object.
    if (helpMode_) qApp->removeEventFilter(this);
    rePos_->SaveAppPosition(false);
}

// Null for a number outside 1..MaxPages and for a page that was never needed. A label outlives its
// bill: after a bill of three pages and then one of a single page, PagePicture(3) still returns
// the hidden third label. PageCount() tells how many belong to the current bill.
QLabel* TMonthCalcDlg::PagePicture(int i) const {
    return i >= 1 && i <= reports::IPageSource::MaxPages ? pictures_[i - 1] : nullptr;
}

const QImage* TMonthCalcDlg::PageImage(int i) const { return pages_->Image(i); }

const reports::ImagePageCanvas* TMonthCalcDlg::PageCanvas(int i) const { return pages_->Canvas(i); }

void TMonthCalcDlg::FitWindowSize() {
    // The width only grows to the minimum, while the height is set to 453 whatever it was. This
    // runs in the constructor, before the first showEvent loads the stored position.
    resize(std::max(width(), 632), 453);
    setMinimumSize(632, 453);
    WarnWhenScreenTooSmall(this, ctx_);
}

void TMonthCalcDlg::message(const std::string& text) {
    MessagesOr(ctx_.Services.messages).ProgMsgBox(text, "", mkFehler, mbOK);
}

void TMonthCalcDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come again, for instance after the window was minimised; position and first
    // calculation belong to the first one only.
    if (!firstShow_) return;
    firstShow_ = false;
    // Remembered before the first calculation, so that Draw has a user to go back to if that
    // period is empty.
    lastUserName_ = UserNamesCB->currentText();
    rePos_->LoadAppPosition(false);
    ShowTimer->start();
}

void TMonthCalcDlg::ShowTimerTimer() {
    ShowTimer->stop();
    CalcBtnClick();
    // CalcBtnClick can return without drawing, for example when the right is missing. The sheet
    // then still gets its size: with no pictures it is as wide as the viewport or one page,
    // whichever is wider, and 25 high.
    LayoutPages();
}

// ---- reading and drawing ---------------------------------------------------------------------------

void TMonthCalcDlg::setBusy() {
    // Starts the busy state; a caller must reach RestoreControls on each path afterwards, or the
    // window stays locked. That is why reading errors are caught before Draw runs.
    busy_ = true;
    for (QWidget* b : {static_cast<QWidget*>(CalcBtn), static_cast<QWidget*>(PrintBtn),
                       static_cast<QWidget*>(ExtendedBtn)})
        b->hide();
    // More than looks: reject() and closeEvent() test this button to decide whether the window may
    // close.
    CloseBtn->setEnabled(false);
    CalcBtn->setEnabled(false);
    MainPanel->setEnabled(false);
    Gauge->setValue(0);
    InfoLabel->clear();
    Gauge->show();
    InfoLabel->show();
}

void TMonthCalcDlg::RestoreControls() {
    busy_ = false;
    CloseBtn->setEnabled(true);
    CalcBtn->setEnabled(true);
    ExtendedBtn->show();
    CalcBtn->show();
    // Printing is offered only if page 1 is on show. isHidden() asks for the label's own state,
    // whereas isVisible() would also depend on its parents. After an empty period the former pages
    // remain and the button comes back; after a failed drawing it stays away.
    PrintBtn->setVisible(pictures_[0] && !pictures_[0]->isHidden());
    // The buttons enabled above become usable only here, because a child of a disabled parent
    // stays disabled. The focus is set last for the same reason: a disabled widget doesn't take
    // it.
    MainPanel->setEnabled(true);
    Gauge->hide();
    InfoLabel->hide();
    UserNamesCB->setFocus();
}

void TMonthCalcDlg::progress(const std::string& text, int percent) {
    InfoLabel->setText(toQ(text));
    Gauge->setValue(percent);
    // Lets label and gauge repaint during the long work. User input stays queued until later, but
    // timers and other events do run, so the state must be consistent at each call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BillChoice TMonthCalcDlg::choice() const { return BillChoice{UserNamesCB, MonthsComboBox, YearsComboBox}; }

void TMonthCalcDlg::CalcBtnClick() {
    // The engine check here is what allows Draw to dereference ctx_.Engine without asking again.
    if (busy_ || !ctx_.Engine) return;
    if (!choice().Permitted(ctx_)) return; // another user's data, or all users, needs right 3
    setBusy();
    reports::PeriodRecords records;
    try {
        records = reports::ReadPeriodRecords(*ctx_.Engine, choice().Request(),
                                             [this](const std::string& t, int p) { progress(t, p); });
    } catch (const std::exception&) {
        records.Records.clear(); // drawn as an empty period
    }
    Draw(records);
    RestoreControls();
}

void TMonthCalcDlg::ExtendedBtnClick() {
    if (busy_ || !ctx_.Engine) return;
    if (!choice().Permitted(ctx_)) return;
    // `RunExtended` is handed on as the test hook for the second dialog. No value means that no
    // period was chosen.
    const std::optional<reports::PeriodRequest> chosen = choice().Extended(ctx_, this, RunExtended);
    if (!chosen) {
        // Nothing was locked yet; the call puts the focus back on the user list.
        RestoreControls();
        return;
    }
    const reports::PeriodRequest& r = *chosen;
    setBusy();
    reports::PeriodRecords records;
    try {
        records = reports::ReadPeriodRecords(*ctx_.Engine, r, [this](const std::string& t, int p) { progress(t, p); });
    } catch (const std::exception&) {
        records.Records.clear();
    }
    Draw(records);
    RestoreControls();
}

// Ends in one of three ways. An empty period gives a message and leaves the former pages and their
// count alone. A failure leaves the pages hidden and the count at 0. Success shows the new pages
// and remembers the user. The busy state belongs to the caller.
void TMonthCalcDlg::Draw(const reports::PeriodRecords& records) {
    if (records.Records.empty()) {
        message(reports::EmptyBillText(records.Period));
        // The former pages stay on show, so the list returns to the user they were drawn for.
        UserNamesCB->setCurrentIndex(UserNamesCB->findText(lastUserName_));
        return;
    }
    for (QLabel* p : pictures_)
        if (p) p->hide();
    // Zero until the drawing has succeeded, so printing finds nothing to do after a failure.
    shownPages_ = 0;
    std::optional<int> drawn;
    try {
        reports::EngineBillLookups lookups(*ctx_.Engine, ctx_.Providers);
        // Default settings for a context without an ini. It must live as long as `ini`, which may
        // refer to it, hence its place in this block.
        TIniEntries none;
        const TIniEntries& ini = ctx_.Ini ? *ctx_.Ini : none;
        reports::BillCalculator calc(ini, lookups);
        calc.Progress = [this](const std::string& t, int p) { progress(t, p); };
        const reports::BillModel bill = calc.Compute(records, {MonthBaseValueBtn->isChecked()});
        reports::BitmapBillInput in;
        const LocaleFormats& loc = ctx_.Engine->Locale;
        const LocalDateTime now = clock().now();
        in.Header.SingleMonth = records.Period.SingleMonth;
        in.Header.Today = DateText(now.day, now.month, now.year, loc.DateSeparator).toStdString();
        in.Header.MonthText = MonthsComboBox->currentText().toStdString();
        in.Header.YearText = YearsComboBox->currentText().toStdString();
        in.Header.PeriodLabelFrom = records.Period.PeriodLabelFrom;
        in.Header.PeriodLabelTo = records.Period.PeriodLabelTo;
        // Index 0 is the all-users entry and -1 means no selection; both print the all-users text.
        in.Header.UserText = UserNamesCB->currentIndex() < 1 ? std::string(reports::BitmapBillAllUsersText)
                                                             : UserNamesCB->currentText().toStdString();
        in.Locale = loc;
        in.Colours = reports::BillColours::FromPalette();
        in.PhonePrice = ini.PHONEPRICE > 0;
        in.OtherCosts = ini.OTHERCOSTS > 0;
        in.PageFont = ini.OFFICE97FONT ? QStringLiteral("Tahoma") : QStringLiteral("MS Sans Serif");
        in.Progress = [this](const std::string& t, int p) { progress(t, p); };
        drawn = reports::CreateBitmapBill(bill, in, *pages_);
    } catch (const std::exception&) {
        drawn.reset();
    }
    // An exception and a drawing that returned no page count are treated alike from here on.
    if (!drawn) {
        CloseBtn->setEnabled(true);
        message(reports::BitmapBillFailedText);
        return;
    }
    shownPages_ = *drawn;
    for (int i = 1; i <= shownPages_; ++i) {
        QLabel*& picture = pictures_[i - 1];
        // Labels are made on first need and reused by later bills; only the picture and size
        // change.
        if (!picture) {
            picture = new QLabel(sheet_);
            picture->setObjectName(QStringLiteral("Page%1").arg(i));
            // The constructor installed the filter on the widgets existing then. A label made
            // later needs its own, or a right click on the page would not open the menu.
            picture->installEventFilter(this);
        }
        picture->setPixmap(QPixmap::fromImage(*pages_->Image(i)));
        picture->resize(pages_->Image(i)->size());
        picture->show();
    }
    LayoutPages();
    ScrollBox->verticalScrollBar()->setValue(0);
    ScrollBox->horizontalScrollBar()->setValue(0);
    // Only a bill that was really drawn moves the point to which an empty period returns.
    lastUserName_ = UserNamesCB->currentText();
}

void TMonthCalcDlg::LayoutPages() {
    // The size of a standard page gives the centring and the least width; 96 dpi serves as long as
    // `pages_` doesn't exist.
    const QSize page = reports::BillPageSize(pages_ ? logicalDpiY() : 96);
    const int room = ScrollBox->viewport()->width();
    int y = PageTop, width = page.width();
    // Centres only if the page fits with 16 pixels to spare. A viewport of 1000 and a page of 700
    // give (984 - 700) / 2 = 142; with a viewport of 710 the remaining 694 are too few and the
    // page starts at 0.
    const int left = room - 16 > page.width() ? (room - 16 - page.width()) / 2 : 0;
    for (QLabel* p : pictures_) {
        if (!p) continue;
        p->setGeometry(left, y, p->width(), p->height());
        y += p->height() + PageGap;
        width = std::max(width, left + p->width());
    }
    sheet_->resize(std::max(width, room), y); // the last gap is the bottom margin
}

void TMonthCalcDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutPages();
}

void TMonthCalcDlg::UserNamesCBChange() { choice().CheckUser(ctx_); }

// ---- scrolling and keys ----------------------------------------------------------------------------

void TMonthCalcDlg::scrollBy(int steps) {
    QScrollBar* bar = ScrollBox->verticalScrollBar();
    // The paging commands pass 6 steps. With a single step of 20 that is 120 pixels; from position
    // 50 a page up would reach -70 and is held at 0.
    bar->setValue(std::clamp(bar->value() + steps * bar->singleStep(), 0, bar->maximum()));
}

// True means the key is used up. As eventFilter asks here first, arrows, Home and End scroll the
// pages even while a list has the focus. F1 is used up without a help service too.
bool TMonthCalcDlg::keyAction(int key) {
    QScrollBar* v = ScrollBox->verticalScrollBar();
    QScrollBar* h = ScrollBox->horizontalScrollBar();
    switch (key) {
    case Qt::Key_Up: scrollBy(-1); return true;
    case Qt::Key_Down: scrollBy(1); return true;
    case Qt::Key_Left: h->setValue(std::max(0, h->value() - h->singleStep())); return true;
    case Qt::Key_Right: h->setValue(std::min(h->maximum(), h->value() + h->singleStep())); return true;
    case Qt::Key_PageUp: UpBtnClick(); return true;
    case Qt::Key_PageDown: DownBtnClick(); return true;
    case Qt::Key_Home: v->setValue(0); return true;
    case Qt::Key_End: v->setValue(v->maximum()); return true;
    case Qt::Key_F1:
        if (ctx_.Services.help)
            if (const std::uint32_t c = GetControlHelpContext(focusWidget())) ctx_.Services.help->ShowHelpContext(c);
        return true;
    default: return false;
    }
}

bool TMonthCalcDlg::eventFilter(QObject* watched, QEvent* event) {
    // Comes first, so in help mode a click on a page asks for help and doesn't open the page menu.
    // The filter then sits on the application and `watched` can be any object, so the widget is
    // looked up from the pointer position.
    if (helpMode_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        helpClick(QApplication::widgetAt(mouse->globalPosition().toPoint()));
        return true;
    }
    if (event->type() == QEvent::KeyPress && !busy_) {
        if (keyAction(static_cast<QKeyEvent*>(event)->key())) return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The label's place in the array gives the page number. Slots without a label are null and
        // never match.
        for (int i = 0; i < reports::IPageSource::MaxPages; ++i)
            if (watched == pictures_[i] && mouse->button() == Qt::RightButton) {
                PageMouseDown(i + 1, mouse->globalPosition().toPoint());
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void TMonthCalcDlg::ContextHelpBtnClick() {
    // The click has already toggled the button; unchecked means there is no mode to start.
    if (!ContextHelpBtn->isChecked() || helpMode_) return;
    helpMode_ = true;
    MainPanel->setEnabled(false);
    setCursor(Qt::WhatsThisCursor);
    // Filtering on the application catches the next mouse press wherever in the program it lands.
    // helpClick removes the filter again.
    qApp->installEventFilter(this);
}

void TMonthCalcDlg::helpClick(QWidget* target) {
    // Help mode ends with this one click whatever was hit, so everything is restored before the
    // target is examined.
    qApp->removeEventFilter(this);
    helpMode_ = false;
    unsetCursor();
    MainPanel->setEnabled(true);
    ContextHelpBtn->setChecked(false);
    // Clicks outside the window, and on the bare dialog itself, end the mode without showing a
    // topic.
    if (!target || !isAncestorOf(target)) return;
    std::uint32_t context = 0;
    // Page pictures, the sheet and the scroll bars all count as the page area and share its topic.
    if (target == ScrollBox || ScrollBox->isAncestorOf(target)) context = GetControlHelpContext(ScrollBox);
    else context = HelpContextWithin(target, this);
    if (context && ctx_.Services.help) ctx_.Services.help->HelpCommand(hcContextPopup, context);
}

// ---- page commands --------------------------------------------------------------------------------

void TMonthCalcDlg::PageMouseDown(int page, const QPoint& globalPos) {
    if (!PagePicture(page)) return;
    // popup() returns at once, so the page has to be remembered until a menu command runs. Saving
    // and copying set it back to 0, which is no page number.
    selected_ = page;
    PopupMenu->popup(globalPos);
}

void TMonthCalcDlg::SaveSelectedPage() {
    if (!ctx_.Program.CheckUserRight(18)) return;
    const QImage* image = PageImage(selected_);
    if (!image) return;
    QFileDialog dialog(this, QStringLiteral("Darstellung speichern unter"));
    SetUpSaveDialog(dialog);
    dialog.setNameFilters({QStringLiteral("Bitmap Dateien (*.bmp)"), QStringLiteral("Alle Dateien (*)")});
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString name = dialog.selectedFiles().first();
    // The ending is added only if the name doesn't contain it in either case: "Mai" becomes
    // "Mai.bmp", "MAI.BMP" stays.
    if (!name.toLower().contains(QLatin1String(".bmp"))) name += QStringLiteral(".bmp");
    if (!SavePrivateImage(*image, name, "BMP"))
        message("Die Datei " + name.toStdString() + " konnte nicht geschrieben werden!");
    selected_ = 0;
}

void TMonthCalcDlg::CopySelectedPage() {
    if (!ctx_.Program.CheckUserRight(18)) return;
    const QImage* image = PageImage(selected_);
    if (!image) return;
    QGuiApplication::clipboard()->setImage(*image);
    selected_ = 0;
}

void TMonthCalcDlg::PrintBtnClick() {
    if (busy_ || shownPages_ < 1) return;
    if (!ctx_.Program.CheckUserRight(18)) return;
    // Lives until the method returns, so it covers the dialog as well as the jobs.
    reports::HousekeepingPause pause(ctx_);
    QPrinter printer(QPrinter::HighResolution);
    int from = 1, to = shownPages_, copies = 1;
    bool chosen;
    if (ChoosePrintRange) {
        chosen = ChoosePrintRange(printer, from, to, copies);
    } else {
        printer.setDocName(QStringLiteral("Monatsabrechnung"));
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, shownPages_);
        dialog.setFromTo(1, shownPages_);
        // As every printout: a PDF file is one of the targets (the only one without a printer).
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                          QAbstractPrintDialog::PrintShowPageSize);
        ProposeDocumentsFile(dialog);
        chosen = ExecModal(dialog) == QDialog::Accepted;
        if (chosen) {
            // For any other choice than a page range, the preset 1 to `shownPages_` stays in
            // force.
            if (printer.printRange() == QPrinter::PageRange) {
                from = printer.fromPage();
                to = printer.toPage();
            }
            // Read before the first job, because PrintJob sets the printer's own copy count to 1.
            copies = printer.copyCount();
        }
    }
    if (!chosen) return;
    // Limits the range to existing pages: with three pages, 0 to 12 becomes 1 to 3. If the start
    // lies beyond the end, the loops print nothing.
    from = std::max(from, 1);
    to = std::min(to, shownPages_);
    PrinterPageJobs printerJobs(printer);
    IPageJobSink& jobs = JobSinkOverride ? *JobSinkOverride : printerJobs;
    const QString title = QString::fromLatin1(PrintTitle);
    // Copies are the outer loop, so they come out collated: two copies of pages 2 to 3 are four
    // jobs in the order 2, 3, 2, 3.
    for (int copy = 0; copy < copies; ++copy)
        for (int page = from; page <= to; ++page) {
            const reports::ImagePageCanvas* canvas = PageCanvas(page);
            if (!canvas) continue;
            // The first failed job ends the whole run, so the message appears once and not for
            // each remaining page.
            if (!jobs.PrintJob(*canvas, title)) {
                message("Kann nicht ausdrucken! Ist überhaupt ein Drucker installiert?");
                return;
            }
        }
}

// ---- closing ---------------------------------------------------------------------------------------

void TMonthCalcDlg::closeEvent(QCloseEvent* event) {
    // Refuses the window frame's close button while a bill is being made. A disabled parent counts
    // as well, so the window also stays open while help mode has MainPanel disabled.
    if (!CloseBtn->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TMonthCalcDlg::reject() {
    // Escape and the close button arrive here without a close event, so the same test is needed
    // again.
    if (!CloseBtn->isEnabled()) return;
    QDialog::reject();
}

void ShowBitmapBill(reports::ReportContext& context, QWidget* parent) {
    TMonthCalcDlg dialog(context, parent);
    // Only the width follows the screen's resolution: at 120 dpi it is 640 * 120 / 96 = 800. The
    // height stays as the constructor set it.
    dialog.resize(static_cast<int>(640 * dialog.logicalDpiX() / 96), dialog.height());
    ExecModal(dialog);
}

} // namespace kalmora
