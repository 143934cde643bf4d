// The remote-server client against a loopback server: codes, joined and split lines, errors,
// the actions' enabling and what reaches the memo and the log.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "MemoFakes.h"
#include "monitoring/TICSMonitor.h"
#include "support/Fakes.h"
#include "support/PrivateBus.h"

namespace kalmora {
namespace {

// Runs a real client against a server in the same process. The client gets the addresses of memo,
// logs, media and messages, so these are declared before it and outlive it.
struct ICS : ::testing::Test {
    test::ListMemoLines memo;
    test::ListLogs logs;
    TMediaMode media;
    test::ScriptedMessages messages;
    QTcpServer server;
    // The server owns the accepted socket; a QPointer turns null by itself should that socket be
    // deleted.
    QPointer<QTcpSocket> peer;
    std::unique_ptr<TICSMonitor> client;
    int connects = 0, disconnects = 0;
    std::vector<bool> actions;

    void SetUp() override {
        // Qt's sockets need an application object, so it has to exist before the client does.
        test::coreApp();
        client = std::make_unique<TICSMonitor>(ICSServices{&memo, &logs, &media, &messages});
        client->OnConnect = [this] { ++connects; };
        client->OnDisconnect = [this] { ++disconnects; };
        client->OnActionsEnabled = [this](bool on) { actions.push_back(on); };
        client->SetLog(true);
    }
    void TearDown() override {
        // The client goes first, so a message box it might open while being destroyed is still
        // counted by the check below.
        client.reset();
        EXPECT_TRUE(messages.done());
    }
    // Connects the client to the loopback server and takes the server's end.
    void connectClient() {
        // Port 0 lets the system choose a free port, which is why the client's port can only be
        // set after listen.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        client->SetPort(std::to_string(server.serverPort()));
        client->SetServer("127.0.0.1");
        client->SetActive(true);
        // Both ends have to be ready: the client may be connected before the server has seen the
        // connection. qWaitFor keeps the event loop running meanwhile, for at most five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections() && client->Connected(); }, 5000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(peer);
    }
    void send(const QByteArray& bytes) {
        peer->write(bytes);
        // Pushes the bytes out at once, so that two calls of send make two writes.
        peer->flush();
    }
    bool waitMemo(const std::string& line) {
        return QTest::qWaitFor([&] { return memo.has(line); }, 5000);
    }
};

TEST_F(ICS, ConnectsEnablesActionsAndActsOnEveryLine) {
    connectClient();
    EXPECT_TRUE(memo.has("Verbindung zum Vermittla Server hergestellt."));
    EXPECT_TRUE(client->ActionsEnabled());
    ASSERT_FALSE(actions.empty());
    EXPECT_FALSE(actions.front()); // disabled while connecting

    // Two lines in one segment: both are acted on, so the end after the start is not lost.
    send("32?a?b?T-Online?\r\n48?\r\n");
    // Waits for the effect of the second line; the first has been handled by then, so the counts
    // below are final.
    ASSERT_TRUE(waitMemo("Vermittla: Die Verbindung wurde getrennt."));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(client->ConnectionName, "T-Online");
    EXPECT_EQ(client->Field1, "a");
    EXPECT_EQ(media.Get(), kMediaDataModem);
    EXPECT_EQ(client->Server, "127.0.0.1");
    EXPECT_TRUE(logs.has("127.0.0.1?32?a?b?T-Online?"));

    // The name counts only when a '?' follows it; a line may come in two writes, LF alone ends it.
    send("32?a?b?Ohne");
    // Lets the event loop run between the two halves of the line.
    QTest::qWait(0);
    send("Fragezeichen\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 2; }, 5000));
    // The joined line ends in "OhneFragezeichen" with no '?' behind it, so the name becomes empty,
    // yet the connect still counted.
    EXPECT_EQ(client->ConnectionName, "");
}

TEST_F(ICS, StatesCodesAndMalformedLines) {
    connectClient();
    // 8193 (0x2001) ends the connection once; the same state again does nothing.
    send("16?8193\r\n16?8193?\r\n80\r\n+16?8193\r\n016x?8193\r\n81?\r\n");
    // This belongs to "81?", the last line sent, so every line before it has been worked through.
    ASSERT_TRUE(waitMemo("Vermittla: RAS-Überwachung aktiviert."));
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(client->LastRASState, 8193);
    // "80" without "?" was ignored; with it the box names the server.
    messages.expect("Verbindung zum Vermittla Server 127.0.0.1 besteht!");
    send("80?\r\n82?\n83?\n");
    ASSERT_TRUE(waitMemo("Vermittla: Kann Verbindung nicht trennen."));
    EXPECT_TRUE(memo.has("Testanforderung vom Vermittla Server erfolgreich."));
    // One box for two requests: only the "80" with its '?' opened one.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Kalmora 3.75");
    EXPECT_TRUE(memo.has("Vermittla: RAS-Überwachung deaktiviert."));
}

// The overlong line in the middle vanishes whole, and the line behind it is still read, which
// makes two connects. Its name of 400 characters is cut to kICSMaxText.
TEST_F(ICS, PeerTextIsCleanedAndOverlongLinesDropped) {
    connectClient();
    QByteArray longLine(5000, 'x');
    send("32?a?b?Na\x01me\x1b[31m\x7f?\r\n" + longLine + "\n32?c?d?" + QByteArray(400, 'y') + "?\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 2; }, 5000));
    EXPECT_EQ(client->Field1, "c");
    EXPECT_EQ(client->ConnectionName.size(), kICSMaxText);
    for (const std::string& l : logs.lines) {
        EXPECT_LE(l.size(), kICSMaxLine + 20);
        for (char c : l) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << l;
    }
    // Only the control characters are removed: the escape byte goes, while the printable "[31m"
    // after it stays.
    EXPECT_TRUE(logs.has("127.0.0.1?32?a?b?Name[31m?"));
}

TEST_F(ICS, RequestsReachTheServerAndAFailedSendIsReported) {
    connectClient();
    client->SendHangUp();
    client->SendTest();
    // 14 bytes are both requests together: 8 for "HangUp" and 6 for "Test", line ends included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 14; }, 5000));
    EXPECT_EQ(peer->readAll(), QByteArray("HangUp\r\nTest\r\n"));

    // The server closes: the closed line, and the actions stay enabled for "Erneut verbinden".
    peer->close();
    ASSERT_TRUE(waitMemo("Überwachung des Vermittla Server deaktiviert."));
    EXPECT_TRUE(client->ActionsEnabled());
    EXPECT_TRUE(client->Active());
    client->SendHangUp();
    EXPECT_TRUE(memo.has(
        "Aufforderung zum Trennen der Verbindung konnte nicht an den Vermittla Server geschickt werden."));

    // Losing the peer left the client active; only this call disables the actions.
    client->SetActive(false);
    EXPECT_FALSE(client->ActionsEnabled());
}

TEST_F(ICS, RefusedUnknownAndMissingServers) {
    const std::string memoText = "Vermittla Server konnte nicht gefunden werden, prüfen Sie die Konfiguration "
                                 "(Menü Überwachung - Vermittla Server - Konfiguration).";
    const std::string logText =
        "Vermittla Server konnte nicht gefunden werden  (Menü Überwachung - Vermittla Server - Konfiguration).";
    // A port where nobody listens.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The port was free a moment ago and is closed again, so connecting to it is refused.
    const quint16 closed = server.serverPort();
    server.close();
    client->SetServer("127.0.0.1");
    client->SetPort(std::to_string(closed));
    client->SetActive(true);
    ASSERT_TRUE(waitMemo(memoText));
    EXPECT_TRUE(logs.has(logText));
    EXPECT_FALSE(client->ActionsEnabled());

    memo.lines.clear();
    // Names under .invalid are reserved and never resolve. The client is still active, so changing
    // the server starts a new attempt without another SetActive.
    client->SetServer("kalmora-test.invalid");
    ASSERT_TRUE(waitMemo(memoText));
    EXPECT_FALSE(client->ActionsEnabled());

    memo.lines.clear();
    client->SetServer("");
    EXPECT_TRUE(memo.has("Es wurde kein Vermittla Server festgelegt, bitte klicken Sie im Menü Überwachung auf "
                         "Vermittla Server - Konfiguration und legen Sie einen Server fest."));
}

TEST_F(ICS, PortThatIsNoNumberBecomes4300) {
    client->SetPort("1234");
    EXPECT_EQ(client->Port, "1234");
    client->SetPort("12a");
    EXPECT_EQ(client->Port, "4300");
    // Digits alone are not enough: this number is too large and falls back like "12a".
    client->SetPort("99999999999");
    EXPECT_EQ(client->Port, "4300");
}

TEST(ICSText, StrictNumbersAndCleanText) {
    std::int32_t n = 0;
    EXPECT_TRUE(ParseStrictInt("8193", n));
    EXPECT_EQ(n, 8193);
    EXPECT_TRUE(ParseStrictInt("-5", n));
    EXPECT_EQ(n, -5);
    // Signs other than '-', blanks and hex are refused, and so is 2147483648, one more than 32
    // bits can hold.
    for (const char* bad : {"", "-", "+5", " 5", "5 ", "0x10", "2147483648", "12345678901"})
        EXPECT_FALSE(ParseStrictInt(bad, n)) << bad;
    // The literal is split because the 'e' would otherwise be read as part of the hex escape. The
    // limit counts characters, not bytes: "Grü" is three characters but four bytes in UTF-8.
    EXPECT_EQ(CleanPeerText("Gr\xfc\xdf" "e\t!", 10), "Grüße!"); // Windows-1252 read as such
    EXPECT_EQ(CleanPeerText("Grüße", 3), "Grü");
    EXPECT_EQ(CleanPeerText("a\xc2\x85" "b", 10), "ab"); // a C1 control in UTF-8
}

TEST(ICSText, LineBufferCutsJoinedSplitAndOverlongLines) {
    PeerLineBuffer buffer(8);
    std::vector<std::string> lines;
    auto take = [&](const std::string& l) {
        lines.push_back(l);
        return true;
    };
    // With a limit of 8, the nine digits are too long, and the "x" that completes their line is
    // dropped with them. "32?a" and "?b" join into one line, and the CR and LF after "ok" still
    // end it when they arrive apart.
    const std::string parts[] = {"48?\r\n32?a", "?b\n\n", "123456789", "x\r\nok\r", "\n"};
    for (const std::string& p : parts) buffer.Feed(p.data(), p.size(), take);
    EXPECT_EQ(lines, (std::vector<std::string>{"48?", "32?a?b", "", "ok"}));
    // A handler that says stop leaves the rest unread.
    lines.clear();
    const std::string two = "1\n2\n";
    buffer.Feed(two.data(), two.size(), [&](const std::string& l) {
        lines.push_back(l);
        return false;
    });
    EXPECT_EQ(lines, std::vector<std::string>{"1"});
}

} // namespace
} // namespace kalmora
