#include "platform/qt/LocalRequestServer.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kalmora {

namespace {
std::optional<ucred> peerCredentials(qintptr descriptor) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred;
}

// At most this many connections are taken per wake-up, so that a flood of connections never
// keeps the event loop from the lines that have arrived.
constexpr int kAcceptsPerTurn = 64;

// Whether a whole request line has arrived, in the socket's buffer or still in the kernel's.
bool hasWholeLine(QLocalSocket& socket) {
    const QByteArray head = socket.peek(kMaxRequestBytes + 1);
    if (head.contains('\n')) return true;
    char more[kMaxRequestBytes + 1];
    const ssize_t n = ::recv(static_cast<int>(socket.socketDescriptor()), more,
                             sizeof more - static_cast<std::size_t>(head.size()), MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && std::memchr(more, '\n', static_cast<std::size_t>(n)) != nullptr;
}
} // namespace

std::optional<uid_t> SocketPeerUid(qintptr descriptor) {
    const auto cred = peerCredentials(descriptor);
    return cred ? std::optional<uid_t>(cred->uid) : std::nullopt;
}

std::optional<pid_t> SocketPeerPid(qintptr descriptor) {
    const auto cred = peerCredentials(descriptor);
    return cred ? std::optional<pid_t>(cred->pid) : std::nullopt;
}

LocalRequestServer::LocalRequestServer(QObject* parent)
    : QObject(parent), ownUid_(::getuid()), peerUid_(&SocketPeerUid) {
    relisten_.setSingleShot(true);
    connect(&relisten_, &QTimer::timeout, this, [this] {
        if (!openListener()) relisten_.start(kListenAgainMs);
    });
    resume_.setSingleShot(true);
    connect(&resume_, &QTimer::timeout, this, &LocalRequestServer::updateNotifier);
}

LocalRequestServer::~LocalRequestServer() {
    const bool listening = listener_ >= 0;
    closeListener();
    if (listening) ::unlink(QFile::encodeName(path_).constData());
}

bool LocalRequestServer::listen(const QString& socketPath) {
    path_ = socketPath;
    relisten_.stop();
    closeListener();
    if (openListener()) return true;
    relisten_.start(kListenAgainMs);
    return false;
}

bool LocalRequestServer::openListener() {
    const QByteArray path = QFile::encodeName(path_);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path) {
        error_ = QStringLiteral("Der Pfad des Anfrage-Sockets ist zu lang: %1").arg(path_);
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::unlink(path.constData()); // left by a crashed instance, or by this one's failed socket
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 ||
        ::listen(fd, kQueueLength) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    listener_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LocalRequestServer::acceptPending);
    error_.clear();
    updateNotifier();
    return true;
}

