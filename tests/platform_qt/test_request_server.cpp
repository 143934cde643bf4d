// The request socket under peers that do not behave: lines longer than a request may be,
// connections that never send a line, more connections than the server keeps, and the
// process's descriptors running out. Clients are plain Unix sockets, as any program could open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/SingleInstanceGuard.h"
#include "support/FloodingPeer.h"
#include "support/PrivateBus.h" // coreApp()
#include "support/TempDirs.h"

using namespace kalmora;

namespace request_server_test {
namespace {

// Serves the event loop until `done` holds or `ms` have passed; true when it holds.
bool serveUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// One client connection: a plain non-blocking Unix socket.
class Client {
public:
    Client() = default;
    explicit Client(const QString& path) { connectTo(path); }
    Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), got_(std::move(other.got_)) {}
    Client& operator=(Client&&) = delete;
    ~Client() { close(); }

    bool connectTo(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
        // A server that stops accepting lets a blocking connect wait; this one gives up.
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // Connects while the server in this process takes connections: a full queue is waited out
    // serving the event loop.
    bool connectServing(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
        int err = EAGAIN;
        serveUntil([&] {
            if (err == EAGAIN) err = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
            return err != EAGAIN;
        });
        if (err != 0) close();
        return fd_ >= 0;
    }
    bool connected() const { return fd_ >= 0; }
    void send(const QByteArray& bytes) { (void)::send(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Reads what has arrived; true once the server has closed its end.
    bool closedByServer() {
        if (fd_ < 0) return false;
        char buf[512];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got_.append(buf, static_cast<int>(n));
                continue;
            }
            if (n == 0) return true;
            return errno == ECONNRESET;
        }
    }
    // The answer line, once the server has closed the connection.
    QByteArray answer() const { return got_.trimmed(); }

private:
    int fd_ = -1;
    QByteArray got_;
};

class RequestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::coreApp();
        path = RuntimeFolder() + "/ipc";
        ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
        server.setRequestHandler([this](const QByteArray& line) -> std::optional<QByteArray> {
            handled.push_back(line);
            return QByteArray("DONE");
        });
    }
    // Sends `bytes` on a new connection; the server's answer once it has closed the connection.
    std::optional<QByteArray> exchange(const QByteArray& bytes) {
        Client c(path);
        if (!c.connected()) return std::nullopt;
        c.send(bytes);
        if (!serveUntil([&] { return c.closedByServer(); })) return std::nullopt;
        return c.answer();
    }

    test::TempDirs dirs;
    QString path;
    LocalRequestServer server;
    std::vector<QByteArray> handled;
};

// A request is one line of at most 256 bytes. A longer one is refused whole, whatever it begins
// with, and nothing of it is carried out.
TEST_F(RequestServerTest, ALineLongerThanARequestIsRefusedWhole) {
    struct Row {
        const char* what;
        QByteArray bytes;
        QByteArray answer;
        int restores;
        std::vector<QByteArray> handled;
    };
    const QByteArray blanks(249, ' ');
    const std::vector<Row> rows = {
        {"the restore request", "RESTORE\n", "OK", 1, {}},
        {"256 bytes with their blanks", "RESTORE" + blanks + "\n", "OK", 1, {}},
        {"another request", "7FFC\r\n", "DONE", 0, {"7FFC"}},
        {"the restore request with a tail after 256 bytes", "RESTORE" + blanks + "tail\n", "ERR", 0, {}},
        {"an end request with a tail after 256 bytes", "7FFD 32" + blanks + "x\n", "ERR", 0, {}},
        {"a line of 4 000 bytes", QByteArray(4000, 'A') + "\n", "ERR", 0, {}},
        {"257 bytes without a line end", QByteArray(257, 'B'), "ERR", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        handled.clear();
        QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);
        const auto answer = exchange(row.bytes);
        ASSERT_TRUE(answer) << "the connection stays open";
        EXPECT_EQ(*answer, row.answer);
        QCoreApplication::processEvents();
        EXPECT_EQ(restored.count(), row.restores);
        EXPECT_EQ(handled, row.handled);
    }
}

