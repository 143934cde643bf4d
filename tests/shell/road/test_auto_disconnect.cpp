// The automatic disconnect and shutdown of the main window, with a fake clock, a fake hub and
// a recording power service: the rule before the end of a unit, "DisconnectAt", the dial-up
// recognition, and the power-off through logind on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <QAction>
#include <QTimer>
#include <QFileInfo>
#include <QUrl>

#include "platform/qt/LogindPower.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/main/MainState.h"
#include "shell/road/MonitorControl.h"
#include "shell/road/Monitors.h"
#include "shell/assembly/ShellAssembly.h"
#include "shell/main/TMain.h"
#include "support/Fakes.h"
#include "support/FakeLogin1.h"
#include "support/FakeWindowSystem.h"
#include "support/PrivateBus.h"
#include "support/QtApp.h"
#include "support/ShellFakes.h"
#include "support/TempDirs.h"
#include "support/TestShellOptions.h"

using namespace kalmora;

namespace {

// The mail check of a data connection: counts how often it is switched on.
struct CountingMail : IMailChecker {
    int switchedOn = 0;
    void ShowNewMessages() override {}
    void SetChecking(bool on) override { switchedOn += on ? 1 : 0; }
};

// logind's side: records the requests and answers each through the event loop, as logind's
// answers arrive; `hold` keeps the answers back until release().
struct RecordingPower : ISystemPower {
    std::vector<std::pair<Action, bool>> requests;
    bool accept = true;
    bool hold = false;
    int unanswered = 0;
    void endSession(Action action, bool force, Answer answered) override {
        requests.push_back({action, force});
        ++unanswered;
        held.push_back([this, answered, ok = accept] {
            --unanswered;
            if (answered) answered(ok, ok ? "" : "Der Rechner kann nicht ausgeschaltet werden.");
        });
        if (!hold) release();
    }
    void release() {
        for (auto& a : std::exchange(held, {})) QTimer::singleShot(0, &context, a);
    }
    // Until every request has its answer.
    bool answeredAll() { return test::pumpUntil([this] { return unanswered == 0; }); }
    std::vector<std::function<void()>> held;
    QObject context;
};

class AutoDisconnectTest : public ::testing::Test {
protected:
    AutoDisconnectTest() {
        test::qtApp();
        clk.t = LocalDateTime{2026, 3, 15, 10, 0, 0, 0};
        setClock(&clk);
        dialogs.newUserName = "Anna";
        const MonitorSet fakes{&hub, &tapi, &serial, &remote, &mail, nullptr};
        ShellOptions o = test::TestShellOptions(messages, dialogs, clk, &fakes);
        o.power = &power;
        o.windows = &desktop;
        shell = std::make_unique<ShellAssembly>(std::move(o));
        AutoDisconnect& a = shell->AutoDisconnects();
        a.confirmCountdown = [this](const QString& caption, const QString&, const QString&, int seconds) {
            countdowns.push_back({caption.toStdString(), seconds});
            bool answer = true;
            if (!answers.empty()) {
                answer = answers.front();
                answers.erase(answers.begin());
            }
            return answer;
        };
        hub.connected = true;
        MainState& st = shell->Main().State;
        st.Metering = st.ConnectionOpen = true;
    }
    ~AutoDisconnectTest() override {
        shell.reset();
        setClock(nullptr);
    }
    AutoDisconnect& ad() { return shell->AutoDisconnects(); }
    TDialUpNetworkConnection& dialUp() { return shell->Ini().DialUp; }

