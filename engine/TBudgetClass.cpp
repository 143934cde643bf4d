/*
 * Holds a copy of one user's twelve budgets and used amounts, measures the running connection
 * against it and closes periods that have ended. StatePeriod and StateYear say which period of the
 * copy counts; here only LoadBudgetState moves them, which is how CheckPeriodChange can tell that
 * the date has left the period. A check runs from CheckBudgetWarning through CheckPeriodChange to
 * CompletePeriod. Bookings take another path: PlanBudgetUse works out the new amount, SetBudgetUse
 * writes it, and BudgetUseStored carries it into the copy. CheckPeriodEnd feeds missed periods
 * through catchUp into the same CompletePeriod.
 */
#include "engine/TBudgetClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "engine/DateText.h"
#include "platform/NumberRules.h"
#include "settings/TIniEntries.h"
#include "settings/WarningModel.h"
#include "settings/GermanNames.h"

namespace kalmora {

namespace {

// Both the index into Ini.Warnings and the number given to FireWarning. CheckBudgetWarning
// compares it with the list's size first, so a shorter list means no warning.
constexpr int kBudgetWarning = 6;

bool validPeriod(int p) { return p >= 1 && p <= 12; }

} // namespace

TBudgetClass::TBudgetClass(TIniEntries& ini, const CoreServices& services) : TFileIO(ini, services) {}

TBudgetClass::~TBudgetClass() = default;

void TBudgetClass::todayPeriod(int& period, int& year) {
    std::int32_t p = 0, y = 0;
    GetPeriodOfDate(DateTextOf(clock().now()), p, y);
    period = p;
    year = y;
}

// The marker is handed out whether or not the period is completed; CheckPeriodEnd calls this for
// the marker alone and ignores the result.
bool TBudgetClass::periodCompleted(int period, int year, const std::string& user, std::int32_t* marker) {
    std::int32_t m = 0;
    bool done = GetPeriodCompleted(period, year, user, m) != 0;
    if (marker) *marker = m;
    return done;
}

// Reads for the StatePeriod and StateYear already set, so they must be right before the call. When
// the read fails the arrays become zero, and a zero budget makes both the warning and
// CompletePeriod skip the period instead of using the previous user's amounts.
void TBudgetClass::reloadState(const std::string& user) {
    StateUser = user;
    if (GetBudgets(StatePeriod, StateYear, user, StateBudgets, StateUsed) < 0) {
        StateBudgets.fill(0);
        StateUsed.fill(0);
    }
}

void TBudgetClass::LoadBudgetState(const std::string& user, const LocalDateTime& when) {
    std::int32_t p = 0, y = 0;
    GetPeriodOfDate(DateTextOf(when), p, y);
    StatePeriod = p;
    StateYear = y;
    reloadState(user);
}

void TBudgetClass::LoadBudgetStateNow() {
    // User and clock are read inside the lambda, so a load that has to wait takes the user and
    // period of the moment it runs.
    WhenNoWalk([this] { LoadBudgetState(currentUser(), clock().now()); });
}

void TBudgetClass::BudgetUseStored(const std::string& user, std::int32_t period, std::int32_t year, double used) {
    // StatePeriod starts at 0, so without validPeriod a period 0 could match it and index element
    // -1.
    if (validPeriod(period) && period == StatePeriod && year == StateYear && user == StateUser)
        StateUsed[static_cast<std::size_t>(period - 1)] = used;
}

void TBudgetClass::AddToBudgetUse(const std::string& user, const std::string& date, bool subtractBooked,
                                  double amount) {
    if (auto after = PlanBudgetUse(user, date, subtractBooked, amount))
        SetBudgetUse(user, after->Period, after->Year, after->Used);
}

std::optional<TBudgetClass::BudgetUseAfter> TBudgetClass::PlanBudgetUse(const std::string& user,
                                                                        const std::string& date,
                                                                        bool subtractBooked, double amount) {
    std::int32_t p = 0, y = 0;
    GetPeriodOfDate(RemoveDateSeparators(date), p, y);
    if (!validPeriod(p)) return std::nullopt;
    std::array<double, 12> budgets{}, used{};
    if (GetBudgets(p, y, user, budgets, used) < 0) return std::nullopt; // unknown user: nothing booked
    if (budgets[p - 1] == 0) return std::nullopt;                       // no budget, no use collected
    // BookedAmount is the part CompletePeriod has already put into an ended period. A connection
    // of 5.00 with 2.00 booked there adds only 3.00 here: a use of 10.00 becomes 13.00, with 10.00
    // kept as Before.
    if (subtractBooked) amount -= BookedAmount;
    return BudgetUseAfter{p, y, used[p - 1] + amount, used[p - 1]};
}

bool TBudgetClass::SetBudgetUse(const std::string& user, std::int32_t period, std::int32_t year, double value) {
    // An invalid period or an unknown user returns true because there is nothing to write; false
    // is kept for a write that failed.
    if (!validPeriod(period)) return true;
    std::array<double, 12> budgets{}, used{};
    if (GetBudgets(period, year, user, budgets, used) < 0) return true; // unknown user: nothing booked
    used[static_cast<std::size_t>(period - 1)] = value;
    return WriteBudgets(period, year, user, nullptr, &used, nullptr);
}

void TBudgetClass::CheckBudgetWarning(double x) {
    // Behind an operation over the stored connections the files are neither read nor written:
    // the state read last stands, with what was stored since (BudgetUseStored).
    const bool behind = OperationUnderWay();
    const bool haveEvent = static_cast<std::size_t>(kBudgetWarning) < Ini.Warnings.size();
    if (haveEvent && !Ini.Warnings[kBudgetWarning].Warned) {
        try {
            const std::string user = currentUser();
            bool known = true;
            if (!behind) {
                // Reloads the period the state already stands on, not today's. Just after a change
                // of period the warning therefore still measures the ended one, until
                // CheckPeriodChange below moves on.
                reloadState(user);
            } else {
                // Another user's or another period's budget is known only once the files can be
                // read again.
                int period = 0, year = 0;
                todayPeriod(period, year);
                known = StateUser == user && StatePeriod == period && StateYear == year;
            }
            if (known && validPeriod(StatePeriod)) {
                double b = StateBudgets[StatePeriod - 1];
                const TWarningEntry& ev = Ini.Warnings[kBudgetWarning];
                if (b != 0 && ev.Active) {
                    // With a budget of 50, 38 used and 2 running, percent is 80. A threshold of 75
                    // with a margin of 5 is then just reached and the warning fires; the points
                    // reported are 5, since the margin delays the warning but is not taken off
                    // them.
                    double percent = (StateUsed[StatePeriod - 1] + x) * 100 / b;
                    if (ev.Value + FWarningMargin <= percent) {
                        // By how many points the threshold is passed; a share beyond any count
                        // (amounts of a damaged file) counts as the most.
                        const double over = percent - ev.Value;
                        const std::int32_t points =
                            Roundable(over) ? static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                                  Round(over), INT32_MIN, INT32_MAX))
                                            : INT32_MAX;
                        if (!Ini.Warnings[kBudgetWarning].Warned && Services.warnings)
                            Services.warnings->FireWarning(kBudgetWarning, points, nullptr,
                                                           StateUsed[StatePeriod - 1] + x);
                        // Set after FireWarning has returned: if that throws, the flag stays false
                        // and a later check tries again.
                        Ini.Warnings[kBudgetWarning].Warned = true;
                    }
                }
            }
        } catch (const std::exception&) {
            // the warning is a courtesy; the metering goes on
        }
    }
    // It completes a period (a write, a window): once the operation has returned.
    if (!behind) CheckPeriodChange(x);
}

