// The POP3 client and one pass of the mail check against a scripted loopback server.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePop3Server.h"
#include "netservices/MailPass.h"
#include "netservices/Pop3Client.h"

using namespace kalmora;
using namespace kalmora::test;

namespace {

class MailSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreApp();
        options.timeoutMs = 2000;
        options.extraAuthorities = testAuthority();
        server.messages = {makeMessage("u1", "Anna <anna@example.org>", "Hallo"),
                           makeMessage("u2", "Ben <ben@example.org>", "Rechnung"),
                           makeMessage("u3", "", "")};
    }
    TPOP3AccountSettings account(int retries = 1) const {
        TPOP3AccountSettings a;
        a.Server = "127.0.0.1";
        a.Port = server.port();
        a.AccountName = "anna";
        a.Password = "geheim";
        a.Retries = retries;
        return a;
    }
    PassResult pass(const TPOP3Accounts& accounts, bool countMode) {
        return onWorker([&] { return MailSession(options, &stop).CheckAccounts(accounts, countMode); });
    }
    bool sawCommand(const std::string& prefix) const {
        for (const auto& c : server.commands)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }

    Pop3Login login(bool requireTls = false) const {
        return Pop3Login{"127.0.0.1", server.port(), "anna", "geheim", requireTls};
    }
    // The commands the server received after the first `command`, in order.
    std::vector<std::string> commandsAfter(const std::string& command) const {
        auto at = std::find(server.commands.begin(), server.commands.end(), command);
        return at == server.commands.end() ? std::vector<std::string>{}
                                           : std::vector<std::string>(at + 1, server.commands.end());
    }

    QCoreApplication& app = coreApp();  // before the server: its socket needs the event loop
    FakePop3Server server;
    Pop3ClientOptions options;
    std::atomic<bool> stop{false};
};

} // namespace

TEST_F(MailSessionTest, CountsAndListsMessages) {
    PassResult count = pass({account()}, true);
    EXPECT_TRUE(count.result);
    EXPECT_FALSE(count.allFailed);
    EXPECT_EQ(count.total, 3);
    EXPECT_TRUE(sawCommand("QUIT"));

    PassResult list = pass({account()}, false);
    ASSERT_TRUE(list.result);
    ASSERT_EQ(list.headers.size(), 3u);
    EXPECT_EQ(list.headers[0].from, "Anna <anna@example.org>");
    EXPECT_EQ(list.headers[1].subject, "Rechnung");
    EXPECT_EQ(list.headers[1].number, 2);
    EXPECT_EQ(list.headers[1].uid, "u2");
    EXPECT_EQ(list.headers[1].size, server.messages[1].size());
    EXPECT_EQ(list.headers[2].from, "Unbekannt");
    EXPECT_EQ(list.headers[2].subject, "Unbekannt");
    EXPECT_EQ(list.headers[2].host, "127.0.0.1");
    EXPECT_EQ(list.headers[2].account, "anna");
}

TEST_F(MailSessionTest, StlsProtectsThePasswordAndImplicitTlsWorks) {
    server.stls = true;
    PassResult r = pass({account()}, true);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(sawCommand("STLS"));
    EXPECT_FALSE(server.passInClear);

    // A certificate that the client does not trust ends the attempt before USER/PASS.
    options.extraAuthorities.clear();
    server.commands.clear();
    r = pass({account()}, true);
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.allFailed);
    EXPECT_FALSE(sawCommand("USER"));
    EXPECT_FALSE(sawCommand("PASS"));

    // Implicit TLS (port 995 in the program; here the test server's port).
    options.extraAuthorities = testAuthority();
    options.implicitTlsPort = server.port();
    server.stls = false;
    server.implicitTls = true;
    server.passInClear = false;
    bool encrypted = onWorker([&] {
        Pop3Client client(options, &stop);
        return client.Connect(Pop3Login{"127.0.0.1", server.port(), "anna", "geheim"}) && client.Encrypted() &&
               client.Stat() == 3;
    });
    EXPECT_TRUE(encrypted);
    EXPECT_FALSE(server.passInClear);
}

