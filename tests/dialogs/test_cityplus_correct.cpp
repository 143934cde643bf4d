// The CityPlus allowance correction: the clamp of the unit count, the labels and the write, over
// a fake account; the engine's account once over a real year file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <map>

#include "dialogs/ModalRun.h"
#include "dialogs/TCityPlusCorrectDlg.h"
#include "engine/TCalcFileIO.h"
#include "engine/test_fileio_fixture.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

// Drives the correction window through its own widgets and checks what reaches the account behind
// it. The tests queue an answer, build the window over the fake account and run it; the answer
// clicks, types and reads the labels while ExecModal is still running, so answers and expected
// messages have to be queued first. The window counts units but the account holds seconds, and the
// conversion and the clamp between the two are what is checked. The last test leaves the window
// out and asks the engine's account directly.
class FakeAccount : public ICityPlusAccount {
public:
    std::map<std::pair<int, int>, std::int32_t> values;
    std::vector<std::tuple<int, int, std::int32_t>> written;
    // operator[] inserts a missing key, so a period without a value reads as 0 s here, whereas the
    // engine's account starts it with the whole allowance.
    std::int32_t Remaining(int period, int year) override { return values[{period, year}]; }
    void SetRemaining(int period, int year, std::int32_t seconds) override {
        written.emplace_back(period, year, seconds);
        values[{period, year}] = seconds;
    }
};

const char* kMoreThanLeft = "Sie können nicht mehr Einheiten angeben, als überhaupt noch verfügbar sind!";
const char* kMoreThanTotal = "Sie können nicht mehr Einheiten angeben, als überhaupt im ganzen vorhanden sind!";

class CityPlusCorrectTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        services.messages = &messages;
    }
    void TearDown() override {
        EXPECT_TRUE(messages.done()) << "an expected message was not shown";
        EXPECT_TRUE(ModalAnswers::clear());
    }
    // A setup for March 2005: TodayPeriod counts from 1, so 3 shows as index 2 in the box. total
    // is the whole allowance in seconds (36000 is 10 hours) and unit the seconds in one unit, 0
    // for none.
    CityPlusCorrectionSetup setup(double unit, std::int32_t total) {
        CityPlusCorrectionSetup s;
        s.PeriodNames = {"Januar", "Februar", "März", "April", "Mai", "Juni",
                         "Juli", "August", "September", "Oktober", "November", "Dezember"};
        s.Years = {"2005", "2004"};
        s.TodayPeriod = 3;
        s.TodayYear = 2005;
        s.SumSeconds = total;
        s.ZoneFound = true;
        s.UnitLength = unit;
        return s;
    }
    // Opens the window, sets the direction and the count, and saves.
    void correct(CityPlusCorrectionSetup s, bool add, int units, int expectedUnits, const char* expectedHours) {
        ModalAnswers::push([&](QDialog& d) {
            // Subtracting is the direction the window opens with. The click comes before the count
            // because the limit depends on it: what is left when subtracting, the gap up to the
            // total when adding.
            if (add) d.findChild<QToolButton*>("AddBtn")->click();
            d.findChild<QSpinBox*>("CPCorrectEdit")->setValue(units);
            EXPECT_EQ(d.findChild<QSpinBox*>("CPCorrectEdit")->value(), expectedUnits);
            EXPECT_EQ(fromQ(d.findChild<QLabel*>("CPHours")->text()), expectedHours);
            d.findChild<QPushButton*>("SaveBtn")->click();
            return d.result();
        });
        TCityPlusCorrectDlg dlg(std::move(s), account, tools, &messages);
        EXPECT_EQ(ExecModal(dlg), QDialog::Accepted);
    }
    TIniEntries ini;
    CoreServices services;
    test::ScriptedMessages messages;
    // Built from ini and services, so it has to stay declared after both: members are initialised
    // in the order of declaration.
    THelpToolsClass tools{ini, services};
    FakeAccount account;
};

TEST_F(CityPlusCorrectTest, SubtractingMoreThanIsLeftIsClamped) {
    account.values[{3, 2005}] = 600;
    messages.expect(kMoreThanLeft);
    // 600 s hold 6 whole units of 90 s, so 7 becomes 6. That is 540 s or 00:09:00, and 600 - 540
    // leaves the 60 s written.
    correct(setup(90, 36000), false, 7, 6, "00:09:00 Stunde(n)");
    ASSERT_EQ(account.written.size(), 1u);
    EXPECT_EQ(account.written[0], std::make_tuple(3, 2005, 60));
}