// The order matters: the old period is reloaded and completed before LoadBudgetState moves the
// state to today. Loading first would make both periods equal, and the ended one would not be
// noticed.
void TBudgetClass::CheckPeriodChange(double x) {
    const std::string user = currentUser();
    reloadState(user);
    int tp = 0, ty = 0;
    todayPeriod(tp, ty);
    CompletePeriod(user, tp, ty, StatePeriod, StateYear, x);
    LoadBudgetState(user, clock().now());
}

std::string TBudgetClass::AmountText(double amount) const { return MoneyToText(true, amount); }

std::string TBudgetClass::PercentLeftText(double budget, double used) {
    std::string value = "100";
    if (used > 0) {
        // 30 used of 40 leaves 25; 50 used of 40 gives -25, so an overspent budget shows a
        // negative share.
        double left = 100 - used * 100 / budget;
        if (Roundable(left)) value = std::to_string(Round(left));
    }
    return "(" + value + "%)";
}

BudgetCompletionView TBudgetClass::CompletionView(int period, int year, double budget, double used) const {
    BudgetCompletionView v;
    std::string name = PeriodName ? PeriodName(period) : (validPeriod(period) ? kGermanMonthNames[static_cast<std::size_t>(period - 1)] : "");
    v.Month = name + " " + std::to_string(year);
    v.Budget = AmountText(budget);
    v.Used = AmountText(used);
    v.Rest = AmountText(budget - used);
    v.Currency = Locale.CurrencyString;
    // Using exactly the whole budget already counts as exceeded, although the rest is then 0.
    v.Exceeded = used >= budget;
    v.Verdict = v.Exceeded ? "Sie haben Ihr Monatsbudget überschritten!\rDas nächste Mal sparsamer sein!"
                           : "Sie haben Ihr Monatsbudget eingehalten.";
    v.Percent = PercentLeftText(budget, used);
    return v;
}