    test::TempDirs dirs;
    test::FixedClock clk;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeMonitorHub hub;
    test::FakeTapi tapi;
    test::FakeSerial serial;
    test::FakeRemote remote;
    CountingMail mail;
    RecordingPower power;
    test::FakeWindowSystem desktop;
    std::unique_ptr<ShellAssembly> shell;
    std::vector<std::pair<std::string, int>> countdowns;
    std::vector<bool> answers; // answers of the countdowns; none left: not aborted
};

TEST_F(AutoDisconnectTest, BeforeTheEndOfTheUnit) {
    dialUp().DisconnectAfterMinutes = 30;
    dialUp().DisconnectAfterCharge = 4; // 2.00
    dialUp().AutoDisconnectInterval = 5;
    struct Case {
        const char* what;
        std::int32_t secondsLeft, duration;
        double total;
        bool hangsUp;
    };
    for (const Case& c : {Case{"31 minutes, 5 seconds left", 5, 31 * 60, 0.0, true},
                          Case{"31 minutes, 6 seconds left", 6, 31 * 60, 0.0, false},
                          Case{"29 minutes, charge below 2.00", 3, 29 * 60, 1.99, false},
                          Case{"29 minutes, charge 2.00", 3, 29 * 60, 2.0, true},
                          Case{"no unit information", -99, 31 * 60, 0.0, true},
                          Case{"no unit information, too early", -99, 60, 0.0, false}}) {
        countdowns.clear();
        hub.connected = true;
        hub.hangUps = 0;
        ad().AutoDisconnectBeforeUnitEnd(c.secondsLeft, c.duration, c.total);
        EXPECT_EQ(hub.hangUps, c.hangsUp ? 1 : 0) << c.what;
        if (c.hangsUp) {
            ASSERT_EQ(countdowns.size(), 1u) << c.what;
            EXPECT_EQ(countdowns[0], std::make_pair(std::string("Verbindung trennen"), 5)) << c.what;
        } else {
            EXPECT_TRUE(countdowns.empty()) << c.what;
        }
    }
    // Not metered: nothing.
    shell->Main().State.Metering = false;
    hub.connected = true;
    ad().AutoDisconnectBeforeUnitEnd(1, 3600, 9.0);
    EXPECT_EQ(hub.hangUps, 0);
}

// An aborted countdown is not asked again for this connection; the next connection asks again.
TEST_F(AutoDisconnectTest, AbortedBeforeUnitEndIsNotAskedAgain) {
    dialUp().DisconnectAfterMinutes = 1;
    dialUp().AutoDisconnectInterval = 5;
    answers = {false};
    for (int tick = 0; tick < 5; ++tick) ad().AutoDisconnectBeforeUnitEnd(2, 120 + tick, 0.0);
    EXPECT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(hub.hangUps, 0);
    ad().ConnectionEnded();
    ad().AutoDisconnectBeforeUnitEnd(2, 120, 0.0);
    EXPECT_EQ(countdowns.size(), 2u);
    EXPECT_EQ(hub.hangUps, 1);
}

TEST_F(AutoDisconnectTest, DisconnectAtATimeOfDay) {
    dialUp().DisconnectAtEnabled = true;
    dialUp().DisconnectAt = 23 * 3600 + 30 * 60;
    // Before the time: nothing, the timer goes on.
    clk.t = LocalDateTime{2026, 3, 15, 23, 29, 59, 0};
    ad().DiscTimeControledTimerTimer();
    EXPECT_TRUE(countdowns.empty());
    EXPECT_TRUE(ad().DiscTimeControledTimer.isActive());
    // Connected at 23:30: the countdown once, the hang-up, the timer on.
    clk.t.minute = 30;
    clk.t.second = 3;
    ad().DiscTimeControledTimerTimer();
    clk.t.second = 4;
    ad().DiscTimeControledTimerTimer();
    ASSERT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(countdowns[0], std::make_pair(std::string("Verbindung trennen"), 7));
    EXPECT_EQ(hub.hangUps, 1);
    EXPECT_TRUE(power.requests.empty());
    EXPECT_TRUE(ad().DiscTimeControledTimer.isActive());

    // The next day the user aborts: the timer stays off.
    hub.connected = true;
    countdowns.clear();
    answers = {false};
    clk.t.day = 16;
    ad().DiscTimeControledTimerTimer();
    EXPECT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(hub.hangUps, 1);
    EXPECT_FALSE(ad().DiscTimeControledTimer.isActive());
}

TEST_F(AutoDisconnectTest, ShutdownAtATimeOfDay) {
    dialUp().DisconnectAtEnabled = true;
    dialUp().DisconnectAt = 23 * 3600 + 30 * 60;
    dialUp().DisconnectAtShutdown = true;
    dialUp().DisconnectAtForceShutdown = true;
    hub.connected = false;
    clk.t = LocalDateTime{2026, 3, 15, 23, 30, 0, 0};
    ad().DiscTimeControledTimerTimer();
    // Not connected: only the shutdown countdown (the window's own texts).
    ASSERT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(countdowns[0], std::make_pair(std::string(), 7));
    ASSERT_EQ(power.requests.size(), 1u);
    EXPECT_EQ(power.requests[0], std::make_pair(ISystemPower::PowerOff, true));
    ASSERT_TRUE(power.answeredAll());

    // Connected, and the power-off is refused: the message, once logind has answered.
    hub.connected = true;
    power.accept = false;
    countdowns.clear();
    clk.t.day = 16;
    messages.expect("Konnte den Computer nicht herunterfahren!");
    ad().DiscTimeControledTimerTimer();
    ASSERT_TRUE(power.answeredAll());
    EXPECT_EQ(countdowns.size(), 2u);
    EXPECT_EQ(hub.hangUps, 1);
    EXPECT_TRUE(messages.done());
    EXPECT_NE(messages.shown.back().text.find("nicht ausgeschaltet"), std::string::npos);

    // The shutdown countdown aborted: the timer stays off.
    power.accept = true;
    hub.connected = true;
    answers = {true, false};
    clk.t.day = 17;
    ad().DiscTimeControledTimerTimer();
    EXPECT_EQ(power.requests.size(), 2u);
    EXPECT_FALSE(ad().DiscTimeControledTimer.isActive());
}

// While logind has not answered a power-off, the next time of day asks for none: one request,
// and the window goes on meanwhile; its refusal is told when it comes.
TEST_F(AutoDisconnectTest, APowerOffWaitingForLogindIsNotAskedForTwice) {
    dialUp().DisconnectAtEnabled = true;
    dialUp().DisconnectAt = 23 * 3600 + 30 * 60;
    dialUp().DisconnectAtShutdown = true;
    hub.connected = false;
    power.hold = true;
    power.accept = false;
    clk.t = LocalDateTime{2026, 3, 15, 23, 30, 0, 0};
    ad().DiscTimeControledTimerTimer();
    clk.t.day = 16;
    ad().DiscTimeControledTimerTimer();
    EXPECT_EQ(countdowns.size(), 2u);
    ASSERT_EQ(power.requests.size(), 1u);
    EXPECT_TRUE(messages.shown.empty());
    messages.expect("Konnte den Computer nicht herunterfahren!");
    power.release();
    ASSERT_TRUE(power.answeredAll());
    EXPECT_TRUE(messages.done());
    // Answered: the next one is asked for again.
    power.hold = false;
    power.accept = true;
    clk.t.day = 17;
    ad().DiscTimeControledTimerTimer();
    EXPECT_EQ(power.requests.size(), 2u);
    ASSERT_TRUE(power.answeredAll());
}

TEST_F(AutoDisconnectTest, DialUpRecognition) {
    MainState& st = shell->Main().State;
    st.DataConnection = true;
    dialUp().StartWithBlankPage = true;
    dialUp().DisconnectNowTrayIconEnabled = true;
    ad().DataConnectionDetected();
    EXPECT_TRUE(ad().MinuteOnline);
    EXPECT_TRUE(ad().MinuteOnlineForServices);
    EXPECT_TRUE(ad().StartPageOpened);
    // The start page waits on the road's browser timer; the mail check runs.
    EXPECT_TRUE(shell->Road().BrowserLocalURLTimer.isActive());
    EXPECT_EQ(shell->Road().LocalStartURL, ad().LocalStartURL);
    EXPECT_EQ(mail.switchedOn, 1);
    EXPECT_NE(ad().LocalStartURL.find("blank.htm"), std::string::npos);
    EXPECT_EQ(ad().LocalStartURL.rfind("file://", 0), 0u);
    // The empty page is one of the program's own files.
    const QString page = QUrl(QString::fromStdString(ad().LocalStartURL)).toLocalFile();
    EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
    for (const char* name : {"mnuDisconnectNow", "AutoDisconnect", "AutoDisconnectEndUnit1"})
        EXPECT_TRUE(shell->Main().Actions().action(name)->isEnabled()) << name;
    ad().DataConnectionDetected(); // both flags set: nothing more
    EXPECT_EQ(mail.switchedOn, 1);

    // A connection that is no dial-up link: the commands are off, no services.
    ad().ConnectionEnded();
    hub.connected = false;
    ad().DataConnectionDetected();
    EXPECT_FALSE(ad().MinuteOnline);
    EXPECT_FALSE(ad().MinuteOnlineForServices);
    EXPECT_EQ(mail.switchedOn, 1);
    EXPECT_FALSE(shell->Main().Actions().action("AutoDisconnect")->isEnabled());
    // ... unless the other links count too.
    shell->Ini().ExtendedCfg.InetActivateOnNotDUNConnection = true;
    ad().DataConnectionDetected();
    EXPECT_EQ(mail.switchedOn, 2);
}

// The immediate disconnect, and the end-unit switch on a tariff charged by the second.
TEST_F(AutoDisconnectTest, ImmediateDisconnectAndSecondBasedTariffs) {
    hub.hangUpWorks = false;
    ad().mnuDisconnectNowClick(); // no message
    EXPECT_EQ(hub.hangUps, 1);
    messages.expect("Die Verbindung konnte nicht getrennt werden!");
    ad().DisconnectNowTrayIconDblClick();
    EXPECT_EQ(hub.hangUps, 2);
    EXPECT_TRUE(messages.done());
    // Asked, but the link stays: each hang-up the user asks for ends with its result.
    hub.hangUpWorks = true;
    hub.outcomesLater = true;
    for (int i = 0; i < 2; ++i) {
        ad().mnuDisconnectNowClick();
        EXPECT_TRUE(messages.done()) << "told before the link's end was seen";
        messages.expect("Die Verbindung konnte nicht getrennt werden!");
        hub.tellHangUps(false);
        EXPECT_TRUE(messages.done()) << i;
    }
    hub.outcomesLater = false;

    hub.hangUpWorks = true;
    shell->Main().State.NoUnitInfo = true;
    QAction* item = shell->Main().Actions().action("AutoDisconnectEndUnit1");
    item->setEnabled(true);
    item->setChecked(true);
    messages.expect("sekundengenau", mrYes);
    ad().AutoDisconnectEndUnit1Click();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(hub.hangUps, 5);
}

// The disconnect after a download: armed on a window that is still open, the countdown starts
// when the window's style changes (the download window closes its progress) or the window
// goes; a window closed before the choice arms nothing; cancelling disarms.
TEST_F(AutoDisconnectTest, DisconnectAfterADownload) {
    struct Row {
        const char* name;
        bool accept;                 // the download dialog's answer
        bool closedBeforeArming;     // the window went while the dialog was open
        std::function<void(IWindowSystem::WindowId)> afterArming;
        bool armed;
        int hangUps;
    };
    const Row rows[] = {
        {"style changes", true, false, [this](auto w) { desktop.windows[w].style ^= 0x1; }, true, 1},
        {"window closes", true, false, [this](auto w) { desktop.close(w); }, true, 1},
        {"window already closed", true, true, nullptr, false, 0},
        {"cancelled", false, false, nullptr, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hub.connected = true;
        hub.hangUps = 0;
        countdowns.clear();
        const auto window = desktop.open("Download 42%");
        ad().runDownloadDialog = [&](AutoDisconnect::DownloadChoice& c) {
            c.window = window;
            c.style = desktop.WindowStyle(window);
            c.disconnectSeconds = 7;
            if (row.closedBeforeArming) desktop.close(window);
            return row.accept;
        };
        if (row.closedBeforeArming) messages.expect("da das Fenster bereits geschlossen wurde");
        ad().AutoDisconnectClick();
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(ad().AutoDisconnectTimer.isActive(), row.armed);
        EXPECT_EQ(ad().DownloadWindow != 0, row.armed);
        if (row.armed) {
            ad().AutoDisconnectTimerTimer(); // the window is still there: it only flashes
            EXPECT_EQ(hub.hangUps, 0);
            EXPECT_FALSE(desktop.flashes.empty());
            row.afterArming(window);
            ad().AutoDisconnectTimerTimer();
        }
        EXPECT_FALSE(ad().AutoDisconnectTimer.isActive());
        EXPECT_EQ(ad().DownloadWindow, 0u);
        EXPECT_EQ(hub.hangUps, row.hangUps);
        if (row.hangUps) {
            EXPECT_EQ(countdowns, (std::vector<std::pair<std::string, int>>{{"Verbindung trennen", 7}}));
        }
        desktop.close(window);
    }
}

// The power-off chosen with the download disconnect follows its own countdown; a refused one is
// told as at the time of day, not passed over in silence.
TEST_F(AutoDisconnectTest, ShutdownAfterADownloadTellsARefusal) {
    struct Row {
        const char* name;
        bool accept; // logind's answer
        const char* message;
    };
    const Row rows[] = {{"switched off", true, nullptr},
                        {"refused", false, "Konnte den Computer nicht herunterfahren!"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hub.connected = true;
        countdowns.clear();
        power.requests.clear();
        power.accept = row.accept;
        const auto window = desktop.open("Download 99%");
        ad().runDownloadDialog = [&](AutoDisconnect::DownloadChoice& c) {
            c.window = window;
            c.style = desktop.WindowStyle(window);
            c.shutdown = true;
            c.disconnectSeconds = 7;
            c.shutdownSeconds = 20;
            return true;
        };
        ad().AutoDisconnectClick();
        ASSERT_TRUE(ad().AutoDisconnectTimer.isActive());
        desktop.close(window);
        if (row.message) messages.expect(row.message);
        ad().AutoDisconnectTimerTimer();
        ASSERT_TRUE(power.answeredAll());
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(countdowns, (std::vector<std::pair<std::string, int>>{{"Verbindung trennen", 7}, {"", 20}}));
        ASSERT_EQ(power.requests.size(), 1u);
        EXPECT_EQ(power.requests[0], std::make_pair(ISystemPower::PowerOff, false));
    }
}

// "DisconnectBudgetEnabled" goes off when a day or month limit is chosen without an amount.
TEST_F(AutoDisconnectTest, BudgetDisconnectNeedsAnAmountForEachChosenLimit) {
    struct Row {
        const char* name;
        bool day;
        double dayRate;
        bool month;
        double monthRate;
        bool stays;
    };
    const Row rows[] = {
        {"no limit chosen", false, 0, false, 0, true},
        {"day limit with amount", true, 2.5, false, 0, true},
        {"day limit without amount", true, 0, false, 0, false},
        {"month limit without amount", false, 0, true, 0, false},
        {"both with amounts", true, 1, true, 20, true},
    };
    // The settings need their right: a user who holds every one.
    TUserRights all{};
    all.fill(1);
    ASSERT_TRUE(shell->Engine().AddUser(2026, "Berta", "", 0, all));
    shell->Main().State.CurrentUser = "Berta";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ad().runSettingsDialog = [&](TDialUpNetworkConnection& values) {
            values.DisconnectBudgetEnabled = true;
            values.DiscDayRateOverrun = row.day;
            values.DiscDayOverrunRate = row.dayRate;
            values.DiscMonthRateOverrun = row.month;
            values.DiscMonthOverrunRate = row.monthRate;
            return true;
        };
        ad().AutoDisconnectCfg1Click();
        EXPECT_EQ(dialUp().DisconnectBudgetEnabled, row.stays);
    }
}

// Without a line device the telephone monitor never ends the program: the start-up takes the
// hub and tells the user once; the menu switch leaves the running mode.
TEST_F(AutoDisconnectTest, NoLineDeviceFallsBackToTheHub) {
    TIniEntries& ini = shell->Ini();
    ini.TAPISTART = true;
    ini.CAPIRASSTART = ini.VermittlaStart = ini.NoMonitoring = false;
    ini.ComPort = 1;
    shell->Main().State.Metering = false;
    TCommandLineOptions cmd;
    ASSERT_TRUE(shell->MonitorControl().Choose(cmd));
    EXPECT_TRUE(shell->Main().State.StartCAPIRAS);
    EXPECT_FALSE(ini.TAPISTART);
    EXPECT_EQ(tapi.unusableReports, 1);

    shell->MonitorControl().StartChosen(shell->MonitorSwitches());
    ASSERT_TRUE(shell->Main().State.CAPIRASMode);
    ASSERT_TRUE(hub.active);
    shell->MonitorSwitches().TAPIMonitorClick();
    EXPECT_TRUE(shell->Main().State.CAPIRASMode);
    EXPECT_TRUE(hub.active);
    EXPECT_FALSE(shell->Main().Actions().action("TAPIMonitor")->isChecked());
    EXPECT_EQ(tapi.unusableReports, 2);
}

// ShutdownWindows through logind on a private bus: "no" is refused with the caller's message.
class LogindShutdownTest : public kalmora::test::BusServiceTest<test::FakeLogin1> {
protected:
    void SetUp() override {
        test::qtApp(); // the program's application object before the bus test's
        BusServiceTest::SetUp();
    }
    int powerOffs() {
        const QStringList calls = fake->calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [](const QString& c) { return c.startsWith(QLatin1String("PowerOff")); }));
    }
};

