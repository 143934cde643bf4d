#pragma once
// "Budgetabschluss": the completion of one billing period's budget, shown by the budget layer.

#include <QDialog>

#include "engine/EngineDialogs.h"

class QLabel;
class QPushButton;

namespace kalmora {

class TBudgetClass;

class TBudgetCompletionDlg : public QDialog {
    Q_OBJECT
public:
    TBudgetCompletionDlg(const BudgetCompletionView& view, TBudgetClass& engine, QWidget* parent = nullptr);

    QLabel* MonthLabel;
    QLabel* MonthBudgetValue;
    QLabel* MonthBudgetUsed;
    QLabel* ResultMonthBudget;
    QLabel* ResultMonthBudgetPercent;
    QLabel* BudgetMonthOKLabel;
    QPushButton* ConfigBtn;
    QPushButton* CloseBtn;

    // The button: shows the budget configuration modally with the completion check box
    // disabled, without the stay-on-top state meanwhile.
    void ShowConfiguration();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TBudgetClass& engine_;
};

// Shows the completion dialog modally (what the shell's IEngineDialogs does for the budget layer).
void ShowBudgetCompletionDialog(const BudgetCompletionView& view, TBudgetClass& engine, QWidget* parent = nullptr);

} // namespace kalmora
