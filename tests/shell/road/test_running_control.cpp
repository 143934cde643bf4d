// The main window while it runs: requests of other programs over the real request socket,
// logind's sleep and shutdown on a private bus, SIGTERM, the exit paths, exceptions that
// escape an event handler, the monitor lock and the second B channel, the tariff zone choice.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocalSocket>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/TCheckBoxGrid.h"
#include "components/TRePosApp.h"
#include "dialogs/ModalRun.h"
#include "components/TTrayIcon95.h"
#include "shell/main/Tray.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/LogindEvents.h"
#include "platform/qt/TermSignal.h"
#include "settings/HelpTopics.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/ConnectionRelay.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/assembly/ExceptionReport.h"
#include "shell/commands/ExitSequence.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/road/MonitorControl.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/StartUp.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/main/TMain.h"
#include "shell/main/TariffZoneChoice.h"
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>
#include "support/Fakes.h"
#include "support/FakeLogin1.h"
#include "support/PrivateBus.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/StoredSettings.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"

using namespace kalmora;
namespace fs = std::filesystem;

// The shell tests run under the program's own application object, so that an exception that
// escapes an event handler reaches the program's handler.
static const bool kProgramApplication = [] {
    test::qtAppFactory() = [](int& argc, char** argv) -> QApplication* { return new KalmoraApplication(argc, argv); };
    return true;
}();

namespace {

using test::pumpUntil;

// The connection road as the monitor control and the exit see it: a record is stored at
// each end of a metered connection.
class FakeRoad : public IConnectionLifecycle {
public:
    MainState* state = nullptr;
    std::vector<std::int16_t> sources;
    int stored = 0;
    bool timer = false;
    std::function<void()> whileStoring;
    void ConnectionStarted(std::int16_t source, bool, std::int64_t) override {
        sources.push_back(source);
        state->Metering = true;
    }
    void ConnectionEnded() override {
        if (!state->Metering) return;
        if (whileStoring) whileStoring();
        ++stored;
        state->Metering = false;
    }
    bool MeteringTimerRunning() const override { return timer; }
    bool ConnectionMetered() const override { return state->Metering || timer; }
};

class FakeHotKey : public IGlobalHotKey {
public:
    std::uint16_t registered = 0;
    int unregistered = 0;
    bool Register(std::uint16_t shortcut) override {
        registered = shortcut;
        return true;
    }
    void Unregister() override {
        registered = 0;
        ++unregistered;
    }
};

class RunningTest : public ::testing::Test {
protected:
    RunningTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 15, 10, 0, 0, 0};
        setClock(&clk);
        dialogs.newUserName = "Anna";
    }
    ~RunningTest() override {
        shell.reset();
        setClock(nullptr);
    }

    // The shell over the fakes: the hub as monitor and the fake road.
    void makeShell() {
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, nullptr, nullptr};
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, &fakes);
        o.connection = &road;
        o.hotKey = &hotKey;
        if (!programDir.empty()) o.programDir = programDir;
        shell.reset();
        shell = std::make_unique<ShellAssembly>(std::move(o));
        shell->StartUpSteps().currencySymbol = "€";
        road.state = &shell->Main().State;
    }
    // A first start with user "Anna".
    void start() {
        makeShell();
        messages.expect("Sie haben Kalmora das erste Mal gestartet.");
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        ASSERT_TRUE(messages.done());
        shell->Exit().quit = [this] { ++quits; };
    }
    MainState& state() { return shell->Main().State; }
    void connect(std::int16_t source = 1) { shell->Connection().ConnectionStarted(source, false, 0); }
    void disconnect() { shell->Connection().ConnectionEnded(); }

    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeMonitorHub hub;
    test::FakeTapi tapi;
    test::FakeSerial serial;
    test::FakeRemote remote;
    FakeRoad road;
    FakeHotKey hotKey;
    int quits = 0;
    fs::path programDir; // empty: the shipped resources
    std::unique_ptr<ShellAssembly> shell;
};

// ---- requests of other programs -----------------------------------------------------------

class RequestsTest : public RunningTest {
protected:
    void SetUp() override {
        start();
        ASSERT_TRUE(socketDir.isValid());
        path = socketDir.filePath(QStringLiteral("ipc"));
        server.setRequestHandler([this](const QByteArray& line) { return shell->Requests().Handle(line); });
        ASSERT_TRUE(server.listen(path));
    }
    // Sends one line and returns what came back before the program closed the connection.
    QByteArray ask(const QByteArray& line) {
        QLocalSocket socket;
        socket.connectToServer(path);
        EXPECT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(line + '\n');
        socket.flush();
        QByteArray got;
        pumpUntil([&] {
            got += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        });
        got += socket.readAll();
        return got.trimmed();
    }
    QTemporaryDir socketDir;
    QString path;
    LocalRequestServer server;
};