void TBudgetClass::CompletePeriod(const std::string& user, int tp, int ty, int p, int y, double x) {
    // Tests the caller's idea of today, which catchUp replaces with a dummy; the real date is
    // tested further down, before anything is written.
    if ((p == tp && y == ty) || !validPeriod(p) || StateBudgets[p - 1] == 0 || periodCompleted(p, y, user)) return;
    // Remembered so that the booking at the end of the connection can leave out what the ended
    // period already carries.
    BookedAmount += x;
    StateUsed[p - 1] += x;
    BudgetCompletionView view = CompletionView(p, y, StateBudgets[p - 1], StateUsed[p - 1]);
    int np = 0, ny = 0;
    todayPeriod(np, ny);
    if (p != np || y != ny) {
        // The flag is written before the dialog shows, so that a tick during the dialog finds
        // the period completed; the used amounts go in the same write.
        std::array<std::uint8_t, 13> flags{};
        // The flags are indexed by the period number itself, hence 13 elements, while the amounts
        // use period - 1. The stored flags are read first so that the write keeps those of the
        // other periods.
        GetCompletionFlags(p, y, user, flags);
        flags[static_cast<std::size_t>(p)] = 1;
        std::array<double, 12> used = StateUsed;
        WriteBudgets(p, y, user, nullptr, &used, &flags);
        if (Services.dialogs) Services.dialogs->ShowBudgetCompletion(view);
    }
    LoadBudgetState(user, clock().now());
}

// Overwrites the state's arrays with another year's amounts but leaves StatePeriod and StateYear
// alone, so the caller must load the state again afterwards. The 1, 1980 passes CompletePeriod's
// first test; today's own period is still held back there by the second.
void TBudgetClass::catchUp(int period, int year) {
    const std::string user = currentUser();
    if (periodCompleted(period, year, user)) return;
    if (GetBudgets(period, year, user, StateBudgets, StateUsed) < 0) return;
    CompletePeriod(user, 1, 1980, period, year, 0);
}

void TBudgetClass::CheckPeriodEnd() {
    const std::string user = currentUser();
    LoadBudgetState(user, clock().now());
    try {
        int P = 0, Y = 0;
        todayPeriod(P, Y);
        std::int32_t M = 0;
        periodCompleted(P, Y, user, &M);
        int mp = MarkerPeriod(M), my = MarkerYear(M);
        // With a marker of period 11 last year and today in period 2, this pass tries 11 and 12 of
        // last year, and the one below 1 and 2 of this year, where 2 is still running and stays
        // open. Without a marker all twelve periods of last year are tried; completed ones are
        // skipped.
        if (mp != 0 && my != 0 && my != Y) {
            if (YearFileExists(my))
                for (int i = mp; i <= 12; ++i) catchUp(i, my);
        } else if (mp == 0 || my == 0) {
            if (YearFileExists(Y - 1))
                for (int i = 1; i <= 12; ++i) catchUp(i, Y - 1);
        }
        todayPeriod(P, Y);
        periodCompleted(P, Y, user, &M);
        mp = MarkerPeriod(M);
        my = MarkerYear(M);
        if (!(my > Y || (my == Y && mp >= P)))
            for (int i = 1; i <= P; ++i) catchUp(i, Y);
    } catch (const std::exception&) {
        // the catch-up is tried again at the next check
    }
    // Stands outside the try so that it also runs after an exception: catchUp may have left
    // another year's amounts in the state.
    LoadBudgetState(user, clock().now());
}

} // namespace kalmora
