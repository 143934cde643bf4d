// The calendar window offscreen: month and year follow the calendar, the day counter, the time
// span and the window's keys.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "dialogs/ModalRun.h"
#include "platform/Clock.h"
#include "reports/ui/TCalendarForm.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora::test {
namespace {

// Builds a calendar form offscreen, drives it through its widgets and compares labels, button
// states and the page shown. The fixture's fixed clock makes "today" 14.03.2026, so every
// expectation about the current date is a constant. The helpers put input into the fields, click
// the matching button and hand back the label text. Messages the form may show are queued in the
// scripted messages before the step that causes them, and the teardown checks that none is left
// over.
class CalendarTest : public ::testing::Test {
protected:
    // The application object has to exist before a widget is built, and the clock has to be set
    // before the form reads today's date. That is why the form is a pointer made here and not a
    // plain member.
    void SetUp() override {
        qtApp();
        clk.t.year = 2026;
        clk.t.month = 3;
        clk.t.day = 14;
        setClock(&clk);
        form = std::make_unique<TCalendarForm>(
            std::vector<std::string>{"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
                                     "September", "Oktober", "November", "Dezember"},
            LocaleFormats{}, &messages);
        form->show();
    }
    // The form goes first, while the clock it may still ask is in place. Only then is the global
    // pointer to the clock member dropped, before that member dies with the fixture.
    void TearDown() override {
        form.reset();
        setClock(nullptr);
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
    }
    // The two fields change one after the other, so for a moment the new first date stands beside
    // the old second one.
    void dates(const char* from, const char* to) {
        form->DateFromEdit->setText(QString::fromUtf8(from));
        form->DateToEdit->setText(QString::fromUtf8(to));
    }
    // A click on a disabled button does nothing, and the label would then keep its previous text.
    // Use this only with two valid dates.
    QString days() {
        form->CalcDateBtn->click();
        return form->DayLabel->text();
    }
    QString span(const char* from, const char* to) {
        form->TimeFrom->setText(QString::fromUtf8(from));
        form->TimeTo->setText(QString::fromUtf8(to));
        form->CalcTimeBtn->click();
        return form->TimeLabel->text();
    }

