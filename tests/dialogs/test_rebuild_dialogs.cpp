// The rebuild's request and progress windows and the recalculation window, offscreen.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "dialogs/ModalRun.h"
#include "dialogs/TReBuildDataDlg.h"
#include "dialogs/TReCalculateDlg.h"
#include "engine/TCalcFileIO.h"
#include "engine/test_fileio_fixture.h"
#include "support/QtApp.h"

namespace kalmora {
namespace {

class RebuildDialogTest : public test::FileIOTest {
protected:
    void SetUp() override {
        test::qtApp();
        FileIOTest::SetUp();
        // The base fixture's own io is released first, so the engine created below is the one
        // working on the files.
        io.reset();
        // The name has to match the userName that rec() puts into its records.
        writeUsers({"Anna"});
        engine = std::make_unique<TCalcFileIO>(ini, services);
        engine->YearList = {2005};
        engine->ShownYear = 2005;
    }
    void TearDown() override {
        EXPECT_TRUE(ModalAnswers::clear()) << "every queued answer met its window";
        // The engine was built from the base fixture's ini and services, so it goes before the
        // base class tears down.
        engine.reset();
        FileIOTest::TearDown();
    }
    // Builds a record that ends 60 after its start. The date is written as day, month and year
    // without separators: "10042005" is 10 April 2005.
    static TConnectionRecord rec(const std::string& date, int start) {
        ConnectionValues v;
        v.userName = "Anna";
        v.date = date;
        v.start = start;
        v.end = start + 60;
        auto r = BuildConnectionRecord(v);
        Conn(r).SetSerial(1);
        return r;
    }
    // Answers the request window: the year option and the reset of the usage, then OK.
    static ModalAnswers::Answer answerRequest(int yearMode, bool resetUsage) {
        // Captures by value, because the answer runs after answerRequest() has returned and its
        // parameters are gone.
        return [=](QDialog& d) {
            EXPECT_EQ(d.objectName(), "TRebuildDataRequestDlg");
            d.findChild<QRadioButton*>(QStringLiteral("CheckOption%1").arg(yearMode))->setChecked(true);
            d.findChild<QCheckBox*>("CheckBoxResetUsage")->setChecked(resetUsage);
            d.findChild<QPushButton*>("OKBtn")->click();
            return d.result();
        };
    }
    std::unique_ptr<TCalcFileIO> engine;
};

TEST_F(RebuildDialogTest, TheRequestOffersTheYearModesAndTheResetOption) {
    TRebuildDataRequestDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Verbindungsdaten prüfen und neu aufbauen"));
    EXPECT_EQ(dlg.YearMode(), 0);
    EXPECT_FALSE(dlg.ResetUsage());
    dlg.findChild<QRadioButton*>("CheckOption2")->setChecked(true);
    dlg.CheckBoxResetUsage->setChecked(true);
    EXPECT_EQ(dlg.YearMode(), 2);
    EXPECT_TRUE(dlg.ResetUsage());
    EXPECT_EQ(dlg.CheckBoxResetUsage->property("helpContext").toInt(), 110020);
}

TEST_F(RebuildDialogTest, TheProgressWindowRunsAfterItsTimerAndRefusesToCloseWhileBusy) {
    // Both records are put in the March file although the first is dated in April, so the rebuild
    // has something to move.
    writeAll("C032005.dat", join(std::vector<TConnectionRecord>{rec("10042005", 10), rec("01032005", 20)}));
    TReBuildDataDlg dlg(*engine, nullptr, TDataRebuild::CurrentYear, false, 2005);
    dlg.show();
    // The window counts as busy from the moment it is shown, before the timer has started any
    // work, so it cannot be closed in the waiting time either.
    EXPECT_TRUE(dlg.Busy());
    EXPECT_TRUE(dlg.ShowTimer->isActive());
    EXPECT_EQ(dlg.ShowTimer->interval(), 800);
    EXPECT_EQ(dlg.CurrentYear->text(), QStringLiteral("2005"));
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Bereite Datenbestand vor..."));
    EXPECT_FALSE(dlg.close()) << "busy";
    EXPECT_TRUE(dlg.isVisible());

    // Calling the handler directly runs the whole rebuild here and now, without waiting for the
    // timer.
    dlg.ShowTimerTimer(); // what the timer does after 800 ms
    EXPECT_TRUE(dlg.Started());
    EXPECT_FALSE(dlg.Busy());
    // The labels keep the texts of the last step, which shows that the run got that far.
    EXPECT_EQ(dlg.PartNr->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.InfoLabel->text(), QStringLiteral("Lösche Dateien ohne Informationsgehalt..."));
    // Lets pending events run, so that a close that was queued takes effect before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible()) << "it closes itself";
    // One record each: the March one stayed and the April one now has a file of its own.
    EXPECT_EQ(periodFile("C032005.dat").size(), 1u);
    EXPECT_EQ(periodFile("C042005.dat").size(), 1u);
}

TEST_F(RebuildDialogTest, TheCommandAsksForConfirmationAndSuspendsMonitoring) {
    writeAll("C032005.dat", join(std::vector<TConnectionRecord>{rec("10042005", 10)}));
    // Cancelled request: no question, nothing happens.
    ModalAnswers::push([](QDialog& d) {
        EXPECT_EQ(d.objectName(), "TRebuildDataRequestDlg");
        d.findChild<QPushButton*>("CancelBtn")->click();
        return d.result();
    });
    EXPECT_FALSE(RunRebuildCommand(*engine));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(shell.suspends, 0);

    // Confirmation refused: nothing happens either.
    messages.expect("Möchten Sie wirklich den Verbindungsbestand überprüfen und neu aufbauen lassen?", mrNo);
    ModalAnswers::push(answerRequest(0, false));
    EXPECT_FALSE(RunRebuildCommand(*engine));
    EXPECT_EQ(messages.shown.back().kind, mkBestaetigung);
    EXPECT_TRUE(std::filesystem::exists(file("C032005.dat"))) << "no means nothing happens";
    EXPECT_EQ(shell.suspends, 0);
    EXPECT_TRUE(ModalAnswers::empty());

    // Yes: the progress window runs with monitoring suspended, and resumes it after.
    messages.expect("Möchten Sie wirklich", mrYes);
    ModalAnswers::push(answerRequest(0, false));
    // A value no real run produces, so an answer that was never called fails the comparison below.
    int suspendedDuringRun = -1;
    ModalAnswers::push([&](QDialog& d) {
        // The cast to a reference throws if another window turns up here, which fails the test at
        // once.
        auto& progress = dynamic_cast<TReBuildDataDlg&>(d);
        EXPECT_TRUE(progress.Busy());
        // Suspends minus resumes is 1 only between the two calls, so this shows that monitoring is
        // still held while the window is up.
        suspendedDuringRun = shell.suspends - shell.resumes;
        progress.ShowTimerTimer();
        return d.result();
    });
    EXPECT_TRUE(RunRebuildCommand(*engine));
    EXPECT_TRUE(ModalAnswers::empty()) << "both windows were shown";
    EXPECT_EQ(suspendedDuringRun, 1);
    EXPECT_EQ(shell.suspends, 1);
    EXPECT_EQ(shell.resumes, 1);
    // The only record is dated in April, so the March file is left without content and is removed.
    EXPECT_FALSE(std::filesystem::exists(file("C032005.dat")));
    EXPECT_EQ(periodFile("C042005.dat").size(), 1u);
}

TEST_F(RebuildDialogTest, TheRecalculationWindowRunsItsMonthAndClosesItself) {
    TReCalculateDlg dlg(*engine, nullptr);
    // Set before the window is shown, because the handler called below works with this value.
    dlg.Month = 0; // no month chosen: nothing is recalculated
    dlg.show();
    EXPECT_TRUE(dlg.Busy());
    EXPECT_EQ(dlg.Timer->interval(), 50);
    EXPECT_FALSE(dlg.close());
    dlg.TimerTimer();
    // Even a run with nothing to do has to clear the busy state, or the window would refuse to
    // close for good.
    EXPECT_FALSE(dlg.Busy());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(shell.monthViewLoads, 0) << "without a month nothing runs";
}

} // namespace
} // namespace kalmora
