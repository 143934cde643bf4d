#pragma once
// A time server on 127.0.0.1 with a port of its own: each connection gets `answer` and is closed
// when `closeAfter` is set (silence: an empty answer and no close).

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace kalmora::test {

class FakeTimeServer {
public:
    explicit FakeTimeServer(QByteArray answer = {}, bool closeAfter = true) : answer(std::move(answer)), closeAfter(closeAfter) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                open.push_back(s);
                if (!this->answer.isEmpty()) s->write(this->answer);
                s->flush();
                if (this->closeAfter) s->disconnectFromHost();
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

    QByteArray answer;
    bool closeAfter;
    int connections = 0;
    QTcpServer server;
    std::vector<QTcpSocket*> open;
};

// A port on 127.0.0.1 on which nobody listens (connections are refused).
inline quint16 refusedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace kalmora::test
