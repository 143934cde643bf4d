// The live displays of a running connection: the mini status, the clock window, the window
// "Aktueller Status" and the window "Aktuelle Tarifeinstellung", over the real main window.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "shell/road/RoadFixture.h"
#include "components/Labels.h"
#include "dialogs/ModalRun.h"
#include "components/TAWTC.h"
#include "shell/commands/LiveWindows.h"
#include "shell/windows/TClockWindow.h"
#include "shell/windows/TCostInfoWindow.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "shell/windows/TMiniStatus.h"
#include "support/DesktopNumbers.h"

using namespace kalmora;

namespace {

// Fixed geometries keep the expected coordinates independent of the real display. The pair differs
// by a 30 pixel strip at the top, so a window placed by the wrong rectangle is off by exactly 30
// in y.
const QRect kScreen(0, 0, 1920, 1080);
const QRect kBelowTopPanel(0, 30, 1920, 1050);

// Runs the real shell on simulated connections, with screen size and main window visibility
// supplied by the test. A test sets its options and the clock, calls hub.OnConnect, advances with
// run and then reads the widgets.
class LiveWindowsTest : public ConnectionRoadTest {
protected:
    // Starts the shell first, because the hooks are members of objects it owns. Call it before
    // hub.OnConnect, so that the first placement of a small window already uses the fixed screen.
    void startHidden() {
        start();
        LiveWindows& live = shell->Live();
        live.availableGeometry = [] { return kBelowTopPanel; };
        live.screenGeometry = [] { return kScreen; };
        // The live windows and the road each ask for the main window's visibility through a hook
        // of their own. Both read the same flag, so they cannot disagree within a test.
        live.mainWindowShown = [this] { return mainShown; };
        road().MainWindowShown = [this] { return mainShown; };
    }
    // Expected durations come from the engine's own formatter, so these tests check which value is
    // shown and not how a duration is written.
    std::string texts(std::int64_t seconds) { return shell->Engine().DurationText(seconds); }
    QString q(const std::string& s) { return QString::fromStdString(s); }
    // False from the start: the main window counts as out of sight, the condition for the mini
    // status. Changing the flag notifies nobody; a test calls SyncSmallWindows to have it applied.
    bool mainShown = false;
};

} // namespace

// A coordinate of -1 means "not stored", and each is judged by itself: (50, -1) keeps x = 50 and
// takes y = 30 from the panel. With nothing stored, x is 1920 - 270 = 1650.
TEST(MiniStatusPlacement, TopRightBelowThePanelOrTheStoredPlace) {
    const QSize size(270, 40);
    EXPECT_EQ(MiniStatusPlace(kBelowTopPanel, size, -1, -1), QPoint(1650, 30));
    EXPECT_EQ(MiniStatusPlace(kBelowTopPanel, size, 100, 200), QPoint(100, 200));
    EXPECT_EQ(MiniStatusPlace(kBelowTopPanel, size, 50, -1), QPoint(50, 30));
    EXPECT_EQ(MiniStatusPlace(kScreen, size, -1, -1), QPoint(1650, 0));
}

TEST(MiniStatusPlacement, AFlightGoesToTheOtherEdgeIn20PixelSteps) {
    // Left of the middle: to the right edge, the last step exactly there.
    const std::deque<int> right = MiniStatusFlightPath(kScreen, QRect(0, 0, 270, 40));
    // From x = 0 the steps are 20, 40 and so on up to 1640, which is 82 of them. A full step more
    // would overshoot 1650, so a shorter one ends the path: 83 entries. The starting place itself
    // is not in the path.
    EXPECT_EQ(right.size(), 83u);
    EXPECT_EQ(right[0], 20);
    EXPECT_EQ(right[81], 1640);
    EXPECT_EQ(right.back(), 1650);
    // The same clamping at the left edge: 1595 down to 15 is 80 steps, and the last entry is 0
    // instead of -5.
    const std::deque<int> near = MiniStatusFlightPath(kScreen, QRect(1615, 0, 270, 40)); // right half
    EXPECT_EQ(near.front(), 1595);
    EXPECT_EQ(near.back(), 0);
    EXPECT_EQ(near.size(), 81u); // 1595 .. 15, then 0
    // Here the full steps land on the edge by themselves: 10 + 82 * 20 = 1650.
    const std::deque<int> edge = MiniStatusFlightPath(kScreen, QRect(10, 0, 270, 40));
    EXPECT_EQ(edge.back(), 1650);
    EXPECT_EQ(MiniStatusFlightPath(kBelowTopPanel, QRect(1000, 30, 270, 40)).back(), 0);
}

