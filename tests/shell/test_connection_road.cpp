// The road of one connection through the real main window: a fake hub reports the connection,
// the metering tick runs on fake timer steps while a fixed clock moves, and the end stores it.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "RoadFixture.h"

using namespace kalmora;

TEST_F(ConnectionRoadTest, TheMainRoadMetersStoresAndReturnsToIdle) {
    start();
    TMain& w = shell->Main();
    MonitorCommands commands;
    w.Actions().bind("CAPIRASMonitor", &commands, &MonitorCommands::none);
    w.Actions().updateActionStates();
    ASSERT_TRUE(w.Actions().action("CAPIRASMonitor")->isEnabled());
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);

    // The start: moved back by the lead time of a data connection, warning 0 once, the first
    // tick ran, the monitor switches locked, the housekeeping stopped.
    EXPECT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().StartSecond, 35970);
    EXPECT_EQ(running().StartDate, "16032026");
    EXPECT_EQ(running().Target, "DFÜ-Netzwerk");
    EXPECT_EQ(warnings.events, std::vector<int>{0});
    EXPECT_EQ(running().EndSecond, 36000);
    EXPECT_EQ(road().Figures().Duration, 30);
    EXPECT_FALSE(w.Actions().action("CAPIRASMonitor")->isEnabled());
    EXPECT_TRUE(shell->RateTimer().GetEnabled());
    EXPECT_FALSE(shell->HouseKeepingTimer().GetEnabled());
    EXPECT_EQ(wizard.runs, 0);

    // The crash-recovery file: written at the first tick (30 s after the start), then only
    // after more than 10 s.
    ASSERT_TRUE(crashFileExists());
    EXPECT_EQ(crashFile().TickSecond(), 36000);
    run(10);
    EXPECT_EQ(crashFile().TickSecond(), 36000);
    run(1);
    TCrashBuffer crash = crashFile();
    EXPECT_EQ(crash.TickSecond(), 36011);
    EXPECT_EQ(crash.UserName(), "Anna");
    EXPECT_EQ(crash.StartDate(), "16032026");
    EXPECT_EQ(crash.StartSecond(), 35970);
    EXPECT_EQ(crash.Target(), "DFÜ-Netzwerk");

    // 10:00:41: 71 s metered, two units of 6 cents; the cost warning (12 cents) fired once.
    run(30);
    EXPECT_EQ(road().Figures().Duration, 71);
    EXPECT_NEAR(road().Figures().Total, 0.12, 1e-9);
    EXPECT_EQ(warnings.count(2), 1);
    EXPECT_LE(trayToolTip().size(), 62);
    EXPECT_TRUE(trayToolTip().startsWith("Kalmora (aktiv) ["));

    // Another source reporting a start changes nothing.
    hub.OnConnect(source::CAPITrace);
    EXPECT_EQ(running().StartSecond, 35970);
    EXPECT_EQ(warnings.count(0), 1);

    // The end at 10:05:00.
    run(259);
    ASSERT_EQ(clk.t.secondOfDay(), 36300);
    hub.OnDisconnect();
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    EXPECT_FALSE(w.State.Metering);
    EXPECT_EQ(warnings.events, (std::vector<int>{0, 2, 1}));
    EXPECT_FALSE(crashFileExists());
    EXPECT_FALSE(shell->RateTimer().GetEnabled());
    EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
    EXPECT_TRUE(w.Actions().action("CAPIRASMonitor")->isEnabled());
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    auto r = Conn(records[0]);
    EXPECT_EQ(r.Date(), "16032026");
    EXPECT_EQ(r.Start(), 35970);
    EXPECT_EQ(r.End(), 36300);
    EXPECT_NEAR(r.Charge(), 0.36, 1e-9); // 330 s: six minutes
    EXPECT_EQ(r.Target(), "DFÜ-Netzwerk");
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(shell->Engine().GetPeriodTotals(3, 2026, "Anna", counts, sums));
    EXPECT_EQ(counts[2], 1);
    EXPECT_NEAR(sums[2], 0.36, 1e-9);
    EXPECT_EQ(w.Connections->rowCount(), 1);
    EXPECT_EQ(trayToolTip(), "Kalmora (inaktiv)");

    // A disconnect with nothing metered does nothing.
    hub.OnDisconnect();
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(ConnectionRoadTest, AVoiceCallStartsWithoutLeadTime) {
    start();
    media.Set(4); // voice
    at(2026, 3, 16, 12, 0, 10);
    hub.OnConnect(source::RAS);
    EXPECT_EQ(running().StartSecond, 43210);
    EXPECT_FALSE(shell->Main().State.DataConnection);
    run(20);
    hub.OnDisconnect();
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Start(), 43210);
    EXPECT_EQ(Conn(records[0]).End(), 43230);
}