TEST_F(RequestsTest, StatusReadyAndExitAfterConnection) {
    EXPECT_EQ(ask("7FFD 16"), "7FFD 17");
    connect();
    EXPECT_EQ(ask("7FFD 16"), "7FFD 18");
    disconnect();
    EXPECT_EQ(ask("7FFD 99"), ""); // another wParam: no answer

    state().StartingUp = true;
    EXPECT_EQ(ask("7FFC"), "7FFC 0");
    EXPECT_EQ(ask("7FFD 16"), "7FFD 18"); // starting counts as busy
    state().StartingUp = false;
    EXPECT_EQ(ask("7FFC"), "7FFC 1");

    EXPECT_FALSE(state().ExitAfterConnection);
    EXPECT_EQ(ask("7FFB"), "7FFB 1");
    EXPECT_TRUE(state().ExitAfterConnection);
    EXPECT_EQ(ask("nonsense"), "");
    EXPECT_EQ(quits, 0);
}

TEST_F(RequestsTest, EndRequestIsAcceptedOnlyWhenTheCloseQueryAllowsIt) {
    // Metering: refused, nothing closes.
    connect();
    EXPECT_EQ(ask("7FFD 32"), "7FFD 34");
    disconnect();
    EXPECT_FALSE(shell->Exit().Ended());

    // A busy main window refuses the close query.
    shell->Main().BeginBusy();
    EXPECT_EQ(ask("7FFD 32"), "7FFD 34");
    shell->Main().EndBusy();
    // A user without the right to end the program.
    state().CurrentUser = "Niemand";
    messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
    EXPECT_EQ(ask("7FFD 32"), "7FFD 34");
    EXPECT_TRUE(messages.done());
    state().CurrentUser = "Anna";
    EXPECT_FALSE(shell->Exit().Ended());
    EXPECT_EQ(quits, 0);

    // Idle: accepted, and the program ends after the answer.
    EXPECT_EQ(ask("7FFD 32"), "7FFD 33");
    ASSERT_TRUE(pumpUntil([&] { return shell->Exit().Ended(); }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(road.stored, 1); // only the connection that ended by itself
}

TEST_F(RequestsTest, PeersOfAnotherUserAreRefused) {
    server.setOwnUid(::getuid() + 1);
    EXPECT_EQ(ask("7FFD 16"), "");
    EXPECT_EQ(server.refusedPeers(), 1);
}

TEST_F(RequestsTest, TrafficMonitorCancelBlocksRequestsUntilTheConnectionEnds) {
    ask("7D05 1"); // not metering: ignored
    connect();
    messages.expect("Der Volumetra hat die Trennung", mrCancel);
    EXPECT_EQ(ask("7D05 1"), "");
    EXPECT_TRUE(messages.done());
    EXPECT_TRUE(shell->Requests().VolumetraRequestDeclined());
    ask("7D05 1"); // blocked: no question (an unexpected one fails the test)
    disconnect();
    EXPECT_FALSE(shell->Requests().VolumetraRequestDeclined());

    // The next connection asks again; Yes flips the end-of-unit disconnect, withdrawing flips it back.
    connect();
    QAction* endOfUnit = shell->Main().Actions().action("AutoDisconnectEndUnit1");
    endOfUnit->setEnabled(true);
    messages.expect("Der Volumetra hat die Trennung", mrYes);
    ask("7D05 1");
    EXPECT_TRUE(endOfUnit->isChecked());
    EXPECT_TRUE(shell->Requests().VolumetraDisconnectRequested());
    ask("7D05 0");
    EXPECT_FALSE(endOfUnit->isChecked());
    EXPECT_TRUE(messages.done());
}

TEST_F(RequestsTest, AddOnNoticesAndTheRestoreRequest) {
    QAction* callMonitor = shell->Main().Actions().action("KalmoraCAPI20Anrufmonitor");
    callMonitor->setChecked(true);
    ask("7D00");
    EXPECT_FALSE(callMonitor->isChecked());

    shell->Ini().TrayiconVisible = true;
    shell->Main().hide();
    ask("0112 7FFE");
    EXPECT_TRUE(shell->Main().isVisible());
    shell->Main().hide();
    state().StartingUp = true; // not while starting
    ask("0112 7FFE");
    EXPECT_FALSE(shell->Main().isVisible());
    state().StartingUp = false;
}

// A second instance's restore request, both ways it comes (the second start's "RESTORE", as
// the program block binds it, and the line "0112 7FFE"), brings the main window back only with
// the tray icon switched on and the start-up through.
TEST_F(RequestsTest, ASecondStartRestoresOnlyWithTheTrayIconAfterTheStartUp) {
    QObject::connect(&server, &LocalRequestServer::restoreRequested, &shell->Main(),
                     [this] { shell->Events().SecondStart(); });
    struct Case {
        const char* what;
        bool trayIcon, startingUp, shown;
    } cases[] = {{"tray icon on", true, false, true},
                 {"tray icon off", false, false, false},
                 {"starting", true, true, false}};
    TMain& main = shell->Main();
    for (const char* line : {kRestoreRequest, "0112 7FFE"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(line) + ": " + c.what);
            shell->Ini().TrayiconVisible = c.trayIcon;
            state().StartingUp = c.startingUp;
            main.hide();
            ask(line);
            QCoreApplication::processEvents();
            EXPECT_EQ(main.isVisible(), c.shown);
            state().StartingUp = false;
        }
    }
}

// ---- logind and the termination signals ----------------------------------------------------

class LogindTest : public RunningTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        bus = std::make_unique<test::PrivateBus>(dir.path().toStdString());
        ASSERT_FALSE(bus->address.isEmpty()) << "dbus-daemon did not start (package dbus)";
        logind1 = std::make_unique<test::VirtualService<test::FakeLogin1>>(test::kLogin1Service, test::kLogin1Path);
        ASSERT_TRUE(logind1->publish(bus->address));
        fake = logind1->fake.get();
        start();
        logind = std::make_unique<LogindEvents>(bus->address);
    }
    void TearDown() override {
        shell.reset();
        logind.reset();
        logind1.reset();
        bus.reset();
    }
    void emitSignal(const char* name, bool start) {
        logind1->emitSignal(test::kLogin1Manager, QString::fromLatin1(name), {start});
    }

    QTemporaryDir dir;
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::VirtualService<test::FakeLogin1>> logind1;
    test::FakeLogin1* fake = nullptr;
    std::unique_ptr<LogindEvents> logind;
};