// The free area is compared with the whole screen to find the panel's side. At the bottom, y is
// 1040 - 22 = 1018; at the top, the window sits directly under the panel at 30; without a panel it
// takes the bottom corner, 1080 - 22 = 1058. In all three x is 1920 - 96 = 1824.
TEST(ClockWindowPlacement, TheCornerByThePanel) {
    const QSize size(96, 22);
    EXPECT_EQ(ClockWindowPlace(kScreen, QRect(0, 0, 1920, 1040), size), QPoint(1824, 1018)); // panel at the bottom
    EXPECT_EQ(ClockWindowPlace(kScreen, kBelowTopPanel, size), QPoint(1824, 30));            // panel at the top
    EXPECT_EQ(ClockWindowPlace(kScreen, kScreen, size), QPoint(1824, 1058));                 // no panel
}

// Follows one mini status through a whole connection. The steps build on each other: the frame
// state, stored place and flight option left by one block are what the next one starts from.
TEST_F(LiveWindowsTest, TheMiniStatusFollowsTheConnectionWhileTheMainWindowIsOutOfSight) {
    startHidden();
    TIniEntries& ini = shell->Ini();
    // The options are set before the connection starts, since the window is created from them on
    // connecting. Both positions at -1 ask for the default place at the top right.
    ini.ShowMiniWindow = true;
    ini.MiniWindowPosX = ini.MiniWindowPosY = -1;
    ini.MiniWindowBorder = true;
    ini.MiniWindowFluchtVorMaus = true;
    LiveWindows& live = shell->Live();
    ASSERT_FALSE(live.MiniStatusShown());

    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    TMiniStatus* mini = live.MiniStatus();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->isVisible());
    EXPECT_TRUE(mini->windowFlags() & Qt::Tool);
    EXPECT_TRUE(mini->windowFlags() & Qt::WindowStaysOnTopHint);
    // The expected x uses the window's real width, because the font may make it wider than the
    // minimum of 270.
    EXPECT_EQ(mini->pos(), QPoint(1920 - mini->width(), 30));
    EXPECT_GE(mini->width(), 270);
    EXPECT_EQ(mini->height(), 2 * mini->MiniTimeLabel->fontMetrics().height() + 8);

    // Every tick: the time, the charges and the seconds left in the unit.
    run(5);
    // The time shown is 30 seconds more than the argument of run: 35 after run(5), as it is 40
    // after run(10) in the test of the current state window.
    const RunningFigures& f = road().Figures();
    EXPECT_EQ(mini->MiniTimeLabel->Caption(), q(texts(35)));
    EXPECT_EQ(mini->MiniRateLabel->Caption(), q(shell->Engine().CostText(f.Total)));
    // -99 marks "no seconds known" and would turn the caption into "n/a", so the check below needs
    // a real value here.
    ASSERT_NE(f.SecondsLeft, -99);
    EXPECT_EQ(mini->PercentTimeGauge->Caption(), QStringLiteral("%1 Sek.").arg(f.SecondsLeft));
    EXPECT_EQ(mini->PercentTimeGauge->Position(), f.PercentLeft);
    // A right click on the meter shows the percent instead.
    QTest::mouseClick(mini->PercentTimeGauge, Qt::RightButton);
    EXPECT_EQ(mini->PercentTimeGauge->Caption(), QStringLiteral("%1%").arg(f.PercentLeft));
    // -99 wins over the percent display chosen by the click before. With the flag true the rate
    // label shows the 3600 seconds as a duration and not the amount 1.5.
    mini->UpdateValues(40, 50, true, 3600, -99, 1.5);
    EXPECT_EQ(mini->PercentTimeGauge->Caption(), QStringLiteral("n/a"));
    EXPECT_EQ(mini->MiniRateLabel->Caption(), q(texts(3600))); // the free time left

    // The frame toggle keeps the place and the frame state; without a frame it never flees.
    mini->move(300, 400);
    mini->SystemCommand(TMiniStatus::kFrameCommand);
    EXPECT_FALSE(mini->HasFrame());
    EXPECT_FALSE(ini.MiniWindowBorder);
    EXPECT_EQ(ini.MiniWindowPosX, 300);
    EXPECT_EQ(ini.MiniWindowPosY, 400);
    // The flight option was switched on in the settings above, yet a window without a frame
    // reports it as off and ignores the mouse.
    EXPECT_FALSE(mini->FleeFromMouse());
    mini->MouseOver();
    EXPECT_FALSE(mini->Fleeing());
    QTest::mouseClick(mini->MiniTimeLabel, Qt::LeftButton); // a click brings the frame back
    EXPECT_TRUE(mini->HasFrame());
    EXPECT_TRUE(ini.MiniWindowBorder);
    // Getting the frame back does not bring the flight option back; it has to be chosen again with
    // kFleeCommand before the flight below can start.
    EXPECT_FALSE(mini->FleeFromMouse());
    mini->SystemCommand(TMiniStatus::kFleeCommand);
    EXPECT_TRUE(mini->FleeFromMouse());

    // Fleeing: from the left half to the right edge, with the menu sound; the place is stored.
    mini->move(100, 400);
    // MouseOver only starts the flight. The loop then takes the steps by hand instead of waiting
    // for a timer, and ends when the path is used up.
    mini->MouseOver();
    EXPECT_TRUE(mini->Fleeing());
    while (mini->Fleeing()) mini->StepFlight();
    // The target is reckoned with the outer width, frame included, so that the frame also stays on
    // the screen.
    EXPECT_EQ(mini->x(), 1920 - mini->frameGeometry().width());
    EXPECT_EQ(ini.MiniWindowPosX, mini->x());
    // The count covers the whole test: one sound per flight and not per step, and none from the
    // earlier MouseOver without a frame.
    EXPECT_EQ(std::count(sound.played.begin(), sound.played.end(), "MenuCommand"), 1);

    // The main window comes back: the mini status goes, keeping its place and flight option.
    const QPoint last = mini->pos();
    mainShown = true;
    live.SyncSmallWindows();
    EXPECT_FALSE(live.MiniStatusShown());
    EXPECT_EQ(QPoint(ini.MiniWindowPosX, ini.MiniWindowPosY), last);
    EXPECT_TRUE(ini.MiniWindowFluchtVorMaus);
    // Out of sight again while metering: it is back at its stored place.
    mainShown = false;
    live.SyncSmallWindows();
    // The window is fetched anew from here on, since the pointer from before may not outlive the
    // window's removal.
    ASSERT_TRUE(live.MiniStatusShown());
    EXPECT_EQ(live.MiniStatus()->pos(), last);
    // The end of the connection takes it down.
    hub.OnDisconnect();
    EXPECT_FALSE(live.MiniStatusShown());
}

