// The road of one connection through the real main window: a fake hub reports the connection,
// the metering tick runs on fake timer steps while a fixed clock moves, and the end stores it.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <future>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/road/RoadFixture.h"
#include "platform/RegistryHive.h"
#include "components/TCheckBoxGrid.h"
#include "components/TMyCheckListBox.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/ModalRun.h"
#include "dialogs/TPhoneProvidersTarifSelectDlg.h"
#include "dialogs/TReBuildDataDlg.h"
#include "engine/BookingJournal.h"
#include "engine/CrashFilesAside.h"
#include "monitoring/ui/TNewConnectionFoundDlg.h"
#include "support/FakeConnectionNames.h"
#include "engine/TProviderClass.h"
#include "engine/ReservedFile.h"
#include "shell/commands/ConnectionClassifier.h"
#include "shell/commands/ExitSequence.h"
#include "shell/services/ShellNewConnectionWizardServices.h"
#include "support/ProviderTariffs.h"
#include "shell/windows/ConnectionColumns.h"
#include "shell/road/ClockCheckBinding.h"
#include "shell/road/ConnectionRelay.h"
#include "shell/road/MonitorControl.h"
#include "shell/commands/MonthView.h"
#include "shell/windows/TConnectListForm.h"
#include "shell/windows/TConnectionListColsSelectDlg.h"
#include "support/FileSizeLimit.h"
#include "support/KilledChild.h"
#include "support/PumpUntil.h"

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
    EXPECT_EQ(w.Connections->RowCount(), 2); // the header and one entry
    EXPECT_FALSE(w.Connections->IsEmptyGrid());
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

// A link seen a while before its start is reported starts in the second it was seen, counted
// from the present millisecond: never a second early or late for a lag that is not whole seconds.
TEST_F(ConnectionRoadTest, AStartSeenBeforeItsReportStartsInTheSecondTheLinkWasSeen) {
    start();
    media.Set(4); // voice: no lead time
    struct Case {
        int millisecond;    // of the report, at ten seconds past a minute
        std::int64_t lagMs; // how long before it the link was seen
        int seconds;        // the second it was seen, seconds before the report's
    };
    const Case cases[] = {
        {0, 0, 0},     {900, 600, 0}, // seen at .300 of the same second
        {100, 600, 1},                // at .500 of the second before
        {100, 400, 1},                // at .700 of the second before
        {100, 1200, 2},               // at .900 two seconds before
        {999, 1999, 1},               // at .000 of the second before
    };
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.millisecond) + " ms, seen " + std::to_string(c.lagMs) + " ms before");
        at(2026, 3, 16, 12, ++minute, 10);
        clk.t.millisecond = c.millisecond;
        const std::int32_t start = 12 * 3600 + minute * 60 + 10 - c.seconds;
        hub.seenEarlierMs = c.lagMs;
        hub.OnConnect(source::RAS);
        EXPECT_EQ(running().StartSecond, start);
        run(20);
        hub.OnDisconnect();
        ASSERT_FALSE(stored().empty());
        EXPECT_EQ(Conn(stored().back()).Start(), start);
    }
}