TEST_F(LogindTest, ResumeSuspendsTheMonitorAndResumesItTwoSecondsLater) {
    ASSERT_TRUE(hub.active);
    std::vector<std::pair<int, std::function<void()>>> pending;
    shell->Events().later = [&](int ms, std::function<void()> step) { pending.emplace_back(ms, std::move(step)); };
    shell->Events().watch(logind.get(), nullptr);
    emitSignal("PrepareForSleep", true); // going to sleep: nothing yet
    emitSignal("PrepareForSleep", false);
    ASSERT_TRUE(pumpUntil([&] { return !pending.empty(); }));
    EXPECT_FALSE(hub.active);
    EXPECT_TRUE(shell->MonitorSwitches().Locked());
    EXPECT_FALSE(state().MonitoringResumed);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, 2000);
    pending[0].second();
    EXPECT_TRUE(hub.active);
    EXPECT_FALSE(shell->MonitorSwitches().Locked());
    EXPECT_TRUE(state().MonitoringResumed);
}

// A sleep during a connection waits for nothing: the lock goes at once (logind would otherwise
// wait its whole delay), the connection goes on, and after the wake-up the lock is held again.
TEST_F(LogindTest, ASleepLetsTheLockGoAndTheWakeUpTakesItAgain) {
    shell->Events().later = [](int, std::function<void()> step) { step(); };
    shell->Events().watch(logind.get(), nullptr);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return logind->holdsDelayLock(); }));
    emitSignal("PrepareForSleep", true);
    EXPECT_TRUE(pumpUntil([&] { return !logind->holdsDelayLock(); })) << "the sleep waits for the lock";
    EXPECT_TRUE(fake->released(0, 2000));
    EXPECT_TRUE(state().Metering);
    EXPECT_EQ(road.stored, 0);
    emitSignal("PrepareForSleep", false);
    ASSERT_TRUE(pumpUntil([&] { return logind->holdsDelayLock(); })) << "no lock after the wake-up";
    EXPECT_EQ(fake->inhibits(), 2);
}

TEST_F(LogindTest, ShutdownWhileMeteringStoresTheConnectionBeforeTheLockGoes) {
    shell->Ini().ExtendedCfg.WarnOnExitWhileCalculating = true; // a shutdown does not wait for the question
    shell->Events().watch(logind.get(), nullptr);
    EXPECT_FALSE(logind->holdsDelayLock());
    connect();
    ASSERT_TRUE(pumpUntil([&] { return logind->holdsDelayLock(); })); // the lock arrives with logind's answer
    EXPECT_EQ(fake->inhibits(), 1);
    EXPECT_EQ(fake->lastInhibit().value(0), "shutdown:sleep");
    EXPECT_EQ(fake->lastInhibit().value(3), "delay");
    bool heldWhileStoring = false;
    road.whileStoring = [&] { heldWhileStoring = logind->holdsDelayLock(); };

    emitSignal("PrepareForShutdown", true);
    ASSERT_TRUE(pumpUntil([&] { return shell->Exit().Ended(); }));
    EXPECT_EQ(road.stored, 1);
    EXPECT_TRUE(heldWhileStoring);
    EXPECT_FALSE(logind->holdsDelayLock());
    EXPECT_TRUE(fake->released(0, 2000));
    EXPECT_EQ(quits, 1);
}

// A logind that hangs on Inhibit: the connection is metered at once, and a shutdown while the
// question waits stores it and ends the program all the same.
TEST_F(LogindTest, ALogindSilentOnTheLockHoldsNothingUp) {
    fake->setSilent({QStringLiteral("Inhibit")});
    shell->Events().watch(logind.get(), nullptr);
    const auto asked = std::chrono::steady_clock::now();
    connect();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000)) << "the connection waited for logind";
    EXPECT_TRUE(state().Metering);
    ASSERT_TRUE(pumpUntil([&] { return fake->calls().contains("Inhibit shutdown:sleep delay unanswered"); }));
    EXPECT_TRUE(logind->askingForLock());
    EXPECT_FALSE(logind->holdsDelayLock());
    emitSignal("PrepareForShutdown", true);
    ASSERT_TRUE(pumpUntil([&] { return shell->Exit().Ended(); }));
    EXPECT_EQ(road.stored, 1);
    EXPECT_EQ(quits, 1);
}