// A line may arrive in pieces; it is carried out once it is whole.
TEST_F(RequestServerTest, ALineInPiecesIsCarriedOutWhenWhole) {
    Client c(path);
    ASSERT_TRUE(c.connected());
    c.send("7FF");
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled.empty());
    c.send("C\n");
    ASSERT_TRUE(serveUntil([&] { return c.closedByServer(); }));
    EXPECT_EQ(c.answer(), "DONE");
    EXPECT_EQ(handled, std::vector<QByteArray>{"7FFC"});
}

// A connection that sends no whole line within two seconds is closed; one that is quick is not.
TEST_F(RequestServerTest, AConnectionWithoutALineIsClosedAfterTwoSeconds) {
    Client silent(path), half(path);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(half.connected());
    half.send("RESTO");
    QDeadlineTimer atLeast(LocalRequestServer::kRequestDeadlineMs - 200);
    ASSERT_TRUE(serveUntil([&] { return silent.closedByServer() && half.closedByServer(); }, 10000));
    EXPECT_TRUE(atLeast.hasExpired()) << "closed before its time";
    EXPECT_EQ(silent.answer(), "");
    EXPECT_EQ(half.answer(), "");
    EXPECT_EQ(exchange("RESTORE\n").value_or("<none>"), "OK");
}

// Many idle connections never shut out a request: the server keeps a handful, the oldest idle
// one goes for a new one, and the request is answered at once.
TEST_F(RequestServerTest, IdleConnectionsNeverShutOutARequest) {
    std::vector<Client> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(path);
        ASSERT_TRUE(idle.back().connected()) << i;
        QCoreApplication::processEvents();
    }
    QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);
    EXPECT_EQ(exchange("RESTORE\n").value_or("<none>"), "OK");
    EXPECT_EQ(restored.count(), 1);
    int open = 0;
    for (Client& c : idle) open += c.closedByServer() ? 0 : 1;
    EXPECT_LE(open, LocalRequestServer::kMaxConnections) << "the server keeps only a handful";
    EXPECT_GT(open, 0) << "the newest idle ones are still waiting for their line";
}

// Another process's idle connections never push out a request: one process floods the socket
// with connections that send nothing, and each of this process's requests, whose line comes only
// after the server has taken many of the flood's connections behind it, is answered.
TEST_F(RequestServerTest, AnotherProcesssIdleConnectionsNeverPushOutARequest) {
    test::FloodingPeer flood(path.toStdString());
    ASSERT_TRUE(flood.Started());
    // Behind each request: many more connections than the server keeps, all taken after it.
    constexpr int kBehind = 12 * LocalRequestServer::kMaxConnections;
    constexpr int kRequests = 10;
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        Client c;
        ASSERT_TRUE(c.connectServing(path));
        const long before = flood.Connections();
        ASSERT_TRUE(flood.Flood(kBehind));
        ASSERT_TRUE(serveUntil([&] { return flood.Connections() >= before + kBehind; }));
        // The kernel's queue hands its connections over in order: once a request made after the
        // flood is answered, the server has taken every connection of it.
        ASSERT_EQ(exchange("RESTORE\n").value_or("<none>"), "OK");
        c.send("7FFC\n");
        ASSERT_TRUE(serveUntil([&] { return c.closedByServer(); }));
        EXPECT_EQ(c.answer(), "DONE");
    }
    EXPECT_EQ(handled, std::vector<QByteArray>(kRequests, "7FFC"));
    EXPECT_EQ(server.crowdedOut(), 0);
}

// The handler runs from the event loop, after the connection's signal that brought the line has
// been delivered, never inside it.
TEST_F(RequestServerTest, TheHandlerRunsOutsideTheSignalThatBroughtTheLine) {
    std::vector<std::string> order;
    server.setRequestHandler([&](const QByteArray&) -> std::optional<QByteArray> {
        order.push_back("handler");
        return QByteArray("DONE");
    });
    Client c(path);
    ASSERT_TRUE(c.connected());
    QLocalSocket* taken = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        const auto sockets = server.findChildren<QLocalSocket*>();
        taken = sockets.size() == 1 ? sockets.front() : nullptr;
        return taken != nullptr;
    }));
    QObject::connect(taken, &QLocalSocket::readyRead, [&] { order.push_back("readyRead delivered"); });
    c.send("7FFC\n");
    ASSERT_TRUE(serveUntil([&] { return c.closedByServer(); }));
    EXPECT_EQ(c.answer(), "DONE");
    EXPECT_EQ(order, (std::vector<std::string>{"readyRead delivered", "handler"}));
}