TEST_F(MailSessionTest, EachFaultFailsTheAttemptAndKeepsNoLines) {
    struct Case {
        const char* command;
        FakePop3Server::Fault fault;
    } cases[] = {
        {"PASS", FakePop3Server::Fault::Err},
        {"TOP", FakePop3Server::Fault::CloseMidReply},
        {"LIST", FakePop3Server::Fault::Silent},
        {"STAT", FakePop3Server::Fault::Oversized},
        {"UIDL", FakePop3Server::Fault::Garbled},
    };
    options.timeoutMs = 300;  // the silent server: the time-out, in slices, ends the wait
    for (const Case& c : cases) {
        server.faultOn = c.command;
        server.fault = c.fault;
        PassResult r = pass({account()}, false);
        EXPECT_FALSE(r.result) << c.command;
        EXPECT_TRUE(r.allFailed) << c.command;
        EXPECT_TRUE(r.headers.empty()) << c.command;
    }
    // A refused log-on: the reason never carries the password.
    server.faultOn = "PASS";
    server.fault = FakePop3Server::Fault::Err;
    std::string why = onWorker([&] {
        Pop3Client client(options, &stop);
        EXPECT_FALSE(client.Connect(Pop3Login{"127.0.0.1", server.port(), "anna", "geheim"}));
        return client.LastError();
    });
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find("geheim"), std::string::npos);
    // A line break in the password would be a command of its own: refused before sending.
    server.commands.clear();
    EXPECT_FALSE(onWorker([&] {
        return Pop3Client(options, &stop).Connect(Pop3Login{"127.0.0.1", server.port(), "anna", "x\r\nDELE 1"});
    }));
    EXPECT_FALSE(sawCommand("DELE"));
}

TEST_F(MailSessionTest, OneAccountDownAndAllDownWithRetries) {
    TPOP3AccountSettings down = account(3);
    down.Port = FakePop3Server::deadPort();
    PassResult r = pass({down, account()}, true);
    EXPECT_TRUE(r.result);
    EXPECT_FALSE(r.allFailed);
    EXPECT_EQ(r.failed, (std::vector<bool>{true, false}));
    EXPECT_EQ(r.total, 3);

    server.faultOn = "PASS";
    server.fault = FakePop3Server::Fault::Err;
    server.connections = 0;
    r = pass({down, account(3)}, true);
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.allFailed);
    EXPECT_EQ(r.failed, (std::vector<bool>{true, true}));
    EXPECT_EQ(server.connections, 3);  // three attempts on the reachable account
}

TEST_F(MailSessionTest, EmptyMailboxIsSuccessWhenCountingAndNothingWhenListing) {
    server.messages.clear();
    PassResult count = pass({account(2)}, true);
    EXPECT_TRUE(count.result);
    EXPECT_EQ(count.total, 0);
    server.connections = 0;
    PassResult list = pass({account(2)}, false);
    EXPECT_FALSE(list.result);
    EXPECT_FALSE(list.allFailed);  // no access error for empty mailboxes
    EXPECT_TRUE(list.headers.empty());
    EXPECT_EQ(server.connections, 2);  // "nothing" lets the next attempt follow
}

TEST_F(MailSessionTest, StopEndsThePassBeforeTheNextAccount) {
    server.faultOn = "STAT";
    server.fault = FakePop3Server::Fault::Silent;
    server.onFault = [this] { stop = true; };
    options.timeoutMs = 60000;  // only the stop flag can end the wait
    FakePop3Server second;
    TPOP3AccountSettings other = account();
    other.Port = second.port();
    PassResult r = pass({account(), other}, true);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(second.connections, 0);
}

TEST_F(MailSessionTest, TabInASubjectStaysInTheSubject) {
    server.messages = {FakeMessage{"t1", {"From: a@b", "Subject: Teil 1\tTeil 2", "", "x"}}};
    PassResult list = pass({account()}, false);
    ASSERT_EQ(list.headers.size(), 1u);
    EXPECT_EQ(list.headers[0].subject, "Teil 1 Teil 2");
    EXPECT_EQ(list.headers[0].number, 1);
    EXPECT_EQ(list.headers[0].size, server.messages[0].size());
}

TEST_F(MailSessionTest, ReadAndDeleteFindTheListedMessageAgain) {
    PassResult list = pass({account()}, false);
    ASSERT_EQ(list.headers.size(), 3u);
    const MailHeader second = list.headers[1];

    auto text = onWorker([&] { return MailSession(options, &stop).ReadMessage({account()}, second); });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "From: Ben <ben@example.org>\nSubject: Rechnung\nMessage-ID: <u2@test>\n\nHallo\n");

    // Another program fetched message 1 meanwhile: number 2 is now the third message.
    server.messages.erase(server.messages.begin());
    ASSERT_TRUE(onWorker([&] { return MailSession(options, &stop).DeleteMessage({account()}, second); }));
    ASSERT_EQ(server.messages.size(), 1u);
    EXPECT_EQ(server.messages[0].uid, "u3");

    // The message is gone: neither read nor delete touches another one.
    EXPECT_FALSE(onWorker([&] { return MailSession(options, &stop).DeleteMessage({account()}, second); }));
    EXPECT_FALSE(onWorker([&] { return MailSession(options, &stop).ReadMessage({account()}, second).has_value(); }));
    EXPECT_EQ(server.messages.size(), 1u);
}