TEST_F(LiveWindowsTest, TheCaptionTextFollowsTheMainWindowWhileMetering) {
    // The running cost goes into other windows' captions while the main window is out of sight,
    // whenever it leaves sight during the connection, and stops when it is shown again.
    start();
    // Uses start and not startHidden: here the real visibility of the main window has to drive the
    // caption text, so the hooks must stay in place.
    shell->Ini().ShowInActiveWindow = true;
    TMain& w = shell->Main();
    TAWTC& caption = shell->CaptionText();
    w.show();
    // Showing, hiding and minimising reach the program as events, so the queue is emptied after
    // each change before the state is read.
    QCoreApplication::processEvents();
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(w.State.Metering);
    EXPECT_FALSE(caption.GetEnabled()) << "the main window is in sight";
    // The steps run in order on the same window, each starting from the state the one before left.
    // The expected value alternates, so a change that goes unnoticed fails at its own step.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool on;
    } steps[] = {{"hidden in the tray", [&] { w.hide(); }, true},
                 {"shown again", [&] { w.show(); }, false},
                 {"minimised", [&] { w.showMinimized(); }, true},
                 {"restored", [&] { w.showNormal(); }, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(caption.GetEnabled(), s.on);
    }
    // The last step left the window in sight, with the caption text off. Hiding it again switches
    // the text on, so that the check after OnDisconnect really sees it being switched off.
    w.hide();
    QCoreApplication::processEvents();
    ASSERT_TRUE(caption.GetEnabled());
    hub.OnDisconnect();
    EXPECT_FALSE(caption.GetEnabled()) << "the connection's end takes it off";
    // Leaving sight alone is not enough: the same hide that switched the text on above must do
    // nothing without a connection.
    w.show();
    QCoreApplication::processEvents();
    w.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(caption.GetEnabled()) << "nothing is metered";
}