// The handler may open a modal window (a loop of its own) while the asking peer has gone: the
// connection ends and goes meanwhile, and the server answers the next request.
TEST_F(RequestServerTest, AHandlerWhoseLoopOutlivesItsConnectionLeavesTheServerServing) {
    bool gone = false, asked = false;
    server.setRequestHandler([&](const QByteArray& line) -> std::optional<QByteArray> {
        handled.push_back(line);
        if (line != "ASK") return QByteArray("DONE");
        asked = true;
        // As a modal window does: its loop runs until the asking connection has gone.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (server.findChildren<QLocalSocket*>().isEmpty()) loop.quit();
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        poll.start(1);
        loop.exec();
        gone = server.findChildren<QLocalSocket*>().isEmpty();
        return QByteArray("ANSWERED");
    });
    {
        Client c(path);
        ASSERT_TRUE(c.connected());
        c.send("ASK\n");
    } // closed at once
    ASSERT_TRUE(serveUntil([&] { return asked && handled.size() == 1 && server.findChildren<QLocalSocket*>().isEmpty(); }));
    EXPECT_TRUE(gone) << "the connection stayed while the handler's loop ran";
    EXPECT_EQ(exchange("7FFC\n").value_or("<none>"), "DONE");
    EXPECT_EQ(handled, (std::vector<QByteArray>{"ASK", "7FFC"}));
}

// A long work that serves the loop between its steps from a call of the loop (a rebuild waiting
// for the disk): a request that comes meanwhile is answered within the work, not after it.
TEST_F(RequestServerTest, ARequestIsAnsweredWhileALongWorkServesTheLoop) {
    Client c(path);
    ASSERT_TRUE(c.connected());
    std::optional<bool> answeredWithin;
    QMetaObject::invokeMethod(
        &server,
        [&] {
            c.send("7FFC\n");
            QEventLoop loop;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, &loop, [&] {
                if (c.closedByServer()) loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            look.start(1);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            answeredWithin = c.closedByServer();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(serveUntil([&] { return answeredWithin.has_value(); }, 10000));
    EXPECT_TRUE(*answeredWithin) << "the answer waited for the work";
    EXPECT_EQ(c.answer(), "DONE");
}

// Lowers this process's descriptor limit to what it uses now and `spare` more.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit lim = old_;
        lim.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

private:
    rlimit old_{};
};

// Whether the server has closed its end of a client socket.
bool closedByPeer(int fd) {
    char buf[64];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || errno == ECONNRESET;
    }
}

// When the process runs out of descriptors, the server goes on listening at its path: once
// descriptors are free again, a request is answered.
TEST_F(RequestServerTest, TheServerOutlivesTheDescriptorsRunningOut) {
    // Client sockets made before the limit, connected after it: the server's accepts fail.
    std::vector<int> sockets;
    for (int i = 0; i < 20; ++i) sockets.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    std::memcpy(addr.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
    {
        DescriptorLimit limit(2);
        int connected = 0;
        for (int fd : sockets) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++connected;
            QCoreApplication::processEvents();
        }
        EXPECT_GT(connected, 2);
        // The server takes them as far as it has descriptors, and no further: every connection
        // but those it holds is taken and closed, none waits in the queue.
        int closed = 0;
        EXPECT_TRUE(serveUntil([&] {
            closed = 0;
            for (int fd : sockets) closed += closedByPeer(fd) ? 1 : 0;
            return closed >= connected - 2;
        })) << closed << " of " << connected << " closed";
    }
    for (int fd : sockets) ::close(fd);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the socket file is still there";
    QSignalSpy restored(&server, &LocalRequestServer::restoreRequested);
    std::optional<QByteArray> answer;
    ASSERT_TRUE(serveUntil([&] {
        if (!answer) answer = exchange("RESTORE\n");
        return answer.has_value();
    }));
    EXPECT_EQ(*answer, "OK");
    EXPECT_EQ(restored.count(), 1);
}

} // namespace
} // namespace request_server_test