void LocalRequestServer::closeListener() {
    delete notifier_;
    notifier_ = nullptr;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void LocalRequestServer::updateNotifier() {
    if (notifier_) notifier_->setEnabled(!full_ && !resume_.isActive());
}

void LocalRequestServer::acceptPending() {
    for (int turn = 0; turn < kAcceptsPerTurn && listener_ >= 0; ++turn) {
        if (static_cast<int>(live_.size()) >= kMaxConnections && !hasIdle()) {
            // Every connection has its line: the next waits in the queue until one is answered.
            full_ = true;
            updateNotifier();
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            take(fd);
            continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // Out of descriptors: a connection that sent nothing makes room, or the next try
            // waits a moment. The socket keeps listening; the queue keeps the newcomers.
            if (makeRoom(std::nullopt)) continue;
            resume_.start(kAcceptPauseMs);
            updateNotifier();
            return;
        }
        // The listening socket itself failed: it is made anew at the same path.
        error_ = QString::fromLocal8Bit(std::strerror(err));
        closeListener();
        relisten_.start(kListenAgainMs);
        return;
    }
}

void LocalRequestServer::take(int descriptor) {
    const auto uid = peerUid_ ? peerUid_(descriptor) : std::nullopt;
    if (!uid || *uid != ownUid_) {
        ++refused_;
        ::close(descriptor);
        return;
    }
    const pid_t peer = SocketPeerPid(descriptor).value_or(0);
    if (static_cast<int>(live_.size()) >= kMaxConnections && !makeRoom(peer)) {
        // Its process holds its share, and every one of them has its line.
        ++crowded_;
        ::close(descriptor);
        return;
    }
    adopt(descriptor, peer);
}

void LocalRequestServer::adopt(int descriptor, pid_t peer) {
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    live_.push_back({socket, State::Idle, peer});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    // A peer that sends no whole line in time is cut off.
    QTimer::singleShot(kRequestDeadlineMs, socket, [this, socket] {
        if (const Connection* c = find(socket); c && c->state == State::Idle) drop(socket);
    });
    if (socket->bytesAvailable() > 0) readRequest(socket);
}

bool LocalRequestServer::hasIdle() const {
    for (const Connection& c : live_)
        if (c.state == State::Idle) return true;
    return false;
}

bool LocalRequestServer::makeRoom(std::optional<pid_t> newcomer) {
    for (;;) {
        // What each process holds, the newcomer counted with its own.
        std::map<pid_t, int> held;
        for (const Connection& c : live_) ++held[c.peer];
        if (newcomer) ++held[*newcomer];
        // The oldest waiting connection of the process that holds the most; on a tie the
        // newcomer's own process goes first, then the one that has waited longest.
        Connection* victim = nullptr;
        for (Connection& c : live_) {
            if (c.state != State::Idle) continue;
            if (!victim || held[c.peer] > held[victim->peer] ||
                (held[c.peer] == held[victim->peer] && newcomer && c.peer == *newcomer && victim->peer != *newcomer))
                victim = &c;
        }
        if (!victim) return false;
        // Another process gives way only while it holds more than the newcomer's would.
        if (newcomer && victim->peer != *newcomer && held[victim->peer] <= held[*newcomer]) return false;
        if (hasWholeLine(*victim->socket)) {
            // Its line is there, only not read yet: it is answered, not dropped.
            victim->state = State::LineArrived;
            QLocalSocket* socket = victim->socket;
            QTimer::singleShot(0, socket, [this, socket] { readRequest(socket); });
            continue;
        }
        drop(victim->socket);
        return true;
    }
}

void LocalRequestServer::drop(QLocalSocket* socket) {
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

LocalRequestServer::Connection* LocalRequestServer::find(const QObject* socket) {
    for (Connection& c : live_)
        if (c.socket == socket) return &c;
    return nullptr;
}

void LocalRequestServer::forget(const QObject* socket) {
    for (auto it = live_.begin(); it != live_.end(); ++it)
        if (it->socket == socket) {
            live_.erase(it);
            break;
        }
    if (full_ && static_cast<int>(live_.size()) < kMaxConnections) {
        full_ = false;
        updateNotifier();
    }
}

void LocalRequestServer::readRequest(QLocalSocket* socket) {
    Connection* c = find(socket);
    if (!c || c->state == State::Answering) return;
    const int end = socket->peek(kMaxRequestBytes + 1).indexOf('\n');
    if (end < 0) {
        // A line that does not end within the limit is no request: refused whole.
        if (socket->bytesAvailable() > kMaxRequestBytes) {
            c->state = State::Answering;
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            socket->write("ERR\n");
            socket->flush();
            socket->disconnectFromServer();
        }
        return;
    }
    // One request per connection: what follows is not read.
    c->state = State::Answering;
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray line = socket->read(end + 1).trimmed();
    // Called here, the handler would run inside the connection's signal: a modal window of
    // its would let the connection end and go while the signal is still being delivered.
    QTimer::singleShot(0, this, [this, guard = QPointer<QLocalSocket>(socket), line] { answer(guard, line); });
}

void LocalRequestServer::answer(QPointer<QLocalSocket> socket, const QByteArray& line) {
    // The peer may have closed by now (and its connection gone): the request is carried out
    // all the same, only its answer goes nowhere.
    std::optional<QByteArray> reply;
    if (line == kRestoreRequest) {
        if (socket) {
            socket->write("OK\n");
            socket->flush();
        }
        emit restoreRequested();
    } else if (handler_) {
        // The handler may open a modal window: the peer may close meanwhile.
        reply = handler_(line);
    } else {
        reply = QByteArray("ERR");
    }
    if (!socket) return;
    if (reply) {
        socket->write(*reply + '\n');
        socket->flush();
    }
    socket->disconnectFromServer();
}

bool SendRestoreRequest(const QString& socketPath, int ackTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(QByteArray(kRestoreRequest) + '\n');
    if (!socket.waitForBytesWritten(1000)) return false;
    if (ackTimeoutMs > 0) socket.waitForReadyRead(ackTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace kalmora
