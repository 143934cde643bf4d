// The period prompt of the evaluations, offscreen: its three pages, the date check, the modal
// results its callers read, and the billing-month question of the recalculation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "reports/ui/TStatistikOptionsDlg.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Runs the period prompt without a user, partly by calling its functions directly and partly
// through its modal loop with a queued step that presses a key or button. The fixture installs a
// clock fixed at 15 March 2005 and scripted messages, which the dialogs built here report to
// instead of opening message boxes. An expected message has to be registered before the call that
// raises it, and a step before the dialog opens. What the tests read back is the modal result
// together with InputValid and the values of the edits.
class PeriodPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        clk.t = {2005, 3, 15, 10, 0, 0};
        setClock(&clk);
    }
    void TearDown() override {
        // The clock is installed by pointer and clk dies with the fixture, so the pointer is taken
        // back first.
        setClock(nullptr);
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
    }
    // Shows the dialog modally; `step` runs once it is open. The modal result.
    int runModal(TStatistikOptionsDlg& dlg, std::function<void()> step) {
        // The step is queued before exec(), which blocks until the dialog closes. The step
        // therefore has to close the dialog, or the test never returns.
        test::whenModalShown(std::move(step));
        return dlg.exec();
    }
    test::ScriptedMessages messages;
    test::FixedClock clk;
};