// Warnings 0 (recognised) and 1 (disconnected) belong to connections a monitor saw: a manual
// recording, which the user starts and stops, fires neither; the monitored connection after it
// fires both again.
TEST_F(ConnectionRoadTest, AManualRecordingFiresNeitherTheStartNorTheEndWarning) {
    start();
    MonitorSwitch& mc = shell->MonitorSwitches();
    at(2026, 3, 16, 10, 0, 0);
    mc.RealTimeBtnClick();
    ASSERT_TRUE(shell->Main().State.ManualRecording);
    ASSERT_EQ(road().Phase(), RoadPhase::Metering);
    run(90);
    mc.RealTimeBtnClick();
    ASSERT_FALSE(shell->Main().State.ManualRecording);
    ASSERT_EQ(road().Phase(), RoadPhase::Idle);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(warnings.count(0), 0);
    EXPECT_EQ(warnings.count(1), 0);

    run(60);
    hub.OnConnect(source::RAS);
    run(30);
    hub.OnDisconnect();
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(warnings.count(0), 1);
    EXPECT_EQ(warnings.count(1), 1);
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

// A connection whose defaults say never record leaves the manual recording and the log-off
// offered, whichever monitor reported it (the hub, or the serial port's carrier).
TEST_F(ConnectionRoadTest, ANeverRecordedConnectionLeavesTheCommandsOffered) {
    test::RecordingSleeper sleeper; // the serial port's name is asked after a second
    setSleeper(&sleeper);
    start(true, /*neverRecord=*/true);
    TConnectionDefault entry{};
    shell->Classifier().Checker().FillDefaults(entry, 0);
    ConnDef(entry).SetName("COM - Überwachung");
    ConnDef(entry).SetNeverRecord(true);
    ASSERT_GE(shell->Engine().AddConnectionDefault(entry), 0);
    MonitorSwitch& mc = shell->MonitorSwitches();
    struct Case {
        const char* name;
        std::function<void()> up, down;
    };
    const Case cases[] = {
        {"hub", [&] { hub.OnConnect(source::RAS); }, [&] { hub.OnDisconnect(); }},
        {"serial port",
         [&] {
             serial.present = {1};
             shell->Main().State.ComPortNumber = 1;
             mc.StartCOMMonitoring();
             mc.COMPortStatusChanged(true, false);
         },
         [&] { mc.COMPortStatusChanged(false, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.up();
        EXPECT_FALSE(shell->Main().State.Metering);
        c.down();
        for (const char* command : {"RealTimeBtn", "mnuUserLogout", "Keineberwachung"})
            EXPECT_TRUE(shell->Main().Actions().action(command)->isEnabled()) << command;
    }
    EXPECT_FALSE(fs::exists(periodFile()));
    setSleeper(nullptr);
}

namespace {

// The serial port's watch over a modem whose dial-up link names its connections.
class ModemRoadTest : public ConnectionRoadTest {
protected:
    // A first start whose connection defaults hold `entries` (name, never record), and the
    // watch of COM 1.
    void startWatchingTheModem(const std::vector<std::pair<const char*, bool>>& entries) {
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr, &names};
        shell.reset();
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, &fakes);
        o.monitors.media = &media;
        o.programDir = programDir;
        o.warnings = &warnings;
        o.sound = &sound;
        o.wizard = &wizard;
        o.launcher = &launcher;
        shell = std::make_unique<ShellAssembly>(std::move(o));
        shell->StartUpSteps().currencySymbol = "€";
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        ASSERT_TRUE(messages.done());
        shell->Ini().UseDefaultsForConnections = true;
        shell->Ini().CT = 0;
        for (const auto& [name, neverRecord] : entries) {
            TConnectionDefault entry{};
            shell->Classifier().Checker().FillDefaults(entry, 0);
            ConnDef(entry).SetName(name);
            ConnDef(entry).SetNeverRecord(neverRecord);
            ASSERT_GE(shell->Engine().AddConnectionDefault(entry), 0);
        }
        serial.present = {1};
        shell->Main().State.ComPortNumber = 1;
        shell->MonitorSwitches().StartCOMMonitoring();
    }
    // The carrier as the poll reports it; one that came up is named a second later.
    void carrier(bool up) {
        shell->MonitorSwitches().COMPortStatusChanged(up, false);
        if (up) run(1);
    }
    QString monitorLines() { return shell->Main().Monitor->toPlainText(); }

    test::FakeConnectionNames names;
};

} // namespace

// The dial-up link that names a modem's connection comes up a moment after the carrier: the
// name is looked up a second later (nothing waits meanwhile), and the connection starts at the
// carrier. A carrier gone within that second still leaves its connection.
TEST_F(ModemRoadTest, ACarriersConnectionIsNamedASecondLaterAndStartsAtTheCarrier) {
    startWatchingTheModem({{"0191011 - Modem", false}, {"COM - Überwachung", false}});
    MonitorSwitch& mc = shell->MonitorSwitches();

    at(2026, 3, 16, 10, 0, 0);
    mc.COMPortStatusChanged(true, false);
    EXPECT_FALSE(shell->Main().State.Metering) << "named before its dial-up link could come up";
    names.ras = "0191011 - Modem"; // the modem's link is up
    at(2026, 3, 16, 10, 0, 1);
    steps.advance(1000);
    ASSERT_TRUE(shell->Main().State.Metering);
    EXPECT_EQ(running().Target, "0191011 - Modem");
    EXPECT_EQ(running().StartSecond, 36000);
    run(20);
    mc.COMPortStatusChanged(false, false);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(Conn(stored()[0]).Start(), 36000);
    EXPECT_EQ(Conn(stored()[0]).Target(), "0191011 - Modem");

    // A carrier of half a second, and no link: stored under the serial port's name.
    names.ras.clear();
    mc.COMPortStatusChanged(true, false);
    mc.COMPortStatusChanged(false, false);
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(Conn(stored()[1]).Target(), "COM - Überwachung");
    EXPECT_FALSE(shell->Main().State.Metering);
}

// A carrier that is up when the watch starts again is a connection's start: here the one the
// road did not record before (its entry says never), now over a link that is recorded.
TEST_F(ModemRoadTest, ACarrierUpWhenTheWatchStartsAgainIsAStart) {
    startWatchingTheModem({{"Nie", true}, {"0191011 - Modem", false}});
    MonitorSwitch& mc = shell->MonitorSwitches();
    struct Case {
        const char* name;
        std::function<void()> again;
    };
    const Case cases[] = {
        {"switched off and on", [&] {
             mc.KeineberwachungClick();
             mc.StartCOMMonitoring();
         }},
        {"suspended and resumed", [&] {
             mc.SuspendMonitoring();
             mc.ResumeMonitoring();
         }},
    };
    std::size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        names.ras = "Nie";
        carrier(true);
        ASSERT_FALSE(shell->Main().State.Metering);
        names.ras = "0191011 - Modem";
        c.again();
        carrier(true); // still up
        ASSERT_TRUE(shell->Main().State.Metering);
        EXPECT_EQ(running().Target, "0191011 - Modem");
        run(10);
        carrier(false);
        ASSERT_EQ(stored().size(), ++count);
        EXPECT_EQ(Conn(stored().back()).Target(), "0191011 - Modem");
    }
}

// The end of a carrier is told ("Verbindung beendet. (No carrier)") only for a connection that
// was metered, not for one the road did not record.
TEST_F(ModemRoadTest, OnlyAMeteredCarriersEndIsTold) {
    startWatchingTheModem({{"Nie", true}, {"0191011 - Modem", false}});
    const QString ended = QStringLiteral("Verbindung beendet. (No carrier)");
    names.ras = "Nie";
    carrier(true);
    ASSERT_FALSE(shell->Main().State.Metering);
    carrier(false);
    EXPECT_FALSE(monitorLines().contains(ended)) << monitorLines().toStdString();
    names.ras = "0191011 - Modem";
    carrier(true);
    ASSERT_TRUE(shell->Main().State.Metering);
    run(5);
    carrier(false);
    EXPECT_TRUE(monitorLines().contains(ended)) << monitorLines().toStdString();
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
    messages.expect("Die Verbindung bleibt für den nächsten Programmstart gesichert.");
    hub.OnConnect(source::RAS);
    EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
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

// An end while the wizard is open: the connection is stored up to that end, and none of the
// start's steps runs for it: no warning of the start, no "Kalmora (aktiv)", and the program's
// listeners (the delay lock) never hear of a metered connection.
TEST_F(ConnectionRoadTest, AnEndWhileTheWizardIsOpenIsStored) {
    start(/*defaults=*/false);
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    wizard.during = [this] {
        at(2026, 3, 16, 10, 0, 20);
        hub.OnDisconnect();
        EXPECT_EQ(road().Phase(), RoadPhase::Starting);
    };
    std::vector<bool> told;
    shell->Connection().listeners.push_back([&told](bool metering) { told.push_back(metering); });
    messages.expect("Es wurde eine neue Voreinstellung");
    hub.OnConnect(source::RAS);
    EXPECT_EQ(wizard.runs, 1);
    EXPECT_EQ(wizard.name, "DFÜ-Netzwerk");
    EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_EQ(Conn(records[0]).End(), 36020);
    EXPECT_EQ(warnings.events, (std::vector<int>{1}));
    EXPECT_EQ(std::count(told.begin(), told.end(), true), 0);
    for (const test::RecordingTrayIcon* icon : trays.icons)
        for (const QString& tip : icon->tipsSent) EXPECT_FALSE(tip.startsWith("Kalmora (aktiv)")) << tip.toStdString();
}

// A call that ended while the wizard was open is stored, and nothing of the start that serves the
// time online runs for it: the provider stays in use, without the voice check's notice.
TEST_F(ConnectionRoadTest, ACallThatEndedWhileTheWizardWasOpenKeepsItsProvider) {
    fs::create_directories(dirs.data / "Kalmora");
    std::ofstream(dirs.data / "Kalmora" / "Provider.ini") << test::kMinuteProviderTariffs;
    start(/*defaults=*/false);
    shell->Ini().VOICECHECK = true;
    shell->Engine().Providers->AddUserProvider("Anna", "Minutennetz");
    QAction* provider = shell->Main().Actions().action("Providerverwenden1");
    ASSERT_TRUE(shell->Main().Actions().trigger("Providerverwenden1"));
    ASSERT_TRUE(provider->isChecked());
    media.Set(4); // a call
    at(2026, 3, 16, 10, 0, 0);
    wizard.during = [this] {
        at(2026, 3, 16, 10, 0, 20);
        hub.OnDisconnect();
    };
    messages.expect("Es wurde eine neue Voreinstellung"); // and no notice that the provider went off
    hub.OnConnect(source::RAS);
    EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    EXPECT_TRUE(provider->isChecked());
    EXPECT_EQ(stored().size(), 1u);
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
    hub.outcomesLater = true;
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_EQ(hub.hangUps, 1);
    auto notice = [&] { return shell->Main().findChild<QDialog*>(QStringLiteral("UniversalDiscDlg")); };
    EXPECT_EQ(notice(), nullptr) << "the notice came before the link went";
    // The link goes: the notice says why, without waiting for the user.
    hub.tellHangUps(true);
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_FALSE(notice()->isModal());
    EXPECT_EQ(notice()->windowTitle(), QStringLiteral("Trennung der Verbindung"));
    EXPECT_TRUE(notice()->findChild<QLabel*>(QStringLiteral("TextLabel"))->text().startsWith(
        QStringLiteral("Die Verbindung wurde getrennt, da die eingestellte Budgethöhe")));
    notice()->findChild<QPushButton*>(QStringLiteral("CloseBtn"))->click();
    EXPECT_FALSE(notice()->isVisible());
    // Another tick's hang-up of the same connection brings no second notice.
    hub.connected = true;
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    EXPECT_EQ(hub.hangUps, 2);
    hub.tellHangUps(true);
    for (QDialog* d : shell->Main().findChildren<QDialog*>(QStringLiteral("UniversalDiscDlg")))
        EXPECT_FALSE(d->isVisible()) << "a second notice";
    // A link that stays is reported once per connection, whether the hang-up could not be asked
    // or the link did not go.
    more.ResetConnectionWarnings();
    hub.connected = true;
    EXPECT_TRUE(more.BudgetDisconnect(true, 2.5));
    messages.expect("Kalmora konnte die Verbindung nicht trennen.");
    hub.tellHangUps(false);
    EXPECT_TRUE(messages.done());
    for (QDialog* d : shell->Main().findChildren<QDialog*>(QStringLiteral("UniversalDiscDlg")))
        EXPECT_FALSE(d->isVisible()) << "the notice of a link that stayed";
    hub.outcomesLater = false;
    hub.hangUpWorks = false;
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

    // The budget test: a period without any used amount never reaches the limit, whatever the
    // running amount; with a budget of 10 and 9 used, a running amount of 1 reaches it.
    ini.DialUp.DiscMonthRateOverrun = false;
    ini.DialUp.DiscBudgetOverrun = true;
    struct Row {
        double used, running;
        bool reached;
    };
    for (const Row& row : {Row{0, 20, false}, Row{9, 1, true}, Row{9, 0.99, false}}) {
        SCOPED_TRACE(std::to_string(row.used) + " used, " + std::to_string(row.running) + " running");
        std::array<double, 12> budgets{}, used{};
        budgets[2] = 10;
        used[2] = row.used;
        ASSERT_TRUE(shell->Engine().WriteBudgets(3, 2026, "Anna", &budgets, &used, nullptr));
        EXPECT_EQ(more.BudgetDisconnect(false, row.running), row.reached);
    }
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

    // The delayed close goes through the program's close query: refused while the window is
    // busy, it is tried again at every tick until the program ends.
    int quits = 0;
    shell->Exit().quit = [&] { ++quits; };
    shell->Main().State.DelayedClose = true;
    shell->Main().BeginBusy();
    hk.SysTimeCheckTimerTimer();
    hk.SysTimeCheckTimerTimer();
    EXPECT_FALSE(shell->Exit().Ended());
    EXPECT_TRUE(shell->HouseKeepingTimer().GetEnabled());
    shell->Main().EndBusy();
    hk.SysTimeCheckTimerTimer();
    EXPECT_TRUE(shell->Exit().Ended());
    EXPECT_EQ(quits, 1);
}

// A dial-up data connection offers the switch (the dial-up recognition enables it); metered from
// 09:59:30 (the lead time), its first unit ends at 10:00:30.
TEST_F(ConnectionRoadTest, HangUpBeforeTheEndOfTheUnit) {
    start();
    shell->Ini().DialUp.AutoDisconnectInterval = 5;
    QAction* endUnit = shell->Main().Actions().action("AutoDisconnectEndUnit1");
    EXPECT_FALSE(endUnit->isEnabled());
    hub.connected = true;
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(endUnit->isEnabled());
    endUnit->setChecked(true);
    run(24); // 6 s left of the first minute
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

// The traffic monitor's rates join the caption text while the option is on and the monitor
// says it is connected; before the day sum, as the order of the display options has it.
TEST_F(ConnectionRoadTest, OutOfSightTheCaptionTextCarriesTheTrafficRates) {
    start();
    TIniEntries& ini = shell->Ini();
    ini.ShowInActiveWindow = true;
    ini.showDaySum = true;
    ini.ShowUnitAvailable = false;
    ASSERT_FALSE(ini.VolumetraDataKey.empty());
    auto hive = RegistryHive::current();
    ASSERT_TRUE(hive);
    auto publish = [&](const char* name, const char* value) {
        ASSERT_TRUE(hive->writeValue(RegRoot::CurrentUser, ini.VolumetraDataKey, name, RegType::Text, value));
    };
    publish("RcvdRate", "5,2 kB/s");
    publish("SendRate", "1,1 kB/s");
    road().MainWindowShown = [] { return false; };
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    struct Case {
        bool option;
        const char* connected;
        bool shown;
    };
    for (const Case& c : {Case{true, "YES", true}, Case{true, "NO", false}, Case{false, "YES", false}}) {
        ini.showAvgTraffic = c.option;
        publish("Connected", c.connected);
        run(1);
        const std::string& caption = road().Figures().CaptionText;
        EXPECT_EQ(caption.find("; E:5,2 kB/s; S:1,1 kB/s; Heute: ") != std::string::npos, c.shown)
            << c.option << " " << c.connected << ": " << caption;
        EXPECT_EQ(caption.back(), ']');
    }
}

TEST_F(ConnectionRoadTest, TheClockCheckerMovesTheStart) {
    start();
    media.Set(4);
    at(2026, 3, 16, 23, 30, 0);
    hub.OnConnect(source::RAS);
    test::MoveClock(clk, 3600LL * 1000000); // the checker set the clock one hour later: past midnight
    shell->Road().ShiftConnectionStart(1.0 / 24);
    EXPECT_EQ(running().StartSecond, 1800);
    EXPECT_EQ(running().StartDate, "17032026");
    EXPECT_EQ(running().NextDate, "18032026");
    EXPECT_FALSE(shell->Main().State.TickAllowed);
}

// The clock steps while a connection is metered, set by another time service (or by a set of the
// clock check that landed after it gave up): the start moves with the clock, seen at the next
// tick or at the end, so the connection keeps its length; a step back larger than the time online
// is no end before the start (charged as a day). A step of less than a second moves nothing.
TEST_F(ConnectionRoadTest, AClockStepMovesTheRunningStartWhateverSetTheClock) {
    struct Row {
        const char* name;
        std::int64_t stepMs;
        bool tickAfterIt; // a tick comes between the step and the end
    };
    const Row rows[] = {{"forward", 600000, true},
                        {"back past the start", -3600000, true},
                        {"back, ended before the next tick", -3600000, false},
                        {"less than a second", 800, true}};
    start();
    media.Set(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        at(2026, 3, 16, 10, 0, 0);
        const std::size_t before = stored().size();
        hub.OnConnect(source::RAS);
        ASSERT_TRUE(shell->Main().State.Metering);
        const std::int32_t start = running().StartSecond;
        run(30);
        test::MoveClock(clk, row.stepMs * 1000);
        if (row.tickAfterIt) run(30);
        const std::int32_t end = clk.t.secondOfDay();
        hub.OnDisconnect();
        const auto records = stored();
        ASSERT_EQ(records.size(), before + 1);
        const auto c = Conn(records.back());
        const std::int64_t moved = row.stepMs > 1000 || row.stepMs < -1000 ? row.stepMs / 1000 : 0;
        EXPECT_EQ(c.Start(), start + moved);
        EXPECT_EQ(c.End(), end);
        EXPECT_EQ(c.Duration(), end - start - moved);
        EXPECT_LT(c.Duration(), 200) << "an end before the start";
        at(2026, 3, 16, 10, 0, 0); // the next row's day again, after the clock's own time
    }
}

// The clock check of a data connection found the clock 10 s ahead; timedated answers only after
// that connection ended and the next one started. The clock moved while the second one ran: its
// start moves with it, and it is metered on.
TEST_F(ConnectionRoadTest, AConnectionThatStartsWhileTheClockIsSetIsMeteredWithItsStartMoved) {
    start();
    shell->Ini().NTP.Enabled = true;
    shell->Ini().NTP.Server = "127.0.0.1";
    shell->ClockCheck()->LoadSettings();
    TNTPChecker& check = shell->ClockCheck()->Checker();
    at(2026, 3, 16, 10, 0, 0);
    hub.connected = true; // a dial-up link: the Internet services start with it
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(check.Checking()) << "no clock check for the data connection";
    run(5);
    timedated.hold = true;
    check.ApplyTime(LocalToUtc(clk.t) - 10); // the time server's answer
    hub.connected = false;
    hub.OnDisconnect();
    EXPECT_FALSE(check.Checking());
    at(2026, 3, 16, 10, 1, 0);
    hub.connected = true;
    hub.OnConnect(source::RAS);
    EXPECT_TRUE(check.Checking());
    EXPECT_EQ(running().StartSecond, 36030); // less the lead time of 30 s
    timedated.release();
    ASSERT_TRUE(test::pumpUntil([&] { return !check.Correcting(); }));
    EXPECT_EQ(timedated.sets, std::vector<std::int64_t>{-10000000});
    EXPECT_EQ(clk.t.secondOfDay(), 36050);
    EXPECT_EQ(running().StartSecond, 36020);
    EXPECT_TRUE(shell->RateTimer().GetEnabled());
    run(60);
    EXPECT_EQ(road().Figures().Duration, 90);
    hub.connected = false;
    hub.OnDisconnect();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[1]).Start(), 36020);
    EXPECT_EQ(Conn(records[1]).End(), 36110);
}

// The clock moves while the new-connection wizard classifies a connection: its start moves with
// the clock, and the lead time the wizard's answer brings counts from the moved start.
TEST_F(ConnectionRoadTest, TheClockMovedWhileTheWizardIsOpenMovesTheStart) {
    start(false);
    at(2026, 3, 16, 10, 0, 0);
    TNTPChecker& check = shell->ClockCheck()->Checker();
    wizard.during = [&] {
        EXPECT_EQ(running().StartSecond, 35970); // the setting's lead time of 30 s
        check.ApplyTime(LocalToUtc(clk.t) - 10);
        EXPECT_TRUE(test::pumpUntil([&] { return !check.Correcting(); }));
        EXPECT_EQ(running().StartSecond, 35960);
        shell->Ini().CT = 20;
    };
    hub.OnConnect(source::RAS);
    ASSERT_EQ(wizard.runs, 1);
    ASSERT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().LeadTime, 20);
    EXPECT_EQ(running().StartSecond, 35970); // seen at 09:59:50 by the moved clock, less 20 s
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

// A first part that cannot be stored stays open, kept in its journal and the crash-recovery file
// (which the resumed part does not write over); the next store stores it first, and the file goes.
TEST_F(ConnectionRoadTest, ADaySplitWhoseFirstPartCannotBeStoredIsStoredBeforeTheNextPart) {
    start();
    media.Set(4);
    at(2026, 3, 21, 23, 0, 0);
    hub.OnConnect(source::RAS);
    at(2026, 3, 22, 22, 59, 54);
    steps.advance(1000);
    // The period file cannot be written: a folder stands in its place.
    fs::create_directories(periodFile());
    messages.expect("wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei „" + periodFile().string() +
                    "“ wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    run(1);
    EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    // Why, and what becomes of the part, in one message.
    EXPECT_NE(messages.shown.back().text.find(
                  "Der bisherige Teil der Verbindung konnte nicht gespeichert werden. Er bleibt für den nächsten "
                  "Programmstart gesichert"),
              std::string::npos)
        << messages.shown.back().text;
    EXPECT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().StartSecond, 82795);
    EXPECT_TRUE(ReadProtectingFile(BookingJournalPath(road().Keeper().File().Path())).has_value());
    // The resumed part writes nothing over the first part's crash-recovery file.
    run(35);
    ASSERT_TRUE(crashFileExists());
    EXPECT_EQ(crashFile().StartDate(), "21032026");
    EXPECT_EQ(crashFile().StartSecond(), 82800);
    fs::remove(periodFile());
    hub.OnDisconnect();
    auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Date(), "21032026");
    EXPECT_EQ(Conn(records[0]).Start(), 82800);
    EXPECT_EQ(Conn(records[1]).Date(), "22032026");
    EXPECT_EQ(Conn(records[1]).Start(), 82795);
    EXPECT_EQ(Conn(records[1]).End(), 82830);
    EXPECT_FALSE(crashFileExists());
    EXPECT_FALSE(ReadProtectingFile(BookingJournalPath(road().Keeper().File().Path())).has_value());
}

