// The dial dialog's work without its window (attempts, pause, hang-up of failed attempts) and
// the dialers of NetworkManager (against the fake service) and pppd (against a fake link tree).

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QTest>

#include "FakeDialUp.h"
#include "ScriptedDialer.h"
#include "support/FakeNetworkManager.h"
#include "monitoring/Dialer.h"
#include "monitoring/RASMessages.h"
#include "monitoring/TDialSession.h"
#include "monitoring/TNetworkManagerDialUp.h"
#include "monitoring/TPppdDialUp.h"
#include "platform/qt/TMyTimer32.h"
#include "support/FakeTimerSteps.h"
#include "support/TempDirs.h"

#include <fstream>

namespace kalmora {
namespace {

using test::ScriptedDialer;

// The session works on the dialer given to it, so the dialer is declared first and destroyed after
// it. The handlers record what the dial window would show; time passes only when a test advances
// the steps.
struct Session : ::testing::Test {
    test::FakeTimerSteps steps;
    ScriptedDialer dialer;
    TDialSession session{dialer};
    std::vector<std::string> proto;
    std::vector<bool> connectEnabled;
    int connected = 0;
    void SetUp() override {
        session.OnProtocol = [this](const std::string& l) { proto.push_back(l); };
        // The protocol is emptied here as the window would do it, so proto holds just the lines of
        // the latest Connect.
        session.OnClearProtocol = [this] { proto.clear(); };
        session.OnConnectEnabled = [this](bool on) { connectEnabled.push_back(on); };
        session.OnConnected = [this] { ++connected; };
    }
    // The pause is in seconds while the steps advance in milliseconds: a pause of 5 ends after
    // 5000.
    static TDialSession::Request request(int attempts, int pause) {
        return TDialSession::Request{"T-Online", "kunde", "geheim", attempts, pause};
    }
};

TEST_F(Session, OneFailedAttemptLeavesConnectEnabledAndNothingArmed) {
    session.Connect(request(1, 1));
    // The button has been switched exactly once, to off, while the dial runs.
    EXPECT_EQ(connectEnabled, std::vector<bool>{false});
    EXPECT_EQ(dialer.dials, std::vector<std::string>{"T-Online|kunde|geheim"});
    // An error reported with the end: one line each, one hang-up, no second attempt.
    dialer.notify(kRasDisconnected, 10, "Die Anmeldung ist fehlgeschlagen.");
    EXPECT_EQ(dialer.hangUps, 1);
    EXPECT_FALSE(session.NextAttemptPending());
    EXPECT_EQ(connectEnabled.back(), true);
    EXPECT_EQ(proto.front(), "Stelle Verbindung zu T-Online her.");
    EXPECT_EQ(proto.back(), "Fehler 10: Die Anmeldung ist fehlgeschlagen.");
    // Ten seconds are far beyond the pause of one second, so a second attempt that was still armed
    // would show up in the dials.
    steps.advance(10000);
    EXPECT_EQ(dialer.dials.size(), 1u);
}

TEST_F(Session, ThreeAttemptsFiveSecondsApartEachHungUpOnce) {
    session.Connect(request(3, 5));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_EQ(dialer.dials.size(), static_cast<std::size_t>(attempt));
        EXPECT_EQ(session.Attempt(), attempt);
        // State 2 is a step on the way and leaves the attempt running; the end state that follows
        // finishes it.
        dialer.notify(2);
        dialer.notify(kRasDisconnected, 6, "Zeitüberschreitung beim Aufbau der Verbindung.");
        EXPECT_EQ(dialer.hangUps, attempt);
        if (attempt < 3) {
            EXPECT_TRUE(session.NextAttemptPending());
            // Checks both sides of the pause: nothing is dialled after 4999 ms, and the next
            // attempt starts with the one that makes it 5000. The third attempt is followed by no
            // pause.
            steps.advance(4999);
            EXPECT_EQ(dialer.dials.size(), static_cast<std::size_t>(attempt));
            steps.advance(1);
        }
    }
    EXPECT_FALSE(session.NextAttemptPending());
    EXPECT_EQ(connectEnabled.back(), true);
    // A late notice of a given-up attempt changes nothing.
    dialer.notify(kRasDisconnected, 6, "x");
    EXPECT_EQ(dialer.hangUps, 3);
}

// The service did not answer the dial: it may still bring the link up, so the attempt is
// neither hung up nor repeated (the dial-up watch finds a late link like any other).
TEST_F(Session, ADialTheServiceLeftUnansweredIsNotRepeated) {
    // Three attempts are allowed, so it is the error code alone that stops the repetition here.
    session.Connect(request(3, 1));
    dialer.notify(kRasDisconnected, kDialErrorNoAnswer, "NetworkManager antwortet nicht.");
    EXPECT_EQ(dialer.hangUps, 0);
    EXPECT_FALSE(session.NextAttemptPending());
    EXPECT_FALSE(session.Dialling());
    EXPECT_EQ(connectEnabled.back(), true);
    EXPECT_EQ(proto.back(), "Fehler 638: NetworkManager antwortet nicht.");
    steps.advance(10000);
    EXPECT_EQ(dialer.dials.size(), 1u);
}

TEST_F(Session, RefusedAtOnceAndConnected) {
    // The answer is what Dial itself returns. A refusal at this point differs from an end reported
    // later: it takes two protocol lines instead of one and uses up no further attempts, although
    // three are allowed.
    dialer.answer = DialNotice{kRasDisconnected, 623, "Die Verbindung wurde im Telefonbuch nicht gefunden."};
    session.Connect(request(3, 1));
    EXPECT_EQ(dialer.hangUps, 1);
    // Stops the test before the lines with index 1 and 2 are read from a shorter protocol.
    ASSERT_GE(proto.size(), 3u);
    EXPECT_EQ(proto[1], "Fehler beim Aufbau der Verbindung: 623");
    EXPECT_EQ(proto[2], "Die Verbindung wurde im Telefonbuch nicht gefunden.");
    EXPECT_FALSE(session.NextAttemptPending()); // no further attempt after a refusal
    EXPECT_EQ(connectEnabled.back(), true);

    // The same session is used again after the refusal, with a dial that now starts normally.
    dialer.answer = DialNotice{2, 0, {}};
    session.Connect(request(3, 1));
    EXPECT_EQ(proto.size(), 1u); // the protocol starts again
    dialer.notify(kRasConnected);
    EXPECT_EQ(connected, 1);
    // Still the one hang-up of the refused dial: a connection that came up must not be hung up.
    EXPECT_EQ(dialer.hangUps, 1);
}

TEST_F(Session, CancelStopsThePendingAttemptAndAbandonIgnoresTheDial) {
    session.Connect(request(2, 3));
    dialer.notify(kRasDisconnected);
    EXPECT_TRUE(session.NextAttemptPending());
    session.Cancel();
    EXPECT_FALSE(session.NextAttemptPending());
    EXPECT_EQ(connectEnabled.back(), true);
    // More than the pause of three seconds, so the cancelled attempt would have been dialled by
    // now.
    steps.advance(5000);
    EXPECT_EQ(dialer.dials.size(), 1u);

    session.Connect(request(1, 1));
    // Abandon detaches the session from the dialer by clearing its handler and lets the dial go
    // on. The one hang-up counted below belongs to the failed attempt above, so Cancel added none
    // either.
    session.Abandon();
    EXPECT_FALSE(dialer.OnNotify);
    EXPECT_EQ(dialer.hangUps, 1); // the running dial is not hung up
}

// ---- NetworkManager ----------------------------------------------------------------------

struct NMDial : ::testing::Test {
    test::NetworkManagerOnPrivateBus& nm = test::sharedNetworkManager();
    test::RecordingLauncher launcher;
    std::unique_ptr<TNetworkManagerDialUp> svc;
    std::unique_ptr<TNetworkManagerDialer> dialer;
    std::vector<std::string> notices;
    void SetUp() override {
        ASSERT_FALSE(nm.bus.address.isEmpty()) << "dbus-daemon did not start";
        nm.reset();
        {
            QMutexLocker lock(&nm.fake->lock);
            // Entry 3 is stored with user "kunde" and password "alt". Dialling with exactly these
            // needs no update of the entry; other log-on data do.
            NMSettingsMap s = test::DialUpProfile("DSL", "pppoe");
            s["pppoe"]["username"] = "kunde";
            nm.fake->settings[3] = s;
            nm.fake->secrets[3]["pppoe"]["password"] = "alt";
        }
        svc = std::make_unique<TNetworkManagerDialUp>(nm.client(), &launcher);
        // The entries arrive asynchronously. A dial before they are known could not find "DSL".
        ASSERT_TRUE(QTest::qWaitFor([&] { return svc->Usable() && svc->EntriesKnown(); }, 5000));
        dialer = std::make_unique<TNetworkManagerDialer>(*svc);
        dialer->OnNotify = [this](const DialNotice& n) {
            // Written as state/error and text, so a notice without a text ends in a blank, as in
            // "2/0 ".
            notices.push_back(std::to_string(n.State) + "/" + std::to_string(n.Error) + " " + n.ErrorText);
        };
    }
    QStringList calls() {
        QMutexLocker lock(&nm.fake->lock);
        return nm.fake->calls;
    }
    // Sends the signal for the active connection 99, the one the fake hands out. A test waits for
    // the dialer's ActivePath first, because the dialer can follow the changes only once it knows
    // the path.
    void emitState(uint state, uint reason) {
        QDBusMessage m = QDBusMessage::createSignal(test::FakeNetworkManager::activePath(99),
                                                    "org.freedesktop.NetworkManager.Connection.Active",
                                                    "StateChanged");
        m << state << reason;
        ASSERT_TRUE(nm.service.fakeConn.send(m));
    }
};

TEST_F(NMDial, ActivatesAndFollowsTheStateChanges) {
    const DialNotice started = dialer->Dial("DSL", "kunde", "alt");
    // Dial returns before the service has done anything; no error here just means that the dial is
    // under way. The call itself has to be waited for.
    EXPECT_EQ(started.Error, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls().isEmpty(); }, 5000));
    EXPECT_EQ(calls(), QStringList{"Activate /org/freedesktop/NetworkManager/Settings/3"}); // stored data: no update
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialer->ActivePath().isEmpty(); }, 5000));
    // NetworkManager's states are translated for the session: 1 (activating) becomes 2, 2
    // (activated) becomes 8192 and 4 (deactivated) becomes 8193. The reason is passed on as the
    // error, with 10 standing for a failed log-on.
    emitState(1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 1; }, 5000));
    EXPECT_EQ(notices[0], "2/0 ");
    emitState(4, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 5000));
    EXPECT_EQ(notices[1], "8193/10 Die Anmeldung ist fehlgeschlagen.");
    dialer->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 5000));
    EXPECT_EQ(calls().back(), "Deactivate /org/freedesktop/NetworkManager/ActiveConnection/99");
}

