/*
 * Lets a user view and change monthly budgets one billing period at a time. The model copies one
 * user's year out of the budget engine, and the window shows the selected period of that copy. A
 * change of selection first stores the typed amount, then loads the new copy and redraws. Edits go
 * to the copy and straight back to the engine, so there is no separate save step and closing has
 * nothing left to write. Budgets and used amounts are indexed from 0, completion flags by the
 * period number from 1.
 */
#include "dialogs/TBudgetCfgDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/DateText.h"
#include "engine/TBudgetClass.h"
#include "platform/qt/QtText.h"
#include "dialogs/FormTools.h"
#include "settings/TIniEntries.h"
#include "settings/GermanNames.h"

namespace kalmora {

namespace {
constexpr int kRightOtherUsers = 3;

// The engine takes dates as text, so the clock's date is converted once here for both period
// lookups.
std::string todayText() { return DateTextOf(clock().now()); }
} // namespace

// ---- model -------------------------------------------------------------------------------------

TBudgetConfigModel::TBudgetConfigModel(TBudgetClass& engine) : engine_(engine) {
    // Periods are numbered from 1 while the fallback name table starts at 0, hence p - 1; the
    // engine's own naming wins when it is set.
    for (int p = 1; p <= 12; ++p) PeriodNames.push_back(engine.PeriodName ? engine.PeriodName(p) : kGermanMonthNames[static_cast<std::size_t>(p - 1)]);
    for (const std::int32_t y : engine.YearList) Years.push_back(y);
    std::int32_t tp = 0, ty = 0;
    engine.GetPeriodOfDate(todayText(), tp, ty);
    // The billing year of today may have no data yet. It is added before sorting so that
    // SelectCurrentPeriod can find it; the list must not be reordered later because YearIndex is a
    // position in it.
    if (std::find(Years.begin(), Years.end(), ty) == Years.end()) Years.push_back(ty);
    std::sort(Years.begin(), Years.end());
    engine.GetUserNames(UserNames);
    std::string current = engine.CurrentUser ? engine.CurrentUser() : std::string();
    auto it = std::find(UserNames.begin(), UserNames.end(), current);
    // A current user unknown to the engine's list still gets an entry. The iterator is taken anew
    // after push_back, which may move the elements and invalidate the old one.
    if (it == UserNames.end() && !current.empty()) {
        UserNames.push_back(current);
        it = UserNames.end() - 1;
    }
    // Without a current user the index falls back to 0, which may point into an empty list; Load
    // checks for that.
    UserIndex = it == UserNames.end() ? 0 : static_cast<int>(it - UserNames.begin());
    UserListEnabled = !current.empty() && engine.UserHasRight(current, kRightOtherUsers);
    // Comes last because it searches the sorted years and loads the data of the user chosen above.
    SelectCurrentPeriod();
}

// Moves period and year to today's billing period and leaves the user as selected. The engine's
// period 1..12 becomes index 0..11, so period 3 gives index 2; the clamp keeps any other result
// inside the arrays.
void TBudgetConfigModel::SelectCurrentPeriod() {
    std::int32_t tp = 0, ty = 0;
    engine_.GetPeriodOfDate(todayText(), tp, ty);
    PeriodIndex = std::clamp(tp - 1, 0, 11);
    auto it = std::find(Years.begin(), Years.end(), ty);
    YearIndex = it == Years.end() ? 0 : static_cast<int>(it - Years.begin());
    Load();
}

// An index outside the list, such as the -1 of a combo box without a selection, selects the first
// user instead of failing.
void TBudgetConfigModel::SelectUser(int index) {
    UserIndex = index >= 0 && index < static_cast<int>(UserNames.size()) ? index : 0;
    Load();
}
void TBudgetConfigModel::SelectYear(int index) {
    YearIndex = index >= 0 && index < static_cast<int>(Years.size()) ? index : 0;
    Load();
}
// The bound is the fixed 12 of the budget arrays, not the length of the name list.
void TBudgetConfigModel::SelectPeriod(int index) {
    PeriodIndex = index >= 0 && index < 12 ? index : 0;
    Load();
}

// Replaces the whole copy for the current selection. CopyUser and CopyYear record whose data the
// arrays hold, and save writes back under exactly these keys. Empty lists give an empty name and
// year 0.
void TBudgetConfigModel::Load() {
    CopyUser = UserIndex < static_cast<int>(UserNames.size()) ? UserNames[UserIndex] : std::string();
    CopyYear = YearIndex < static_cast<int>(Years.size()) ? Years[YearIndex] : 0;
    engine_.GetBudgets(Period(), CopyYear, CopyUser, Budgets, Used);
    engine_.GetCompletionFlags(Period(), CopyYear, CopyUser, Flags);
}

std::string TBudgetConfigModel::AmountText(double amount) const { return engine_.AmountText(amount); }

// Builds the texts for the selected period from the copy without asking for new data. With a
// budget of 50 and 60 used the rest is -10 and red; with 50 used the rest is 0 and not red. A
// budget of 0 is not marked red, whatever was used.
TBudgetConfigModel::Display TBudgetConfigModel::Shown() const {
    Display d;
    const double b = Budgets[PeriodIndex], u = Used[PeriodIndex];
    d.Used = AmountText(u);
    d.Budget = AmountText(b);
    d.Rest = AmountText(b - u);
    d.RestRed = b > 0 && u > b; // equality counts as kept
    d.Finished = Flags[Period()] != 0;
    d.Percent = TBudgetClass::PercentLeftText(b, u);
    return d;
}

// Turns typed text into a number by dropping the currency, spaces and thousand separators and
// changing the decimal separator to a point. With '.' for thousands and ',' for decimals,
// "1.234,50" becomes "1234.50" and reads as 1234.5. On false the caller's amount is left
// untouched.
bool TBudgetConfigModel::ParseAmount(const std::string& text, double& amount) const {
    std::string t;
    const auto& loc = engine_.Locale;
    std::string cleaned = text;
    if (auto pos = cleaned.find(loc.CurrencyString); !loc.CurrencyString.empty() && pos != std::string::npos)
        cleaned.erase(pos, loc.CurrencyString.size());
    for (char c : cleaned) {
        if (c == ' ' || c == loc.ThousandSeparator) continue;
        t += c == loc.DecimalSeparator ? '.' : c;
    }
    if (t.empty()) return false;
    const char* b = t.data();
    // from_chars accepts a leading minus but no plus, so the plus is skipped by hand.
    if (*b == '+') ++b;
    double v = 0;
    // The fixed format allows no exponent, and the check of the end pointer rejects leftovers:
    // "12x" stops at the x and does not count as 12.
    auto r = std::from_chars(b, t.data() + t.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    amount = v;
    return true;
}

// The used amounts are handed over only when ResetUsed has changed them; the other callers pass
// null in their place.
void TBudgetConfigModel::save(bool withUsed) {
    engine_.WriteBudgets(Period(), CopyYear, CopyUser, &Budgets, withUsed ? &Used : nullptr, &Flags);
}

// Called whenever the amount field is left, so an unchanged value returns before anything is
// written.
void TBudgetConfigModel::SetBudget(double amount) {
    if (Budgets[PeriodIndex] == amount) return;
    Budgets[PeriodIndex] = amount;
    save(false);
}

void TBudgetConfigModel::SetFinished(bool finished) {
    if ((Flags[Period()] != 0) == finished) return;
    Flags[Period()] = finished ? 1 : 0;
    save(false);
}

// Starts behind the selected period, which keeps its own budget: with index 9 selected, indexes 10
// and 11 get the amount. Nothing changes without a Yes, and a missing message service counts as a
// No.
bool TBudgetConfigModel::FillFollowing(double amount) {
    IMessages* m = engine_.Services.messages;
    std::string q = "Möchten Sie wirklich das Monatsbudget für alle nach dem Monat " + PeriodNames[PeriodIndex] +
                    " folgenden Monate auf " + engine_.MoneyToText(false, amount) + " festlegen?";
    if (!m || m->ProgMsgBox(q, "", mkBestaetigung, mbYesNo) != mrYes) return false;
    for (int i = PeriodIndex + 1; i < static_cast<int>(PeriodNames.size()) && i < 12; ++i) Budgets[i] = amount;
    save(false);
    return true;
}

bool TBudgetConfigModel::ResetUsed() {
    // Nothing used means nothing to reset, so the user is not asked.
    if (!(Used[PeriodIndex] > 0)) return false;
    IMessages* m = engine_.Services.messages;
    std::string q = "Möchten Sie den Budgetverbrauch für " + PeriodNames[PeriodIndex] + " wirklich auf 0 zurücksetzen?";
    if (!m || m->ProgMsgBox(q, "", mkBestaetigung, mbYesNo) != mrYes) return false;
    Used[PeriodIndex] = 0;
    // The one save that includes the used amounts, since they are what changed.
    save(true);
    return true;
}

// ---- window ------------------------------------------------------------------------------------

TBudgetCfgDlg::TBudgetCfgDlg(TBudgetClass& engine, bool finishEditable, QWidget* parent)
    : QDialog(parent), model_(engine) {
    setObjectName("TBudgetCfgDlg");
    setWindowTitle(QStringLiteral("Budgetkonfiguration"));
    setModal(true);
    const QString currency = toQ(engine.Locale.CurrencyString);

    auto* intro = new QLabel(QStringLiteral("In diesem Dialog legen Sie die Höhe des Monatsbudgets, für jeden Nutzer, fest."));
    intro->setWordWrap(true);
    UserNamesCB = new QComboBox;
    UserNamesCB->setObjectName("UserNamesCB");
    YearsCB = new QComboBox;
    YearsCB->setObjectName("YearsCB");
    MonthsCB = new QComboBox;
    MonthsCB->setObjectName("MonthsCB");
    MonthBudgetEdit = new QLineEdit;
    MonthBudgetEdit->setObjectName("MonthBudgetEdit");
    MonthBudgetUsed = new QLabel;
    MonthBudgetUsed->setObjectName("MonthBudgetUsed");
    ResultMonthBudget = new QLabel;
    ResultMonthBudget->setObjectName("ResultMonthBudget");
    ResultMonthBudgetPercent = new QLabel;
    ResultMonthBudgetPercent->setObjectName("ResultMonthBudgetPercent");
    FinishChckBox = new QCheckBox(QStringLiteral(" &Budgetabschluss wurde bereits durchgeführt"));
    FinishChckBox->setObjectName("FinishChckBox");
    FinishChckBox->setEnabled(finishEditable);
    MonthFillBtn = new QPushButton(QStringLiteral("Füllen"));
    MonthFillBtn->setObjectName("MonthFillBtn");
    MonthFillBtn->setToolTip(QStringLiteral("Bis zum Jahresende werden alle Monate mit der\ngleichen Budgethöhe versehen."));
    MonthResetBtn = new QPushButton(QStringLiteral("Rücksetzen"));
    MonthResetBtn->setObjectName("MonthResetBtn");
    MonthResetBtn->setToolTip(QStringLiteral("Setzt den Budgetverbrauch \nauf 0 zurück."));
    CurrentMonthBtn = new QPushButton(QStringLiteral("Aktueller Monat"));
    CurrentMonthBtn->setObjectName("CurrentMonthBtn");
    CurrentMonthBtn->setToolTip(QStringLiteral("Kehrt zum aktuellen Monat zurück."));
    CloseBtn = new QPushButton(QStringLiteral("Schließen"));
    CloseBtn->setObjectName("CloseBtn");

    // The lists are filled before the handlers below are connected. Adding the first item changes
    // the current index, which would otherwise run a commit on an empty amount field.
    for (const auto& n : model_.UserNames) UserNamesCB->addItem(toQ(n));
    for (int y : model_.Years) YearsCB->addItem(QString::number(y));
    for (const auto& n : model_.PeriodNames) MonthsCB->addItem(toQ(n));
    UserNamesCB->setEnabled(model_.UserListEnabled);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Nutzer")), 0, 0);
    grid->addWidget(UserNamesCB, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Jahr")), 1, 0);
    grid->addWidget(YearsCB, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Abrechnungsmonat:")), 2, 0);
    grid->addWidget(MonthsCB, 2, 1);
    grid->addWidget(CurrentMonthBtn, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Budgethöhe:")), 3, 0);
    grid->addWidget(MonthBudgetEdit, 3, 1);
    grid->addWidget(new QLabel(currency), 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("verbraucht:")), 4, 0);
    grid->addWidget(MonthBudgetUsed, 4, 1);
    grid->addWidget(new QLabel(currency), 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("übrig:")), 5, 0);
    grid->addWidget(ResultMonthBudget, 5, 1);
    grid->addWidget(new QLabel(currency), 5, 2);
    grid->addWidget(ResultMonthBudgetPercent, 6, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MonthFillBtn);
    buttons->addWidget(MonthResetBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(intro);
    top->addLayout(grid);
    top->addWidget(FinishChckBox);
    top->addLayout(buttons);

    // Connects a list to its selecting method of the model. The typed amount must be committed
    // first, while the model still points at the period it was typed for; after the selection it
    // would land in the newly chosen one.
    auto onList = [this](QComboBox* box, auto select) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, select](int i) {
            if (refreshing_) return;
            CommitBudgetEdit();
            (model_.*select)(i);
            Refresh();
        });
    };
    onList(UserNamesCB, &TBudgetConfigModel::SelectUser);
    onList(YearsCB, &TBudgetConfigModel::SelectYear);
    onList(MonthsCB, &TBudgetConfigModel::SelectPeriod);
    connect(MonthBudgetEdit, &QLineEdit::editingFinished, this, [this] {
        CommitBudgetEdit();
        Refresh();
    });
    // clicked reports only the user's action, so the setChecked in Refresh does not come back here
    // as a change.
    connect(FinishChckBox, &QCheckBox::clicked, this, [this](bool on) {
        model_.SetFinished(on);
        Refresh();
    });
    connect(CurrentMonthBtn, &QPushButton::clicked, this, [this] {
        model_.SelectCurrentPeriod();
        Refresh();
    });
    connect(MonthFillBtn, &QPushButton::clicked, this, [this] {
        double amount = 0;
        // Text that does not read as an amount falls back to the stored budget of the selected
        // period.
        if (!model_.ParseAmount(fromQ(MonthBudgetEdit->text()), amount)) amount = model_.Budgets[model_.PeriodIndex];
        setControlsEnabled(false);
        // The override cursor is a stack in Qt, so this call needs the matching restore below.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        model_.FillFollowing(amount);
        QApplication::restoreOverrideCursor();
        setControlsEnabled(true);
        Refresh();
    });
    connect(MonthResetBtn, &QPushButton::clicked, this, [this] {
        model_.ResetUsed();
        Refresh();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // These controls pass their key presses through eventFilter, which gives Enter its own
    // meaning.
    for (QWidget* w : {static_cast<QWidget*>(UserNamesCB), static_cast<QWidget*>(YearsCB),
                       static_cast<QWidget*>(MonthsCB), static_cast<QWidget*>(MonthBudgetEdit),
                       static_cast<QWidget*>(FinishChckBox)})
        w->installEventFilter(this);
    ApplyFormFont(this, engine.Ini.OFFICE97FONT);
    Refresh();
}

void TBudgetCfgDlg::setControlsEnabled(bool on) {
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(on);
    // The loop has just enabled the user list along with the rest, so its right is applied again.
    if (on) UserNamesCB->setEnabled(model_.UserListEnabled);
}

// Unreadable text changes nothing in the model; the Refresh that follows at the callers in the
// constructor puts the stored amount back into the field.
void TBudgetCfgDlg::CommitBudgetEdit() {
    double amount = 0;
    if (model_.ParseAmount(fromQ(MonthBudgetEdit->text()), amount)) model_.SetBudget(amount);
}

void TBudgetCfgDlg::Refresh() {
    // Setting an index fires the same signal as a choice by the user. Without the flag the
    // handlers would commit the old text and call Refresh again from within itself.
    refreshing_ = true;
    UserNamesCB->setCurrentIndex(model_.UserIndex);
    YearsCB->setCurrentIndex(model_.YearIndex);
    MonthsCB->setCurrentIndex(model_.PeriodIndex);
    refreshing_ = false;
    auto d = model_.Shown();
    MonthBudgetUsed->setText(toQ(d.Used));
    MonthBudgetEdit->setText(toQ(d.Budget));
    FinishChckBox->setChecked(d.Finished);
    ResultMonthBudget->setText(toQ(d.Rest));
    ResultMonthBudget->setStyleSheet(d.RestRed ? "color: red" : "color: black");
    ResultMonthBudgetPercent->setText(toQ(d.Percent));
}

// Enter moves on to the next control. Returning true keeps the key from QDialog, which would
// otherwise press its default button.
bool TBudgetCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Commits before the focus moves. When the loss of focus commits the same text again,
            // SetBudget finds no difference and does not write twice.
            if (watched == MonthBudgetEdit) CommitBudgetEdit();
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kalmora