// While the crash-recovery file keeps the first part for the next start, the second day's part
// that cannot be stored either is kept in a file of its own: nothing is lost for want of a slot.
TEST_F(ConnectionRoadTest, ASecondFailedDaySplitIsKeptInAFileOfItsOwnAndTheFirstPartIsStoredByTheNextStore) {
    start();
    media.Set(4);
    at(2026, 3, 20, 23, 0, 0);
    hub.OnConnect(source::RAS);
    fs::create_directories(periodFile()); // no store succeeds from here on
    at(2026, 3, 21, 22, 59, 54);
    steps.advance(1000);
    messages.expect("wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei");
    run(1);
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    // Why, and what becomes of the part, in one message.
    EXPECT_NE(messages.shown.back().text.find("Der bisherige Teil der Verbindung konnte nicht gespeichert werden."),
              std::string::npos)
        << messages.shown.back().text;
    // The second day's part cannot be stored either: it stays in a file of its own for the next
    // start, metering goes on. (The first part is tried again before it; the refused file was
    // told once.)
    at(2026, 3, 22, 22, 59, 49);
    steps.advance(1000);
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei");
    run(1);
    EXPECT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    // Why, and what becomes of the part, in one message.
    EXPECT_NE(messages.shown.back().text.find(
                  "Der bisherige Teil der Verbindung konnte nicht gespeichert werden. Er bleibt für den nächsten "
                  "Programmstart gesichert"),
              std::string::npos)
        << messages.shown.back().text;
    EXPECT_EQ(road().Phase(), RoadPhase::Metering);
    EXPECT_EQ(running().StartDate, "22032026");
    EXPECT_EQ(running().StartSecond, 82790);
    run(20);
    TCrashBuffer crash = crashFile();
    EXPECT_EQ(crash.StartDate(), "20032026");
    EXPECT_EQ(crash.StartSecond(), 82800);
    fs::remove(periodFile());
    hub.OnDisconnect(); // the first part is stored, then the third
    auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Date(), "20032026");
    EXPECT_EQ(Conn(records[0]).Start(), 82800);
    EXPECT_EQ(Conn(records[1]).Date(), "22032026");
    EXPECT_FALSE(crashFileExists());
    // The second day's part waits in its own file for the next start, up to its end.
    std::vector<TCrashBuffer> kept;
    for (const auto& f : fs::directory_iterator(road().Keeper().File().Path().parent_path())) {
        TCrashBuffer b;
        if (f.path().filename().string().starts_with("Kalmora.held.") && CrashRecoveryFile(f.path()).ReadCrashFile(b))
            kept.push_back(b);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].StartDate(), "21032026");
    EXPECT_EQ(kept[0].StartSecond(), 82795);
    EXPECT_EQ(kept[0].TickSecond(), 82790);
}

// A connection whose record could not be stored stays open, its journal and the crash-recovery
// file on disk; the next connection's store stores it first, with its end, and the file goes.
TEST_F(ConnectionRoadTest, TheNextConnectionStoresAnUnstoredOneFirst) {
    start();
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(20);
    ASSERT_TRUE(crashFileExists());
    fs::create_directories(periodFile());
    messages.expect("wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei");
    hub.OnDisconnect();
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    // Why, and what becomes of the connection, in one message.
    EXPECT_NE(messages.shown.back().text.find("Die Verbindung bleibt für den nächsten Programmstart gesichert."),
              std::string::npos)
        << messages.shown.back().text;
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    EXPECT_TRUE(road().Keeper().Kept());
    fs::remove(periodFile());

    // The next connection is metered without overwriting the file, and stored after the first.
    at(2026, 3, 16, 11, 0, 0);
    hub.OnConnect(source::RAS);
    run(30);
    EXPECT_EQ(crashFile().StartSecond(), 36000);
    hub.OnDisconnect();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_GE(Conn(records[0]).Duration(), 20);
    EXPECT_EQ(Conn(records[1]).Start(), 39600);
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    shell->Finish();
    EXPECT_FALSE(crashFileExists());
}

// A full disk at a connection's end (a limit on the size of the files this process writes): the
// period file keeps whole records, the cause is named, "gesichert" is said only for a connection
// whose journal is on disk, and the connection is stored with its true end (10:00:00 to 10:01:33;
// the crash-recovery file was last written a few seconds before).
class FullDiskRoadTest : public ConnectionRoadTest {
protected:
    static constexpr const char* kCause = "die Datei würde größer, als der Datenträger erlaubt";
    static constexpr int kStoreRetry = 10; // seconds between the housekeeping's tries of an open store
    // A first start with two connections stored: the period file is then longer than the
    // crash-recovery file and the journal, so that a limit can stop its append and let them through.
    void SetUp() override {
        start();
        media.Set(4);
        for (int hour : {8, 9}) {
            at(2026, 3, 16, hour, 0, 0);
            hub.OnConnect(source::RAS);
            run(20);
            hub.OnDisconnect();
        }
        ASSERT_EQ(stored().size(), 2u);
        shell->Exit().quit = [] {};
    }
    // Its path once the disk has done what it was asked (a removal included).
    fs::path journal() {
        road().Keeper().File().Settle();
        return BookingJournalPath(road().Keeper().File().Path());
    }
    void expectStoredWithItsTrueEnd() {
        const auto records = stored();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(Conn(records[2]).Start(), 36000);
        EXPECT_EQ(Conn(records[2]).End(), 36093);
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(shell->Engine().GetPeriodTotals(3, 2026, "Anna", counts, sums));
        EXPECT_EQ(counts[2], 3);
        EXPECT_FALSE(ReadProtectingFile(journal()).has_value());
        EXPECT_FALSE(crashFileExists());
    }
    // Ends the connection being metered while its bookings cannot be written: `told` is said
    // once the road is idle, the store stays open with its journal, and a try of the housekeeping
    // while the write still fails says nothing more.
    void endWithBookingsOpen(const std::string& told) {
        const std::size_t before = messages.shown.size();
        messages.expect(told);
        hub.OnDisconnect();
        ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
        EXPECT_TRUE(ReadProtectingFile(journal()).has_value());
        run(kStoreRetry);
        shell->HouseKeeping().SysTimeCheckTimerTimer();
        EXPECT_TRUE(shell->Engine().StoreOpen());
        EXPECT_EQ(messages.shown.size(), before + 1);
    }
    // The program ends and starts anew; `between` is done while it is not running.
    void startAnew(const std::function<void()>& between = {}) {
        ASSERT_TRUE(shell->Exit().Close());
        shell->Finish();
        if (between) between();
        makeShell();
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        shell->Exit().quit = [] {};
    }
    // `mend` lets the write succeed again, and the housekeeping tries once more.
    void housekeepingAfter(const std::function<void()>& mend) {
        mend();
        run(kStoreRetry);
        shell->HouseKeeping().SysTimeCheckTimerTimer();
    }
    // Nothing more said, and the store completed: its journal and the crash-recovery file gone.
    void expectStoreCompleted() {
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(shell->Engine().StoreOpen());
        EXPECT_FALSE(ReadProtectingFile(journal()).has_value());
        EXPECT_FALSE(crashFileExists());
    }
    bool saidGesichert() const {
        return std::any_of(messages.shown.begin(), messages.shown.end(),
                           [](const auto& m) { return m.text.find("gesichert.") != std::string::npos; });
    }
};

// The state folder has room: the journal keeps the connection, the end asks nothing, and the next
// start stores it with its true end (not the crash-recovery file's).
TEST_F(FullDiskRoadTest, WithRoomForTheJournalItIsGesichertAndTheNextStartStoresIt) {
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(93);
    ASSERT_LT(crashFile().TickSecond(), 36093);
    {
        test::FileSizeLimit full(fs::file_size(periodFile()) + 300);
        messages.expect(std::string("Der Verbindungseintrag konnte nicht gespeichert werden: ") + kCause +
                        ". Die Verbindung bleibt für den nächsten Programmstart gesichert.");
        hub.OnDisconnect();
        ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
        EXPECT_EQ(fs::file_size(periodFile()), 2 * ConnectionRecordSize) << "a record cut short";
        EXPECT_TRUE(ReadProtectingFile(journal()).has_value());
        // Kept on disk: the end asks nothing (the settings cannot be saved either).
        messages.expect("Fehler beim Speichern der Einstellungen!");
        ASSERT_TRUE(shell->Exit().Close());
        shell->Finish();
    }
    makeShell();
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    EXPECT_TRUE(messages.done()) << "the crash-recovery file is not offered";
    expectStoredWithItsTrueEnd();
}

