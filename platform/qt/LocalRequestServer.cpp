#include "platform/qt/LocalRequestServer.h"

#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <unistd.h>

namespace kalmora {

std::optional<uid_t> SocketPeerUid(qintptr descriptor) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

LocalRequestServer::LocalRequestServer(QObject* parent)
    : QObject(parent), ownUid_(::getuid()), peerUid_(&SocketPeerUid) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(4);
    connect(&server_, &QLocalServer::newConnection, this, &LocalRequestServer::accept);
}

LocalRequestServer::~LocalRequestServer() { server_.close(); }

bool LocalRequestServer::listen(const QString& socketPath) {
    QLocalServer::removeServer(socketPath);
    return server_.listen(socketPath);
}

QString LocalRequestServer::errorString() const { return server_.errorString(); }

void LocalRequestServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto uid = peerUid_ ? peerUid_(socket->socketDescriptor()) : std::nullopt;
        if (!uid || *uid != ownUid_) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0) readRequest(socket);
    }
}

void LocalRequestServer::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        // A peer that sends more than a request may hold without a line end is cut off.
        if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
        return;
    }
    QByteArray line = socket->readLine(kMaxRequestBytes + 1).trimmed();
    // One request per connection: what follows is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (line == kRestoreRequest) {
        socket->write("OK\n");
        socket->flush();
        emit restoreRequested();
    } else if (handler_) {
        // The handler may open a modal window; the peer may be gone when it returns.
        QPointer<QLocalSocket> guard(socket);
        std::optional<QByteArray> answer = handler_(line);
        if (!guard) return;
        if (answer) {
            socket->write(*answer + '\n');
            socket->flush();
        }
    } else {
        socket->write("ERR\n");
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