TEST_F(LiveWindowsTest, ClockWindowModes) {
    startHidden();
    const THelpToolsClass& t = shell->Engine();
    // Each field gets a value of its own, so a mode that reads the wrong one yields a different
    // text.
    ClockFigures f;
    f.Seconds = 3725;
    f.PercentLeft = 40;
    f.SecondsLeft = 24;
    f.ProviderPercentLeft = 75;
    f.ProviderSecondsLeft = 45;
    f.FreeSecondsLeft = 5400;
    f.Cost = 1.25;
    struct Case {
        int mode;
        std::string text;
    };
    // Modes 2 and 4 show percentages, 3 and 5 the matching seconds, and 7 passes through the clock
    // text it is given.
    const std::vector<Case> cases = {{0, t.MoneyText(1.25)}, {1, t.DurationText(3725)}, {2, "40%"},  {3, "24 Sek."},
                                     {4, "75%"},            {5, "45 Sek."},            {6, t.HoursMinutesText(5400)},
                                     {7, "10:11"}};
    // The last argument is the text shown so far; it is returned when a mode has nothing to show.
    for (const Case& c : cases) EXPECT_EQ(ClockWindowText(c.mode, f, t, "10:11", "vorher"), c.text) << c.mode;
    ClockFigures none = f;
    // The percentages stay at 40 and 75, yet modes 2 and 4 also give "n/a": the seconds decide for
    // both members of a pair.
    none.SecondsLeft = none.ProviderSecondsLeft = -99;
    none.FreeSecondsLeft = 0;
    for (int mode : {2, 3, 4, 5}) EXPECT_EQ(ClockWindowText(mode, none, t, "", "x"), "n/a") << mode;
    EXPECT_EQ(ClockWindowText(6, none, t, "", "vorher"), "vorher"); // no free time left: unchanged
    none.FreeSecondsLeft = -5;
    EXPECT_EQ(ClockWindowText(6, none, t, "", "vorher"), "vorher");

    // The window: mode 0 at first, the highest checked item wins, a click moves on (7 → 0).
    TIniEntries& ini = shell->Ini();
    ini.ShowTrayIconClockWnd = true;
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    TClockWindow* clock = shell->Live().ClockWindow();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(clock->pos(), QPoint(1920 - clock->width(), 30));
    EXPECT_EQ(clock->Mode(), 0);
    run(1);
    EXPECT_EQ(clock->Panel->text(), q(t.MoneyText(road().Figures().Total)));
    // Items 2 and 5 are checked one after the other without clearing each other, so the mode is 5,
    // the higher one.
    clock->ModeItems[2]->setChecked(true);
    clock->ModeItems[5]->setChecked(true);
    EXPECT_EQ(clock->Mode(), 5);
    clock->SetMode(7);
    QTest::mouseClick(clock->Panel, Qt::LeftButton);
    EXPECT_EQ(clock->Mode(), 0);
    // After the click only item 0 is checked: had SetMode left 2 or 5 checked, the mode would now
    // be 5 or 2 and not -1.
    clock->ModeItems[0]->setChecked(false);
    EXPECT_EQ(clock->Mode(), -1);
    // The figures passed carry a cost of 1.25, so a window that still wrote in this state would
    // show a different amount.
    clock->UpdateValues(f);
    EXPECT_EQ(clock->Panel->text(), q(t.MoneyText(road().Figures().Total))); // none checked: unchanged
    clock->ModeItems[1]->trigger();
    EXPECT_EQ(clock->Mode(), 1);
    hub.OnDisconnect();
    EXPECT_FALSE(shell->Live().ClockWindowShown());
}