// Nothing can be written: the crash-recovery file's failure is told once, "gesichert" is never
// said, the housekeeping stores the connection once a write succeeds again, and an end before
// that asks first.
TEST_F(FullDiskRoadTest, WithoutRoomForAnythingItIsKeptInMemoryAndAnEndAsksFirst) {
    at(2026, 3, 16, 10, 0, 0);
    // The connection stored before lets go of its journal on the disk's thread: done before the
    // disk is full, as a disk fills up after that store.
    ASSERT_TRUE(test::pumpUntil([&] { return ReadProtectingFile(journal()).value_or(std::string()).empty(); }));
    std::optional<test::FileSizeLimit> full;
    full.emplace(1);
    messages.expect(std::string("Die laufende Verbindung kann nicht für den Fall eines Programmabbruchs gesichert "
                                "werden: ") +
                    kCause + ".");
    hub.OnConnect(source::RAS);
    run(93);
    // Told from the event loop, as a notice: an end or a start meanwhile does not wait for it.
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); }));
    EXPECT_FALSE(crashFileExists());
    messages.expect(std::string("Der Verbindungseintrag konnte nicht gespeichert werden: ") + kCause +
                    ". Die Verbindung konnte auch für den nächsten Programmstart nicht gesichert werden. Kalmora "
                    "speichert sie, sobald das Schreiben wieder gelingt; bis dahin geht sie verloren, wenn Kalmora "
                    "beendet wird.");
    hub.OnDisconnect();
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_FALSE(ReadProtectingFile(journal()).has_value());

    // The housekeeping tries again, silently while the disk stays full.
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    // An end would lose it: one more try, then the question. "Abbrechen": the program runs on.
    const std::string question = "Die Verbindung vom 16.03.2026, 10:00:00 Uhr konnte noch nicht gespeichert werden: " +
                                 std::string(kCause) + ". Wird Kalmora jetzt beendet, geht sie verloren.";
    int asked = 0;
    messages.whileShown = [&](const test::ScriptedMessages::Shown&) {
        if (++asked == 3) full.reset(); // space is freed while the third question is open
    };
    messages.expect(question, mrCancel);
    EXPECT_FALSE(shell->Exit().Close());
    EXPECT_FALSE(shell->Exit().Ended());
    // "Ja" while the disk is still full asks again; space freed, "Ja" stores it and the program ends.
    messages.expect(question, mrYes);
    messages.expect(question, mrYes);
    EXPECT_TRUE(shell->Exit().Close());
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(saidGesichert());
    expectStoredWithItsTrueEnd();
}

// Space freed while the program runs: the housekeeping stores the connection, with its true end,
// and then shows its summary "Verbindung beendet", whose choice reaches the record stored.
// Meanwhile the crash-recovery file of the last save is on disk: the user is told what it keeps
// (the connection up to that save), not that nothing is kept.
TEST_F(FullDiskRoadTest, WithoutRoomTheHousekeepingStoresItOnceSpaceIsFree) {
    shell->Ini().ShowConnDiscDlg = true;
    TCategory business;
    business.id = 4;
    business.Name = "Geschäftlich";
    shell->Engine().Categories.Add(business);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(93);
    const std::size_t summaries = dialogs.connDiscRequests.size();
    ASSERT_TRUE(crashFileExists());
    const std::string savedUntil = "bis " + shell->Engine().SecondsToTimeText(true, crashFile().TickSecond()) +
                                   " Uhr für den nächsten Programmstart gesichert.";
    {
        test::FileSizeLimit full(1);
        messages.expect(std::string("Der Verbindungseintrag konnte nicht gespeichert werden: ") + kCause +
                        ". Die Verbindung konnte nicht gespeichert werden. Kalmora speichert sie, sobald das Schreiben "
                        "wieder gelingt. Wird Kalmora vorher beendet, bleibt sie " +
                        savedUntil);
        hub.OnDisconnect();
        ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
        EXPECT_TRUE(crashFileExists());
        shell->HouseKeeping().SysTimeCheckTimerTimer();
        EXPECT_EQ(stored().size(), 2u);
        EXPECT_EQ(dialogs.connDiscRequests.size(), summaries) << "a summary of nothing stored";
    }
    dialogs.connDiscAnswer = ConnDiscAnswer{false, 1, business.id, false};
    run(10);
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    expectStoredWithItsTrueEnd();
    ASSERT_EQ(dialogs.connDiscRequests.size(), summaries + 1);
    EXPECT_EQ(dialogs.connDiscRequests.back().ConnTime, "01:33 Min.");
    EXPECT_EQ(Conn(stored()[2]).CategoryId(), business.id) << "the choice reached the record stored";
    ASSERT_TRUE(shell->Exit().Close()) << "nothing to ask";
}

// Nothing but the crash-recovery file's own blocks takes a write: "Nein" to the end's question
// ends the program without the connection stored, and the true end the program kept reaches the
// crash-recovery file, so that the next start stores the connection with it.
TEST_F(FullDiskRoadTest, NeinToTheEndsQuestionLeavesTheTrueEndForTheNextStart) {
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(60);
    ASSERT_LT(crashFile().TickSecond(), 36060);
    {
        // The crash-recovery file's image and checksum, not the next record of the period file;
        // the journal's name is taken by a folder.
        test::FileSizeLimit full(TCrashBuffer::ImageSize + 8 + 28); // the state, its checksum and store mark
        fs::remove(journal()); // in place of the file the start reserved
        fs::create_directories(journal());
        run(33);
        messages.expect(std::string("Der Verbindungseintrag konnte nicht gespeichert werden: ") + kCause +
                        ". Die Verbindung konnte nicht gespeichert werden. Kalmora speichert sie, sobald das Schreiben "
                        "wieder gelingt. Wird Kalmora vorher beendet, bleibt sie bis");
        hub.OnDisconnect();
        messages.expect("Die Verbindung vom 16.03.2026, 10:00:00 Uhr konnte noch nicht gespeichert werden: " +
                            std::string(kCause) + ". Wird Kalmora jetzt beendet, geht sie verloren.",
                        mrNo);
        messages.expect("Fehler beim Speichern der Einstellungen!");
        ASSERT_TRUE(shell->Exit().Close());
        shell->Finish();
        ASSERT_TRUE(messages.done());
        EXPECT_EQ(crashFile().TickSecond(), 36093);
        EXPECT_TRUE(fs::is_directory(journal())) << "a journal written";
        fs::remove(journal());
    }
    messages.expect("Die letzte Gebührenberechnung wurde nicht gespeichert, möchten Sie diese jetzt speichern?",
                    mrYes);
    messages.expect("Die Verbindung wurde gespeichert");
    makeShell();
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp();
    EXPECT_TRUE(messages.done());
    expectStoredWithItsTrueEnd();
}

// The store's own message, told once the road is idle, is a box with a loop of its own: the
// housekeeping's timer that fires while it is open (space freed meanwhile) waits for the box,
// and then stores the connection once, with what the user was told matching what happened.
TEST_F(FullDiskRoadTest, TheHousekeepingThatFiresInsideTheStoresMessageWaitsForTheStore) {
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(93);
    std::optional<test::FileSizeLimit> full;
    full.emplace(1);
    bool firedInside = false;
    messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
        if (firedInside || shown.text.find("Der Verbindungseintrag konnte nicht") == std::string::npos) return;
        firedInside = true;
        full.reset();
        shell->HouseKeeping().SysTimeCheckTimerTimer();
        EXPECT_EQ(stored().size(), 2u) << "stored in the middle of the failed store";
    };
    messages.expect(std::string("Der Verbindungseintrag konnte nicht gespeichert werden: ") + kCause +
                    ". Die Verbindung konnte nicht gespeichert werden. Kalmora speichert sie, sobald das Schreiben "
                    "wieder gelingt. Wird Kalmora vorher beendet, bleibt sie bis ");
    hub.OnDisconnect();
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })); // told once the road is idle
    ASSERT_TRUE(firedInside);
    messages.whileShown = nullptr;
    QCoreApplication::processEvents(); // the loop the store returns to
    expectStoredWithItsTrueEnd();
    shell->HouseKeeping().SysTimeCheckTimerTimer();
    EXPECT_EQ(stored().size(), 3u) << "stored twice";
    ASSERT_TRUE(shell->Exit().Close()) << "nothing to ask";
}

// The year file refuses the write of the summary and the budget (a limit below the size of its
// record), while the record of a new period goes in: the connection is stored, its summary and
// bookings stay open with the journal, the cause is told once, and they are written once the
// write succeeds again, by the housekeeping or at the next start.
TEST_F(FullDiskRoadTest, ASummaryAndBudgetThatCannotBeWrittenAreWrittenOnceTheyCan) {
    // May has a budget (one of April would ask for the period's completion at the start in May).
    std::array<double, 12> budgets{}, used{};
    budgets[4] = 50;
    ASSERT_TRUE(shell->Engine().WriteBudgets(5, 2026, "Anna", &budgets, &used, nullptr));
    // The next start's row first: the housekeeping's runs in the program started anew (a cause
    // is told once a run).
    for (const bool nextStart : {true, false}) {
        SCOPED_TRACE(nextStart ? "the next start" : "the housekeeping");
        // A period of its own: the record starts its period file, below the limit.
        const int month = nextStart ? 4 : 5;
        at(2026, month, 1, 10, 0, 0);
        hub.OnConnect(source::RAS);
        run(93);
        std::optional<test::FileSizeLimit> full;
        full.emplace(UserYearRecordSize - 58);
        endWithBookingsOpen("Die Verbindung vom 01.0" + std::to_string(month) +
                            ".2026, 10:00:00 Uhr ist gespeichert, ihre Summen und Buchungen konnten aber noch nicht "
                            "vollständig geschrieben werden: " +
                            std::string(kCause) + ".");
        if (nextStart) {
            // Kept on disk: the end asks nothing.
            messages.expect("Fehler beim Speichern der Einstellungen!");
            startAnew([&] { full.reset(); });
        } else {
            housekeepingAfter([&] { full.reset(); });
        }
        expectStoreCompleted();
        TCalcFileIO& e = shell->Engine();
        const fs::path file = dirs.data / "Kalmora" / ("C0" + std::to_string(month) + "2026.dat");
        ASSERT_EQ(fs::file_size(file), ConnectionRecordSize);
        TConnectionRecord rec{};
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(rec.data()),
                                                   static_cast<std::streamsize>(rec.size()));
        EXPECT_EQ(Conn(rec).End(), 36093);
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(e.GetPeriodTotals(month, 2026, "Anna", counts, sums));
        const auto p = static_cast<std::size_t>(month - 1);
        EXPECT_EQ(counts[p], 1);
        EXPECT_NEAR(sums[p], Conn(rec).Charge(), 1e-9);
        ASSERT_GE(e.GetBudgets(month, 2026, "Anna", budgets, used), 0);
        EXPECT_GT(Conn(rec).Charge(), 0);
        EXPECT_NEAR(used[p], budgets[p] > 0 ? Conn(rec).Charge() + Conn(rec).ProviderCharge() : 0, 1e-9);
    }
}

