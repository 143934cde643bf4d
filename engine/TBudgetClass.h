#pragma once
// Budgets of the billing periods: each user may set an amount per billing period. The budget
// layer books the charges of stored connections into the used amount of their period, warns
// once per connection when the running connection brings the use to the warning threshold,
// and completes every finished period that has a budget, catching up on periods that ended
// while the program was not running.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/EngineDialogs.h"
#include "engine/TFileIO.h"
#include "platform/Clock.h"
#include "settings/FireWarning.h"

namespace kalmora {

class TBudgetClass : public TFileIO, public IBudgetWarningState {
public:
    TBudgetClass(TIniEntries& ini, const CoreServices& services);
    ~TBudgetClass() override;

    // ---- Fields
    // The budget state read last: the budgets and used amounts of StateUser's year, read for
    // billing period StatePeriod (1..12) of StateYear. Behind an operation over the stored
    // connections the budget warning takes it as it stands, with the used amounts stored since.
    std::string StateUser;
    std::int32_t StatePeriod = 0;
    std::int32_t StateYear = 0;
    std::array<double, 12> StateBudgets{};
    std::array<double, 12> StateUsed{};
    std::int32_t FWarningMargin = 0; // percentage points added to the warning threshold
    double BookedAmount = 0;         // part of the running connection booked into a completed period

    // The user logged on in the main window, and the name of a billing period in its period
    // list. Without them: no user, and the German month names.
    std::function<std::string()> CurrentUser;
    std::function<std::string(int period)> PeriodName;

    // ---- Operations
    void AddToBudgetUse(const std::string& user, const std::string& date, bool subtractBooked, double amount);
    // The budget use AddToBudgetUse would leave: the period of `date` and its used amount after
    // the booking. Nothing when nothing would be booked (unknown user, no budget, no period).
    struct BudgetUseAfter {
        std::int32_t Period = 0, Year = 0;
        double Used = 0;
        double Before = 0; // the used amount it was planned on
    };
    std::optional<BudgetUseAfter> PlanBudgetUse(const std::string& user, const std::string& date, bool subtractBooked,
                                                double amount);
    // Sets the used amount of a period (a booking planned by PlanBudgetUse); setting it again
    // changes nothing.
    // False when the used amount could not be written (the cause in WriteFailure).
    bool SetBudgetUse(const std::string& user, std::int32_t period, std::int32_t year, double used);
    // The used amount a store of a connection booked (the record is in the files): the state read
    // last follows it when it is the state's user and period.
    void BudgetUseStored(const std::string& user, std::int32_t period, std::int32_t year, double used);
    // The budget warning for the running connection's amount, then the change of the period.
    // While an operation over the stored connections is half done it reads and writes nothing:
    // the warning is checked on the state read last (while it is the current user's of today's
    // period) and the change of the period waits for the next check.
    void CheckBudgetWarning(double runningAmount);
    void CheckPeriodChange(double runningAmount);
    void LoadBudgetState(const std::string& user, const LocalDateTime& when);
    void CheckPeriodEnd();
    void CompletePeriod(const std::string& user, int todayPeriod, int todayYear, int period, int year, double amount);

    // The completion dialog's texts for a budget and a used amount.
    BudgetCompletionView CompletionView(int period, int year, double budget, double used) const;
    // "(25%)": the share of the budget left, rounded half to even; "(100%)" when nothing was used.
    static std::string PercentLeftText(double budget, double used);
    // An amount with two decimals and the locale's separators, without currency.
    std::string AmountText(double amount) const;

    // ---- IBudgetWarningState
    std::int32_t WarningMargin() const override { return FWarningMargin; }
    void SetWarningMargin(std::int32_t margin) override { FWarningMargin = margin; }
    // Read once no walk is held: the warning window that asks for it may close inside a loop
    // that an operation over the stored connections runs.
    void LoadBudgetStateNow() override;

private:
    std::string currentUser() const { return CurrentUser ? CurrentUser() : std::string(); }
    void todayPeriod(int& period, int& year);
    bool periodCompleted(int period, int year, const std::string& user, std::int32_t* marker = nullptr);
    void reloadState(const std::string& user);
    // Completes period i of year y for the current user when it is not completed yet.
    void catchUp(int period, int year);
};

} // namespace kalmora
