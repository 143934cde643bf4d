// The mail checker: its worker's rhythm, the three outcomes of the user's request, switching on
// and off, the TLS memory and the ends of a request, against a scripted loopback server, a test
// clock and the settings hive in a folder of the test.
#include <gtest/gtest.h>

#include <QTimer>

#include "FakePop3Server.h"
#include "netservices/MailClientCommand.h"
#include "netservices/MailSettings.h"
#include "netservices/TPOP3Checker.h"
#include "settings/TTheRegIniFile.h"
#include "support/FakeXdgMime.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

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
    void OpenCheckInfo(std::function<void()> c) override {
        infoOpen = true;
        cancel = std::move(c);
    }
    void CloseCheckInfo() override {
        infoOpen = false;
        cancel = nullptr;
        if (whileClosing) whileClosing();
    }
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
    std::function<void()> cancel;       // the check window's cancel while it is open
    std::function<void()> whileClosing; // runs as the check window closes
};

class NoLauncher : public IProcessLauncher {
public:
    bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string&) override {
        started.push_back(program);
        started.insert(started.end(), args.begin(), args.end());
        return true;
    }
    void openDocument(const std::string&, std::function<void()>) override {}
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
    // The settings as the program stores them, read by the checker at its start and reload.
    void store() { ASSERT_TRUE(hive.Save(settings, accounts)); }
    void reload(TPOP3Checker& c) {
        store();
        c.ReloadSettings();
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
        store();
        MailCheckOptions o;
        o.client.timeoutMs = 60000;  // on the test clock
        o.client.extraAuthorities = testAuthority();
        o.period = std::chrono::hours(24);  // passes come from TriggerPeriodicPass
        return std::make_unique<TPOP3Checker>(host, messages, launcher, clock, hive, o);
    }
    bool sawCommand(const std::string& prefix) const {
        for (const auto& c : server.commands)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // One periodic pass, waited for.
    void periodicPass(TPOP3Checker& c) {
        const int before = host.afterChecks;
        c.TriggerPeriodicPass();
        ASSERT_TRUE(spinUntil([&] { return host.afterChecks > before; }));
    }

    QCoreApplication& app = coreApp();  // before the server: its socket needs the event loop
    TempDirs dirs;
    TTheRegIniFile registry;
    HiveMailSettings hive{registry};
    FakePop3Server server;
    FakeHost host;
    ScriptedMessages messages;
    NoLauncher launcher;
    SteppingClock clock;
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
    reload(*checker);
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
    reload(*checker);
    messages.expect("Kalmora konnte auf Ihre POP3-Server nicht zugreifen.\rSind Sie überhaupt online?\r"
                    "Greift gerade ein anderes Programm darauf zu?");
    checker->ShowNewMessages();
    EXPECT_EQ(messages.shown.back().caption, "Fehler beim Zugriff auf die POP3-Server");
    EXPECT_TRUE(checker->Accounts()[0].Failed);

    accounts.clear();
    reload(*checker);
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
    EXPECT_NE(text->find("\nSubject: Hallo\n"), std::string::npos);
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
    reload(*checker);
    messages.expect("Ihr E-Mail-Programm konnte nicht geöffnet werden!");
    checker->StartEMailClient();
    EXPECT_TRUE(messages.done());
}

// The menu's start of the desktop's mail program while xdg-mime hangs: the command returns at
// once, asking again meanwhile adds no second question, and the deadline brings the message.
TEST_F(MailCheckerTest, MailProgramOfAHangingDesktopIsToldAtTheDeadline) {
    FakeXdgMime xdgMime(dirs.root / "xdg");
    xdgMime.Does("exec sleep 30");
    xdgMime.PutOnPath();
    SetEMailClientCommandSource({});
    SetEMailClientQueryDeadline(300);
    auto checker = make();
    checker->StartEMailClient();
    checker->StartEMailClient();
    EXPECT_TRUE(checker->EMailClientStarting());
    EXPECT_TRUE(messages.shown.empty());
    messages.expect("xdg-mime hat nicht rechtzeitig geantwortet");
    ASSERT_TRUE(spinUntil([&] { return !messages.shown.empty(); }));
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(checker->EMailClientStarting());
    EXPECT_EQ(xdgMime.Runs(), 1);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(spinUntil([&] { return !xdgMime.Running(); })) << "xdg-mime was left running";
    SetEMailClientQueryDeadline(kMailClientQueryMs);
}