// Provider.dat cannot be written (a folder stands in its place) when a connection over a
// provider ends: the connection is stored, its provider booking stays open with the journal, the
// cause is told once, and the booking is written once the file can be written again, by the
// housekeeping or at the next start.
TEST_F(FullDiskRoadTest, AProviderBookingThatCannotBeWrittenIsWrittenOnceItCan) {
    // The provider tariffs, read at the start.
    std::ofstream(dirs.data / "Kalmora" / "Provider.ini") << test::kMinuteProviderTariffs;
    startAnew();
    shell->Engine().Providers->AddUserProvider("Anna", "Minutennetz");
    shell->Ini().UseDefaultsForConnections = false; // the defaults would take the provider mark
    shell->Ini().VOICECHECK = false;                 // a call keeps the provider
    ASSERT_TRUE(shell->Main().Actions().trigger("Providerverwenden1"));
    const fs::path usage = dirs.data / "Kalmora" / "Provider.dat";
    for (const bool nextStart : {true, false}) {
        SCOPED_TRACE(nextStart ? "the next start" : "the housekeeping");
        const int hour = nextStart ? 10 : 11;
        at(2026, 3, 16, hour, 0, 0);
        hub.OnConnect(source::RAS);
        run(93);
        // The file put aside, a folder in its place.
        const fs::path aside = dirs.root / "Provider.dat.aside";
        fs::rename(usage, aside);
        ASSERT_TRUE(fs::create_directory(usage));
        auto putBack = [&] {
            fs::remove(usage);
            fs::rename(aside, usage);
        };
        endWithBookingsOpen("Die Verbindung vom 16.03.2026, " + std::to_string(hour) +
                            ":00:00 Uhr ist gespeichert, ihre Summen und Buchungen konnten aber noch nicht vollständig "
                            "geschrieben werden: die Datei „" + usage.string() +
                            "“ wird nicht verwendet, denn an ihrer Stelle steht ein Ordner");
        if (nextStart) {
            // Kept on disk: the end asks nothing; the folder goes before the program starts anew.
            startAnew(putBack);
            shell->Ini().VOICECHECK = false;
            ASSERT_TRUE(shell->Main().Actions().action("Providerverwenden1")->isChecked() ||
                        shell->Main().Actions().trigger("Providerverwenden1"));
        } else {
            housekeepingAfter(putBack);
        }
        expectStoreCompleted();
        TCalcFileIO& e = shell->Engine();
        EXPECT_TRUE(fs::is_regular_file(usage));
        // The provider's month costs, as the file holds them, are those of the records.
        double providerCosts = 0;
        for (const auto& rec : stored()) providerCosts += Conn(rec).ProviderCharge();
        EXPECT_GT(providerCosts, 0);
        EXPECT_EQ(stored().size(), nextStart ? 3u : 4u);
        TProviderClass reread(ProviderContextFor(e, programDir));
        EXPECT_NEAR(reread.GetMonthValue(3, 2026, "Anna", reread.IndexOfProvider("Minutennetz")), providerCosts, 1e-9);
    }
}

TEST_F(ConnectionRoadTest, TheZoneTreeOfTheWizardSwitchesTheMainWindow) {
    start();
    ShellNewConnectionWizardServices context(shell->Context(), shell->MoreDlgs(), shell->ZoneChoice(), programDir);
    // Cancelled: the tariff stays; a zone with prices needs no word.
    const std::size_t shownBefore = messages.shown.size();
    ModalAnswers::push([](QDialog& d) {
        d.reject();
        return QDialog::Rejected;
    });
    auto [title, zone] = context.ChangeTariff(false);
    EXPECT_EQ(title, "Strassentest");
    EXPECT_EQ(zone, "Test");
    EXPECT_EQ(messages.shown.size(), shownBefore);
    // Confirmed on the zone: the main window takes it at once.
    ModalAnswers::push([&](QDialog& d) {
        auto& tree = dynamic_cast<TPhoneProvidersTarifSelectDlg&>(d);
        QTreeWidgetItem* structure = tree.TarifTreeView->topLevelItem(0);
        if (structure && structure->childCount() > 0) {
            tree.TarifTreeView->setCurrentItem(structure->child(0));
            tree.TarifTreeViewClick();
        }
        tree.OKBtn->click();
        return tree.result();
    });
    std::tie(title, zone) = context.ChangeTariff(true);
    EXPECT_EQ(zone, "Test");
    EXPECT_EQ(shell->Engine().CurrentZoneNameStripped, "Test");
}

// ---- The month view, the restore of the crash-recovery file and the entries -----------------

namespace {

// A connection of Anna on 16.03.2026 from 10:00:00 to the tick at 10:05:00, over a modem.
CrashState bufferedConnection() {
    CrashState s;
    s.UserName = "Anna";
    s.StartDate = "16032026";
    s.SecondDate = "16032026";
    s.StartSecond = 36000;
    s.CurrentSecond = 36300;
    s.ZoneName = "City";
    s.Medium = "Modem";
    s.Target = "Netz";
    return s;
}

ConnectionValues entry(const char* date, std::int32_t start, std::int32_t end, double charge, int usage) {
    ConnectionValues v;
    v.userName = "Anna";
    v.date = date;
    v.start = start;
    v.end = end;
    v.medium = "Modem";
    v.charge = charge;
    v.unspentPercent = usage;
    v.zoneName = "City";
    v.bandLabel = "Normal";
    return v;
}

} // namespace

class MonthViewTest : public ConnectionRoadTest {
protected:
    // A connection an earlier run left, as the start set it aside ("Kalmora.<n>.crash" under the
    // first free number: the running program holds "Kalmora.crash"), written once the disk has
    // done what the program asked of it. Its path.
    fs::path writeCrashFile(const CrashState& s) {
        road().Keeper().File().Settle();
        const auto path = road().Keeper().File().Path();
        fs::create_directories(path.parent_path());
        fs::path aside;
        for (int n = 1; aside.empty() || fs::exists(fs::symlink_status(aside)); ++n)
            aside = path.parent_path() / ("Kalmora." + std::to_string(n) + ".crash");
        std::ofstream(aside, std::ios::binary) << BuildCrashImage(s);
        return aside;
    }
    void add(const ConnectionValues& v) {
        TPeriodCounts counts{};
        TPeriodSums sums{};
        ASSERT_TRUE(shell->Engine().AddEntry(v, counts, sums));
    }
    std::size_t liveCount() const {
        std::size_t n = 0;
        for (const auto& r : stored()) n += Conn(r).IsLive() ? 1 : 0;
        return n;
    }
    void showMarch() {
        shell->Ini().SortConnectListAscending = true;
        shell->Engine().ShownPeriod = 3;
        shell->Engine().ShownYear = 2026;
        shell->Month().SyncYearBox();
        shell->Month().LoadMonthView(false);
    }
    TCheckBoxGrid& grid() { return *shell->Main().Connections; }
};

TEST_F(MonthViewTest, TheBufferedConnectionIsStoredOnceAndItsFileGoes) {
    start(false);
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = false;
    const fs::path left = writeCrashFile(bufferedConnection());
    EXPECT_TRUE(shell->MoreDlgs().RestoreBufferedConnection()); // silently: no question, no notice
    ASSERT_EQ(stored().size(), 1u);
    const auto records = stored();
    const auto c = Conn(records[0]);
    EXPECT_EQ(c.Start(), 36000);
    EXPECT_EQ(c.End(), 36300);
    EXPECT_EQ(c.Medium(), "Modem");
    EXPECT_EQ(c.Target(), "Netz");
    EXPECT_EQ(c.LeadTime(), 30); // a data connection without defaults: the setting's lead time
    EXPECT_FALSE(fs::exists(left));

    // The same connection buffered again: it is stored already, nothing is asked or stored.
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = true;
    writeCrashFile(bufferedConnection());
    EXPECT_FALSE(shell->MoreDlgs().RestoreBufferedConnection());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(messages.done());
}

// An earlier run left a store half done (its booking journal: the record not yet stored) and a
// connection in its crash-recovery file. The monitors watch from before the log-on: a link they
// report meanwhile (it comes and goes) is kept with its moments, and nothing is metered or stored
// before the start has completed the store and set the file aside, so that no connection can be
// stored over the journal or saved over the file first; then the connection set aside is offered
// and stored, and the link kept is stored with its own times.
TEST_F(MonthViewTest, AnEarlierRunsLeftoversAreTakenUpBeforeAnythingIsMetered) {
    start(false);
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = false;
    ASSERT_TRUE(shell->SaveSettings());
    const fs::path crash = road().Keeper().File().Path();
    const fs::path journal = BookingJournalPath(crash);
    TBookingJournal interrupted;
    interrupted.Values = entry("16032026", 30000, 30100, 0.1, 50);
    std::ofstream(journal, std::ios::binary) << SerializeBookingJournal(interrupted);
    writeCrashFile(bufferedConnection());

    at(2026, 3, 16, 11, 0, 0);
    bool reported = false;
    hub.activated = [&](bool on) {
        if (!on || reported) return;
        reported = true;
        hub.OnConnect(source::RAS);
    };
    makeShell();
    ASSERT_TRUE(shell->MainOnCreate());
    hub.activated = nullptr;
    ASSERT_TRUE(reported) << "the monitors did not start before the log-on";
    at(2026, 3, 16, 11, 1, 0);
    hub.OnDisconnect();
    // Kept: nothing metered, the store still open, the file left where it was.
    EXPECT_EQ(road().Phase(), RoadPhase::Idle);
    EXPECT_FALSE(shell->Main().State.Metering);
    EXPECT_TRUE(ReadProtectingFile(journal).has_value()) << "the interrupted store was taken up before the start";
    EXPECT_TRUE(stored().empty()) << "stored before the interrupted store was completed";
    EXPECT_TRUE(road().ConnectionsUnstored()) << "the link under the log-on was not kept";

    messages.expect("neue Voreinstellung"); // the link kept has no entry yet
    shell->CompleteStartUp();
    ASSERT_TRUE(test::pumpUntil([&] { return !road().ConnectionsUnstored() && messages.done(); }));
    road().Keeper().File().Settle();
    const auto records = stored();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Conn(records[0]).Start(), 30000);
    EXPECT_EQ(Conn(records[1]).Start(), 36000);
    EXPECT_EQ(Conn(records[2]).Start(), 39600 - 30) << "the link kept, from its own moment less its lead time";
    EXPECT_EQ(Conn(records[2]).End(), 39660);
    EXPECT_FALSE(ReadProtectingFile(journal).has_value());
    EXPECT_TRUE(CrashFilesSetAside(crash).empty());
    EXPECT_FALSE(crashFileExists());
}