TEST_F(ConnectionRoadTest, NeverRecordDefaultsLeaveEverythingIdle) {
    start(true, /*neverRecord=*/true);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    EXPECT_FALSE(shell->Main().State.Metering);
    EXPECT_FALSE(shell->RateTimer().GetEnabled());
    EXPECT_TRUE(warnings.events.empty());
    hub.OnDisconnect();
    EXPECT_FALSE(fs::exists(periodFile()));
    EXPECT_TRUE(warnings.events.empty());
}

TEST_F(ConnectionRoadTest, ADayLongConnectionIsSplitWithoutOverlap) {
    start();
    media.Set(4);
    at(2026, 3, 21, 23, 0, 0); // a Saturday
    hub.OnConnect(source::RAS);
    // The next evening: 86394 s metered, no split yet; one second later the split.
    at(2026, 3, 22, 22, 59, 54);
    steps.advance(1000);
    EXPECT_TRUE(stored().empty());
    run(1);
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Date(), "21032026");
    EXPECT_EQ(Conn(records[0]).Start(), 82800);
    EXPECT_EQ(Conn(records[0]).End(), 82795);
    EXPECT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().StartSecond, 82795); // the second part begins where the first ended
    EXPECT_EQ(running().LeadTime, 0);
    run(35);
    hub.OnDisconnect();
    records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[1]).Date(), "22032026");
    EXPECT_EQ(Conn(records[1]).Start(), 82795);
    EXPECT_EQ(Conn(records[1]).End(), 82830);
    EXPECT_EQ(warnings.count(0), 1); // no second warning 0
    EXPECT_EQ(warnings.count(1), 1);
}

TEST_F(ConnectionRoadTest, ATariffGapStopsTheMeteringAndKeepsTheCrashFile) {
    start();
    // A data connection reported at 02:00:30 began at 02:00:00, where no band of the tariff
    // applies: the first tick writes the crash-recovery file and finds the gap.
    at(2026, 3, 16, 2, 0, 30);
    messages.expect("Für den Bereich 02:00:00 - 02:00:30 existiert kein gültiger Tarifeintrag. Zeitmessung wird an "
                    "dieser Stelle unterbrochen.");
    messages.expect("Eintrag wird nicht gespeichert.");
    hub.OnConnect(source::RAS);
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(warnings.events, (std::vector<int>{0, 1}));
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    EXPECT_FALSE(shell->RateTimer().GetEnabled());
    EXPECT_FALSE(fs::exists(periodFile()));
    EXPECT_TRUE(crashFileExists());
    EXPECT_TRUE(road().Keeper().Held());
    shell->Finish(); // the program's end leaves it for the next start
    EXPECT_TRUE(crashFileExists());
    // The housekeeping leaves it too.
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    EXPECT_TRUE(crashFileExists());
}

TEST_F(ConnectionRoadTest, AnEndWhileTheWizardIsOpenIsStored) {
    start(/*defaults=*/false);
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    wizard.during = [this] {
        at(2026, 3, 16, 10, 0, 20);
        hub.OnDisconnect();
        EXPECT_EQ(road().Phase(), RoadPhase::Starting);
    };
    messages.expect("Es wurde eine neue Voreinstellung");
    hub.OnConnect(source::RAS);
    EXPECT_EQ(wizard.runs, 1);
    EXPECT_EQ(wizard.name, "DFÜ-Netzwerk");
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_EQ(Conn(records[0]).End(), 36020);
    EXPECT_EQ(warnings.events, (std::vector<int>{0, 1}));
}

TEST_F(ConnectionRoadTest, TheRightsCheckRefusesWithItsMessage) {
    start();
    TCalcFileIO& e = shell->Engine();
    TUserRights none{};
    ASSERT_TRUE(e.AddUser(2026, "Bert", "", 0, none));
    auto rights = none;
    rights[7] = true;
    ASSERT_TRUE(e.AddUser(2026, "Cora", "", 0, rights));
    struct Case {
        const char* user;
        int right;
        bool granted;
    } cases[] = {{"Anna", 0, true}, {"Anna", 19, true}, {"anna", 4, true}, {"Bert", 0, false},
                 {"Cora", 7, true},  {"Cora", 8, false}, {"Niemand", 7, false}};
    for (const Case& c : cases) {
        shell->Main().State.CurrentUser = c.user;
        if (!c.granted) messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
        EXPECT_EQ(shell->MoreDlgs().CheckUserRight(c.right), c.granted) << c.user << " " << c.right;
        EXPECT_TRUE(messages.done());
    }
}

