// The billing periods: day counts and day-field exits in the leap reference year (whatever
// today's year is), refused dates, "Standardwerte" then "Speichern", and the join-up check.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "dialogs/ModalRun.h"
#include "dialogs/PeriodsCheck.h"
#include "dialogs/TPeriodsDlg.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

using namespace kalmora;
using namespace kalmora::periods;

namespace {

using Periods = std::array<std::pair<DayMonth, DayMonth>, 12>;

// Month m sits at index m - 1, the numbering FirstBreak and BreakMessage use as well.
Periods calendarMonths() {
    Periods p{};
    for (int m = 1; m <= 12; ++m) p[static_cast<std::size_t>(m - 1)] = CalendarMonth(m);
    return p;
}

// 15th of each month to the 14th of the next (January from 15.12. to 14.01.).
Periods fifteenthToFourteenth() {
    Periods p{};
    for (int m = 1; m <= 12; ++m) {
        // January has no month 0 before it, so its start wraps to December: the first entry
        // becomes 15.12. to 14.01.
        const int prev = m == 1 ? 12 : m - 1;
        p[static_cast<std::size_t>(m - 1)] = {DayMonth{15, prev}, DayMonth{14, m}};
    }
    return p;
}

TEST(PeriodRules, DayCountsAndExitsUseTheReferenceYears) {
    // Both ends count: 15.12. to 31.12. are 17 days, 01.01. to 14.01. another 14, together 31.
    EXPECT_EQ(DaysOfPeriod({15, 12}, {14, 1}), 31);
    EXPECT_EQ(DaysOfPeriod({1, 2}, {29, 2}), 29);
    EXPECT_EQ(DaysOfPeriod({10, 3}, {9, 3}), 0); // an end before the start in the same month
    EXPECT_EQ(EndFromDays({15, 1}, 31), (DayMonth{14, 2}));
    EXPECT_EQ(EndFromDays({1, 2}, 29), (DayMonth{29, 2}));
    // The start day counts here too: 31 days of December, 31 of January and 29 of February make
    // 91.
    EXPECT_EQ(EndFromDays({1, 12}, 91), (DayMonth{29, 2})); // across the turn of the year into 1996
    // The way back from an end: 14 days in February and 17 in January (15. to 31.) make 31.
    EXPECT_EQ(StartFromDays({14, 2}, 31), (DayMonth{15, 1}));
    EXPECT_EQ(StartFromDays({14, 1}, 31), (DayMonth{15, 12}));
    EXPECT_FALSE(ReadDayMonth("31.04."));
    EXPECT_TRUE(ReadDayMonth("29.02."));
    // Starts as true, so the false checked below can only have been written by the call.
    bool numbers = true;
    EXPECT_FALSE(ReadDayMonth(" 1.0 .", &numbers));
    EXPECT_FALSE(numbers);
}

// FirstBreak gives the index of the period whose end does not meet the next start, or -1 when the
// twelve close into a ring.
TEST(PeriodRules, JoinUpTable) {
    EXPECT_EQ(FirstBreak(calendarMonths()), -1);
    EXPECT_EQ(FirstBreak(fifteenthToFourteenth()), -1);
    Periods moved = fifteenthToFourteenth();
    // Period 2 ends on 14.02., so only 15.02. would follow on; with 16.02. the break is reported
    // at index 1, the period before the gap.
    moved[2].first = {16, 2}; // period 3 starts a day late: a gap after period 2
    EXPECT_EQ(FirstBreak(moved), 1);
    std::array<std::string, 12> names{"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
                                      "September", "Oktober", "November", "Dezember"};
    // Index 1 names the entries 1 and 2 of the list, the two months on either side of the break.
    EXPECT_EQ(BreakMessage(1, names), "Die Monate Februar / März bilden keinen zeitlichen Zusammenhang!");
    Periods feb = calendarMonths();
    feb[1].second = {28, 2}; // ends 28.02.: March must start on 29.02.
    EXPECT_EQ(FirstBreak(feb), 1);
    feb[2].first = {29, 2};
    EXPECT_EQ(FirstBreak(feb), -1);
    Periods dec = calendarMonths();
    // The last period is compared with the first: 31.12. is left uncovered before 01.01., hence
    // index 11.
    dec[11].second = {30, 12}; // December and January do not meet
    EXPECT_EQ(FirstBreak(dec), 11);
}

// The order of the members matters: the application must exist before the dialog's widgets are
// built, and messages must outlive the dialog that holds a pointer to it.
struct PeriodsDialog : ::testing::Test {
    // The comma expression runs qtApp() as part of member initialisation, ahead of dlg; the value
    // true itself means nothing.
    bool appReady = (test::qtApp(), true);
    test::ScriptedMessages messages;
    TPeriodsDlg dlg{&messages, '.'};
    QLineEdit* field(const char* name) { return dlg.findChild<QLineEdit*>(name); }
};

TEST_F(PeriodsDialog, FieldsDaysAndExits) {
    // An empty list leaves no row blank: the calendar months appear, with February to 29.02. and
    // so 29 days.
    dlg.SetPeriods({});
    EXPECT_EQ(field("Date2")->displayText(), "01.02.");
    EXPECT_EQ(field("Date2t")->displayText(), "29.02.");
    EXPECT_EQ(field("Int2")->text(), "29");

    field("Date1")->setText("15.12.");
    field("Date1t")->setText("14.01.");
    EXPECT_TRUE(dlg.FieldExit(field("Date1")));
    EXPECT_EQ(field("Int1")->text(), "31");

    // Announced before the exit that shows it. A refused date makes FieldExit return false and
    // empties the field down to its mask.
    messages.expect("Das angegebene Datum ist nicht korrekt!");
    field("Date4t")->setText("31.04.");
    EXPECT_FALSE(dlg.FieldExit(field("Date4t")));
    EXPECT_EQ(field("Date4t")->displayText(), "  .  .");
    EXPECT_TRUE(messages.done());

    field("Date1")->setText("15.01.");
    field("Int1")->setText("31");
    // IntExit takes the row from 0 while the field names count from 1, so row 0 is Date1, Date1t
    // and Int1. With a start present the end is worked out: 15.01. and 31 days give 14.02.
    dlg.IntExit(0);
    EXPECT_EQ(field("Date1t")->displayText(), "14.02.");
    // Without a start the same exit counts back from the end: 14.02. less 31 days, both ends
    // included, is 15.01.
    field("Date1")->setText("");
    field("Int1")->setText("31");
    dlg.IntExit(0);
    EXPECT_EQ(field("Date1")->displayText(), "15.01.");

    // A start left while the row's end is blank changes no day count.
    field("Date3t")->setText("");
    field("Int3")->setText("7");
    field("Date3")->setText("05.03.");
    dlg.FieldExit(field("Date3"));
    EXPECT_EQ(field("Int3")->text(), "7");
}

TEST_F(PeriodsDialog, SaveRefusesBlanksAndOtherClosesAbort) {
    dlg.SetPeriods({});
    field("Date5")->setText("");
    // Queued before ExecModal, which does not return until the dialog is finished; the lambda
    // plays the user.
    ModalAnswers::push([this](QDialog& d) {
        messages.expect("Nicht alle Felder sind korrekt ausgefüllt!");
        d.findChild<QPushButton*>("SaveBtn")->click();
        // The refused save must not have accepted the dialog; the cancel that follows is what ends
        // it.
        EXPECT_TRUE(d.isVisible() || d.result() != QDialog::Accepted);
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    EXPECT_EQ(ExecModal(dlg), TPeriodsDlg::ResultAbort);
}

TEST_F(PeriodsDialog, DefaultsThenSaveGiveCalendarMonths) {
    // Entries are day then month without points. Twelve equal periods from 15.01. to 14.02. do not
    // join up, so the calendar months read back below can only come from the defaults.
    dlg.SetPeriods(std::vector<TPeriodEntry>(12, TPeriodEntry{"1501", "1402"}));
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QPushButton*>("DefaultBtn")->click();
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    EXPECT_EQ(ExecModal(dlg), QDialog::Accepted);
    const auto stored = dlg.Periods();
    EXPECT_EQ(stored[1].Start, "0102");
    EXPECT_EQ(stored[1].End, "2902");
    EXPECT_EQ(stored[11].End, "3112");
    EXPECT_EQ(FirstBreak(dlg.DayMonths()), -1);
}

} // namespace
