// The mail checker: its worker's rhythm, the three outcomes of the user's request, switching on
// and off, against a scripted loopback server and a fixed clock.
#include <gtest/gtest.h>

#include <QTimer>

#include "FakePop3Server.h"
#include "netservices/MailClientCommand.h"
#include "netservices/TPOP3Checker.h"
#include "support/Fakes.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

// Serves the event loop until `done` holds (ten seconds at most, then the test fails).
template <class P>
bool spinUntil(P done) {
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { late = true; });
    guard.start(10000);
    while (!done() && !late) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

class FakeHost : public IMailCheckHost {
public:
    void SetMailIcon(bool on, const std::string& tip) override {
        iconOn = on;
        if (on) toolTip = tip;
    }
    void SetCheckCommandEnabled(bool enabled) override {
        commandEnabled = enabled;
        if (enabled) ++afterChecks;
    }
    void FireNewMailWarning() override { ++warnings; }
    void BringToFront() override {}
    void HideTaskbarButton() override {}
    bool NoticeOpen() override { return noticeOpen; }
    void ShowNotice(std::int64_t total, const std::string&) override {
        noticeTotal = total;
        noticeOpen = true;
    }
    void OpenCheckInfo() override { infoOpen = true; }
    void CloseCheckInfo() override { infoOpen = false; }
    ListOutcome RunMessageList(std::vector<MailHeader> h, const std::string&, IMailActions&) override {
        EXPECT_FALSE(infoOpen);
        headers = std::move(h);
        ++lists;
        if (whileListed) whileListed();
        return outcome;
    }
    void RaiseMessageList() override { ++raised; }
    void CloseMessageList() override {}

    bool iconOn = false, commandEnabled = true, noticeOpen = false, infoOpen = false;
    std::string toolTip;
    int afterChecks = 0, warnings = 0, lists = 0, raised = 0;
    std::int64_t noticeTotal = 0;
    std::vector<MailHeader> headers;
    ListOutcome outcome;
    std::function<void()> whileListed;  // runs while the list window is "open"
};

class NoLauncher : public IProcessLauncher {
public:
    bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string&) override {
        started.push_back(program);
        started.insert(started.end(), args.begin(), args.end());
        return true;
    }
    bool openDocument(const std::string&) override { return false; }
    std::vector<std::string> started;
};

class MailCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        clock.t.hour = 10;
        server.messages = {makeMessage("u1", "anna@example.org", "Hallo"), makeMessage("u2", "ben@example.org", "Post")};
        settings.CheckEnabled = true;
        settings.NewMailMsg = true;
        settings.CheckTime = 300;
        accounts = {account(server.port())};
        SetEMailClientCommandSource([] { return std::string(); });
    }
    void TearDown() override { SetEMailClientCommandSource({}); }
    static TPOP3AccountSettings account(int port, int retries = 1) {
        TPOP3AccountSettings a;
        a.Server = "127.0.0.1";
        a.Port = port;
        a.AccountName = "anna";
        a.Password = "geheim";
        a.Retries = retries;
        return a;
    }
    std::unique_ptr<TPOP3Checker> make() {
        MailCheckOptions o;
        o.client.timeoutMs = 60000;
        o.client.extraAuthorities = testAuthority();
        o.period = std::chrono::hours(24);  // passes come from TriggerPeriodicPass
        return std::make_unique<TPOP3Checker>(
            host, messages, launcher, clock,
            [this](TPOP3Check& c, TPOP3Accounts& a) {
                c = settings;
                a = accounts;
            },
            o);
    }
    // One periodic pass, waited for.
    void periodicPass(TPOP3Checker& c) {
        const int before = host.afterChecks;
        c.TriggerPeriodicPass();
        ASSERT_TRUE(spinUntil([&] { return host.afterChecks > before; }));
    }

    QCoreApplication& app = coreApp();  // before the server: its socket needs the event loop
    FakePop3Server server;
    FakeHost host;
    ScriptedMessages messages;
    NoLauncher launcher;
    FixedClock clock;
    TPOP3Check settings;
    TPOP3Accounts accounts;
};

} // namespace

TEST_F(MailCheckerTest, PeriodicPassShowsTheCountAndFollowsTheInterval) {
    auto checker = make();
    checker->SetChecking(true);
    ASSERT_TRUE(checker->Checking());

    periodicPass(*checker);  // a new worker checks at its first pass
    EXPECT_EQ(server.connections, 1);
    EXPECT_TRUE(host.iconOn);
    EXPECT_EQ(host.toolTip, "2 Nachricht(en) befinden sich auf Ihren POP3-Server(n).");
    EXPECT_EQ(host.noticeTotal, 2);
    EXPECT_EQ(host.warnings, 1);

    clock.t.minute = 1;  // 60 s later: the interval of 300 s has not passed
    periodicPass(*checker);
    EXPECT_EQ(server.connections, 1);
    clock.t.minute = 5;
    periodicPass(*checker);
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(host.warnings, 2);

    server.messages.clear();  // an empty mailbox switches the icon off
    clock.t.minute = 10;
    periodicPass(*checker);
    EXPECT_FALSE(host.iconOn);
    EXPECT_EQ(host.warnings, 2);
}

