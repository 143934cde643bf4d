// Budgets: booking, the budget warning, the change of period during a connection, completion
// and the catch-up of periods that ended while the program was not running.

#include <gtest/gtest.h>

#include "engine/TBudgetClass.h"
#include "settings/TIniEntries.h"
#include "test_fileio_fixture.h"

namespace kalmora {
namespace {

class RecordingDialogs : public IEngineDialogs {
public:
    void ShowBudgetCompletion(const BudgetCompletionView& v) override { shown.push_back(v); }
    std::vector<BudgetCompletionView> shown;
};

class RecordingWarnings : public IWarnings {
public:
    struct Call {
        int event;
        std::int32_t extra;
        double value;
    };
    void FireWarning(int event, std::int32_t extra, const TTariffChangeData*, double value) override {
        calls.push_back({event, extra, value});
    }
    std::vector<Call> calls;
};

class BudgetTest : public test::FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        io.reset(); // the budget layer is the one file layer of these tests
        writeUsers({"anna"});
        ini.Warnings.resize(13);
        ini.Warnings[6].Value = 80;
        ini.Warnings[6].Active = true;
        services.dialogs = &dialogs;
        services.warnings = &warnings;
        budget = std::make_unique<TBudgetClass>(ini, services);
        budget->CurrentUser = [] { return std::string("anna"); };
    }
    void TearDown() override {
        budget.reset();
        FileIOTest::TearDown();
    }
    void setToday(int y, int m, int d, int h = 10, int min = 0, int s = 0) { clk.t = {y, m, d, h, min, s}; }
    void setBudgets(int year, std::array<double, 12> b, std::array<double, 12> used = {}) {
        ASSERT_TRUE(budget->WriteBudgets(1, year, "anna", &b, &used, nullptr));
    }
    std::array<double, 12> used(int year) {
        std::array<double, 12> b{}, u{};
        budget->GetBudgets(1, year, "anna", b, u);
        return u;
    }
    bool completed(int period, int year) {
        std::int32_t m = 0;
        return budget->GetPeriodCompleted(period, year, "anna", m) != 0;
    }
    std::int32_t marker() {
        std::int32_t m = 0;
        budget->GetPeriodCompleted(1, clk.t.year, "anna", m);
        return m;
    }
    std::vector<std::string> shownMonths() const {
        std::vector<std::string> out;
        for (const auto& v : dialogs.shown) out.push_back(v.Month);
        return out;
    }

    RecordingDialogs dialogs;
    RecordingWarnings warnings;
    std::unique_ptr<TBudgetClass> budget;
};

TEST_F(BudgetTest, BookingOnlyIntoPeriodsWithABudget) {
    setBudgets(2005, {0, 0, 100});
    budget->AddToBudgetUse("anna", "15.03.2005", false, 12.5);
    budget->AddToBudgetUse("anna", "15022005", false, 3); // no budget: no use collected
    budget->AddToBudgetUse("bert", "15032005", false, 3); // unknown user: nothing, no message
    budget->BookedAmount = 2;
    budget->AddToBudgetUse("anna", "16032005", true, 5); // the booked part is subtracted
    auto u = used(2005);
    EXPECT_DOUBLE_EQ(u[2], 15.5);
    EXPECT_EQ(u[1], 0);
}

TEST_F(BudgetTest, WarningOncePerConnectionAtTheThreshold) {
    setBudgets(2005, {0, 0, 100}, {0, 0, 70});
    budget->LoadBudgetStateNow();
    budget->CheckBudgetWarning(9.99);
    EXPECT_TRUE(warnings.calls.empty());
    budget->CheckBudgetWarning(10.00); // 80 % counts as reached
    ASSERT_EQ(warnings.calls.size(), 1u);
    EXPECT_EQ(warnings.calls[0].event, 6);
    EXPECT_EQ(warnings.calls[0].extra, 0);
    EXPECT_DOUBLE_EQ(warnings.calls[0].value, 80);
    EXPECT_TRUE(ini.Warnings[6].Warned);
    budget->CheckBudgetWarning(25);
    EXPECT_EQ(warnings.calls.size(), 1u);

    // the warning window raised the margin by 10 and cleared the flag: it comes again at 90 %
    budget->SetWarningMargin(10);
    ini.Warnings[6].Warned = false;
    budget->CheckBudgetWarning(19);
    EXPECT_EQ(warnings.calls.size(), 1u);
    budget->CheckBudgetWarning(20);
    ASSERT_EQ(warnings.calls.size(), 2u);
    EXPECT_EQ(warnings.calls[1].extra, 10);

    ini.Warnings[6].Warned = false; // switched off: never
    ini.Warnings[6].Active = false;
    budget->CheckBudgetWarning(50);
    EXPECT_EQ(warnings.calls.size(), 2u);
}

