#pragma once
// The dialogs that the engine opens. The shell implements them with Qt windows; tests use fakes.
// Each dialog is one method; add further dialogs at the end.

#include <string>

namespace kalmora {

// What the budget completion dialog ("Budgetabschluss") shows for one finished period.
struct BudgetCompletionView {
    std::string Month;          // "Monat:": the period's name, a blank and the year
    std::string Budget;         // "Budgethöhe", two decimals with thousands separators
    std::string Used;           // "verbraucht"
    std::string Rest;           // "übrig": budget minus used
    std::string Currency;       // the locale's currency symbol behind each amount
    bool Exceeded = false;      // used reached or exceeded the budget: the rest in red
    std::string Verdict;        // "Sie haben Ihr Monatsbudget eingehalten." or the exceeded text
    std::string Percent;        // "(25%)"
};

class IEngineDialogs {
public:
    virtual ~IEngineDialogs() = default;
    // Shows the budget completion dialog modally; returns when the user closed it.
    virtual void ShowBudgetCompletion(const BudgetCompletionView& view) = 0;
};

} // namespace kalmora