TEST_F(MailCheckerTest, AServerThatOfferedTlsOnceIsRefusedWithoutIt) {
    server.stls = true;
    {
        auto checker = make();
        checker->ShowNewMessages();
        EXPECT_EQ(host.lists, 1);
        EXPECT_FALSE(server.passInClear);
    }
    // The memory is stored with the account.
    hive.Load(settings, accounts);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_TRUE(accounts[0].TlsRequired);

    // The next run of the program meets the same server without its offer (stripped on the
    // path): no log-on, and the user is told why.
    server.stls = false;
    server.commands.clear();
    auto checker = make();
    const char* refused = "Kalmora hat sich nicht am POP3-Server \"127.0.0.1\" angemeldet: Der Server hat früher eine "
                          "verschlüsselte Verbindung (TLS) angeboten, diesmal aber nicht.";
    messages.shown.clear();
    messages.expect(refused);
    checker->ShowNewMessages();
    EXPECT_TRUE(messages.done());
    EXPECT_EQ(messages.shown.size(), 1u) << "one message per cause: no \"Sind Sie überhaupt online?\"";
    EXPECT_TRUE(sawCommand("CAPA"));
    EXPECT_FALSE(sawCommand("USER"));
    EXPECT_FALSE(sawCommand("PASS"));
    EXPECT_FALSE(server.passInClear);

    // The periodic check tells it once while it runs, not at every pass.
    checker->SetChecking(true);
    messages.expect(refused);
    periodicPass(*checker);
    clock.t.hour = 11;
    periodicPass(*checker);
    EXPECT_EQ(server.connections, 4);
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(sawCommand("PASS"));
}