TEST_F(MailSessionTest, WithoutUidlSizeAndMessageIdMustMatch) {
    server.uidl = false;
    PassResult list = pass({account()}, false);
    ASSERT_EQ(list.headers.size(), 3u);
    EXPECT_TRUE(list.headers[0].uid.empty());
    const MailHeader first = list.headers[0];
    server.messages.erase(server.messages.begin());  // message 1 is now another message
    EXPECT_FALSE(onWorker([&] { return MailSession(options, &stop).DeleteMessage({account()}, first); }));
    EXPECT_EQ(server.messages.size(), 2u);
    const MailHeader now = pass({account()}, false).headers[0];
    EXPECT_TRUE(onWorker([&] { return MailSession(options, &stop).DeleteMessage({account()}, now); }));
    EXPECT_EQ(server.messages.size(), 1u);
}

TEST_F(MailSessionTest, AServerThatOfferedTlsIsNeverLoggedOnToWithoutIt) {
    struct Case {
        const char* what;
        bool stored;    // the account already requires TLS
        bool offered;   // the server offers STLS now
        bool loggedOn;
    } cases[] = {
        {"first offer", false, true, true},
        {"offered again", true, true, true},
        {"offer stripped", true, false, false},
        {"never offered", false, false, true},
    };
    for (const Case& c : cases) {
        server.stls = c.offered;
        server.commands.clear();
        server.passInClear = false;
        TPOP3AccountSettings a = account();
        a.TlsRequired = c.stored;
        TlsNews news;
        PassResult r = onWorker([&] {
            MailSession session(options, &stop);
            PassResult out = session.CheckAccounts({a}, true);
            news = session.Tls();
            return out;
        });
        EXPECT_EQ(r.result, c.loggedOn) << c.what;
        EXPECT_EQ(sawCommand("PASS"), c.loggedOn) << c.what;
        EXPECT_EQ(sawCommand("USER"), c.loggedOn) << c.what;
        EXPECT_EQ(server.passInClear, !c.offered && c.loggedOn) << c.what;
        EXPECT_EQ(news.offered, c.offered ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(news.refused, c.loggedOn ? std::vector<std::string>{} : std::vector<std::string>{"127.0.0.1"})
            << c.what;
    }
}

TEST_F(MailSessionTest, TlsLearntInAPassHoldsForItsNextAttempts) {
    // The first attempt meets STLS and then fails; before the second the offer is stripped.
    server.stls = true;
    server.faultOn = "STAT";
    server.fault = FakePop3Server::Fault::Err;
    server.onFault = [this] { server.stls = false; };
    TlsNews news;
    PassResult r = onWorker([&] {
        MailSession session(options, &stop);
        PassResult out = session.CheckAccounts({account(3)}, true);
        news = session.Tls();
        return out;
    });
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.failed[0]);
    EXPECT_EQ(server.connections, 2);  // no third attempt after the refusal
    const std::vector<std::string> after = commandsAfter("STAT");
    EXPECT_EQ(std::count(after.begin(), after.end(), "CAPA"), 1);
    EXPECT_EQ(std::find(after.begin(), after.end(), "PASS"), after.end());
    EXPECT_EQ(news.refused, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(server.passInClear);
}

TEST_F(MailSessionTest, TheNewestMessagesOfALargeMailboxAreListed) {
    server.messages.clear();
    for (int i = 1; i <= 5000; ++i)
        server.messages.push_back(makeMessage("u" + std::to_string(i), "absender@example.org", "Nachricht " + std::to_string(i)));
    PassResult list = pass({account()}, false);
    ASSERT_TRUE(list.result);
    ASSERT_EQ(list.headers.size(), static_cast<std::size_t>(pop3::kMaxListedHeaders));
    EXPECT_EQ(list.headers.front().number, 4001);
    EXPECT_EQ(list.headers.front().subject, "Nachricht 4001");
    EXPECT_EQ(list.headers.front().uid, "u4001");
    EXPECT_EQ(list.headers.back().number, 5000);
    EXPECT_EQ(list.headers.back().subject, "Nachricht 5000");
    EXPECT_EQ(list.headers.back().uid, "u5000");
    auto text = onWorker([&] { return MailSession(options, &stop).ReadMessage({account()}, list.headers.back()); });
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Subject: Nachricht 5000\n"), std::string::npos);
}

TEST_F(MailSessionTest, EachCommandHasAnOverallDeadline) {
    // The server drips its reply at a few bytes per second of the test clock; every byte used
    // to restart the time-out. A reply must come within 60 s plus one second per KiB received.
    enum class Step { Greeting, Stat, Top, Retr };
    struct Case {
        const char* faultOn;
        Step step;
        int bytesPerSecond;
        bool completes;
    } cases[] = {
        {"GREETING", Step::Greeting, 1, false},
        {"STAT", Step::Stat, 1, false},
        {"TOP", Step::Top, 1, false},
        {"RETR", Step::Retr, 1, false},
        {"RETR", Step::Retr, 2048, true},  // a large message on a slow line: 75 s and more
    };
    SteppingClock clock;
    options.clock = &clock;
    options.timeoutMs = 60000;
    FakeMessage large = makeMessage("u1", "a@b", "Anhang");
    for (int i = 0; i < 2000; ++i) large.lines.push_back(std::string(76, 'z'));  // 150 KiB
    server.messages = {large};
    for (const Case& c : cases) {
        server.faultOn = c.faultOn;
        server.fault = FakePop3Server::Fault::Drip;
        server.clock = &clock;
        server.dripBytes = c.bytesPerSecond;
        clock.tick = 0;
        std::string why;
        const bool completed = onWorker([&] {
            Pop3Client client(options, &stop);
            bool ok = client.Connect(login());
            if (ok) {
                switch (c.step) {
                case Step::Greeting: break;
                case Step::Stat: ok = client.Stat().has_value(); break;
                case Step::Top: ok = client.Top(1).has_value(); break;
                case Step::Retr: ok = client.Retr(1).has_value(); break;
                }
            }
            why = client.LastError();
            return ok;
        });
        EXPECT_EQ(completed, c.completes) << c.faultOn << " " << c.bytesPerSecond;
        if (c.completes) {
            EXPECT_GT(clock.tick.load(), 60000) << c.faultOn;  // past the time-out, on pace
        } else {
            EXPECT_NE(why.find("Zeitüberschreitung"), std::string::npos) << c.faultOn << ": " << why;
        }
    }
}

TEST_F(MailSessionTest, EndlessRepliesAreCutOff) {
    // A hostile server answers with lines that never end; the client stops at the bound of the
    // reply (bytes or lines) and hangs up, keeping nothing of it.
    enum class Step { Capa, Uidl, Top, Retr };
    struct Case {
        const char* command;
        std::string line;
        Step step;
        std::int64_t bound;  // bytes the client may read before it hangs up
    } cases[] = {
        {"CAPA", "X-FAEHIGKEIT", Step::Capa, 13 * 1000},
        {"UIDL", "1 " + std::string(70, 'u'), Step::Uidl, 8 * 1024 * 1024},
        {"TOP", "X-Kopf: 1", Step::Top, 11 * 10000},
        {"RETR", "", Step::Retr, 2 * 1000 * 1000},  // empty lines: once 16 times their size in memory
    };
    for (const Case& c : cases) {
        server.faultOn = c.command;
        server.fault = FakePop3Server::Fault::Endless;
        server.endlessLine = c.line;
        server.endlessSent = 0;
        const bool completed = onWorker([&] {
            Pop3Client client(options, &stop);
            if (!client.Connect(login())) return false;
            switch (c.step) {
            case Step::Capa: return true;
            case Step::Uidl: return client.UidlEach([](const pop3::UniqueId&) {});
            case Step::Top: return client.Top(1).has_value();
            case Step::Retr: return client.Retr(1).has_value();
            }
            return true;
        });
        EXPECT_FALSE(completed) << c.command;
        // What the server could push before it saw the hang-up: the bound and what the buffers
        // between the two may hold (some MiB on loopback; an unbounded message read 64 MiB).
        EXPECT_LT(server.endlessSent, c.bound + 16 * 1024 * 1024) << c.command;
    }
}