// A file set aside that cannot be read is told once, naming the file and why. One of the user's
// whose bytes are no crash-recovery file is set aside for good under a name that says so (named
// in the message): no later offer, nor a later start, tells it again. Another user's (where the
// test may give it away) stays, and is offered once it reads.
TEST_F(MonthViewTest, AFileSetAsideThatCannotBeReadIsToldOnce) {
    start(false);
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = false;
    const fs::path crash = road().Keeper().File().Path();
    fs::create_directories(crash.parent_path());
    const fs::path aside = crash.parent_path() / "Kalmora.1.crash";
    struct Case {
        const char* what;
        bool anothers;
        const char* why;
    };
    for (const Case& c : {Case{"no crash-recovery file", false, "enthält keine Verbindung, die Kalmora lesen kann"},
                          Case{"another user's", true, "sie gehört dem Benutzer"}}) {
        SCOPED_TRACE(c.what);
        if (c.anothers && ::getuid() != 0) continue; // a file can be given away by root only
        std::ofstream(aside, std::ios::binary) << (c.anothers ? BuildCrashImage(bufferedConnection()) : "kaputt");
        if (c.anothers) {
            ASSERT_EQ(::chown(aside.c_str(), 65534, 65534), 0);
        }
        messages.expect("Eine nicht gespeicherte Verbindung kann nicht angeboten werden. ");
        messages.shown.clear();
        EXPECT_FALSE(shell->MoreDlgs().RestoreBufferedConnection());
        EXPECT_FALSE(shell->MoreDlgs().RestoreBufferedConnection()) << "told once";
        EXPECT_TRUE(messages.done());
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& text = messages.shown[0].text;
        EXPECT_NE(text.find(aside.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        EXPECT_TRUE(stored().empty());
        std::vector<fs::path> defective;
        for (const auto& f : fs::directory_iterator(crash.parent_path()))
            if (f.path().filename().string().starts_with("Kalmora.1.crash.defekt-")) defective.push_back(f.path());
        if (c.anothers) {
            EXPECT_TRUE(fs::exists(aside)) << "another user's file stays where it is";
            EXPECT_TRUE(defective.empty());
            fs::remove(aside);
            continue;
        }
        EXPECT_FALSE(fs::exists(aside));
        ASSERT_EQ(defective.size(), 1u) << "not set aside under a name that says so";
        EXPECT_NE(text.find("„" + defective[0].string() + "“ beiseitegelegt"), std::string::npos) << text;
        EXPECT_EQ(*paths::readFile(defective[0]), "kaputt") << "the user's bytes";
        EXPECT_FALSE(shell->MoreDlgs().BufferedConnectionsWaiting()) << "offered again at the next start";
        fs::remove(defective[0]);
    }
}

// Every number a crash-recovery file can be set aside under is taken: the file left over stays
// at its name, no save of a connection metered meanwhile writes over it (it is kept while the
// user is told), and it is offered and stored from there; then the saves go there again.
TEST_F(MonthViewTest, ACrashFileThatCannotBeSetAsideIsKeptAndOfferedWhereItIs) {
    start(false);
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = false;
    const fs::path crash = road().Keeper().File().Path();
    fs::create_directories(crash.parent_path());
    ASSERT_TRUE(shell->SaveSettings());
    for (int n = 1; n <= 9999; ++n)
        fs::create_symlink("taken", crash.parent_path() / ("Kalmora." + std::to_string(n) + ".crash"));
    // Left at its name by a run that did not end; the next start finds it there.
    shell.reset();
    std::ofstream(crash, std::ios::binary | std::ios::trunc) << BuildCrashImage(bufferedConnection());
    bool keptWhileTold = false;
    messages.whileShown = [&](const auto&) { keptWhileTold = road().Keeper().Kept(); };
    messages.expect("Die Sicherung „" + crash.string() + "“ einer nicht gespeicherten Verbindung kann nicht "
                    "beiseitegelegt werden: es gibt schon zu viele Dateien dieses Namens.");
    makeShell();
    ASSERT_TRUE(shell->MainOnCreate());
    shell->CompleteStartUp(); // offers it, and stores it without asking
    messages.whileShown = nullptr;
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(keptWhileTold);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(Conn(stored()[0]).Start(), 36000);
    EXPECT_FALSE(crashFileExists());
    EXPECT_FALSE(road().Keeper().Kept()) << "the next connection would get no crash-recovery file";
    EXPECT_FALSE(shell->MoreDlgs().RestoreBufferedConnection());
}

TEST_F(MonthViewTest, AskedRestoreStoresWithTheNoticeAndADeclinedOneDropsTheFile) {
    start(false);
    shell->Ini().ExtendedCfg.RequestOnCrashRecovery = true;
    CrashState voice = bufferedConnection();
    voice.Medium = "Voice";
    writeCrashFile(voice);
    messages.expect("Die letzte Gebührenberechnung wurde nicht gespeichert", mrYes);
    messages.expect("Die Verbindung wurde gespeichert, wird jedoch vom wahren Wert abweichen.");
    EXPECT_TRUE(shell->MoreDlgs().RestoreBufferedConnection());
    ASSERT_EQ(stored().size(), 1u);
    const auto records = stored();
    EXPECT_EQ(Conn(records[0]).LeadTime(), 0); // speech has no lead time

    CrashState later = bufferedConnection();
    later.StartSecond = 40000;
    later.CurrentSecond = 40100;
    writeCrashFile(later);
    messages.expect("Die letzte Gebührenberechnung wurde nicht gespeichert", mrNo);
    EXPECT_FALSE(shell->MoreDlgs().RestoreBufferedConnection());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_FALSE(crashFileExists());
    EXPECT_TRUE(messages.done());
}

TEST_F(MonthViewTest, SelectionSumsCountOverMidnightAndTheRowFigures) {
    start(false);
    add(entry("16032026", 86370, 20, 0.5, 40)); // 23:59:30 to 00:00:20
    add(entry("17032026", 36000, 36060, 0.25, 80));
    showMarch();
    ASSERT_EQ(grid().RowCount(), 3);
    grid().SetSelection({1, 1, 1, 1});
    EXPECT_EQ(shell->Month().Selection().Seconds, 50);
    grid().SetSelection({1, 1, 3, 2});
    EXPECT_EQ(shell->Month().Selection().Rows, 2);
    EXPECT_EQ(shell->Month().Selection().Seconds, 110);
    EXPECT_NEAR(shell->Month().Selection().Cost, 0.75, 1e-9);
    TMain& w = shell->Main();
    w.MBtn6->click();
    EXPECT_EQ(w.SelConnectinfoLabel->text(), "Auswahl - Verbindungen");
    EXPECT_EQ(w.SelectionTimeLabel->text(), "2");
    EXPECT_EQ(w.SelectionRateLabel->text(), "40%"); // utilisation is 100 minus the unspent share: (60 + 20) / 2
    EXPECT_EQ(w.NumberConnectionsLabel->text().trimmed(), "2");
}

// The selection's charge sum groups the whole units by thousands, with four decimals set or not.
TEST_F(MonthViewTest, TheSelectionSumGroupsThousands) {
    struct Case {
        bool fourDecimals;
        double first, second;
        const char* shown;
    } cases[] = {{true, 5000.0, 2773.59, "7.773,59 €"},
                 {false, 5000.0, 2773.59, "7.773,59 €"},
                 {true, 1000.1234, 0.0001, "1.000,1235 €"},
                 {true, 12.5, 0.25, "12,75 €"}};
    start(false);
    int month = 4; // each case in a month of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        shell->Ini().ExtendedCfg.DECIMALPLACES4 = c.fourDecimals;
        const std::string m = (month < 10 ? "0" : "") + std::to_string(month);
        add(entry(("16" + m + "2026").c_str(), 36000, 36060, c.first, 80));
        add(entry(("17" + m + "2026").c_str(), 36000, 36060, c.second, 80));
        shell->Engine().ShownPeriod = month++;
        shell->Engine().ShownYear = 2026;
        shell->Month().SyncYearBox();
        shell->Month().LoadMonthView(false);
        ASSERT_EQ(grid().RowCount(), 3);
        grid().SetSelection({1, 1, 1, 1}); // a change of the selection recomputes the sums
        grid().SetSelection({1, 1, 3, 2});
        EXPECT_EQ(shell->Main().SelectionRateLabel->text().toStdString(), c.shown);
    }
}

// The period and year boxes can only be chosen from: a typed letter or digit changes neither
// (a year is typed only through "Hinzufügen"); the arrow keys still move the choice.
TEST_F(MonthViewTest, TypedKeysDoNotChangeThePeriodAndYearBoxes) {
    start(false);
    shell->Engine().YearList.Add(2025);
    showMarch();
    TMain& w = shell->Main();
    struct Case {
        QComboBox* box;
        const char* typed;
    } cases[] = {{w.MonthsComboBox, "M"}, {w.MonthsComboBox, "o"}, {w.YearsComboBox, "2"}, {w.YearsComboBox, "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString() + " " + c.typed);
        const int before = c.box->currentIndex();
        ASSERT_GE(before, 0);
        QTest::keyClicks(c.box, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.box->currentIndex(), before);
        EXPECT_EQ(shell->Engine().ShownPeriod, 3);
        EXPECT_EQ(shell->Engine().ShownYear, 2026);
    }
    QTest::keyClick(w.MonthsComboBox, Qt::Key_Down);
    EXPECT_EQ(shell->Engine().ShownPeriod, 4) << "the arrow keys still choose";
}

TEST_F(MonthViewTest, TypedYearsAndRemovingTheOnlyYear) {
    start(false);
    auto& e = shell->Engine();
    MonthView& view = shell->Month();
    struct Case {
        const char* typed;
        bool added;
    } cases[] = {{"2101", true}, {"-5", false}, {"99999", false}, {"abcd", false}, {"1999", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        view.YearAddBtnClick();
        shell->Main().YearsComboBox->lineEdit()->setText(QString::fromLatin1(c.typed));
        view.YearsComboBoxExit();
        const bool ok = QString::fromLatin1(c.typed).toInt() > 0;
        EXPECT_EQ(ok && e.YearList.Contains(QString::fromLatin1(c.typed).toInt()), c.added);
        if (c.added) {
            EXPECT_EQ(e.ShownYear, QString::fromLatin1(c.typed).toInt());
        }
    }
    int year = 0;
    EXPECT_FALSE(IsAcceptableTypedYear(QStringLiteral(" 12"), year));

    // Removing every year leaves the calendar year and an empty grid.
    for (std::int32_t y : e.YearList.Sorted()) {
        if (y == 2026) continue;
        e.YearList.Remove(y);
    }
    e.ShownYear = 2026;
    view.SyncYearBox();
    add(entry("16032026", 36000, 36060, 0.25, 80));
    messages.expect("Möchten Sie wirklich das Jahr 2026 mit allen gespeicherten Verbindungen entfernen?", mrYes);
    view.YearRemoveBtnClick();
    EXPECT_EQ(e.YearList.Years(), std::vector<std::int32_t>{2026});
    EXPECT_TRUE(grid().IsEmptyGrid());
    EXPECT_FALSE(fs::exists(periodFile()));
}

TEST_F(MonthViewTest, TheYearCommandsNeedRightFour) {
    start(false);
    auto& e = shell->Engine();
    add(entry("16032026", 36000, 36060, 0.25, 80));
    showMarch();
    TUserRights rights;
    rights.fill(1);
    rights[4] = 0;
    ASSERT_TRUE(e.UpdateUserRecord("Anna", "", 0, rights));
    const auto years = e.YearList.Years();
    for (const char* command : {"YearAddBtn", "YearRemoveBtn"}) {
        SCOPED_TRACE(command);
        messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
        ASSERT_TRUE(shell->Main().Actions().trigger(command));
        EXPECT_TRUE(messages.done());
        EXPECT_FALSE(shell->Main().YearsComboBox->isEditable()) << "no year can be typed";
        EXPECT_EQ(e.YearList.Years(), years);
        EXPECT_EQ(liveCount(), 1u) << "the year's data stay";
    }
}

class YearBoxAfterRebuildTest : public MonthViewTest, public ::testing::WithParamInterface<bool> {
protected:
    // The rebuild of all years, from the command (its request, question and window) or from a
    // changed entry that moved into another year (its window, then the view loaded again).
    void rebuild(bool command) {
        if (command) {
            ModalAnswers::push([](QDialog& d) {
                d.findChild<QRadioButton*>("CheckOption2")->setChecked(true);
                d.findChild<QPushButton*>("OKBtn")->click();
                return d.result();
            });
            messages.expect("Möchten Sie wirklich den Verbindungsbestand überprüfen und neu aufbauen lassen?", mrYes);
        }
        ModalAnswers::push([](QDialog& d) {
            dynamic_cast<TReBuildDataDlg&>(d).ShowTimerTimer();
            return d.result();
        });
        if (command) {
            ASSERT_TRUE(shell->Main().Actions().trigger("Datenbestandneuaufbauen1"));
        } else {
            shell->Engine().RunDataRebuild(2);
            shell->MoreDlgs().MainWindow().LoadMonthView();
        }
    }
};

// 2025 holds nothing any more, 2024 has data on disk but is not in the list yet; 2025 is shown.
// The rebuild of all years removes 2025 and finds 2024: the box shows just the list, and the view
// the first year of it.
TEST_P(YearBoxAfterRebuildTest, TheBoxFollowsTheYearList) {
    start(false);
    auto& e = shell->Engine();
    add(entry("16032026", 36000, 36060, 0.25, 80));
    add(entry("16032024", 36000, 36060, 0.25, 80));
    e.YearList.Remove(2024);
    e.YearList.Add(2025);
    ASSERT_TRUE(e.CreateYearFile(2025, "Anna", 1, DefaultRights(), ""));
    e.ShownYear = 2025;
    e.ShownPeriod = 3;
    shell->Month().SyncYearBox();
    shell->Month().LoadMonthView(false);
    ASSERT_EQ(shell->Main().YearsComboBox->count(), 2);

    rebuild(GetParam());
    EXPECT_TRUE(ModalAnswers::empty());
    EXPECT_TRUE(messages.done());
    QComboBox* box = shell->Main().YearsComboBox;
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, (QStringList{"2024", "2026"}));
    EXPECT_EQ(e.YearList.Years(), (std::vector<std::int32_t>{2024, 2026}));
    EXPECT_EQ(box->currentText(), "2024");
    EXPECT_EQ(e.ShownYear, 2024);
    EXPECT_FALSE(grid().IsEmptyGrid()) << "the view shows 2024's March";
    EXPECT_FALSE(fs::exists(dirs.data / "Kalmora" / "USR2025.dat"));
}

INSTANTIATE_TEST_SUITE_P(Rebuilds, YearBoxAfterRebuildTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TheCommand" : "AChangedEntry"; });

TEST_F(MonthViewTest, BillingPeriodsAreAskedAgainUntilTheyJoinUp) {
    start(false);
    shell->MoreDlgs().Pause = [](int) {};
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QLineEdit*>("Date3")->setText("02.03.");
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    ModalAnswers::push([](QDialog& d) {
        d.findChild<QPushButton*>("DefaultBtn")->click();
        d.findChild<QPushButton*>("SaveBtn")->click();
        return d.result();
    });
    messages.expect("Die Monate Februar / März bilden keinen zeitlichen Zusammenhang!");
    EXPECT_TRUE(shell->MoreDlgs().EditBillingPeriods());
    ASSERT_EQ(shell->Ini().Periods.size(), 12u);
    EXPECT_EQ(shell->Ini().Periods[1].End, "2902");
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(ModalAnswers::clear());
    EXPECT_FALSE(shell->Main().Busy());
}

TEST_F(MonthViewTest, DeletingTwoEntriesWithTheSecondMissingDeletesNothing) {
    start(false);
    add(entry("16032026", 36000, 36060, 0.25, 80));
    add(entry("17032026", 36000, 36060, 0.25, 80));
    showMarch();
    // The second entry vanishes behind the month view's back.
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(shell->Engine().DeleteEntries("Anna", {TEntryRow{grid().Cells(0, 2), grid().Cells(1, 2)}}, counts, sums));
    messages.expect("Der zu löschende Verbindungseintrag 2 wurde nicht gefunden.");
    EXPECT_FALSE(shell->MoreDlgs().DeleteEntries(1, 2));
    EXPECT_EQ(liveCount(), 1u);
    messages.expect("Möchten Sie den Eintrag", mrYes);
    EXPECT_TRUE(shell->MoreDlgs().DeleteEntries(1, 1));
    EXPECT_EQ(liveCount(), 0u);
    EXPECT_TRUE(messages.done());
}

TEST_F(MonthViewTest, MovingTwoEntriesWithTheSecondMissingMovesNothing) {
    start(false);
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, DefaultRights()));
    add(entry("16032026", 36000, 36060, 0.25, 80));
    add(entry("17032026", 36000, 36060, 0.25, 80));
    showMarch();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    ASSERT_TRUE(shell->Engine().DeleteEntries("Anna", {TEntryRow{grid().Cells(0, 2), grid().Cells(1, 2)}}, counts, sums));
    // Every marked entry is looked up before the user is asked anything.
    int picked = 0;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        ++picked;
        return std::optional<std::string>("Bert");
    };
    messages.expect("Der zu verschiebende Verbindungseintrag 2 wurde nicht gefunden.");
    EXPECT_FALSE(shell->MoreDlgs().MoveEntries(1, 2));
    EXPECT_EQ(picked, 0);
    std::vector<std::string> owners;
    for (const auto& r : stored())
        if (Conn(r).IsLive()) owners.push_back(Conn(r).UserName());
    EXPECT_EQ(owners, std::vector<std::string>{"Anna"});
    EXPECT_TRUE(messages.done());
}