// Behind an operation over the stored connections (a walk held) the warning neither reads nor
// writes the year file: it takes the state read last with the use stored since, the change of the
// period waits for the operation's end, and the warning window's reload waits for it too.
TEST_F(BudgetTest, BehindAnOperationTheWarningTakesTheStateReadLastWithTheUseStoredSince) {
    setToday(2005, 3, 31, 23, 59, 0);
    setBudgets(2005, {0, 0, 100, 50}, {0, 0, 50});
    budget->LoadBudgetStateNow();
    {
        TFileIO::Walk walk(*budget);
        ASSERT_TRUE(budget->OperationUnderWay());
        setBudgets(2005, {0, 0, 100, 50}, {0, 0, 75}); // what a read now would find
        budget->CheckBudgetWarning(25);                // 50 + 25: below 80 %
        EXPECT_TRUE(warnings.calls.empty()) << "the year file was read behind the operation";
        budget->BudgetUseStored("bert", 3, 2005, 70); // another user's
        budget->BudgetUseStored("anna", 4, 2005, 70); // another period's
        budget->CheckBudgetWarning(25);
        EXPECT_TRUE(warnings.calls.empty());
        budget->BudgetUseStored("anna", 3, 2005, 60);
        budget->CheckBudgetWarning(20); // 60 + 20
        ASSERT_EQ(warnings.calls.size(), 1u);
        EXPECT_DOUBLE_EQ(warnings.calls[0].value, 80);

        // The period ends behind the operation: its completion and the next period's state wait.
        setToday(2005, 4, 1, 0, 0, 30);
        ini.Warnings[6].Warned = false;
        budget->CheckBudgetWarning(40);
        EXPECT_EQ(warnings.calls.size(), 1u) << "March's budget taken for April";
        EXPECT_TRUE(dialogs.shown.empty()) << "a period completed behind the operation";
    }
    budget->CheckBudgetWarning(40); // the next tick: read again, March completed
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].Month, "März 2005");
    EXPECT_EQ(budget->StatePeriod, 4);
    EXPECT_EQ(warnings.calls.size(), 2u);

    // The warning window closes inside the operation's loop: its reload follows the operation.
    {
        TFileIO::Walk walk(*budget);
        setBudgets(2005, {0, 0, 100, 50}, {0, 0, 75, 45});
        budget->LoadBudgetStateNow();
        EXPECT_EQ(budget->StateUsed[3], 0) << "the year file was read behind the operation";
    }
    EXPECT_DOUBLE_EQ(budget->StateUsed[3], 45);
}

TEST_F(BudgetTest, AShareBeyondAnyCountWarnsWithTheLargestExcess) {
    setBudgets(2005, {0, 0, 1e-300}, {0, 0, 1}); // amounts as a damaged year file may hold them
    budget->LoadBudgetStateNow();
    budget->CheckBudgetWarning(0);
    ASSERT_EQ(warnings.calls.size(), 1u);
    EXPECT_EQ(warnings.calls[0].extra, INT32_MAX);
}

TEST_F(BudgetTest, ConnectionAcrossThePeriodEnd) {
    setToday(2005, 3, 31, 23, 59, 0);
    setBudgets(2005, {0, 0, 100, 50}, {0, 0, 20});
    budget->LoadBudgetStateNow();
    budget->CheckBudgetWarning(3); // still March: nothing completes
    EXPECT_TRUE(dialogs.shown.empty());

    setToday(2005, 4, 1, 0, 0, 30); // the first tick of April, 5.00 metered so far
    budget->CheckBudgetWarning(5);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].Month, "März 2005");
    EXPECT_EQ(dialogs.shown[0].Used, "25,00");
    EXPECT_EQ(dialogs.shown[0].Rest, "75,00");
    EXPECT_EQ(dialogs.shown[0].Percent, "(75%)");
    EXPECT_FALSE(dialogs.shown[0].Exceeded);
    EXPECT_TRUE(completed(3, 2005));
    EXPECT_DOUBLE_EQ(used(2005)[2], 25);
    EXPECT_EQ(budget->StatePeriod, 4);
    EXPECT_DOUBLE_EQ(budget->BookedAmount, 5);

    budget->CheckBudgetWarning(6); // no second completion
    EXPECT_EQ(dialogs.shown.size(), 1u);

    // the end of the connection books only the rest, into the period of its start date
    budget->AddToBudgetUse("anna", "31.03.2005", true, 7);
    EXPECT_DOUBLE_EQ(used(2005)[2], 27);
    EXPECT_EQ(used(2005)[3], 0);
    EXPECT_EQ(marker(), 3 * 65536 + 2005);
}