TEST_F(LiveWindowsTest, TheCurrentStateWindowShowsTotalsRunningFiguresAndTheBudget) {
    startHidden();
    // The main window counts as shown, which keeps the small windows out of this test.
    mainShown = true;
    TCalcFileIO& e = shell->Engine();
    // One stored connection of 5 minutes today.
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    at(2026, 3, 16, 10, 5, 0);
    hub.OnDisconnect();
    ASSERT_EQ(stored().size(), 1u);
    // Kept as the source of the expected values: units, duration and charges are computed from
    // this record, so the test does not repeat the tariff's prices.
    const TConnectionRecord first = stored()[0];
    // The period's budget: 10, of which 6 are used.
    std::array<double, 12> budgets{}, used{};
    // The arrays hold one entry per month from index 0, so index 2 is March, the month of the
    // test's connection.
    budgets[2] = 10;
    used[2] = 6;
    ASSERT_TRUE(e.WriteBudgets(3, 2026, "Anna", &budgets, &used, nullptr));

    TMain& w = shell->Main();
    w.Actions().updateActionStates();
    shell->Ini().ShowStateWindowOnIconClick = true;
    ASSERT_TRUE(w.Actions().trigger("AktuellerStatus1"));
    TCurrentStateWnd* s = shell->Live().CurrentState();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Aktueller Status"));
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(s->ShowOnMainFormShowChkBox->isChecked());
    // Idle: "offline" in the five running fields, no running count.
    for (const char* name : {"CurrTariffLbl", "CurrentValueLabel", "CurrentConnectionTimeLabel",
                             "CurrentConnectionTEsLabel", "CurrFreeHLbl"})
        EXPECT_EQ(s->findChild<QLabel*>(name)->text(), QStringLiteral("offline")) << name;
    const std::int32_t units = Conn(first).Units();
    EXPECT_EQ(s->DaySumCsLbl->text(), QStringLiteral("1"));
    EXPECT_EQ(s->MonthSumCsLbl->text(), QStringLiteral("1"));
    EXPECT_EQ(s->YearSumCsLbl->text(), QStringLiteral("1"));
    EXPECT_EQ(s->TodayTEsLbl->text(), QString::number(units));
    EXPECT_EQ(s->DayConnectTimeLbl->text(), q(texts(Conn(first).Duration())));
    // The charge shown for the day is the sum of the connection's own charge and the provider's.
    const double charge = Conn(first).Charge() + Conn(first).ProviderCharge();
    EXPECT_EQ(s->DayChargeLbl->text(), q(e.MoneyText(charge)));
    EXPECT_EQ(s->BudgetLabel->text(), q(e.MoneyText(10)));
    EXPECT_EQ(s->UsedBudgetLabel->text(), q(e.MoneyText(6)));
    EXPECT_EQ(s->AvailBudgetLabel->text(), q(e.MoneyText(4)));

    // Running: 7 used and 3 left with a running cost of 1; the counts carry the running one.
    s->UpdateValues(2, 90, false, 1.0, -1, 0);
    EXPECT_EQ(s->CurrTariffLbl->text(), QStringLiteral("Test"));
    EXPECT_EQ(s->CurrentValueLabel->text(), q(e.MoneyText(1.0)));
    EXPECT_EQ(s->CurrentConnectionTEsLabel->text(), QStringLiteral("2"));
    EXPECT_EQ(s->CurrFreeHLbl->text(), QStringLiteral("-"));
    EXPECT_EQ(s->UsedBudgetLabel->text(), q(e.MoneyText(7)));
    EXPECT_EQ(s->AvailBudgetLabel->text(), q(e.MoneyText(3)));
    EXPECT_EQ(s->DaySumCsLbl->text(), QStringLiteral("1 (+1)"));
    EXPECT_EQ(s->YearSumCsLbl->text(), QStringLiteral("1 (+1)"));
    EXPECT_EQ(s->TodayTEsLbl->text(), QStringLiteral("%1 (+2)").arg(units));
    EXPECT_EQ(s->DayConnectTimeLbl->text(), q(texts(Conn(first).Duration() + 90)));
    EXPECT_EQ(s->DayChargeLbl->text(), q(e.MoneyText(charge + 1.0)));
    const QColor normal = s->palette().color(QPalette::WindowText);
    EXPECT_EQ(s->UsedBudgetLabel->palette().color(QPalette::WindowText), normal);
    EXPECT_EQ(s->AvailBudgetLabel->palette().color(QPalette::WindowText), normal);
    // At the budget both turn red.
    s->UpdateValues(2, 90, false, 4.0, -1, 0);
    EXPECT_EQ(s->UsedBudgetLabel->text(), q(e.MoneyText(10)));
    EXPECT_EQ(s->UsedBudgetLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(s->AvailBudgetLabel->palette().color(QPalette::WindowText), QColor(Qt::red));

    // The check box stores its setting; closing only hides the window.
    s->ShowOnMainFormShowChkBox->setChecked(false);
    EXPECT_FALSE(shell->Ini().ShowStateWindowOnIconClick);
    // The same pointer afterwards shows that the window object survives closing and can be shown
    // again.
    s->close();
    EXPECT_EQ(shell->Live().CurrentState(), s);
}

TEST_F(LiveWindowsTest, TheCurrentStateWindowClosesWithItsOwnButtonAndEscape) {
    startHidden();
    TMain& w = shell->Main();
    // The action states are refreshed by hand before the command is triggered, and the trigger is
    // asserted, so a refused command stops the test before the window is used.
    w.Actions().updateActionStates();
    ASSERT_TRUE(w.Actions().trigger("AktuellerStatus1"));
    TCurrentStateWnd* s = shell->Live().CurrentState();
    ASSERT_NE(s, nullptr);
    auto* close = s->findChild<QPushButton*>(QStringLiteral("CloseBtn"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    EXPECT_TRUE(close->isVisible());
    close->click();
    EXPECT_FALSE(s->isVisible());
    // Escape, wherever the focus is in the window; the window is kept and shown again.
    for (QWidget* focus : {static_cast<QWidget*>(s), static_cast<QWidget*>(s->LV),
                           static_cast<QWidget*>(s->ShowOnMainFormShowChkBox)}) {
        // Each round opens the window again, because the one before ended with it hidden.
        ASSERT_TRUE(w.Actions().trigger("AktuellerStatus1"));
        EXPECT_EQ(shell->Live().CurrentState(), s);
        ASSERT_TRUE(s->isVisible());
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(s->isVisible()) << focus->metaObject()->className();
    }
}

TEST_F(LiveWindowsTest, TheCurrentStateWindowFollowsTheTicksWhileVisible) {
    startHidden();
    mainShown = true;
    shell->Main().Actions().updateActionStates();
    // Opened before the connection starts, so the figures below can only come from updates sent to
    // a window that is already visible.
    ASSERT_TRUE(shell->Main().Actions().trigger("AktuellerStatus1"));
    TCurrentStateWnd* s = shell->Live().CurrentState();
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(10);
    EXPECT_EQ(s->CurrentConnectionTimeLabel->text(), q(shell->Engine().DurationTextWithUnit(40)));
    // The running connection is not stored yet, so the day has 0 plus 1 running. Disconnecting
    // stores it, and the count becomes a plain 1 without brackets.
    EXPECT_EQ(s->DaySumCsLbl->text(), QStringLiteral("0 (+1)"));
    hub.OnDisconnect();
    EXPECT_EQ(s->CurrentValueLabel->text(), QStringLiteral("offline"));
    EXPECT_EQ(s->DaySumCsLbl->text(), QStringLiteral("1"));
}

TEST_F(LiveWindowsTest, TheCostInfoWindowShowsTheBandInForce) {
    startHidden();
    TCalcFileIO& e = shell->Engine();
    // The engine takes its decimal separator from the locale, so the expected lengths are built
    // with the same one. The helper replaces the first dot and needs a text that has one.
    const char sep = e.Locale.DecimalSeparator;
    auto length = [sep](const char* text) {
        std::string s = text;
        s[s.find('.')] = sep;
        return s;
    };
    at(2026, 3, 16, 10, 0, 0); // Monday, band "Tag": 60 s for 0.06
    CostInfoTexts t = shell->MoreDlgs().CurrentTariffTexts();
    EXPECT_EQ(t.TarifName, "Test - am Werktag; taktbezogene Abrechnung");
    EXPECT_EQ(t.CurrentCosts, length("60.0000") + " Sek. / " + e.MoneyToText4(false, 0.06) + " Tag");
    EXPECT_EQ(t.FileName, "Strassentest");
    EXPECT_EQ(t.ZoneCount, "Es stehen 1 Tarifzone(n) zur Verfügung.");
    EXPECT_TRUE(t.ProvName.empty());
    // The texts are worked out anew at each call from the current time, so moving the clock to a
    // Saturday is enough to get the weekend band: 120 s for 0.03.
    at(2026, 3, 21, 12, 0, 0); // Saturday
    t = shell->MoreDlgs().CurrentTariffTexts();
    EXPECT_EQ(t.TarifName, "Test - am Sa. / So.; taktbezogene Abrechnung");
    EXPECT_EQ(t.CurrentCosts, length("120.0000") + " Sek. / " + e.MoneyToText4(false, 0.03) + " Wochenende");
    // No band from 02:00 to 02:59 on working days: "N/A" and an empty band.
    at(2026, 3, 16, 2, 30, 0);
    t = shell->MoreDlgs().CurrentTariffTexts();
    EXPECT_EQ(t.TarifName, "N/A - am Werktag; taktbezogene Abrechnung");
    // Without a band the text keeps its form, with length and price at 0, so callers need no
    // special case for it.
    EXPECT_EQ(t.CurrentCosts, length("0.0000") + " Sek. / " + e.MoneyToText4(false, 0) + " Unbekannt");
    // With channel bundling the price doubles and the note follows.
    at(2026, 3, 16, 10, 0, 0);
    QAction* bundling = shell->Main().Actions().action("ISDNDoubleMenuItem1");
    bundling->setChecked(true);
    t = shell->MoreDlgs().CurrentTariffTexts();
    // Only the price changes, 2 * 0.06 = 0.12; the length of 60 seconds stays.
    EXPECT_EQ(t.CurrentCosts,
              length("60.0000") + " Sek. / " + e.MoneyToText4(false, 0.12) + " Tag (ISDN Kanalbündelung)");
    // Switched off again so that the dialog below opens with the plain tariff.
    bundling->setChecked(false);

    // The window, modal; its command is disabled while it is open.
    TMain& w = shell->Main();
    w.Actions().updateActionStates();
    ASSERT_TRUE(w.Actions().action("ShortInfoTarifzone1")->isEnabled());
    bool seen = false;
    // The answer is queued before the command is triggered, because the modal window holds up the
    // trigger until it is closed. The checks run inside, while it is open, and the click on its
    // button ends it.
    ModalAnswers::push([&](QDialog& d) {
        seen = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Aktuelle Tarifeinstellung"));
        EXPECT_EQ(d.findChild<QLineEdit*>("TarifName")->text(),
                  QStringLiteral("Test - am Werktag; taktbezogene Abrechnung"));
        // The texts leave the provider's name empty; the window puts this wording in its place.
        EXPECT_EQ(d.findChild<QLabel*>("ProvName")->text(), QStringLiteral("keiner festgelegt oder ausgewählt"));
        EXPECT_EQ(d.findChild<QLabel*>("ProvAvail")->text(), QStringLiteral("n/a"));
        EXPECT_EQ(d.findChild<QLabel*>("ZoneCount")->text(), QStringLiteral("Es stehen 1 Tarifzone(n) zur Verfügung."));
        EXPECT_FALSE(w.Actions().action("ShortInfoTarifzone1")->isEnabled());
        d.findChild<QPushButton*>("CloseBtn")->click();
        return d.result();
    });
    ASSERT_TRUE(w.Actions().trigger("ShortInfoTarifzone1"));
    // The checks inside the answer count only if it was called, which this flag proves.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ModalAnswers::clear());
    EXPECT_TRUE(w.Actions().action("ShortInfoTarifzone1")->isEnabled());
}

// A band billed by the second after its first minute: the window's texts are German under every
// desktop language, as the tariff graph's are.
TEST_F(LiveWindowsTest, TheCostInfoWindowsNumbersAreGermanUnderEveryDesktopLanguage) {
    std::string tariff = kTestTariff;
    // Changes the first band with this price to steps of 1 second from second 60 on. If the test
    // tariff no longer held this text, replace would throw, so the test cannot go on with an
    // unchanged tariff.
    tariff.replace(tariff.find("0.06/0/0/"), 9, "0.06/1/60/");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the shell starts.
    std::ofstream(programDir / "Rates.tst") << tariff;
    startHidden();
    at(2026, 3, 16, 10, 0, 0); // Monday, band "Tag"
    for (const char* locale : test::kDesktopNumberLocales) {
        SCOPED_TRACE(locale);
        // Holds the desktop's number format for one round of the loop. A locale that cannot be set
        // up is skipped.
        const test::DesktopNumbers desktop(locale);
        if (!desktop.ok()) continue;
        const CostInfoTexts t = shell->MoreDlgs().CurrentTariffTexts();
        // The comma is written out here, and not taken from the engine's locale as in the test
        // before, because it must stay the same in every round.
        EXPECT_EQ(t.TarifName, "Test - am Werktag; zeitbezogene Abrechnung  (1,0000 S-Takt ab der 60,0000s)");
        EXPECT_EQ(t.CurrentCosts, "60,0000 Sek. / " + shell->Engine().MoneyToText4(false, 0.06) + " Tag");
    }
}
