/*
 * Shows the finished figures of one billing period's budget and offers the way into the budget
 * configuration. The texts arrive ready made in the view and are put into the labels once, in the
 * constructor; changes made in the configuration do not alter them. The engine is kept by
 * reference for the configuration dialog and must outlive this window. The dialog stays on top of
 * other windows, except while the configuration is open above it.
 */
#include "dialogs/TBudgetCompletionDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/FormTools.h"
#include "dialogs/TBudgetCfgDlg.h"
#include "engine/TBudgetClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

TBudgetCompletionDlg::TBudgetCompletionDlg(const BudgetCompletionView& view, TBudgetClass& engine, QWidget* parent)
    : QDialog(parent), engine_(engine) {
    setObjectName("TBudgetCompletionDlg");
    setWindowTitle(QStringLiteral("Budgetabschluss"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(true);
    const QString currency = toQ(view.Currency);

    auto* pages = new QTabWidget;
    auto* page = new QWidget;
    pages->addTab(page, QStringLiteral("Abschluss des Monatsbudgets"));

    // The labels are created without a parent; the grid on the page takes them over when they are
    // added.
    auto mk = [](const char* name, const QString& text) {
        auto* l = new QLabel(text);
        l->setObjectName(name);
        return l;
    };
    MonthLabel = mk("MonthLabel", toQ(view.Month));
    MonthBudgetValue = mk("MonthBudgetValue", toQ(view.Budget));
    MonthBudgetUsed = mk("MonthBudgetUsed", toQ(view.Used));
    ResultMonthBudget = mk("ResultMonthBudget", toQ(view.Rest));
    ResultMonthBudget->setStyleSheet(view.Exceeded ? "color: red" : "color: black");
    ResultMonthBudgetPercent = mk("ResultMonthBudgetPercent", toQ(view.Percent));
    QString verdict = toQ(view.Verdict);
    // The verdict can carry carriage returns as line ends, which are turned into the newlines
    // QLabel breaks at.
    verdict.replace('\r', '\n');
    BudgetMonthOKLabel = mk("BudgetMonthOKLabel", verdict);
    BudgetMonthOKLabel->setStyleSheet("color: red; font-weight: bold");
    ConfigBtn = new QPushButton(QStringLiteral("Dialog Budgetkonfiguration an&zeigen..."));
    ConfigBtn->setObjectName("ConfigBtn");
    CloseBtn = new QPushButton(QStringLiteral("Schließen"));
    CloseBtn->setObjectName("CloseBtn");

    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Monat:")), 0, 0);
    grid->addWidget(MonthLabel, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Budgethöhe")), 1, 0);
    grid->addWidget(MonthBudgetValue, 1, 1, Qt::AlignRight);
    grid->addWidget(new QLabel(currency), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("verbraucht")), 2, 0);
    grid->addWidget(MonthBudgetUsed, 2, 1, Qt::AlignRight);
    grid->addWidget(new QLabel(currency), 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("übrig")), 3, 0);
    grid->addWidget(ResultMonthBudget, 3, 1, Qt::AlignRight);
    grid->addWidget(new QLabel(currency), 3, 2);
    grid->addWidget(ResultMonthBudgetPercent, 3, 3);
    grid->addWidget(BudgetMonthOKLabel, 4, 0, 1, 4);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ConfigBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(pages);
    top->addLayout(buttons);

    connect(ConfigBtn, &QPushButton::clicked, this, &TBudgetCompletionDlg::ShowConfiguration);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    ApplyFormFont(this, engine.Ini.OFFICE97FONT);
}

// Gives up the on-top state while the configuration runs, so that this window does not cover its
// own child dialog. exec blocks until that dialog closes, then the state is restored. Visibility
// is noted first because each flag change hides the window, and a dialog that was hidden before
// should stay hidden.
void TBudgetCompletionDlg::ShowConfiguration() {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (wasVisible) show(); // changing the flags hides a window
    TBudgetCfgDlg cfg(engine_, false, this);
    cfg.exec();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (wasVisible) show();
}

void TBudgetCompletionDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // rect() starts at 0,0, so its centre is half the window's size; subtracting it from the
    // screen's centre gives the top left corner.
    if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
    raise();
    activateWindow();
}

// Blocks until the dialog is closed, so the view and engine need to live only as long as this
// call.
void ShowBudgetCompletionDialog(const BudgetCompletionView& view, TBudgetClass& engine, QWidget* parent) {
    TBudgetCompletionDlg dlg(view, engine, parent);
    dlg.exec();
}

} // namespace kalmora