    FixedClock clk;
    ScriptedMessages messages;
    std::unique_ptr<TCalendarForm> form;
};

TEST_F(CalendarTest, OpensOnTodayWithItsMonthAndYear) {
    EXPECT_EQ(form->windowTitle(), "Kalender");
    EXPECT_EQ(form->Calendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_FALSE(form->Calendar->isGridVisible());
    EXPECT_FALSE(form->Calendar->isNavigationBarVisible());
    EXPECT_EQ(form->Calendar->selectedDate(), QDate(2026, 3, 14));
    EXPECT_EQ(form->MonthsComboBox->currentText(), "März");
    EXPECT_EQ(form->YearEdit->value(), 2026);
    EXPECT_EQ(form->YearEdit->minimum(), 1000);
    EXPECT_EQ(form->YearEdit->maximum(), 5000);
    EXPECT_EQ(form->DateFromEdit->text(), "14.03.2026");
    EXPECT_EQ(form->DateToEdit->text(), "14.03.2026");
    EXPECT_EQ(form->DayLabel->text(), "0 Tag(e)");
    EXPECT_EQ(form->TimeLabel->text(), "00:00:00 Stunde(n)");
    EXPECT_TRUE(form->UsesCurrentDate());
}

// Both directions are checked: list and year field move the calendar, and a page change moves
// them. The list counts from 0 and the calendar from 1, so index 6 is month 7 and month 2 is index
// 1.
TEST_F(CalendarTest, MonthListAndYearMoveTheCalendar) {
    form->MonthsComboBox->setCurrentIndex(6);
    form->MonthsComboBoxChange();
    EXPECT_EQ(form->Calendar->monthShown(), 7);
    EXPECT_FALSE(form->UsesCurrentDate());
    form->YearEdit->setValue(1999);
    EXPECT_EQ(form->Calendar->yearShown(), 1999);
    form->Calendar->setCurrentPage(2030, 2);
    EXPECT_EQ(form->MonthsComboBox->currentIndex(), 1);
    EXPECT_EQ(form->YearEdit->value(), 2030);
}

TEST_F(CalendarTest, LeavingTheYearWithThreeDigitsRestoresTheCurrentYear) {
    form->YearEdit->setValue(1999);
    // The text goes into the inner line edit, past the field's value, to reproduce a half-typed
    // year.
    QLineEdit* edit = form->YearEdit->findChild<QLineEdit*>();
    edit->setText(QStringLiteral("202"));
    EXPECT_FALSE(form->YearEdit->IsComplete());
    form->YearEditExit();
    // The year comes back from the clock, not from the value before: 1999 was set, 2026 returns.
    EXPECT_EQ(form->YearEdit->value(), 2026);
    EXPECT_EQ(edit->text(), "2026");
    EXPECT_EQ(form->Calendar->yearShown(), 2026);
}

TEST_F(CalendarTest, PageKeysMoveOnKeyDownAndKeyUp) {
    // One press in the year field: once on key down, once on key up.
    QTest::keyClick(form->YearEdit, Qt::Key_PageUp);
    // Key down and key up each go back one month: March, February, January.
    EXPECT_EQ(form->Calendar->monthShown(), 1);
    EXPECT_EQ(form->Calendar->yearShown(), 2026);
    QTest::keyClick(form->Calendar->findChild<QTableView*>(), Qt::Key_PageDown);
    EXPECT_EQ(form->Calendar->monthShown(), 3);
    QTest::keyClick(form->YearEdit, Qt::Key_PageUp);
    QTest::keyClick(form->YearEdit, Qt::Key_PageUp);
    // Two presses are four steps back from March: February, January, December, November. The year
    // turns on the way, so the year field has to follow to 2025.
    EXPECT_EQ(form->Calendar->monthShown(), 11);
    EXPECT_EQ(form->YearEdit->value(), 2025);
    EXPECT_EQ(form->MonthsComboBox->currentText(), "November");
}

TEST_F(CalendarTest, EscapeClosesFromTheCalendarAndTheYearField) {
    QTest::keyClick(form->Calendar->findChild<QTableView*>(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    // Shown again, since the first Escape closed it and the second key needs a visible window to
    // prove anything.
    form->show();
    QTest::keyClick(form->YearEdit, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(CalendarTest, DayCounter) {
    dates("01.03.2026", "01.03.2026");
    EXPECT_EQ(days(), "0 Tag(e)");
    dates("01.03.2026", "28.02.2026");
    // The count is second date minus first and may be negative. February 2026 has 28 days, so its
    // last day lies one before 1 March.
    EXPECT_EQ(days(), "-1 Tag(e)");
    dates("01.01.2026", "01.01.2027");
    EXPECT_EQ(days(), "365 Tag(e)");

    for (auto [from, to] : {std::pair{"31.02.2026", "01.03.2026"}, std::pair{"01.03.2026", "31.02.2026"}}) {
        // Each round starts from two valid dates with the button on, so that its going off can
        // only come from the impossible 31 February.
        dates("01.03.2026", "02.03.2026");
        ASSERT_TRUE(form->CalcDateBtn->isEnabled());
        dates(from, to);
        EXPECT_FALSE(form->CalcDateBtn->isEnabled()) << from << " " << to;
    }
    // An incomplete other date leaves the button as it is.
    dates("01.03.2026", "02.03.2026");
    form->DateToEdit->setText(QStringLiteral("02.03.20"));
    EXPECT_FALSE(form->CalcDateBtn->isEnabled());
    form->DateFromEdit->setText(QStringLiteral("05.03.2026"));
    EXPECT_FALSE(form->CalcDateBtn->isEnabled());

    dates("28.02.2026", "01.03.2026");
    form->FromDateUpBtn->click();
    EXPECT_EQ(form->DateFromEdit->text(), "01.03.2026");
    form->ToDateDownBtn->click();
    form->ToDateDownBtn->click();
    // The buttons step whole days across the month end: 28.02. goes up to 01.03., and two steps
    // down from 01.03. give 27.02. The difference is then -2.
    EXPECT_EQ(form->DateToEdit->text(), "27.02.2026");
    EXPECT_EQ(days(), "-2 Tag(e)");
}

TEST_F(CalendarTest, TimeSpan) {
    EXPECT_EQ(span("10:30:00", "10:00:00"), "-00:30:00 Stunde(n)");
    EXPECT_EQ(span("08:00:00", "17:45:30"), "09:45:30 Stunde(n)");
    // The span is in seconds: 360005 are 100 hours and 5 seconds. Hours run past 24 without
    // turning into days, and the sign stands once in front.
    EXPECT_EQ(TCalendarForm::SpanToText(-(100 * 3600 + 5), ':'), "-100:00:05");

    // One second beyond the last time allowed; 23:59:59 below is accepted and switches the button
    // on again.
    form->TimeFrom->setText(QStringLiteral("24:00:00"));
    messages.expect("Die Uhrzeit im Feld \"von\" ist fehlerhaft!");
    form->TimeFromExit();
    EXPECT_FALSE(form->CalcTimeBtn->isEnabled());
    form->TimeFrom->setText(QStringLiteral("23:59:59"));
    form->TimeFromExit();
    EXPECT_TRUE(form->CalcTimeBtn->isEnabled());

    form->TimeTo->setText(QStringLiteral("12:6"));
    messages.expect("Die Uhrzeit im Feld \"bis\" ist fehlerhaft!");
    form->TimeToExit();
    EXPECT_FALSE(form->CalcTimeBtn->isEnabled());
    messages.expect("Eine der Uhrzeiten ist fehlerhaft!");
    // The handler is called directly because a click on the disabled button would not reach it.
    form->CalcTimeBtnClick();
}

TEST_F(CalendarTest, CommandShowsTheWindowWithTheMonthNames) {
    // The answer is queued before the command runs, since the command opens the dialog modally and
    // the callback has to be waiting. What the callback returns stands for the dialog's result.
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "CalendarForm");
        EXPECT_EQ(d.findChild<QComboBox*>("MonthsComboBox")->count(), 12);
        return 2;
    });
    ShowCalendar({"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
                  "November", "Dezember"},
                 LocaleFormats{}, &messages);
    EXPECT_TRUE(ModalAnswers::clear());
}

} // namespace
} // namespace kalmora::test