TEST_F(MonthViewTest, ListWindowSumsAndTheColumnChooserRoundTrip) {
    start(false);
    add(entry("16032026", 85800, 600, 0.5, 40)); // 23:50:00 to 00:10:00
    showMarch();
    TConnectListForm form(shell->Engine(), "Anna", shell->Ini().ListColumns);
    form.CopyFrom(grid(), true);
    form.MBtn6->click();
    EXPECT_EQ(form.SelectionRateLabel->text(), "0%");
    form.MBtn6->click();
    form.SelectAllClick();
    EXPECT_EQ(form.Sums().Seconds, 1200);
    std::string written;
    form.AskSaveFile = [](const std::string&, const std::string&, const std::string&) { return std::string("x.txt"); };
    form.WriteFile = [&](const std::string&, const std::string& data) {
        written = data;
        return true;
    };
    form.SaveAllTextClick();
    EXPECT_EQ(written.substr(0, 8), "Eintrag\t");

    TCListColArray layout = gridcols::DefaultLayout();
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = static_cast<TConnectionListColsSelectDlg&>(d);
        EXPECT_EQ(dlg.LB->Count(), 12); // every type but the date
        dlg.ResetBtnClick();
        for (int k = 0; k < dlg.LB->Count(); ++k) dlg.LB->SetChecked(k, false);
        dlg.UpdateControls();
        EXPECT_FALSE(dlg.OKBtn->isEnabled());
        dlg.LB->SetItemIndex(1);
        dlg.ShowBtnClick();
        dlg.UpBtnClick();
        dlg.OKBtn->click();
        return d.result();
    });
    EXPECT_TRUE(ChooseListColumns(layout, nullptr));
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(layout[0].Col, 1); // the date stays first
    EXPECT_EQ(layout[1].Col, 3);
}