TEST_F(BudgetTest, CompletionTexts) {
    struct Case {
        double budget, used;
        const char* rest;
        bool exceeded;
        const char* percent;
    } cases[] = {
        {100, 75, "25,00", false, "(25%)"},  {100, 100, "0,00", true, "(0%)"},
        {100, 0, "100,00", false, "(100%)"}, {100, 150, "-50,00", true, "(-50%)"},
        {1234.5, 0.5, "1.234,00", false, "(100%)"},
    };
    for (const auto& c : cases) {
        auto v = budget->CompletionView(3, 2005, c.budget, c.used);
        EXPECT_EQ(v.Rest, c.rest) << c.used;
        EXPECT_EQ(v.Exceeded, c.exceeded) << c.used;
        EXPECT_EQ(v.Percent, c.percent) << c.used;
        EXPECT_EQ(v.Currency, "€");
        EXPECT_EQ(v.Verdict.rfind(c.exceeded ? "Sie haben Ihr Monatsbudget überschritten!"
                                             : "Sie haben Ihr Monatsbudget eingehalten.",
                                  0),
                  0u);
    }
    EXPECT_EQ(TBudgetClass::PercentLeftText(100, 12.5), "(88%)"); // 87.5 rounds to even
    EXPECT_EQ(TBudgetClass::PercentLeftText(1e-300, 1), "(100%)"); // beyond any count: no number
}

TEST_F(BudgetTest, FirstCatchUpWithoutMarker) {
    // 15 March 2005, calendar months; last year's file exists
    setBudgets(2004, {10, 0, 0, 0, 20});
    setBudgets(2005, {30, 40, 50});
    budget->CheckPeriodEnd();
    EXPECT_EQ(shownMonths(), (std::vector<std::string>{"Januar 2004", "Mai 2004", "Januar 2005", "Februar 2005"}));
    EXPECT_TRUE(completed(1, 2004));
    EXPECT_FALSE(completed(2, 2004)); // without budget: stays open
    EXPECT_FALSE(completed(3, 2005)); // today's period
    EXPECT_EQ(marker(), 2 * 65536 + 2005);

    dialogs.shown.clear();
    budget->CheckPeriodEnd(); // nothing more to do
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(BudgetTest, CatchUpAcrossAYearEnd) {
    // not run from period 10 of 2004 to period 2 of 2005; marker at period 9 of 2004
    setBudgets(2004, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    setBudgets(2005, {5, 5, 5});
    std::array<std::uint8_t, 13> flags{};
    for (int p = 1; p <= 9; ++p) flags[p] = 1;
    ASSERT_TRUE(budget->WriteBudgets(9, 2004, "anna", nullptr, nullptr, &flags));
    setToday(2005, 2, 10);
    budget->CheckPeriodEnd();
    EXPECT_EQ(shownMonths(),
              (std::vector<std::string>{"Oktober 2004", "November 2004", "Dezember 2004", "Januar 2005"}));
    EXPECT_EQ(marker(), 1 * 65536 + 2005);
}

TEST_F(BudgetTest, CatchUpAfterYearsWithoutRunning) {
    // last run in period 9 of 2001; today is 15 March 2005. The rest of the marker's year and
    // this year's periods before today complete; the years in between had no file.
    setBudgets(2001, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    std::array<std::uint8_t, 13> flags{};
    for (int p = 1; p <= 9; ++p) flags[p] = 1;
    ASSERT_TRUE(budget->WriteBudgets(9, 2001, "anna", nullptr, nullptr, &flags));
    setBudgets(2005, {7, 7, 7});
    budget->CheckPeriodEnd();
    EXPECT_EQ(shownMonths(), (std::vector<std::string>{"Oktober 2001", "November 2001", "Dezember 2001",
                                                       "Januar 2005", "Februar 2005"}));
    EXPECT_FALSE(budget->YearFileExists(2003));
    EXPECT_EQ(marker(), 2 * 65536 + 2005);
    EXPECT_EQ(budget->StatePeriod, 3);
    EXPECT_EQ(budget->StateYear, 2005);
}

} // namespace
} // namespace kalmora