// A lock released before logind's answer arrived is let go as soon as it does.
TEST_F(LogindTest, ALockThatArrivesAfterItsReleaseGoesAtOnce) {
    ASSERT_TRUE(logind->takeDelayLock());
    logind->releaseDelayLock();
    QSignalSpy answered(logind.get(), &LogindEvents::delayLockAnswered);
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_FALSE(answered.at(0).at(0).toBool());
    EXPECT_FALSE(logind->holdsDelayLock());
    EXPECT_EQ(fake->inhibits(), 1);
    EXPECT_TRUE(pumpUntil([&] { return fake->released(0); }));
    // Asked again: held.
    ASSERT_TRUE(logind->takeDelayLock());
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_TRUE(logind->holdsDelayLock());
}

TEST_F(RunningTest, WithoutLogindMeteringGoesOnWithoutTheLock) {
    start();
    QTemporaryDir dir;
    test::PrivateBus bus(dir.path().toStdString());
    ASSERT_FALSE(bus.address.isEmpty());
    LogindEvents logind(bus.address);
    shell->Events().watch(&logind, nullptr);
    connect();
    EXPECT_TRUE(state().Metering);
    EXPECT_FALSE(logind.holdsDelayLock());
    disconnect();
    EXPECT_EQ(road.stored, 1);
    shell->Events().stop();
}