// A certificate the TLS layer refuses is told as such, with its reason: never as a server out of
// reach ("Sind Sie überhaupt online?"). The password is not sent. The periodic check tells it
// once while it runs.
TEST_F(MailCheckerTest, ARefusedCertificateIsToldWithItsReason) {
    struct Row {
        const char* what;
        const char* cert;
        const char* key;
        bool trustIt;      // the certificate itself is among the trusted authorities
        const char* host;  // the server name of the account
        const char* reason;
    };
    const Row rows[] = {
        {"expired", "expired-cert.pem", "expired-key.pem", true, "127.0.0.1", "weil es abgelaufen ist"},
        {"another name", "othername-cert.pem", "othername-key.pem", true, "127.0.0.1",
         "weil es nicht für den Servernamen \"127.0.0.1\" ausgestellt ist"},
        {"untrusted", "server-cert.pem", "server-key.pem", false, "localhost",
         "weil es von keiner vertrauenswürdigen Stelle bestätigt ist"},
        // A reason without a name of its own is told in German too, not in Qt's English.
        {"for clients only", "clientonly-cert.pem", "clientonly-key.pem", true, "127.0.0.1",
         "(das Zertifikat ist nicht für einen Server ausgestellt)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server.implicitTls = true;
        server.commands.clear();
        server.useCertificate(row.cert, row.key);
        TPOP3AccountSettings a = account(server.port(), 2);
        a.Server = row.host;
        accounts = {a};
        store();
        MailCheckOptions o;
        o.client.timeoutMs = 60000;
        o.client.implicitTlsPort = server.port();
        o.client.extraAuthorities = row.trustIt ? QSslCertificate::fromData(testFile(row.cert)) : QList<QSslCertificate>{};
        o.period = std::chrono::hours(24);
        TPOP3Checker checker(host, messages, launcher, clock, hive, o);
        const std::string told = std::string("Kalmora hat die Verbindung zum POP3-Server \"") + row.host +
                                 "\" abgebrochen: Das Zertifikat des Servers wurde abgelehnt, " + row.reason;
        messages.expect(told);
        checker.ShowNewMessages();
        EXPECT_TRUE(messages.done());
        ASSERT_EQ(messages.shown.size(), 1u) << "nothing more, no \"Sind Sie überhaupt online?\"";
        EXPECT_EQ(messages.shown.back().kind, mkFehler);
        EXPECT_FALSE(sawCommand("PASS"));
        messages.shown.clear();

        checker.SetChecking(true);
        messages.expect(told);
        periodicPass(checker);
        clock.t.hour += 1;
        periodicPass(checker);
        EXPECT_TRUE(messages.done());
        EXPECT_EQ(messages.shown.size(), 1u) << "told once while the check runs";
        checker.SetChecking(false);
        messages.shown.clear();
    }
}

TEST_F(MailCheckerTest, ARequestEndsOnItsDeadlineOnCancelAndAtTheProgramsEnd) {
    // The server holds the request at one command: it drips its answer a byte a second of the
    // test clock, or stays silent while the user cancels or the program quits (as "Beenden"
    // does, through the application's quit). Each ends the request at once, without a
    // real-time wait. A cancel stays a cancel when the job, told to stop, ends while the check
    // window closes (as on a busy machine): what it read up to its stop is not shown.
    enum class End { Deadline, Cancel, Quit };
    enum class Action { List, Read };
    struct Case {
        End end;
        Action action;
        bool jobEndsWhileClosing = false;
    } cases[] = {
        {End::Deadline, Action::List}, {End::Cancel, Action::List}, {End::Quit, Action::List},
        {End::Deadline, Action::Read}, {End::Cancel, Action::Read}, {End::Quit, Action::Read},
        {End::Cancel, Action::List, true}, {End::Cancel, Action::Read, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end) * 10 + static_cast<int>(c.action) + (c.jobEndsWhileClosing ? 100 : 0));
        server.fault = FakePop3Server::Fault::None;
        clock.tick = 0;
        auto checker = make();
        MailHeader entry;
        if (c.action == Action::Read) {
            checker->ShowNewMessages();
            ASSERT_FALSE(host.headers.empty());
            entry = host.headers.front();
        }
        server.faultOn = c.action == Action::List ? "STAT" : "RETR";
        server.fault = c.end == End::Deadline ? FakePop3Server::Fault::Drip : FakePop3Server::Fault::Silent;
        server.clock = &clock;
        if (c.jobEndsWhileClosing) host.whileClosing = [&] { checker->WaitForWorker(); };
        server.onFault = [&] {
            if (c.end == End::Cancel) {
                ASSERT_TRUE(host.cancel);
                host.cancel();
            }
            if (c.end == End::Quit) QCoreApplication::quit();
        };
        // A list that failed is told here; a failed read is told by the list window.
        if (c.end == End::Deadline && c.action == Action::List)
            messages.expect("Kalmora konnte auf Ihre POP3-Server nicht zugreifen.");
        bool late = false;
        QTimer guard;  // only when the request does not end: then it is cancelled and the case fails
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            late = true;
            checker->CancelRequest();
        });
        std::optional<std::string> text;
        QTimer::singleShot(0, [&] {
            guard.start(20000);
            if (c.action == Action::List) checker->ShowNewMessages();
            else text = checker->ReadMessage(entry);
            checker->WaitForWorker();  // the job on the worker has ended too
            QCoreApplication::exit();
        });
        QCoreApplication::exec();
        EXPECT_FALSE(late);
        EXPECT_FALSE(host.infoOpen);
        EXPECT_TRUE(host.commandEnabled);
        if (c.action == Action::Read) {
            EXPECT_FALSE(text);
            EXPECT_EQ(checker->Cancelled(), c.end != End::Deadline);
        }
        if (c.end == End::Deadline) {
            EXPECT_GE(clock.tick.load(), 60000);
        }
        EXPECT_EQ(server.commands.back(), server.faultOn + (c.action == Action::Read ? " 1" : ""));
        server.onFault = nullptr;
        host.whileClosing = nullptr;
    }
    EXPECT_TRUE(messages.done());
}

TEST_F(MailCheckerTest, TheUsersRequestEndsAPeriodicPassUnderWay) {
    // A periodic pass hangs at a silent server; the user's request does not wait behind it.
    auto checker = make();
    checker->SetChecking(true);
    server.faultOn = "STAT";
    server.fault = FakePop3Server::Fault::Silent;
    bool hanging = false;
    server.onFault = [&] {
        server.fault = FakePop3Server::Fault::None;  // the request's own STAT is answered
        hanging = true;
    };
    checker->TriggerPeriodicPass();
    ASSERT_TRUE(spinUntil([&] { return hanging; }));
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        late = true;
        checker->SetChecking(false);
    });
    guard.start(20000);
    checker->ShowNewMessages();
    EXPECT_FALSE(late);
    EXPECT_EQ(host.lists, 1);
    EXPECT_EQ(host.headers.size(), 2u);
    EXPECT_EQ(host.warnings, 0);  // the periodic pass brought no result
    EXPECT_TRUE(checker->Checking());
}