TEST_F(NMDial, TypedLogOnDataGoInMemoryOnlyAndAnUnknownEntryIsRefused) {
    // Both values differ from the stored ones, so the entry is updated first and activated after
    // that. The other order would dial with the old data.
    EXPECT_EQ(dialer->Dial("DSL", "neu", "geheim").Error, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialer->ActivePath().isEmpty(); }, 5000));
    ASSERT_EQ(calls().size(), 2);
    EXPECT_EQ(calls()[0], "Update2 3 2"); // in memory, not on disk
    {
        QMutexLocker lock(&nm.fake->lock);
        EXPECT_EQ(nm.fake->settings[3]["pppoe"]["username"].toString(), "neu");
        EXPECT_EQ(nm.fake->secrets[3]["pppoe"]["password"].toString(), "geheim");
    }
    emitState(2, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000));
    EXPECT_EQ(notices.back(), "8192/0 ");

    // An unknown name is refused in the return value itself, so there is nothing to wait for.
    const DialNotice refused = dialer->Dial("Gibt es nicht", "", "");
    EXPECT_EQ(refused.Error, kDialErrorNoEntry);
    EXPECT_EQ(refused.State, kRasDisconnected);
}

// The link reaches its end state before the dial follows its changes (NetworkManager is quick,
// the program slow): the state read once the changes are followed tells it, so the dial window
// does not stay "dialling".
TEST_F(NMDial, AnEndStateReachedBeforeTheChangesAreFollowedIsTold) {
    const struct {
        const char* name;
        uint state;
        const char* notice;
    } rows[] = {{"activated", 2, "8192/0 "}, {"deactivated", 4, "8193/0 "}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the notice of the previous row would satisfy the wait at once.
        notices.clear();
        {
            QMutexLocker lock(&nm.fake->lock);
            // The end state is in place before the dial and the test sends no signal, so the
            // notice can only come from reading the state. The reason stays 0 even for the
            // deactivated link.
            nm.fake->active[99] = test::FakeNetworkManager::Active("DSL", "pppoe", row.state);
        }
        EXPECT_EQ(dialer->Dial("DSL", "kunde", "alt").Error, 0u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000)) << "left dialling";
        EXPECT_EQ(notices, std::vector<std::string>{row.notice});
    }
}