// SIGTERM ends the program whatever is open: a metered connection is stored first, also during
// a busy spell (a command waiting in its window), which no longer refuses the end.
TEST_F(RunningTest, SigtermEndsWhateverIsOpen) {
    struct Row {
        const char* name;
        bool metering, busy;
    };
    const Row rows[] = {{"idle", false, false}, {"metering", true, false}, {"busy spell while metering", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDirs fresh;
        road = FakeRoad{};
        quits = 0;
        start();
        TermSignal term;
        ASSERT_TRUE(term.installed());
        int seen = 0;
        QObject::connect(&term, &TermSignal::terminateRequested, [&] { ++seen; });
        shell->Events().watch(nullptr, &term);
        if (row.metering) connect();
        if (row.busy) shell->Main().BeginBusy();
        ::raise(SIGTERM);
        ASSERT_TRUE(pumpUntil([&] { return seen == 1; }));
        EXPECT_TRUE(shell->Exit().Ended());
        EXPECT_EQ(road.stored, row.metering ? 1 : 0);
        EXPECT_EQ(quits, 1);
        if (row.busy) shell->Main().EndBusy();
        shell.reset();
    }
}

TEST_F(RunningTest, TheHotKeyRestoresAHiddenWindowOnly) {
    start();
    EXPECT_EQ(hotKey.registered, 49239); // Ctrl+Alt+W
    TMain& w = shell->Main();
    w.hide();
    hotKey.pressed();
    EXPECT_TRUE(w.isVisible());
    w.showMinimized();
    hotKey.pressed();
    EXPECT_FALSE(w.isMinimized());
    ASSERT_TRUE(shell->Exit().Close());
    EXPECT_EQ(hotKey.registered, 0);

    EXPECT_EQ(KeySymOfVirtualKey('W'), 0x77u);
    EXPECT_EQ(KeySymOfVirtualKey('5'), 0x35u);
    EXPECT_EQ(KeySymOfVirtualKey(0x70), 0xffbeu); // F1
    EXPECT_EQ(KeySymOfVirtualKey(0x07), 0u);
    EXPECT_EQ(X11ModifiersOfShortcut(49239), 4 | 8);
    EXPECT_EQ(X11ModifiersOfShortcut(0x2000 | 'A'), 1);
}

// ---- the exit paths ------------------------------------------------------------------------

TEST_F(RunningTest, ExitPaths) {
    struct Case {
        const char* name;
        bool metering;
        const char* user;
        int answer; // 0: no question expected
        bool ends;
        int stored;
    };
    const Case cases[] = {
        {"no right 0", false, "Niemand", 0, false, 0},
        {"idle", false, "Anna", 0, true, 0},
        {"metering, No keeps metering", true, "Anna", mrNo, false, 0},
        {"metering, Yes stores then quits", true, "Anna", mrYes, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDirs fresh; // each case is a first start
        road = FakeRoad{};
        quits = 0;
        start();
        shell->Ini().ExtendedCfg.WarnOnExitWhileCalculating = true;
        if (c.metering) connect();
        state().CurrentUser = c.user;
        if (c.answer) messages.expect("Gebührenberechnung läuft. Möchten Sie Kalmora wirklich beenden?", c.answer);
        if (std::string(c.user) == "Niemand") messages.expect("Sie verfügen nicht über die erforderlichen Rechte");
        shell->Main().Actions().updateActionStates();
        shell->Main().Actions().trigger("Beenden1");
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(shell->Exit().Ended(), c.ends);
        EXPECT_EQ(quits, c.ends ? 1 : 0);
        EXPECT_EQ(road.stored, c.stored);
        EXPECT_EQ(state().Metering, c.metering && !c.ends);
        shell.reset();
    }
}

TEST_F(RunningTest, EndingMaximisedKeepsTheSavedPosition) {
    start();
    TMain& w = shell->Main();
    auto stored = [] {
        QWidget probe;
        TRePosApp pos(&probe);
        pos.SetInifileName(QStringLiteral("Software\\Ostrel Software\\Kalmora\\Initialization"));
        pos.SectionName = QStringLiteral("MainWindowPosition");
        pos.LoadAppPosition(false);
        return probe.geometry();
    };
    w.showNormal();
    w.setGeometry(40, 50, 500, 400);
    w.RePosApp->SaveAppPosition(false);
    const QRect saved = stored();
    w.setGeometry(120, 90, 300, 200);
    w.showMaximized();
    ASSERT_TRUE(w.isMaximized());
    ASSERT_TRUE(shell->Exit().Close());
    EXPECT_EQ(stored(), saved);
}

TEST_F(RunningTest, CancelledLogOnSavesNothingAndLeavesTheCrashFile) {
    start();
    const std::string lastUser = shell->Ini().LastConfig.LastUser;
    const fs::path crash = shell->Road().Keeper().File().Path();
    fs::create_directories(crash.parent_path());
    std::ofstream(crash) << "x";
    state().StartingUp = true;
    state().AnotherInstance = true;
    state().CurrentUser = "Jemand";
    shell->Exit().shutdownSequence();
    EXPECT_TRUE(fs::exists(crash));
    EXPECT_EQ(shell->Ini().LastConfig.LastUser, lastUser);
    fs::remove(crash);
}

// A log-on cancelled after "Als anderer Nutzer anmelden..." ends the program through the close
// query: the connection that runs is stored first, without the question.
TEST_F(RunningTest, ACancelledUserSwitchStoresTheConnectionAndEnds) {
    start();
    shell->Ini().ExtendedCfg.WarnOnExitWhileCalculating = true;
    connect();
    dialogs.loginAnswers.clear(); // cancelled
    ASSERT_TRUE(shell->Main().Actions().trigger("mnuUserLogout"));
    EXPECT_TRUE(shell->Exit().Ended());
    EXPECT_EQ(road.stored, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(messages.done());
}

// The end keeps what the session chose: the provider in use (only this save writes it), the
// column widths the user dragged, which "Spalten..." keeps as well, and the tool bar.
TEST_F(RunningTest, TheEndSavesTheProviderAndTheDraggedColumnWidths) {
    start();
    TCalcFileIO& e = shell->Engine();
    ASSERT_NE(e.Providers, nullptr);
    const std::string provider = e.Providers->GetProviderName(0);
    ASSERT_FALSE(provider.empty());
    e.Providers->AddUserProvider("Anna", provider);
    e.Providers->SelectUserProviderByName("Anna", true, provider);
    ASSERT_NE(e.Providers->CurrentEntry, nullptr);

    TCheckBoxGrid& grid = *shell->Main().Connections;
    const int wider = grid.ColWidths(2) + 41;
    grid.horizontalHeader()->resizeSection(2, wider); // as the mouse drags it
    ModalAnswers::push([](QDialog& d) {
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(shell->Main().Actions().trigger("Spalten1"));
    EXPECT_EQ(grid.ColWidths(2), wider) << "the column chooser keeps the dragged width";
    grid.horizontalHeader()->resizeSection(3, grid.ColWidths(3) + 23);
    const int third = grid.ColWidths(3);
    // Ended from the tray: the window is hidden, its tool bar is not.
    ASSERT_FALSE(shell->Main().ToolBar1->isHidden());
    shell->Main().hide();

    ASSERT_TRUE(shell->Exit().Close());
    TIniEntries saved;
    test::LoadStoredSettings(saved);
    EXPECT_EQ(saved.LastConfig.LastProvider, provider);
    ASSERT_GE(saved.ListColumns.size(), 3u);
    EXPECT_EQ(saved.ListColumns[1].Width, wider);
    EXPECT_EQ(saved.ListColumns[2].Width, third);
    EXPECT_TRUE(saved.ToolbarVisible);
}

// An end asked for while the main window is made (SIGTERM, a shutdown): its dialogs close, the
// start-up stops and saves nothing; a second start meanwhile does not show the half-made window.
TEST_F(RunningTest, AnEndDuringTheStartUpStopsIt) {
    makeShell();
    dialogs.whileNewUserOpen = [this] {
        shell->Events().SecondStart();
        EXPECT_FALSE(shell->Main().isVisible());
        shell->Events().Terminate();
    };
    EXPECT_FALSE(shell->MainOnCreate());
    EXPECT_TRUE(state().AnotherInstance) << "a start-up that ended saves nothing";
    EXPECT_EQ(dialogs.newUserCalls, 1);
    EXPECT_TRUE(dialogs.loginRequests.empty());
    EXPECT_FALSE(shell->Main().isVisible());
    EXPECT_FALSE(shell->Exit().Ended());
    EXPECT_EQ(quits, 0);
}

// A SIGTERM while the last questions of the start-up are still to come ends the program at once:
// the end never waits for an answer.
TEST_F(RunningTest, AnEndDuringTheLastStartUpQuestionsComesAtOnce) {
    makeShell();
    ASSERT_TRUE(shell->MainOnCreate());
    shell->Exit().quit = [this] { ++quits; };
    shell->Events().Terminate(); // the main window is made, the start-up's questions are not through
    EXPECT_TRUE(shell->Exit().Ended());
    messages.expect("Sie haben Kalmora das erste Mal gestartet.");
    shell->CompleteStartUp();
    EXPECT_TRUE(shell->Exit().Ended());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(shell->Ini().LastConfig.LastUser, "Anna");
}

// ---- exceptions ----------------------------------------------------------------------------

TEST(ExceptionReport, VersionTextAndReportLine) {
    EXPECT_EQ(VersionText("3.75.0.12"), "Version 3.75 [3.75.0.0012]");
    EXPECT_EQ(VersionText(""), "Version ");
    EXPECT_EQ(ExceptionReportLine("Version 3.75", false, "x", 0x401000),
              "Version 3.75 Betrieb: \"x\" Adresse: 00000000000000401000");
    EXPECT_EQ(ExceptionReportLine("V", true, "y", 0), "V Berechnung: \"y\" Adresse: 00000000000000000000");
}

TEST_F(RunningTest, AnOverflowFromAQueuedSlotWritesTheReport) {
    start();
    state().ExceptionLog = true;
    const fs::path report = shell->Exceptions().ReportPath();
    messages.expect("Während der Verwendung von Kalmora ist eine Exception \"zu groß\" aufgetreten.");
    bool ran = false;
    QTimer::singleShot(0, &shell->Main(), [&] {
        ran = true;
        throw std::overflow_error("zu groß");
    });
    ASSERT_TRUE(pumpUntil([&] { return ran && messages.done(); }));
    std::ifstream in(report);
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    EXPECT_EQ(first.rfind("Version ", 0), 0u) << first;
    EXPECT_NE(first.find(" Betrieb: \"zu groß\" Adresse: 00000000000000000000"), std::string::npos) << first;
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(rest.find('['), std::string::npos); // the settings follow in INI form
    struct stat st {};
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A report that cannot be written still shows the message.
    fs::remove(report);
    fs::create_directory(report); // the file's place is taken
    messages.expect("\"nicht schreibbar\"");
    QTimer::singleShot(0, &shell->Main(), [] { throw std::range_error("nicht schreibbar"); });
    ASSERT_TRUE(pumpUntil([&] { return messages.done(); }));
    fs::remove(report);

    // Without "/ExceptionLog" only the crash-recovery file goes.
    state().ExceptionLog = false;
    ran = false;
    QTimer::singleShot(0, &shell->Main(), [&] {
        ran = true;
        throw std::overflow_error("still");
    });
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    EXPECT_FALSE(fs::exists(report));
}

// The message of a reported exception names the support address of the about box: the built-in
// one, or the first line of the program folder's "email.dat".
TEST_F(RunningTest, TheExceptionMessageNamesTheSupportAddress) {
    // A program folder of the shipped files and an "email.dat" of its own.
    const fs::path own = dirs.root / "program";
    fs::create_directories(own);
    for (const auto& entry : fs::directory_iterator(KALMORA_SOURCE_RESOURCES))
        fs::create_symlink(entry.path(), own / entry.path().filename());
    std::ofstream(own / "email.dat") << "hilfe@example.org\nzweite@example.org\n";
    struct Row {
        fs::path programFolder;
        const char* address;
    };
    const Row rows[] = {{KALMORA_SOURCE_RESOURCES, "support@kalmora.de"}, {own, "hilfe@example.org"}};
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        programDir = row.programFolder; // a program run from that folder
        makeShell();
        ASSERT_TRUE(shell->MainOnCreate());
        shell->CompleteStartUp();
        state().ExceptionLog = true; // "/ExceptionLog"
        messages.expect(std::string("(E-Mail: ") + row.address + ")");
        bool ran = false;
        QTimer::singleShot(0, &shell->Main(), [&] {
            ran = true;
            throw std::overflow_error("zu groß");
        });
        ASSERT_TRUE(pumpUntil([&] { return ran && messages.done(); }));
    }
}

// ---- monitor control -----------------------------------------------------------------------

// Suspending twice and resuming once gives every one of the ten switches back the state it had
// (in the serial-port mode the port's two commands are on, the remote server's two are off), and
// no pass of the commands lifts the lock meanwhile.
TEST_F(RunningTest, SuspendTwiceResumeOnceRestoresTheTenStates) {
    start();
    serial.present = {1};
    state().ComPortNumber = 1;
    MonitorSwitch& mc = shell->MonitorSwitches();
    mc.StartCOMMonitoring();
    ActionRegistry& a = shell->Main().Actions();
    std::vector<bool> before;
    for (const char* name : kMonitorSwitchActions) before.push_back(a.action(name)->isEnabled());
    EXPECT_NE(std::count(before.begin(), before.end(), true), 0);
    EXPECT_NE(std::count(before.begin(), before.end(), false), 0);
    mc.SuspendMonitoring();
    mc.SuspendMonitoring();
    a.updateActionStates();
    for (const char* name : kMonitorSwitchActions) EXPECT_FALSE(a.action(name)->isEnabled()) << name;
    mc.ResumeMonitoring();
    std::size_t i = 0;
    for (const char* name : kMonitorSwitchActions) EXPECT_EQ(a.action(name)->isEnabled(), before[i++]) << name;
}

TEST_F(RunningTest, SecondChannelSegments) {
    start();
    MonitorSwitch& mc = shell->MonitorSwitches();
    auto& segments = shell->Engine().Running.Segments;
    QAction* bundling = shell->Main().Actions().action("ISDNDoubleMenuItem1");
    bundling->setChecked(false);
    mc.CAPIRASConnected(2);
    ASSERT_TRUE(state().Metering);
    // Up and down twice: two closed segments.
    clk.t.hour = 10, clk.t.minute = 1;
    mc.SecondChannelUp();
    EXPECT_TRUE(bundling->isChecked());
    clk.t.minute = 2;
    mc.SecondChannelDown();
    clk.t.minute = 3;
    mc.SecondChannelUp();
    clk.t.minute = 4;
    mc.SecondChannelDown();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].Start, 36060);
    EXPECT_EQ(segments[0].End, 36120);
    EXPECT_EQ(segments[1].Start, 36180);
    EXPECT_EQ(segments[1].End, 36240);
    EXPECT_FALSE(bundling->isChecked());

    // Bundling on from the start: going down makes one segment from the start.
    segments.clear();
    shell->Engine().Running.StartSecond = 36000;
    bundling->setChecked(true);
    clk.t.minute = 5;
    mc.SecondChannelDown();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].Start, 36000);
    EXPECT_EQ(segments[0].End, 36300);

    // The channel icon: frame 3 both, 1 the first, 2 the second, the default frame none.
    TTrayIcon95* isdn = shell->TrayIcons().ISDNTrayIcon();
    ASSERT_NE(isdn, nullptr);
    const std::pair<bool, bool> channels[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const int frames[] = {3, 1, 2, 0};
    for (int k = 0; k < 4; ++k) {
        mc.CAPIRASChannelsChanged(channels[k].first, channels[k].second);
        EXPECT_EQ(isdn->GetShowIcon(), frames[k]);
    }

    // Switched on by the second channel: switched off again at the end of the connection.
    mc.SecondChannelUp();
    EXPECT_TRUE(shell->Ini().ISDNDouble);
    mc.CAPIRASDisconnected();
    EXPECT_FALSE(state().Metering);
    EXPECT_FALSE(bundling->isChecked());
    EXPECT_FALSE(shell->Ini().ISDNDouble);
    // A manual setting stays.
    bundling->setChecked(true);
    shell->Ini().ISDNDouble = true;
    mc.CAPIRASConnected(2);
    mc.CAPIRASDisconnected();
    EXPECT_TRUE(bundling->isChecked());
    EXPECT_TRUE(shell->Ini().ISDNDouble);
    EXPECT_EQ(road.sources, (std::vector<std::int16_t>{2, 2}));
}

TEST_F(RunningTest, SwitchesRefuseWhileMeteredAndManualRecordingSuspends) {
    start();
    MonitorSwitch& mc = shell->MonitorSwitches();
    ASSERT_TRUE(state().CAPIRASMode);
    // The metering timer runs: the RAS message, nothing changes.
    road.timer = true;
    state().CAPIRASMode = false;
    messages.expect("Zeiterfassung läuft. RAS-Überwachung kann nicht eingeschalten werden.");
    mc.CAPIRASMonitorClick();
    EXPECT_TRUE(messages.done());
    road.timer = false;
    state().CAPIRASMode = true;

    // Switching off and to the remote server.
    mc.KeineberwachungClick();
    EXPECT_FALSE(hub.active);
    EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "Keine Überwachung.");
    mc.ICSMonitorClick();
    EXPECT_TRUE(remote.active);
    EXPECT_TRUE(state().VermittlaMode);
    mc.CAPIRASMonitorClick();
    EXPECT_FALSE(remote.active);
    EXPECT_TRUE(hub.active);

    // The manual recording: source 64, "Echtzeit", the monitor suspended until it stops.
    mc.RealTimeBtnClick();
    EXPECT_TRUE(state().ManualRecording);
    EXPECT_EQ(road.sources.back(), kSourceManualRecording);
    EXPECT_EQ(shell->Main().CurrMonitorDevice->text(), "Echtzeit");
    EXPECT_FALSE(hub.active);
    EXPECT_TRUE(mc.Locked());
    // A carrier during it neither starts nor ends anything.
    mc.COMPortStatusChanged(false, false);
    EXPECT_TRUE(state().Metering);
    mc.RealTimeBtnClick();
    EXPECT_FALSE(state().ManualRecording);
    EXPECT_EQ(road.stored, 1);
    EXPECT_TRUE(hub.active);
    EXPECT_FALSE(mc.Locked());

    // Stopped with an exit request pending: the program ends.
    state().ExitAfterConnection = true;
    mc.RealTimeBtnClick();
    mc.RealTimeBtnClick();
    EXPECT_TRUE(shell->Exit().Ended());
    EXPECT_EQ(road.stored, 2);
}