TEST_F(CityPlusCorrectTest, AddingBeyondTheTotalIsClamped) {
    account.values[{3, 2005}] = 35000;
    messages.expect(kMoreThanTotal);
    // The gap to the total is 36000 - 35000 = 1000 s, room for 11 whole units, since 12 would need
    // 1080 s. 11 * 90 = 990 s is 00:16:30, and 35000 + 990 gives 35990.
    correct(setup(90, 36000), true, 20, 11, "00:16:30 Stunde(n)");
    // make_pair instead of braces: the preprocessor would split {3, 2005} at its comma and hand
    // the macro one argument too many.
    EXPECT_EQ(account.values[std::make_pair(3, 2005)], 35990);
}

TEST_F(CityPlusCorrectTest, WithoutUnitLengthNoUnitsAreShownAndNothingChanges) {
    account.values[{3, 2005}] = 1200;
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(fromQ(d.findChild<QLabel*>("SumCityPlus")->text()), "10:00:00 Stunde(n)");
        EXPECT_EQ(fromQ(d.findChild<QLabel*>("AvailableCityPlus")->text()), "00:20:00 Stunde(n)");
        // With a unit length of 0 a count has no length: 50 units show as 00:00:00, and saving
        // leaves the 1200 s as they were.
        d.findChild<QSpinBox*>("CPCorrectEdit")->setValue(50);
        EXPECT_EQ(fromQ(d.findChild<QLabel*>("CPHours")->text()), "00:00:00 Stunde(n)");
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    TCityPlusCorrectDlg dlg(setup(0, 36000), account, tools, &messages);
    ExecModal(dlg);
    EXPECT_EQ(account.values[std::make_pair(3, 2005)], 1200);
}

TEST_F(CityPlusCorrectTest, ChangingThePeriodRechecksAgainstItsAllowance) {
    account.values[{3, 2005}] = 9000;
    account.values[{1, 2005}] = 180;
    messages.expect(kMoreThanLeft);
    ModalAnswers::push([](QDialog& d) {
        auto* months = d.findChild<QComboBox*>("MonthsCB");
        auto* years = d.findChild<QComboBox*>("YearsCB");
        EXPECT_EQ(months->currentIndex(), 2);
        EXPECT_EQ(years->currentText(), QStringLiteral("2005"));
        EXPECT_EQ(years->itemText(0), QStringLiteral("2004")) << "sorted";
        EXPECT_EQ(fromQ(d.findChild<QLabel*>("AvailableCityPlus")->text()), "02:30:00 Stunde(n) - 100 Einheit(en)");
        // 5 units fit into March's 100 (9000 / 90) and raise no message; the single one expected
        // comes from the switch to January, which cuts the count to 2.
        d.findChild<QSpinBox*>("CPCorrectEdit")->setValue(5);
        months->setCurrentIndex(0); // January 2005: 180 s, two units
        EXPECT_EQ(fromQ(d.findChild<QLabel*>("AvailableCityPlus")->text()), "00:03:00 Stunde(n) - 2 Einheit(en)");
        EXPECT_EQ(d.findChild<QSpinBox*>("CPCorrectEdit")->value(), 2);
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    TCityPlusCorrectDlg dlg(setup(90, 36000), account, tools, &messages);
    EXPECT_EQ(ExecModal(dlg), QDialog::Rejected);
    EXPECT_TRUE(account.written.empty());
}

TEST_F(CityPlusCorrectTest, UnknownZoneDisablesEverythingButClosing) {
    auto s = setup(90, 36000);
    s.ZoneFound = false;
    ModalAnswers::push([](QDialog& d) {
        for (const char* name : {"CPCorrectEdit", "SaveBtn", "MonthsCB", "YearsCB"})
            EXPECT_FALSE(d.findChild<QWidget*>(name)->isEnabled()) << name;
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    TCityPlusCorrectDlg dlg(std::move(s), account, tools, &messages);
    ExecModal(dlg);
    EXPECT_TRUE(account.written.empty());
}

class EngineCityPlusAccountTest : public test::FileIOTest {};

TEST_F(EngineCityPlusAccountTest, WritesTheYearSummaryOfThePeriod) {
    writeUsers({"anna"});
    ini.CityPlus.SUMSECONDS = 36000;
    TCalcFileIO engine(ini, services);
    EngineCityPlusAccount account(engine, "anna");
    EXPECT_EQ(account.Remaining(3, 2005), 36000) << "an unset period starts with the whole allowance";
    account.SetRemaining(3, 2005, 1234);
    EXPECT_EQ(engine.GetCityPlusValue(3, 2005, "anna"), 1234);
    EXPECT_EQ(account.Remaining(3, 2005), 1234);
}

} // namespace
} // namespace kalmora
