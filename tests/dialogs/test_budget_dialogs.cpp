// The budget configuration (model headless, window offscreen) and the completion dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/TBudgetCfgDlg.h"
#include "dialogs/TBudgetCompletionDlg.h"
#include "engine/TBudgetClass.h"
#include "engine/test_fileio_fixture.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

class BudgetDialogTest : public test::FileIOTest {
protected:
    void SetUp() override {
        test::qtApp();
        FileIOTest::SetUp();
        io.reset();
        writeUsers({"anna", "bert"});
        budget = std::make_unique<TBudgetClass>(ini, services);
        budget->CurrentUser = [] { return std::string("anna"); };
        budget->YearList = {2004, 2005};
        // Index 0 is January: March has budget 100 and use 100, October 40 and 12.5. The tests
        // rely on March being used up exactly.
        std::array<double, 12> b{0, 0, 100, 0, 0, 0, 0, 0, 0, 40}, u{0, 0, 100, 0, 0, 0, 0, 0, 0, 12.5};
        ASSERT_TRUE(budget->WriteBudgets(1, 2005, "anna", &b, &u, nullptr));
    }
    void TearDown() override {
        // The budget layer was built over the base fixture's ini and services, so it is destroyed
        // before the base is torn down.
        budget.reset();
        FileIOTest::TearDown();
    }
    // Reads through the budget layer, not the model, so a test sees what was really written. The
    // used amounts are copied out only when the caller asks for them.
    std::array<double, 12> stored(std::array<double, 12>* usedOut = nullptr) {
        std::array<double, 12> b{}, u{};
        budget->GetBudgets(1, 2005, "anna", b, u);
        if (usedOut) *usedOut = u;
        return b;
    }
    std::unique_ptr<TBudgetClass> budget;
};

TEST_F(BudgetDialogTest, ModelShowsTodaysPeriodAndSaves) {
    TBudgetConfigModel m(*budget);
    EXPECT_EQ(m.UserNames, (std::vector<std::string>{"anna", "bert"}));
    EXPECT_TRUE(m.UserListEnabled) << "the default rights hold right 3";
    EXPECT_EQ(m.Years, (std::vector<int>{2004, 2005}));
    // Period counts from 1, so March is 3, whereas SelectPeriod, the month box and the arrays
    // count from 0 and call March 2.
    EXPECT_EQ(m.Period(), 3);
    auto d = m.Shown();
    EXPECT_EQ(d.Budget, "100,00");
    EXPECT_EQ(d.Used, "100,00");
    EXPECT_EQ(d.Rest, "0,00");
    EXPECT_FALSE(d.RestRed); // equality counts as kept here
    // The percentage is the share of the budget that is left: 0 of 100 here, while the window test
    // gets 100% for an untouched 25,50.
    EXPECT_EQ(d.Percent, "(0%)");

    double amount = 0;
    // German notation: the dot groups thousands, the comma starts the decimals and the currency
    // sign is skipped.
    ASSERT_TRUE(m.ParseAmount("1.234,50 €", amount));
    EXPECT_DOUBLE_EQ(amount, 1234.5);
    EXPECT_FALSE(m.ParseAmount("zwölf", amount));
    m.SetBudget(80);
    EXPECT_EQ(stored()[2], 80);
    // 80 - 100 leaves -20, below zero, hence red.
    EXPECT_TRUE(m.Shown().RestRed);

    m.SetFinished(true);
    std::int32_t marker = 0;
    EXPECT_EQ(budget->GetPeriodCompleted(3, 2005, "anna", marker), 1);
    // The period sits above the low 16 bits and the year in them: 3 * 65536 + 2005 = 198613.
    EXPECT_EQ(marker, 3 * 65536 + 2005);
}

TEST_F(BudgetDialogTest, FillAndReset) {
    TBudgetConfigModel m(*budget);
    m.SelectPeriod(9); // October
    messages.expect("Möchten Sie wirklich das Monatsbudget für alle nach dem Monat Oktober folgenden Monate auf 50,00 € festlegen?",
                    mrYes);
    // Fills only the months after the selected one, here index 10 and 11. The expected question
    // and its answer must be queued before the call.
    ASSERT_TRUE(m.FillFollowing(50));
    auto b = stored();
    EXPECT_EQ(b[9], 40); // the selected period keeps its own
    EXPECT_EQ(b[10], 50);
    EXPECT_EQ(b[11], 50);
    EXPECT_EQ(b[8], 0);

    messages.expect("Möchten Sie den Budgetverbrauch für Oktober wirklich auf 0 zurücksetzen?", mrNo);
    EXPECT_FALSE(m.ResetUsed());
    messages.expect("Möchten Sie den Budgetverbrauch für Oktober wirklich auf 0 zurücksetzen?", mrYes);
    EXPECT_TRUE(m.ResetUsed());
    std::array<double, 12> used{};
    stored(&used);
    EXPECT_EQ(used[9], 0);
    EXPECT_EQ(used[2], 100);
    // A second model starts from the stored data, so the zero is proved to have been saved and not
    // just shown.
    TBudgetConfigModel reopened(*budget);
    reopened.SelectPeriod(9);
    EXPECT_EQ(reopened.Shown().Used, "0,00");
    EXPECT_FALSE(reopened.ResetUsed()); // nothing used: no question
}