// ---- tariff zone and context help -----------------------------------------------------------

class RecordingHelp : public IHelp {
public:
    std::vector<std::pair<int, std::uint32_t>> calls;
    bool ShowHelpContext(std::uint32_t context) override {
        calls.emplace_back(-1, context);
        return true;
    }
    bool HelpCommand(int command, std::uint32_t data) override {
        calls.emplace_back(command, data);
        return true;
    }
};

TEST_F(RunningTest, SelectingAZone) {
    start();
    TariffZoneChoice& zones = shell->ZoneChoice();
    TCalcFileIO& e = shell->Engine();
    ASSERT_GE(e.CurrentStructure, 0);
    // Out of range from the menu: the first structure and zone.
    ASSERT_TRUE(zones.SelectTariffZone(-3, -1, TariffZoneChoice::Sender::Menu, false));
    EXPECT_EQ(e.CurrentStructure, 0);
    EXPECT_EQ(e.CurrentZone, 0);

    // During a connection with bundling segments: dropped, said once; without segments nothing is said.
    connect();
    e.Running.Segments = {{100, 200}, {300, 0}};
    messages.expect("Durch das Ändern der Tarifzone wurden");
    ASSERT_TRUE(zones.SelectTariffZone(0, 0, TariffZoneChoice::Sender::Menu, false));
    EXPECT_TRUE(e.Running.Segments.empty());
    ASSERT_TRUE(zones.SelectTariffZone(0, 0, TariffZoneChoice::Sender::Menu, false));
    EXPECT_TRUE(messages.done());
    disconnect();

    // CityPlus active for another zone: its check stays off.
    shell->Ini().CityPlus.ACTIVE = true;
    shell->Ini().CityPlus.Zone = "Keine solche Zone";
    shell->Ini().CityPlus.PhoneProviderFileName = e.CurrentFileName;
    QAction* plus = shell->Main().Actions().action("CityPlusTarifverwenden1");
    plus->setChecked(true);
    ASSERT_TRUE(zones.SelectTariffZone(0, 0, TariffZoneChoice::Sender::Menu, false));
    EXPECT_FALSE(plus->isChecked());

    // A zone command of the menu "Tarifzonen" selects its structure and zone.
    auto* structure = shell->Main().findChild<QMenu*>("TariffStructure0");
    ASSERT_NE(structure, nullptr);
    QList<QAction*> items = structure->actions();
    ASSERT_GE(items.size(), 2);
    QAction* last = items.back();
    ASSERT_TRUE(last->isEnabled());
    last->trigger();
    EXPECT_EQ(e.CurrentZone, last->property("Tag").toInt());
    EXPECT_EQ(e.CurrentZone, items.size() - 1);
    EXPECT_EQ(structure->menuAction()->property("Tag").toInt(), 0);
    EXPECT_TRUE(last->isChecked());
}

