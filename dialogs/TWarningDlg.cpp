/*
 * Shows call-cost warnings in windows that do not block the program, and passes the user's answer
 * back through IWarningActions. QtWarningPresenter creates a window per warning and only watches
 * it, since each window deletes itself on closing. The constructor builds all pages first, then
 * fills in their texts from the WarningView and brings the requested page to the front. Closing
 * runs through CloseBtnClick, which also reports the chosen budget step, or through
 * DisconnectBtnClick, which closes only if hanging up succeeded; closing_ lets just one of them
 * finish.
 */
#include "dialogs/TWarningDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {

QLabel* label(const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

// Builds the highlighted value of a page: bold, red and 1.6 times the normal size, so a 9 point
// font becomes 14.4 points.
QLabel* valueLabel(const char* name) {
    QLabel* l = label({}, name);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    return l;
}

QLabel* stopNowLabel(const char* name = nullptr) {
    QLabel* l = label(QStringLiteral("Sie sollten die Verbindung jetzt beenden!"), name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A page: the picture at the left, the texts at the right.
QWidget* page(const char* name, QStyle::StandardPixmap picture, const QList<QWidget*>& rows) {
    // The rows arrive without a parent; the layouts installed on this widget make them its
    // children, so they are deleted together with the page.
    auto* w = new QWidget;
    w->setObjectName(QLatin1String(name));
    auto* h = new QHBoxLayout(w);
    auto* pic = new QLabel;
    pic->setObjectName(QStringLiteral("Picture"));
    pic->setPixmap(w->style()->standardIcon(picture).pixmap(48, 48));
    pic->setAlignment(Qt::AlignTop);
    h->addWidget(pic);
    auto* v = new QVBoxLayout;
    for (QWidget* r : rows) v->addWidget(r);
    v->addStretch();
    h->addLayout(v, 1);
    return w;
}

} // namespace

TWarningDlg::TWarningDlg(const WarningView& view, IWarningActions& actions) : QDialog(nullptr), actions_(actions) {
    // A window of its own on the desktop, so that it shows while the main window is in the tray.
    setObjectName(QStringLiteral("WarningDlg"));
    // The window must be created with new, because it deletes itself once closed. Whoever keeps a
    // pointer to it needs one that notices this, such as the presenter's QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Warnung"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildPages();

    // The page value serves directly as the index in the notebook, so buildPages has to add its
    // pages in the order of WarningPage. A page inserted in one place only would show the wrong
    // warning.
    WarningNotebook->setCurrentIndex(static_cast<int>(view.Page));
    MoneyLabel->setText(toQ(view.MoneyLabel));
    UnitLabel->setText(toQ(view.UnitLabel));
    TimeLabel->setText(toQ(view.TimeLabel));
    TimeLabel1->setText(toQ(view.TimeLabel1));
    TimeLabel2->setText(toQ(view.TimeLabel2));
    TimeLabel3->setText(toQ(view.TimeLabel3));
    // TimeLabel3 is built bold as a call to hang up. When its text is an ordinary remark, it takes
    // the plain font of TimeLabel2.
    if (view.TimeLabel3TakesFontOfLabel2) TimeLabel3->setFont(TimeLabel2->font());
    WarningMonthBudgetLabel->setText(toQ(view.WarningMonthBudgetLabel));
    MonthBudgetValue->setText(toQ(view.MonthBudgetValue));
    // These buttons are matched to kBudgetSteps and PercentHints by position. The array has four
    // entries, so a further step needs a further button here.
    QToolButton* steps[] = {MPercent5, MPercent10, MPercent15, MPercent20};
    for (std::size_t i = 0; i < kBudgetSteps.size(); ++i) steps[i]->setToolTip(toQ(view.PercentHints[i]));
    TariffChangeLabel->setText(toQ(view.TariffChangeLabel));

    connect(CloseBtn, &QPushButton::clicked, this, &TWarningDlg::CloseBtnClick);
    connect(DisconnectBtn, &QPushButton::clicked, this, &TWarningDlg::DisconnectBtnClick);
    // FormClose: the main window's hidden-taskbar state is restored.
    connect(this, &QDialog::finished, this, [this] { actions_.WarningWindowClosed(); });
}

void TWarningDlg::buildPages() {
    WarningNotebook = new QStackedWidget;
    WarningNotebook->setObjectName(QStringLiteral("WarningNotebook"));

    MoneyLabel = valueLabel("MoneyLabel");
    WarningNotebook->addWidget(page("Money", QStyle::SP_MessageBoxWarning,
                                    {label(QStringLiteral("Sie haben soeben den Betrag von")), MoneyLabel,
                                     label(QStringLiteral("überschritten.")), stopNowLabel()}));

    UnitLabel = valueLabel("UnitLabel");
    WarningNotebook->addWidget(page("Unit", QStyle::SP_MessageBoxWarning,
                                    {label(QStringLiteral("Sie haben soeben die Einheitenanzahl von")), UnitLabel,
                                     label(QStringLiteral("überschritten.")), stopNowLabel()}));

    // The "Time" page shows the picture of the "Unit" page.
    TimeLabel = valueLabel("TimeLabel");
    TimeLabel1 = label({}, "TimeLabel1");
    TimeLabel2 = label({}, "TimeLabel2");
    TimeLabel3 = stopNowLabel("TimeLabel3");
    WarningNotebook->addWidget(
        page("Time", QStyle::SP_MessageBoxWarning, {TimeLabel1, TimeLabel, TimeLabel2, TimeLabel3}));

    WarningMonthBudgetLabel = label({}, "WarningMonthBudgetLabel");
    MonthBudgetValue = valueLabel("MonthBudgetValue");
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    budgetGroup_ = new QButtonGroup(this);
    // With an exclusive group, pressing one button releases the others, so one answer at most can
    // be read when the window closes.
    budgetGroup_->setExclusive(true);
    auto step = [&](const char* name, const QString& text, int id) {
        auto* b = new TMySpeedButton;
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setCheckable(true);
        b->setAutoRaise(false);
        // The id is the percentage itself, which chosenBudgetStep returns without a lookup; 0
        // stands for no further warning.
        budgetGroup_->addButton(b, id);
        row->addWidget(b);
        return b;
    };
    MPercentCancel = step("MPercentCancel", {}, 0);
    MPercentCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    MPercentCancel->setToolTip(QStringLiteral("Warnung ausschalten."));
    MPercentCancel->setAccessibleName(QStringLiteral("Warnung ausschalten."));
    MPercentCancel->setChecked(true); // pressed when the window opens
    MPercent5 = step("MPercent5", QStringLiteral("+5%"), 5);
    MPercent10 = step("MPercent10", QStringLiteral("+10%"), 10);
    MPercent15 = step("MPercent15", QStringLiteral("+15%"), 15);
    MPercent20 = step("MPercent20", QStringLiteral("+20%"), 20);
    row->addStretch();
    WarningNotebook->addWidget(page("MonthBudget", QStyle::SP_MessageBoxWarning,
                                    {WarningMonthBudgetLabel, label(QStringLiteral("Dies entspricht:")),
                                     MonthBudgetValue, stopNowLabel(), label(QStringLiteral("Nächste Warnung bei:")),
                                     buttons}));

    TariffChangeLabel = label({}, "TariffChangeLabel");
    WarningNotebook->addWidget(page("TariffChange", QStyle::SP_MessageBoxInformation, {TariffChangeLabel}));

    CloseBtn = new QPushButton(QStringLiteral("Schließen"));
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    DisconnectBtn = new QPushButton(QStringLiteral("DFÜ-Netzwerk-Verbindung trennen"));
    DisconnectBtn->setObjectName(QStringLiteral("DisconnectBtn"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(DisconnectBtn);
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    auto* main = new QVBoxLayout(this);
    main->addWidget(WarningNotebook, 1);
    main->addLayout(bottom);
    setSizeGripEnabled(false);
    // Ties the window to the size its contents ask for, so it cannot be resized by hand. The
    // notebook asks for room for its largest page, whichever page is shown.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TWarningDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Asked on showing rather than in the constructor, so the button reflects whether there is a
    // connection to hang up at that moment.
    DisconnectBtn->setEnabled(actions_.CanHangUp());
    // Centres on the screen the window is on, leaving out areas such as the taskbar. This follows
    // the base class call, which may place the dialog itself.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
}

// checkedId is -1 when no button is pressed and 0 for the cancel button; both give 0, while "+15%"
// gives 15.
int TWarningDlg::chosenBudgetStep() const { return budgetGroup_->checkedId() > 0 ? budgetGroup_->checkedId() : 0; }

void TWarningDlg::CloseBtnClick() {
    if (closing_) return;
    // Set before the callback, so that a second close request arriving during it cannot report the
    // budget step twice.
    closing_ = true;
    if (WarningNotebook->currentIndex() == static_cast<int>(WarningPage::MonthBudget)) {
        try {
            actions_.BudgetPageClosed(chosenBudgetStep());
        } catch (const std::exception&) {
        }
    }
    // Calls the base class directly: reject() is overridden to come back here, where closing_
    // would stop it and leave the window open.
    QDialog::done(QDialog::Rejected);
}

void TWarningDlg::DisconnectBtnClick() {
    if (closing_) return;
    // closing_ is still unset at this point, so after a failed attempt the user can try again or
    // close the window normally.
    if (!actions_.Disconnect()) return; // the message has been shown; the window stays
    closing_ = true;
    QDialog::done(QDialog::Accepted);
}

// Escape and the title bar's close button both arrive here in a QDialog, so they report the budget
// step just like the close button.
void TWarningDlg::reject() { CloseBtnClick(); }

QtWarningPresenter::~QtWarningPresenter() {
    for (const QPointer<TWarningDlg>& w : windows_) {
        // A window that has been closed and has deleted itself leaves a null QPointer behind.
        if (!w) continue;
        w->disconnect(); // the core may be gone already
        delete w.data();
    }
}

void QtWarningPresenter::ShowWarning(const WarningView& view, IWarningActions& actions) {
    // Drops the entries of windows deleted since the last warning; otherwise the list would grow
    // with each one.
    windows_.removeAll(QPointer<TWarningDlg>());
    auto* dlg = new TWarningDlg(view, actions);
    try {
        ApplyFormFont(dlg, settings_);
    } catch (const std::exception&) {
    }
    windows_.append(dlg);
    dlg->show(); // without waiting
}

// Visibility is checked as well as the pointer, because a closed window is hidden first and
// deleted a little later, when the event loop gets to it.
QVector<TWarningDlg*> QtWarningPresenter::openWindows() const {
    QVector<TWarningDlg*> open;
    for (const QPointer<TWarningDlg>& w : windows_)
        if (w && w->isVisible()) open.append(w.data());
    return open;
}

} // namespace kalmora