TEST_F(BudgetDialogTest, ConfigurationWindow) {
    TBudgetCfgDlg dlg(*budget, true);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Budgetkonfiguration"));
    EXPECT_EQ(dlg.MonthsCB->currentIndex(), 2);
    EXPECT_EQ(dlg.MonthBudgetEdit->text(), QStringLiteral("100,00"));
    EXPECT_TRUE(dlg.UserNamesCB->isEnabled());
    dlg.MonthsCB->setCurrentIndex(4); // May
    EXPECT_EQ(dlg.MonthBudgetUsed->text(), QStringLiteral("0,00"));
    dlg.MonthBudgetEdit->setText(QStringLiteral("25,50"));
    // setText alone does not emit editingFinished, so the test sends the signal that leaving the
    // field would; the amount is stored by the next line.
    emit dlg.MonthBudgetEdit->editingFinished();
    EXPECT_EQ(stored()[4], 25.5);
    EXPECT_EQ(dlg.ResultMonthBudget->text(), QStringLiteral("25,50"));
    EXPECT_EQ(dlg.ResultMonthBudgetPercent->text(), QStringLiteral("(100%)"));
    dlg.FinishChckBox->click();
    std::int32_t marker = 0;
    EXPECT_EQ(budget->GetPeriodCompleted(5, 2005, "anna", marker), 1);
    dlg.CurrentMonthBtn->click();
    EXPECT_EQ(dlg.MonthsCB->currentIndex(), 2);
    dlg.CloseBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(BudgetDialogTest, CompletionDialogShowsTheViewAndOpensTheConfiguration) {
    // Budget and use are both 100. Here equality counts as exceeded, with a red 0,00, unlike the
    // configuration model, which shows the same remainder without red.
    auto view = budget->CompletionView(3, 2005, 100, 100);
    TBudgetCompletionDlg dlg(view, *budget);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Budgetabschluss"));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg.MonthLabel->text(), QStringLiteral("März 2005"));
    EXPECT_EQ(dlg.MonthBudgetValue->text(), QStringLiteral("100,00"));
    EXPECT_EQ(dlg.ResultMonthBudget->text(), QStringLiteral("0,00"));
    EXPECT_TRUE(dlg.ResultMonthBudget->styleSheet().contains("red"));
    EXPECT_TRUE(dlg.BudgetMonthOKLabel->text().startsWith(QStringLiteral("Sie haben Ihr Monatsbudget überschritten!")));
    EXPECT_EQ(dlg.ResultMonthBudgetPercent->text(), QStringLiteral("(0%)"));

    // The starting values are those that fail the checks below, so a callback that never runs
    // cannot pass.
    bool sawConfig = false, finishDisabled = false, onTopMeanwhile = true;
    // Set up before ShowConfiguration, which runs a modal window: the callback has to close it, or
    // the call would not return.
    test::whenModalShown([&] {
        auto* cfg = qobject_cast<TBudgetCfgDlg*>(QApplication::activeModalWidget());
        if (!cfg) return;
        sawConfig = true;
        finishDisabled = !cfg->FinishChckBox->isEnabled();
        onTopMeanwhile = dlg.windowFlags() & Qt::WindowStaysOnTopHint;
        cfg->CloseBtn->click();
    });
    dlg.ShowConfiguration();
    EXPECT_TRUE(sawConfig);
    EXPECT_TRUE(finishDisabled);
    EXPECT_FALSE(onTopMeanwhile);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
}

class QtBudgetDialogs : public IEngineDialogs {
public:
    explicit QtBudgetDialogs(TBudgetClass*& e) : engine(e) {}
    void ShowBudgetCompletion(const BudgetCompletionView& v) override {
        test::whenModalShown([this] {
            if (auto* d = qobject_cast<TBudgetCompletionDlg*>(QApplication::activeModalWidget())) {
                months << d->MonthLabel->text();
                d->CloseBtn->click();
            }
        });
        ShowBudgetCompletionDialog(v, *engine);
    }
    // A reference to the caller's pointer, because the two objects need each other: services must
    // name the dialogs when the budget layer is built, so the pointer is filled in only
    // afterwards.
    TBudgetClass*& engine;
    QStringList months;
};

TEST_F(BudgetDialogTest, TheBudgetLayerShowsTheWindowForEachCompletedPeriod) {
    TBudgetClass* raw = nullptr;
    QtBudgetDialogs dialogs(raw);
    services.dialogs = &dialogs;
    budget = std::make_unique<TBudgetClass>(ini, services);
    raw = budget.get();
    budget->CurrentUser = [] { return std::string("anna"); };
    // January, February and March get 5 each. Today lies in March, so that month is still running
    // and only the first two are reported as completed.
    std::array<double, 12> b{5, 5, 5};
    ASSERT_TRUE(budget->WriteBudgets(1, 2005, "anna", &b, nullptr, nullptr));
    budget->CheckPeriodEnd();
    EXPECT_EQ(dialogs.months, (QStringList{"Januar 2005", "Februar 2005"}));
}

} // namespace
} // namespace kalmora