// "Spalten der Verbindungsliste" from the menu: the width field shows the width the grid has,
// never the stored "automatic" -1; an emptied field means automatic again.
TEST_F(MonthViewTest, TheColumnChooserShowsTheGridsWidths) {
    start(false);
    showMarch();
    const int shown = grid().ColWidths(2);
    ASSERT_GT(shown, 0);
    ModalAnswers::push([&](QDialog& d) {
        auto& dlg = static_cast<TConnectionListColsSelectDlg&>(d);
        dlg.LB->SetItemIndex(0); // the first column after the date
        dlg.UpdateControls();
        EXPECT_EQ(dlg.WidthEdit->text(), QString::number(shown));
        dlg.WidthEdit->setText(QString());
        dlg.WidthEditExit();
        dlg.LB->SetItemIndex(1);
        dlg.UpdateControls();
        EXPECT_NE(dlg.WidthEdit->text(), QStringLiteral("-1"));
        dlg.WidthEdit->setText(QStringLiteral("123"));
        dlg.WidthEditExit();
        dlg.OKBtn->click();
        return d.result();
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("SpaltenderVerbindungsliste1"));
    const TCListColArray& layout = shell->Ini().ListColumns;
    ASSERT_GE(layout.size(), 3u);
    EXPECT_EQ(layout[1].Width, -1);
    EXPECT_EQ(layout[2].Width, 123);
    EXPECT_TRUE(ModalAnswers::empty());
}

// ---- Crash recovery end to end ------------------------------------------------------------
// A child process (this test executable, running the child test below) meters a connection under
// the real main window until the crash-recovery file is written and is then killed with SIGKILL;
// the next start stores the connection, a third start stores nothing more.

namespace {
constexpr const char* kChildFd = "KALMORA_CRASH_CHILD_FD";
constexpr const char* kChildRoot = "KALMORA_CRASH_CHILD_ROOT";
} // namespace

TEST_F(MonthViewTest, CrashChildMetersUntilKilled) {
    const char* fd = std::getenv(kChildFd);
    const char* root = std::getenv(kChildRoot);
    if (!fd || !root) GTEST_SKIP() << "run by CrashedRunIsStoredAtTheNextStartOnce";
    // The parent's folders, so that the parent finds what this run leaves.
    const fs::path r = root;
    ::setenv("KALMORA_CONFIG_DIR", (r / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (r / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (r / "runtime").c_str(), 1);
    start();
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(31);
    if (!crashFileExists()) return; // the parent sees the child end without its report
    shell->SaveSettings();
    test::Report(std::atoi(fd));
    for (;;) ::pause(); // killed here
}

TEST_F(MonthViewTest, CrashedRunIsStoredAtTheNextStartOnce) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child's environment: ours (without this run's GoogleTest sharding, which would leave
    // the child's one test to another shard) plus where to report and which folders to use.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("GTEST_")) env.emplace_back(*e);
    env.push_back(std::string(kChildFd) + "=" + std::to_string(pipeFds[1]));
    env.push_back(std::string(kChildRoot) + "=" + dirs.root.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string arg0 = exe, filter = "--gtest_filter=MonthViewTest.CrashChildMetersUntilKilled";
    char* argv[] = {arg0.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ::close(pipeFds[1]);
    char b = 0;
    const bool reported = ::read(pipeFds[0], &b, 1) == 1;
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reported) << "the child ended before it wrote the crash-recovery file";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(stored().empty());

    auto restart = [this] {
        makeShell();
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
    };
    at(2026, 3, 16, 12, 0, 0);
    messages.expect("Die letzte Gebührenberechnung wurde nicht gespeichert", mrYes);
    messages.expect("Die Verbindung wurde gespeichert, wird jedoch vom wahren Wert abweichen.");
    restart();
    const auto first = stored();
    ASSERT_EQ(first.size(), 1u);
    const auto c = Conn(first[0]);
    EXPECT_EQ(c.UserName(), "Anna");
    EXPECT_EQ(c.Date(), "16032026");
    EXPECT_EQ(c.Target(), "DFÜ-Netzwerk");
    EXPECT_GT(c.Duration(), 0);
    EXPECT_FALSE(crashFileExists());
    // Read back through the engine: the same bytes.
    TConnectionRecord again{};
    ASSERT_TRUE(shell->Engine().GetEntry("Anna", "16.03.2026", c.Serial(), again));
    EXPECT_EQ(again, first[0]);

    restart();
    const auto second = stored();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_TRUE(messages.done());
}

TEST_F(MonthViewTest, AnAddedVoiceEntryStoresLeadTimeZero) {
    start();
    ModalAnswers::push([](QDialog& d) {
        auto& dlg = static_cast<TEntryEditDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Verbindungseintrag hinzufügen");
        dlg.EntryDate->setText("16.03.2026");
        dlg.EntryTimeFrom->setText("10:00:00");
        dlg.EntryTimeTo->setText("10:05:00");
        dlg.EntryConnectTime->setText("00:05:00");
        dlg.MediaTypeCB->setCurrentIndex(0); // "Voice"
        dlg.TargetNameEdit->setEditText(QStringLiteral("DFÜ-Netzwerk"));
        dlg.SaveBtn->click();
        return d.result();
    });
    ASSERT_TRUE(shell->MoreDlgs().AddEntry());
    ASSERT_EQ(liveCount(), 1u);
    const auto records = stored();
    const auto c = Conn(records[0]);
    EXPECT_EQ(c.Medium(), "Voice");
    EXPECT_EQ(c.LeadTime(), 0); // the target's defaults say 30 s; speech has none
    EXPECT_EQ(c.Start(), 36000);
    EXPECT_EQ(c.End(), 36300);
    EXPECT_TRUE(messages.done());
}

TEST_F(MonthViewTest, MovingAnEntryGivesItToTheChosenUser) {
    start(false);
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Bert", "", 0, DefaultRights()));
    add(entry("16032026", 36000, 36060, 0.25, 80));
    showMarch();
    shell->MoreDlgs().PickUser = [](const std::vector<std::string>& users, const std::string& current) {
        EXPECT_EQ(current, "Anna");
        EXPECT_EQ(users.size(), 2u);
        return std::optional<std::string>("Bert");
    };
    messages.expect("wirklich an \"Bert\" verschieben?", mrYes);
    EXPECT_TRUE(shell->MoreDlgs().MoveEntries(1, 1));
    std::vector<std::string> owners;
    for (const auto& r : stored())
        if (Conn(r).IsLive()) owners.push_back(Conn(r).UserName());
    EXPECT_EQ(owners, std::vector<std::string>{"Bert"});
    EXPECT_TRUE(grid().IsEmptyGrid());
    EXPECT_TRUE(messages.done());
}

namespace {

// The states in the state folder as a kill would leave them (the crash-recovery file and the held
// ones, read from the disk, not as the program asked for them), with the file of each.
std::vector<std::pair<fs::path, TCrashBuffer>> StatesOnDisk(const fs::path& folder) {
    std::vector<std::pair<fs::path, TCrashBuffer>> out;
    for (const auto& f : fs::directory_iterator(folder)) {
        TCrashBuffer b;
        const auto bytes = f.path().extension() == ".crash" ? paths::readFile(f.path()) : std::nullopt;
        if (bytes && ParseCrashImage(*bytes, b)) out.emplace_back(f.path(), b);
    }
    return out;
}

// Whether a state on disk offers the connection that began at `start`: one not marked stored.
bool Offered(const std::vector<std::pair<fs::path, TCrashBuffer>>& states, std::int32_t start) {
    return std::any_of(states.begin(), states.end(), [start](const auto& s) {
        return s.second.StartSecond() == start && !(s.second.Mark && s.second.Mark->Is == StoreMark::State::Stored);
    });
}

// The disk's thread stands still from Hold() on until Release() (or the end of the object).
class HeldDisk {
public:
    explicit HeldDisk(DataDisk& disk) : disk_(disk) {}
    ~HeldDisk() { Release(); }
    void Hold() {
        disk_.Post([gate = gate_] { gate.wait(); });
        held_ = true;
    }
    void Release() {
        if (!std::exchange(released_, true)) letGo_.set_value();
    }
    bool Held() const { return held_; }

private:
    DataDisk& disk_;
    std::promise<void> letGo_;
    std::shared_future<void> gate_ = letGo_.get_future().share();
    bool held_ = false, released_ = false;
};

} // namespace

// A held connection (B, seen while A's start was open and A had ended) is taken up while the
// disk's thread stands still: its own file is marked and goes only behind the save that holds it
// in "Kalmora.crash", and until then a kill leaves it to the next start. "Kalmora.crash" was put
// back at its name while A was classified (a copy of itself): its room is reserved again and the
// save is in place at once. Where the room cannot be reserved again (another holds the file's
// lock), the save is only handed to the disk, and the held file keeps B unmarked until the disk
// has done it. Once the disk goes on, the held file goes and "Kalmora.crash" holds B.
class TakenUpBehindItsSave : public ConnectionRoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TakenUpBehindItsSave, AHeldConnectionStaysOnDiskUntilTheSaveThatHoldsItIsDone) {
    const bool lockedByAnother = GetParam();
    start(/*defaults=*/false);
    media.Set(4); // a call: no lead time
    const fs::path crash = road().Keeper().File().Path();
    const fs::path folder = crash.parent_path();
    HeldDisk disk(road().Keeper().File().Disk());
    // The disk stands still once A's end is through (A stored), before B is taken up.
    bool holdAtTheEnd = false;
    const auto meteringChanged = road().MeteringChanged;
    road().MeteringChanged = [&, meteringChanged](bool on) {
        if (meteringChanged) meteringChanged(on);
        if (!on && std::exchange(holdAtTheEnd, false)) disk.Hold();
    };
    int other = -1;
    wizard.during = [&] {
        // A is being classified, in "Kalmora.crash": the file is put back at its name, a copy.
        road().Keeper().File().Settle();
        const fs::path copy = folder / "Kalmora.copy";
        fs::copy_file(crash, copy);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        fs::rename(copy, crash);
        if (lockedByAnother) {
            other = ::open(crash.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        }
        at(2026, 3, 16, 10, 0, 5);
        hub.OnDisconnect(); // A ends while it is classified
        at(2026, 3, 16, 10, 0, 6);
        hub.OnConnect(source::RAS); // B, held behind it in a file of its own
        holdAtTheEnd = true;
    };
    at(2026, 3, 16, 10, 0, 0);
    messages.expect("Es wurde eine neue Voreinstellung");
    hub.OnConnect(source::RAS);
    ASSERT_TRUE(test::pumpUntil([&] { return road().Phase() == RoadPhase::Metering; })) << "B was not taken up";
    ASSERT_TRUE(disk.Held());
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); }));
    EXPECT_EQ(running().StartSecond, 36006);
    // B taken up, the disk standing still: B is on disk in a file the next start offers.
    EXPECT_TRUE(Offered(StatesOnDisk(folder), 36006)) << "B is held by nothing on disk";

    disk.Release();
    ASSERT_TRUE(road().Keeper().File().Settle());
    const auto states = StatesOnDisk(folder);
    ASSERT_EQ(states.size(), 1u) << "B's held file outlived its save";
    EXPECT_EQ(states[0].first, crash);
    EXPECT_EQ(states[0].second.StartSecond(), 36006);
    if (other >= 0) ::close(other);
    at(2026, 3, 16, 10, 1, 0);
    hub.OnDisconnect();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_EQ(Conn(records[1]).Start(), 36006);
}

INSTANTIATE_TEST_SUITE_P(CrashFile, TakenUpBehindItsSave, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("PutBackAndLockedByAnother") : std::string("PutBack");
                         });

// While "Kalmora.crash" keeps an earlier connection (A) for the next start, B is saved into a
// file of its own. That file can no longer be written (a folder took its place) when B ends, while
// a command of the main window is busy: B's end waits for it, and C, seen meanwhile, is held and
// saved in a file of its own. The clock steps before the command returns, so B's end saves C's
// file again (its start moved) after B's own last save failed, right before B is stored. B's
// store fails too. B is judged by its own file's saves, not by C's, saved last: the user is told
// that B is lost, never that it stays saved.
TEST_F(ConnectionRoadTest, AConnectionsOwnFileIsJudgedByItsOwnSaves) {
    start();
    media.Set(4);
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS);
    run(20);
    fs::create_directories(periodFile()); // no store succeeds from here on
    messages.expect("wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei");
    hub.OnDisconnect();
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); }));
    ASSERT_TRUE(road().Keeper().Kept());

    at(2026, 3, 16, 11, 0, 0);
    hub.OnConnect(source::RAS);
    run(5);
    const fs::path folder = road().Keeper().File().Path().parent_path();
    std::optional<fs::path> own;
    for (const auto& [file, state] : StatesOnDisk(folder))
        if (state.StartSecond() == 39600) own = file;
    ASSERT_TRUE(own) << "B has no file of its own";
    ASSERT_NE(*own, road().Keeper().File().Path());
    // B's file can no longer be written: a folder stands in its place. The period file is now a
    // link that leads nowhere: B's store tells that anew.
    fs::remove(*own);
    fs::create_directory(*own);
    fs::remove(periodFile());
    fs::create_symlink(dirs.root / "nirgends", periodFile());

    const std::size_t toldBefore = messages.shown.size();
    shell->Main().BeginBusy(); // a command of the main window under way
    at(2026, 3, 16, 11, 0, 10);
    hub.OnDisconnect(); // B's end, waiting for the command
    ASSERT_FALSE(road().EndAwaited());
    ASSERT_EQ(road().Phase(), RoadPhase::Metering) << "B's end did not wait for the command";
    at(2026, 3, 16, 11, 0, 11);
    hub.OnConnect(source::RAS); // C, held, saved in a file of its own
    ASSERT_EQ(road().Phase(), RoadPhase::Metering) << "C was not held behind B's end";
    ASSERT_TRUE(Offered(StatesOnDisk(folder), 39611)) << "C has no file of its own";
    test::MoveClock(clk, 60LL * 1000000); // the clock steps a minute ahead
    messages.expect("nicht vorhanden ist");
    messages.expect("Auch diese Verbindung konnte nicht gespeichert werden.");
    shell->Main().EndBusy(); // B is stored now
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); }));
    for (std::size_t i = toldBefore; i < messages.shown.size(); ++i)
        EXPECT_EQ(messages.shown[i].text.find("bleibt"), std::string::npos) << "B told kept: " << messages.shown[i].text;

    // With the period file gone, C's end stores A first, then C, from its start moved with the
    // clock (its file saved so at B's end).
    fs::remove(periodFile());
    ASSERT_TRUE(test::pumpUntil([&] { return road().Phase() == RoadPhase::Metering; }));
    at(2026, 3, 16, 11, 2, 0);
    hub.OnDisconnect();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_EQ(Conn(records[1]).Start(), 39671);
}

// While A is classified (the wizard is open) and has ended, B is held in a file of its own, which
// can no longer be written (a folder took its place) when B ends; C, held behind it, is saved in
// a file of its own after that. The next second tells that a connection cannot be saved for a
// crash: B's file by B's saves, whatever C's last save did.
TEST_F(ConnectionRoadTest, AHeldConnectionsFailedSaveIsToldWhateverTheNextOnesSaveDid) {
    start(/*defaults=*/false);
    media.Set(4); // calls: no lead time
    const fs::path folder = road().Keeper().File().Path().parent_path();
    wizard.during = [&] {
        at(2026, 3, 16, 10, 0, 5);
        hub.OnDisconnect(); // A ends while it is classified
        at(2026, 3, 16, 10, 0, 6);
        hub.OnConnect(source::RAS); // B, held
        std::optional<fs::path> own;
        for (const auto& [file, state] : StatesOnDisk(folder))
            if (state.StartSecond() == 36006) own = file;
        ASSERT_TRUE(own) << "B has no file of its own";
        fs::remove(*own);
        fs::create_directory(*own);
        at(2026, 3, 16, 10, 0, 7);
        hub.OnDisconnect(); // B's end: its save fails
        at(2026, 3, 16, 10, 0, 8);
        hub.OnConnect(source::RAS); // C, held, saved last
        ASSERT_TRUE(Offered(StatesOnDisk(folder), 36008)) << "C's own file was not saved";
        messages.expect("Die laufende Verbindung kann nicht für den Fall eines Programmabbruchs gesichert werden");
        run(1);
        ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); })) << "B's failed save was not told";
        fs::remove(*own); // B's name is free again: taken up, B goes into "Kalmora.crash"
        messages.expect("Es wurde eine neue Voreinstellung"); // A's, at its end
    };
    at(2026, 3, 16, 10, 0, 0);
    hub.OnConnect(source::RAS); // A
    ASSERT_TRUE(test::pumpUntil([&] { return road().Phase() == RoadPhase::Metering; })) << "C was not taken up";
    ASSERT_TRUE(test::pumpUntil([&] { return messages.done(); }));
    at(2026, 3, 16, 10, 1, 0);
    hub.OnDisconnect();
    const auto records = stored();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Conn(records[0]).Start(), 36000);
    EXPECT_EQ(Conn(records[1]).Start(), 36006);
    EXPECT_EQ(Conn(records[2]).Start(), 36008);
}