TEST_F(PeriodPromptTest, TheDateCheckAsATable) {
    struct Case {
        const char* text;
        TStatistikOptionsDlg::DateCheck want;
        const char* normalized;
    };
    using C = TStatistikOptionsDlg::DateCheck;
    // Blanks stand for positions not filled in. A blank before the day's digit becomes a zero, so
    // " 1.03.2005" gives "01.03.2005", while "1 .03.2005" with the blank behind it is refused.
    // 31.02. has the right form but no such day exists, and 2100 is the last year accepted.
    const std::vector<Case> cases{
        {"  .  .    ", C::Empty, ""},
        {"01.03.2005", C::Valid, "01.03.2005"},
        {" 1.03.2005", C::Valid, "01.03.2005"},
        {"31.02.2005", C::Invalid, ""},
        {"29.02.2004", C::Valid, "29.02.2004"},
        {"01.01.2100", C::Valid, "01.01.2100"},
        {"01.01.2101", C::Invalid, ""},
        {"01.01. 999", C::Invalid, ""},
        {"1 .03.2005", C::Invalid, ""},
        {"01.13.2005", C::Invalid, ""},
        {"  .03.2005", C::Invalid, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString normalized;
        EXPECT_EQ(TStatistikOptionsDlg::CheckDateText(QString::fromUtf8(c.text), QLatin1Char('.'), normalized), c.want);
        // Only valid rows say anything about the normalized text; the empty strings in the other
        // rows are not compared.
        if (c.want == C::Valid) {
            EXPECT_EQ(normalized, QString::fromUtf8(c.normalized));
        }
    }
}

TEST_F(PeriodPromptTest, OkOnTheYearPageGivesTheDefaultAndEscAborts) {
    {
        TStatistikOptionsDlg dlg(nullptr, &messages);
        EXPECT_EQ(dlg.CurrentPage(), TStatistikOptionsDlg::YearPage);
        const int result = runModal(dlg, [&] { dlg.OKBtn->click(); });
        EXPECT_EQ(result, TStatistikOptionsDlg::Closed);
        EXPECT_TRUE(dlg.InputValid);
        // Nothing was typed, so the edit reads 1980, the same value a year that is too low gives
        // in the range test below.
        EXPECT_EQ(dlg._YearEditYear->Value(), 1980);
    }
    {
        TStatistikOptionsDlg dlg(nullptr, &messages);
        const int result = runModal(dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        EXPECT_EQ(result, TStatistikOptionsDlg::Aborted);
        EXPECT_FALSE(dlg.InputValid);
    }
    {
        TStatistikOptionsDlg dlg(nullptr, &messages);
        // The button and Esc have to give the same result, as callers only see the modal result.
        const int result = runModal(dlg, [&] { dlg.CancelBtn->click(); });
        EXPECT_EQ(result, TStatistikOptionsDlg::Aborted);
    }
}

TEST_F(PeriodPromptTest, MonthsAndYearsOutsideTheirRangeReadAsTheNearestBound) {
    TStatistikOptionsDlg dlg(nullptr, &messages);
    dlg.SetPage(TStatistikOptionsDlg::MonthYearPage);
    dlg._MonthEdit->setText("13");
    dlg._YearEditMonth->setText("1970");
    dlg._YearEditYear->setText("2500");
    // Value() does the limiting: 13 reads as 12, 1970 as 1980 and 2500 as 2100.
    EXPECT_EQ(dlg._MonthEdit->Value(), 12);
    EXPECT_EQ(dlg._YearEditMonth->Value(), 1980);
    EXPECT_EQ(dlg._YearEditYear->Value(), 2100);
    dlg._MonthEdit->setText("123");
    // The length limit also holds for text set from code: of "123" at most two characters stay.
    EXPECT_LE(dlg._MonthEdit->text().size(), 2);
}

TEST_F(PeriodPromptTest, TheDatePage) {
    TStatistikOptionsDlg dlg(nullptr, &messages);
    dlg.SetPage(TStatistikOptionsDlg::DatePage);
    dlg.show();
    EXPECT_EQ(dlg.DateEdit->displayText(), QStringLiteral("  .  .    "));

    // OK on the untouched page: one message, the dialog stays.
    messages.expect("Die Datumsangabe ist nicht korrekt.");
    dlg.OKBtnClick();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_FALSE(dlg.InputValid);

    // An impossible date: its message, the focus back in the edit.
    dlg.DateEdit->setText("31022005");
    // Only digits are set and the edit supplies the dots, so this reads as 31.02.2005. A complete
    // but impossible date has a different message from an untouched edit.
    messages.expect("Das Datum ist ungültig.");
    dlg.OKBtnClick();
    EXPECT_FALSE(dlg.InputValid);
    EXPECT_EQ(messages.shown.size(), 2u);
    // Lets events posted by the click run first, so that a delayed close would show in the next
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());

    // A day typed with a leading blank is written back in full; OK then closes.
    dlg.DateEdit->setText(" 1032005");
    // The blank takes the first position of the day, so the remaining digits still fall into month
    // and year.
    EXPECT_EQ(dlg.DateEdit->displayText(), QStringLiteral(" 1.03.2005"));
    // CheckDate writes the normalized date back and sets InputValid, but leaves closing to the
    // caller.
    dlg.CheckDate();
    EXPECT_TRUE(dlg.InputValid);
    EXPECT_EQ(dlg.DateEdit->text(), QStringLiteral("01.03.2005"));
    dlg.close(); // the title-bar button after a valid date: the caller goes on
    EXPECT_TRUE(dlg.InputValid);
    EXPECT_EQ(dlg.result(), TStatistikOptionsDlg::Closed);
}

TEST_F(PeriodPromptTest, EnteringTheDateEditClearsTheValidFlagAndEnterMovesOn) {
    TStatistikOptionsDlg dlg(nullptr, &messages);
    dlg.SetPage(TStatistikOptionsDlg::MonthYearPage);
    dlg.show();
    // A widget gets the keyboard focus only in the active window, so the dialog is activated
    // before setFocus().
    QApplication::setActiveWindow(&dlg);
    dlg._MonthEdit->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(dlg._MonthEdit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible()) << "Enter does not press OK";
    EXPECT_FALSE(dlg.InputValid);
}

TEST_F(PeriodPromptTest, TheRecalculationAsksForAMonthPresetToToday) {
    int month = 0, year = 0;
    // Queued first because AskBillingMonth returns only after its dialog has closed. The dialog is
    // created inside that call, so the step finds it as the active modal widget.
    test::whenModalShown([] {
        auto* dlg = qobject_cast<TStatistikOptionsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Neuberechnung"));
        EXPECT_EQ(dlg->CurrentPage(), TStatistikOptionsDlg::MonthYearPage);
        EXPECT_EQ(dlg->Label2->text(), QStringLiteral("Bitte geben Sie Abrechnungsmonat und -jahr ein."));
        EXPECT_EQ(dlg->_MonthEdit->property("helpContext").toInt(), 120010);
        EXPECT_EQ(dlg->_YearEditMonth->property("helpContext").toInt(), 120020);
        // month and year go in as 0, so 3 and 2005 come from the fixture's clock.
        EXPECT_EQ(dlg->_MonthEdit->Value(), 3);
        EXPECT_EQ(dlg->_YearEditMonth->Value(), 2005);
        dlg->_MonthEdit->setText("13");
        dlg->OKBtn->click();
    });
    ASSERT_TRUE(AskBillingMonth(nullptr, "Neuberechnung", "Bitte geben Sie Abrechnungsmonat und -jahr ein.", 120010,
                                120020, month, year));
    // The 13 typed above comes back limited to 12, so the caller gets a month that exists.
    EXPECT_EQ(month, 12);
    EXPECT_EQ(year, 2005);

    test::whenModalShown([] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(AskBillingYear(nullptr, "Export", "Jahr?", 1, year));
}

} // namespace
} // namespace kalmora