TEST_F(MailCheckerTest, DisabledRefusesEverySwitchOn) {
    auto checker = make();
    checker->SetChecking(true);
    checker->SetDisabled(true);
    EXPECT_FALSE(checker->Checking());
    checker->SetChecking(true);
    EXPECT_FALSE(checker->Checking());
    checker->SetDisabled(false);
    checker->SetChecking(true);
    EXPECT_TRUE(checker->Checking());

    settings.CheckEnabled = false;  // the setting off: no switch-on either
    checker->ReloadSettings();
    EXPECT_FALSE(checker->Checking());
}

TEST_F(MailCheckerTest, StopDuringAPassDropsItsResult) {
    auto checker = make();
    checker->SetChecking(true);
    const int lastCheck = checker->LastCheck();
    server.faultOn = "STAT";
    server.fault = FakePop3Server::Fault::Silent;
    bool stopped = false;
    server.onFault = [&] {
        clock.t.minute = 3;
        checker->SetChecking(false);
        stopped = true;
    };
    checker->TriggerPeriodicPass();
    ASSERT_TRUE(spinUntil([&] { return stopped; }));
    checker->WaitForWorker();  // the silent wait ends on the stop flag, not on the time-out
    EXPECT_EQ(checker->LastCheck(), lastCheck);
    EXPECT_EQ(host.warnings, 0);
    EXPECT_FALSE(host.iconOn);
    EXPECT_FALSE(checker->Checking());
}

TEST_F(MailCheckerTest, ShowNewMessagesListsOrReportsEmptyOrFailed) {
    auto checker = make();
    host.outcome.dontCheckAgain = true;
    checker->SetChecking(true);
    checker->ShowNewMessages();
    ASSERT_EQ(host.headers.size(), 2u);
    EXPECT_EQ(host.headers[1].subject, "Post");
    EXPECT_TRUE(checker->Disabled());  // "nicht erneut überprüfen"
    EXPECT_FALSE(checker->Checking());
    EXPECT_TRUE(host.commandEnabled);

    server.messages.clear();
    messages.expect("Auf Ihren POP3-Server(n) befinden sich keine Nachrichten!");
    checker->ShowNewMessages();

    accounts = {account(FakePop3Server::deadPort(), 3), account(FakePop3Server::deadPort(), 3)};
    checker->ReloadSettings();
    messages.expect("Kalmora konnte auf Ihre POP3-Server nicht zugreifen.\rSind Sie überhaupt online?\r"
                    "Greift gerade ein anderes Programm darauf zu?");
    checker->ShowNewMessages();
    EXPECT_EQ(messages.shown.back().caption, "Fehler beim Zugriff auf die POP3-Server");
    EXPECT_TRUE(checker->Accounts()[0].Failed);

    accounts.clear();
    checker->ReloadSettings();
    messages.expect("da kein Mailkonto eingerichtet wurde!\r\rÖffnen Sie den Dialog \"Netzdienste\"");
    checker->ShowNewMessages();
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(host.lists, 1);
}

TEST_F(MailCheckerTest, ASecondRequestRaisesTheOpenList) {
    auto checker = make();
    host.whileListed = [&] { checker->ShowNewMessages(); };
    checker->ShowNewMessages();
    EXPECT_EQ(host.lists, 1);
    EXPECT_EQ(host.raised, 1);
    EXPECT_EQ(server.connections, 1);
}

TEST_F(MailCheckerTest, ReadAndDeleteRunOnTheWorker) {
    auto checker = make();
    checker->ShowNewMessages();
    ASSERT_EQ(host.headers.size(), 2u);
    auto text = checker->ReadMessage(host.headers[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->at(1), "Subject: Hallo");
    EXPECT_TRUE(checker->DeleteMessage(host.headers[0]));
    EXPECT_EQ(server.messages.size(), 1u);
    EXPECT_FALSE(checker->DeleteMessage(host.headers[0]));
}

TEST_F(MailCheckerTest, MailProgramStartsWithoutAShell) {
    settings.EMailClient = "\"/opt/Post Programm/post\" -compose";
    auto checker = make();
    host.iconOn = true;
    checker->StartEMailClient();
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"/opt/Post Programm/post", "-compose"}));
    EXPECT_FALSE(host.iconOn);

    settings.EMailClient.clear();  // no setting and no default mail program
    checker->ReloadSettings();
    messages.expect("Ihr E-Mail-Programm konnte nicht geöffnet werden!");
    checker->StartEMailClient();
    EXPECT_TRUE(messages.done());
}