TEST_F(RunningTest, ContextHelpModeOpensTheClickedControlsHelp) {
    start();
    RecordingHelp help;
    shell->ZoneChoice().setHelp(&help);
    TMain& w = shell->Main();
    w.show();
    ASSERT_TRUE(shell->Main().Actions().trigger("Inhalt1"));
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0], (std::pair<int, std::uint32_t>{11, 0}));

    // A control without a help context in its chain only leaves the mode.
    w.CurrMonitorDevice->setProperty("helpContext", 0u);
    w.setProperty("helpContext", 0u);
    shell->ZoneChoice().ContextHelpBtnClick();
    EXPECT_TRUE(shell->ZoneChoice().InContextHelp());
    EXPECT_FALSE(w.MainPanel->isEnabled());
    EXPECT_FALSE(w.menuBar()->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
    QTest::mouseClick(w.CurrMonitorDevice, Qt::LeftButton);
    EXPECT_FALSE(shell->ZoneChoice().InContextHelp());
    EXPECT_TRUE(w.MainPanel->isEnabled());
    EXPECT_EQ(help.calls.size(), 1u);
    w.CurrMonitorDevice->setProperty("helpContext", help::kMonitoring);
    w.setProperty("helpContext", help::kMainWindow);

    // The main window's controls answer with their topic as a pop-up; one without a context of its
    // own with its nearest parent's.
    const struct {
        QWidget* control;
        std::uint32_t context;
    } clicks[] = {
        {w.CurrMonitorDevice, help::kMonitoring},
        {w.MonthsComboBox, help::kMonthChoice},
        {w.Connections->viewport(), help::kConnectionGrid},
        {w.SelectionRateLabel, help::kSelectionSums},
    };
    for (const auto& c : clicks) {
        help.calls.clear();
        shell->ZoneChoice().ContextHelpBtnClick();
        QTest::mouseClick(c.control, Qt::LeftButton);
        ASSERT_EQ(help.calls.size(), 1u) << c.control->objectName().toStdString();
        EXPECT_EQ(help.calls[0], (std::pair<int, std::uint32_t>{8, c.context}));
    }
    w.CostTextLabel->setProperty("helpContext", 4100u);
    shell->ZoneChoice().ContextHelpBtnClick();
    QTest::mouseClick(w.CostTextLabel, Qt::LeftButton);
    EXPECT_EQ(help.calls.back(), (std::pair<int, std::uint32_t>{8, 4100}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // F1 shows the focused control's topic.
    help.calls.clear();
    w.activateWindow();
    w.MonthsComboBox->setFocus();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(w.MonthsComboBox, &f1);
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0], (std::pair<int, std::uint32_t>{-1, help::kMonthChoice}));
}

} // namespace