TEST_F(ConnectionRoadTest, TheNextHourAlarm) {
    start();
    TMainMoreDlgs& more = shell->MoreDlgs();
    struct Case {
        LocalDateTime from, expected;
    } cases[] = {
        {{2026, 12, 31, 23, 40, 0, 0}, {2027, 1, 1, 0, 0, 0, 0}},
        {{2026, 3, 16, 10, 0, 0, 0}, {2026, 3, 16, 11, 0, 0, 0}},
        {{2026, 3, 16, 10, 59, 59, 999}, {2026, 3, 16, 11, 0, 0, 0}},
        {{2028, 2, 28, 23, 0, 0, 0}, {2028, 2, 29, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        more.ScheduleNextHourAlarm(road::DaysOf(c.from));
        EXPECT_NEAR(more.NextHourAlarm, road::DaysOf(c.expected), 1e-9) << c.from.day << "." << c.from.month;
    }
}

TEST_F(ConnectionRoadTest, WarningThresholdEdges) {
    start();
    TIniEntries& ini = shell->Ini();
    TMainMoreDlgs& more = shell->MoreDlgs();
    struct Case {
        int event;
        std::int32_t value;
        std::int32_t units, seconds;
        double cost;
        std::int32_t unitLeft, freeLeft;
        bool fires;
    } cases[] = {
        {2, 12, 0, 0, 0.115, -99, 0, true},   // 11.5 cents round to 12
        {2, 12, 0, 0, 0.114, -99, 0, false},
        {2, 0, 0, 0, 9.0, -99, 0, false},     // a threshold of 0 is off
        {3, 5, 5, 0, 0, -99, 0, true},
        {3, 5, 4, 0, 0, -99, 0, false},
        {4, 60, 0, 60, 0, -99, 0, true},
        {7, 5, 0, 0, 0, 5, 0, true},
        {7, 5, 0, 0, 0, 6, 0, false},
        {7, 5, 0, 0, 0, -99, 0, false},       // no unit information
        {5, 300, 0, 0, 0, -99, 300, true},
        {5, 300, 0, 0, 0, -99, 0, false},     // no free time at all
    };
    for (const Case& c : cases) {
        ini.Warnings.assign(kWarningCount, TWarningEntry{});
        ini.Warnings[static_cast<std::size_t>(c.event)].Active = true;
        ini.Warnings[static_cast<std::size_t>(c.event)].Value = c.value;
        more.ResetConnectionWarnings();
        warnings.events.clear();
        TMainMoreDlgs::SeenBands seen;
        more.CheckConnectionWarnings(c.units, c.seconds, c.cost, c.unitLeft, -99, c.freeLeft, -1, -1, nullptr, nullptr,
                                     seen);
        EXPECT_EQ(warnings.count(c.event), c.fires ? 1 : 0) << "event " << c.event << " value " << c.value;
        // Fired once per connection.
        more.CheckConnectionWarnings(c.units, c.seconds, c.cost, c.unitLeft, -99, c.freeLeft, -1, -1, nullptr, nullptr,
                                     seen);
        EXPECT_EQ(warnings.count(c.event), c.fires ? 1 : 0) << "again: event " << c.event;
    }
    // A new unit arms the unit-end warning again.
    ini.Warnings.assign(kWarningCount, TWarningEntry{});
    ini.Warnings[7].Active = true;
    ini.Warnings[7].Value = 5;
    more.ResetConnectionWarnings();
    warnings.events.clear();
    TMainMoreDlgs::SeenBands seen;
    for (std::int32_t left : {4, 3, 59, 5})
        more.CheckConnectionWarnings(0, 0, 0, left, -99, 0, -1, -1, nullptr, nullptr, seen);
    EXPECT_EQ(warnings.count(7), 2);
}

TEST_F(ConnectionRoadTest, BudgetCutEdges) {
    start();
    TIniEntries& ini = shell->Ini();
    TMainMoreDlgs& more = shell->MoreDlgs();
    at(2026, 3, 16, 10, 0, 0);
    // Nothing configured: never reached.
    EXPECT_FALSE(more.BudgetDisconnect(true, 1000));
    ini.DialUp.DisconnectBudgetEnabled = true;
    ini.DialUp.DiscDayRateOverrun = true;
    ini.DialUp.DiscDayOverrunRate = 2.0;
    EXPECT_FALSE(more.BudgetDisconnect(false, 1.99));
    EXPECT_TRUE(more.BudgetDisconnect(false, 2.0));
    // Reached with a connection to hang up: it goes down.
    hub.connected = true;
    hub.hangUpWorks = true;
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_EQ(hub.hangUps, 1);
    // The notice says why, without waiting for the user.
    auto* notice = shell->Main().findChild<QDialog*>(QStringLiteral("UniversalDiscDlg"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Trennung der Verbindung"));
    EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("TextLabel"))->text().startsWith(
        QStringLiteral("Die Verbindung wurde getrennt, da die eingestellte Budgethöhe")));
    notice->findChild<QPushButton*>(QStringLiteral("CloseBtn"))->click();
    EXPECT_FALSE(notice->isVisible());
    // A failed hang-up is reported once per connection.
    hub.connected = true;
    hub.hangUpWorks = false;
    messages.expect("Kalmora konnte die Verbindung nicht trennen.");
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_TRUE(messages.done());
    more.ResetConnectionWarnings();
    messages.expect("Kalmora konnte die Verbindung nicht trennen.");
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_TRUE(messages.done());
    // The period limit counts the stored charges of the period.
    ini.DialUp.DiscDayRateOverrun = false;
    ini.DialUp.DiscMonthRateOverrun = true;
    ini.DialUp.DiscMonthOverrunRate = 10;
    EXPECT_FALSE(more.BudgetDisconnect(false, 9.99));
    EXPECT_TRUE(more.BudgetDisconnect(false, 10));
}

TEST_F(ConnectionRoadTest, HousekeepingChimesOnceAndRetriesTheDelayedClose) {
    start();
    TMainMoreDlgs& more = shell->MoreDlgs();
    Housekeeping& hk = shell->HouseKeeping();
    TIniEntries& ini = shell->Ini();
    ini.Warnings.resize(kWarningCount);
    ini.Warnings[11].Active = true;
    // The start-up scheduled the first chime for 10:00.
    EXPECT_NEAR(more.NextHourAlarm, road::DaysOf(LocalDateTime{2026, 3, 16, 10, 0, 0, 0}), 1e-9);
    at(2026, 3, 16, 10, 59, 0);
    more.ScheduleNextHourAlarm(road::DaysOf(clk.t));
    hk.SysTimeCheckTimerTimer();
    EXPECT_TRUE(sound.played.empty()); // not yet
    at(2026, 3, 16, 11, 0, 0);
    hk.SysTimeCheckTimerTimer();
    hk.SysTimeCheckTimerTimer();
    EXPECT_EQ(sound.played, std::vector<std::string>{"<beep>"}); // once per hour
    ini.Warnings[11].FileName = "/usr/share/sounds/gong.oga";
    at(2026, 3, 16, 12, 0, 1);
    hk.SysTimeCheckTimerTimer();
    EXPECT_EQ(sound.played.back(), "/usr/share/sounds/gong.oga");

    int closes = 0;
    bool accept = false;
    hk.closeMainWindow = [&] {
        ++closes;
        return accept;
    };
    shell->Main().State.DelayedClose = true;
    hk.SysTimeCheckTimerTimer();
    hk.SysTimeCheckTimerTimer();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
}

TEST_F(ConnectionRoadTest, HangUpBeforeTheEndOfTheUnit) {
    start();
    media.Set(4);
    shell->Ini().DialUp.AutoDisconnectInterval = 5;
    QAction* endUnit = shell->Main().Actions().action("AutoDisconnectEndUnit1");
    endUnit->setEnabled(true);
    endUnit->setChecked(true);
    hub.connected = true;
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(54); // 6 s left of the first minute
    EXPECT_EQ(hub.hangUps, 0);
    run(1);
    EXPECT_EQ(hub.hangUps, 1);
    // A hang-up that fails is reported once.
    hub.connected = true;
    hub.hangUpWorks = false;
    messages.expect("Die Verbindung konnte nicht getrennt werden!");
    run(3);
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(hub.hangUps, 4);
}

TEST_F(ConnectionRoadTest, ACallSwitchesTheProviderOffWithTheVoiceCheck) {
    start();
    shell->Ini().VOICECHECK = true;
    shell->Ini().UseDefaultsForConnections = false; // the defaults would set the provider mark
    QAction* provider = shell->Main().Actions().action("Providerverwenden1");
    provider->setChecked(true);
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    messages.expect("keine Datenverbindung aufgebaut");
    hub.OnConnect(source::RAS);
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(provider->isChecked());
}

TEST_F(ConnectionRoadTest, OutOfSightTheCaptionTextCarriesTheDayAndPeriodSums) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.ShowInActiveWindow = true;
    ini.showDaySum = true;
    ini.showMonthSums = true;
    ini.ShowUnitAvailable = true;
    ini.ShowUnitAvailablePercent = false;
    road().MainWindowShown = [] { return false; };
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(15);
    const RunningFigures& f = road().Figures();
    EXPECT_EQ(f.Duration, 15);
    EXPECT_EQ(f.SecondsLeft, 45);
    EXPECT_NE(f.CaptionText.find("ca. 45 Sek. übrig; Heute: "), std::string::npos) << f.CaptionText;
    EXPECT_NE(f.CaptionText.find("; Periode: "), std::string::npos) << f.CaptionText;
    EXPECT_EQ(f.CaptionText.back(), ']');
    EXPECT_EQ(f.Hint, "noch 45 Sek.; 75% der Einheit übrig");
}

TEST_F(ConnectionRoadTest, TheClockCheckerMovesTheStart) {
    start();
    media.Set(4);
    at(2026, 3, 16, 23, 30, 0);
    hub.OnConnect(source::RAS);
    shell->Road().ShiftConnectionStart(1.0 / 24); // one hour later: past midnight
    EXPECT_EQ(running().StartSecond, 1800);
    EXPECT_EQ(running().StartDate, "17032026");
    EXPECT_EQ(running().NextDate, "18032026");
    EXPECT_FALSE(shell->Main().State.TickAllowed);
}

TEST_F(ConnectionRoadTest, TheStatusMeterTakesTheStatusColours) {
    start();
    TStatusColors& c = shell->Ini().StatusColors;
    c.ColorLeft = 0x0000FF;  // red
    c.ColorMiddle = 0x00FFFF; // yellow
    c.ColorRight = 0x008000;  // green
    c.ValueLeft = 25;
    c.ValueMiddle = 75;
    TColorStatusMeter meter;
    shell->MoreDlgs().SetupStatusMeter(meter);
    EXPECT_EQ(meter.BarColorLeft(), QColor(255, 0, 0));
    EXPECT_EQ(meter.BarColorMiddle(), QColor(255, 255, 0));
    EXPECT_EQ(meter.BarColorRight(), QColor(0, 128, 0));
    EXPECT_EQ(meter.ValueLeft(), 25);
    EXPECT_EQ(meter.ValueMiddle(), 75);
}

TEST(FileInUse, FindsTheRunningTestProgram) {
    EXPECT_TRUE(IsFileInUse("/proc/self/exe"));
    EXPECT_FALSE(IsFileInUse("/nonexistent/program"));
}

// Disabled in the full run: the engine's open error (it asks the program to end) leaves state
// behind that trips later starts in this executable; run it with --gtest_also_run_disabled_tests.
TEST_F(ConnectionRoadTest, ADaySplitWhoseFirstPartCannotBeStoredKeepsItForTheNextStart) {
    start();
    media.Set(4);
    at(2026, 3, 21, 23, 0, 0);
    hub.OnConnect(source::RAS);
    at(2026, 3, 22, 22, 59, 54);
    steps.advance(1000);
    // The period file cannot be written: a folder stands in its place.
    fs::create_directories(periodFile());
    messages.expect("Fehler beim Öffnen von");
    messages.expect("Der Verbindungseintrag konnte aus irgendeinem Grund nicht gespeichert werden!");
    messages.expect("Der bisherige Teil der Verbindung konnte nicht gespeichert werden.");
    run(1);
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().StartSecond, 82795);
    // The resumed part writes nothing over the first part's crash-recovery file ...
    run(35);
    auto firstPart = [this] {
        ASSERT_TRUE(crashFileExists());
        TCrashBuffer crash = crashFile();
        EXPECT_EQ(crash.StartDate(), "21032026");
        EXPECT_EQ(crash.StartSecond(), 82800);
    };
    firstPart();
    // ... and, stored itself, does not delete it.
    fs::remove(periodFile());
    hub.OnDisconnect();
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Date(), "22032026");
    EXPECT_EQ(Conn(records[0]).Start(), 82795);
    EXPECT_EQ(Conn(records[0]).End(), 82830);
    firstPart();
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    shell->Finish(); // the program's end leaves it for the next start
    firstPart();
    // Offered at the next start and declined: now it goes.
    road().Keeper().Release();
    EXPECT_FALSE(crashFileExists());
}