// NetworkManager never answers the activation: the dial runs at once, and ends once the answer's
// deadline has passed, saying that the connection may still come up (it is neither hung up nor
// dialled again).
TEST_F(NMDial, AnActivationLeftUnansweredEndsTheDialWithItsReason) {
    // Shortens the deadline so that the test ends soon, well within the five seconds it waits.
    svc->TimeoutMs = 300;
    {
        QMutexLocker lock(&nm.fake->lock);
        nm.fake->methodDelayMs["ActivateConnection"] = -1;
    }
    const DialNotice started = dialer->Dial("DSL", "kunde", "alt");
    EXPECT_EQ(started.Error, 0u);
    EXPECT_EQ(started.State, 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000)) << "the dial never ended";
    // 638 is kDialErrorNoAnswer, the code on which the session neither hangs up nor dials again.
    EXPECT_EQ(notices, std::vector<std::string>{
                           "8193/638 NetworkManager antwortet nicht. Die Verbindung kann noch zustande kommen."});
}

// ---- pppd ----------------------------------------------------------------------------------

TEST(PppdDial, PonThenTheLinkIsWatched) {
    test::FakeTimerSteps steps;
    test::TempDirs dirs;
    // All four places the dialer looks at are moved into a temporary folder, so the test controls
    // the link and needs no real pppd.
    PppdRoots roots;
    roots.net = (dirs.root / "net").string();
    roots.run = (dirs.root / "run").string();
    roots.proc = (dirs.root / "proc").string();
    roots.peers = (dirs.root / "peers").string();
    auto put = [](const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    put(std::filesystem::path(roots.peers) / "provider", "user kunde\n");
    test::RecordingLauncher launcher;
    TPppdDialUp pppd(roots, &launcher);
    // The limit of three seconds is what the time-out at the end of the test relies on.
    TPppdDialer dialer(pppd, 3);
    std::vector<std::uint32_t> states;
    dialer.OnNotify = [&](const DialNotice& n) { states.push_back(n.State); };

    // A name that leads out of the peers folder is refused like an unknown entry, before any
    // command is started.
    EXPECT_EQ(dialer.Dial("../provider", "", "").Error, kDialErrorNoEntry);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(dialer.Dial("provider", "kunde", "geheim").Error, 0u);
    EXPECT_EQ(launcher.started, std::vector<std::string>{"pon provider"}); // no password on the command line

    using namespace std::string_literals;
    const auto net = std::filesystem::path(roots.net) / "ppp0";
    // 512 is the Linux type of a PPP interface. The flags 0x1090 lack the bits for "up" (0x1) and
    // "running" (0x40), so the link exists but is not yet ready, which is reported as
    // authenticating.
    put(net / "type", "512\n");
    put(net / "ifindex", "7\n");
    put(net / "flags", "0x1090\n");
    // The link is tied to the dialled entry step by step: ppp0 has the process 1234, and the
    // command line of that process names the peer "provider".
    put(std::filesystem::path(roots.run) / "ppp0.pid", "1234\n");
    // The suffix s keeps the zero bytes that separate the arguments; as a plain literal the text
    // would end after "pppd".
    put(std::filesystem::path(roots.proc) / "1234" / "cmdline", "pppd\0call\0provider\0"s);
    steps.advance(1000);
    EXPECT_EQ(states, std::vector<std::uint32_t>{kRasAuthenticate});
    // 0x10d1 is 0x1090 with 0x41 added, that is, up and running: the link now counts as connected.
    put(net / "flags", "0x10d1\n");
    steps.advance(1000);
    EXPECT_EQ(states.back(), kRasConnected);
    // The watch ends with the connection, so the dialer sends no time-out for it later.
    EXPECT_FALSE(dialer.Timer().GetEnabled());
    dialer.HangUp();
    EXPECT_EQ(launcher.started.back(), "poff provider");

    // No link within the time: the end with the time-out error.
    std::filesystem::remove_all(net);
    DialNotice last;
    dialer.OnNotify = [&](const DialNotice& n) { last = n; };
    dialer.Dial("provider", "", "");
    steps.advance(3000);
    EXPECT_EQ(last.State, kRasDisconnected);
    EXPECT_EQ(last.Error, kDialErrorTimeout);
    dialer.HangUp(); // no link yet: pppd is ended all the same
    EXPECT_EQ(launcher.started.back(), "poff provider");
    // Two dials and two hang-ups: pon, poff, pon, poff. The refused name at the start added
    // nothing.
    EXPECT_EQ(launcher.started.size(), 4u);
}

} // namespace
} // namespace kalmora