TEST_F(LogindShutdownTest, TimeControlledShutdownReachesLogind) {
    startService(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1"));
    test::FixedClock clk;
    clk.t = LocalDateTime{2026, 3, 15, 23, 30, 0, 0};
    setClock(&clk);
    test::TempDirs dirs;
    test::ScriptedMessages messages;
    test::ScriptedShellDialogs dialogs;
    test::FakeMonitorHub hub;
    LogindPower power(address);
    ShellOptions o;
    o.messages = &messages;
    o.dialogs = &dialogs;
    o.clock = &clk;
    o.systemMonitors = false;
    o.monitors = MonitorSet{&hub, nullptr, nullptr, nullptr, nullptr, nullptr};
    o.programDir = KALMORA_SOURCE_RESOURCES;
    o.power = &power;
    {
        ShellAssembly shell(std::move(o));
        AutoDisconnect& a = shell.AutoDisconnects();
        a.confirmCountdown = [](const QString&, const QString&, const QString&, int) { return true; };
        TDialUpNetworkConnection& d = shell.Ini().DialUp;
        d.DisconnectAtEnabled = d.DisconnectAtShutdown = true;
        d.DisconnectAt = 23 * 3600 + 30 * 60;
        a.DiscTimeControledTimerTimer();
        ASSERT_TRUE(test::pumpUntil([&] { return !power.Pending(); }));
        EXPECT_EQ(powerOffs(), 1);

        fake->setCanAnswer(QStringLiteral("no"));
        clk.t.day = 16;
        messages.expect("Konnte den Computer nicht herunterfahren!");
        a.DiscTimeControledTimerTimer();
        ASSERT_TRUE(test::pumpUntil([&] { return !power.Pending(); }));
        EXPECT_TRUE(messages.done());
        EXPECT_NE(messages.shown.back().text.find("nicht erlaubt"), std::string::npos) << messages.shown.back().text;
        EXPECT_EQ(powerOffs(), 1);
    }
    setClock(nullptr);
}

} // namespace

