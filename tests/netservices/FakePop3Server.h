#pragma once
// A scripted POP3 server on 127.0.0.1 for the mail-check tests. It serves one mailbox from the
// main thread's event loop (the client under test runs on another thread), with STLS or
// implicit TLS from the test certificate, and misbehaves on request at one command (or at the
// greeting, "GREETING"): -ERR, a close in the middle of a reply, silence, an oversized line, a
// garbled line, a reply dripped at a few bytes per second of a test clock, or a reply of endless
// lines.

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "support/PrivateBus.h"  // coreApp()

namespace kalmora::test {

// A clock that the test (or the dripping server) moves on; read from the client's thread.
class SteppingClock : public IClock {
public:
    LocalDateTime t;
    std::atomic<std::int64_t> tick{0};
    LocalDateTime now() const override { return t; }
    std::int64_t tickMs() const override { return tick.load(); }
};

inline QByteArray testFile(const char* name) {
    QFile f(QString::fromUtf8(KALMORA_TEST_DATA "/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
inline QList<QSslCertificate> testAuthority() { return QSslCertificate::fromData(testFile("test-ca.pem")); }

// Runs `f` on a thread of its own while the event loop serves the server; returns its result.
template <class F>
auto onWorker(F f) -> decltype(f()) {
    std::optional<decltype(f())> result;
    std::atomic<bool> done{false};
    std::thread t([&] {
        result.emplace(f());
        done = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.join();
    return std::move(*result);
}

struct FakeMessage {
    std::string uid;
    std::vector<std::string> lines;  // header lines, an empty line, body lines
    std::int64_t size() const {
        std::int64_t n = 0;
        for (const auto& l : lines) n += static_cast<std::int64_t>(l.size()) + 2;
        return n;
    }
};

inline FakeMessage makeMessage(const std::string& uid, const std::string& from, const std::string& subject,
                               const std::string& body = "Hallo") {
    return FakeMessage{uid, {"From: " + from, "Subject: " + subject, "Message-ID: <" + uid + "@test>", "", body}};
}

class FakePop3Server : public QTcpServer {
public:
    enum class Fault { None, Err, CloseMidReply, Silent, Oversized, Garbled, Drip, Endless };

    std::string user = "anna";
    std::string password = "geheim";
    std::vector<FakeMessage> messages;
    bool uidl = true;
    bool stls = false;         // offer STLS
    bool implicitTls = false;  // TLS from the first byte
    std::string faultOn;       // the command (upper case) at which the fault happens
    Fault fault = Fault::None;
    std::function<void()> onFault;  // called when the fault happens (e.g. to stop the client)
    // Drip: the reply goes out `dripBytes` bytes per second of `clock`; its first line is
    // padded so that at one byte a second it takes minutes.
    SteppingClock* clock = nullptr;
    int dripBytes = 1;
    // Endless: "+OK" and then this line again and again, until the client hangs up.
    std::string endlessLine;
    std::int64_t endlessSent = 0;  // bytes of endless lines sent

    int connections = 0;
    std::vector<std::string> commands;  // as received ("PASS" lines recorded without the password)
    bool passInClear = false;           // a PASS arrived over a plain connection

    FakePop3Server() {
        listen(QHostAddress::LocalHost, 0);
        const auto certs = QSslCertificate::fromData(testFile("server-cert.pem"));
        if (!certs.isEmpty()) cert_ = certs.front();
        key_ = QSslKey(testFile("server-key.pem"), QSsl::Rsa);
    }
    int port() const { return serverPort(); }
    // Shows another certificate of the test data (its key beside it).
    void useCertificate(const char* certFile, const char* keyFile) {
        const auto certs = QSslCertificate::fromData(testFile(certFile));
        if (!certs.isEmpty()) cert_ = certs.front();
        key_ = QSslKey(testFile(keyFile), QSsl::Rsa);
    }
    // Hangs up every connection (the client sees the server close).
    void dropConnections() {
        std::vector<QSslSocket*> open;
        for (const auto& session : sessions_) open.push_back(session.first);
        for (QSslSocket* s : open) s->abort();
    }
    // A port on which nothing listens.
    static int deadPort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        const int p = s.serverPort();
        s.close();
        return p;
    }

protected:
    void incomingConnection(qintptr fd) override {
        ++connections;
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(cert_);
        s->setPrivateKey(key_);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        sessions_[s] = Session{};
        connect(s, &QSslSocket::readyRead, this, [this, s] { serve(s); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { sessions_.erase(s); });
        auto greet = [this, s] {
            if (faultOn == "GREETING" && fault == Fault::Drip) drip(s, "+OK POP3 bereit\r\n");
            else s->write("+OK POP3 bereit\r\n");
        };
        if (implicitTls) {
            connect(s, &QSslSocket::encrypted, this, greet);
            s->startServerEncryption();
        } else {
            greet();
        }
    }

private:
    struct Session {
        std::string buffer;
        bool userOk = false, loggedIn = false;
        std::vector<bool> deleted;
    };

    void reply(QSslSocket* s, const std::string& text) {
        if (dripping_) return drip(s, text);
        s->write(QByteArray::fromStdString(text));
    }
    // Sends `text` a few bytes per second of the test clock, the first line padded.
    void drip(QSslSocket* s, std::string text) {
        text.insert(text.find("\r\n"), " " + std::string(200, 'x'));
        auto rest = std::make_shared<std::string>(std::move(text));
        auto step = std::make_shared<std::function<void()>>();
        // The step knows itself only weakly: the pending timer holds it, so a server that goes
        // away in mid-drip frees it with the timer.
        std::weak_ptr<std::function<void()>> self = step;
        QPointer<QSslSocket> socket(s);
        *step = [this, socket, rest, self] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || rest->empty()) return;
            const std::size_t n = std::min<std::size_t>(rest->size(), static_cast<std::size_t>(dripBytes));
            socket->write(rest->data(), static_cast<qint64>(n));
            rest->erase(0, n);
            if (clock) clock->tick += 1000;
            // One step a millisecond, so that a client on another thread keeps up with the clock.
            QTimer::singleShot(1, this, [next = self.lock()] { (*next)(); });
        };
        (*step)();
    }
    // "+OK" and endless lines, topped up as the client reads them.
    void flood(QSslSocket* s) {
        s->write("+OK\r\n");
        std::string chunk;
        while (chunk.size() < 64 * 1024) chunk += endlessLine + "\r\n";
        auto topUp = [this, s, chunk] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024) {
                s->write(chunk.data(), static_cast<qint64>(chunk.size()));
                endlessSent += static_cast<std::int64_t>(chunk.size());
            }
        };
        connect(s, &QSslSocket::encryptedBytesWritten, this, topUp);
        connect(s, &QSslSocket::bytesWritten, this, topUp);
        topUp();
    }
    void block(QSslSocket* s, const std::vector<std::string>& lines) {
        std::string out = "+OK\r\n";
        for (const auto& l : lines) out += (!l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
        reply(s, out + ".\r\n");
    }
    FakeMessage* message(Session& ss, const std::string& arg, int* index = nullptr) {
        int n = std::atoi(arg.c_str());
        if (n < 1 || n > static_cast<int>(messages.size()) || ss.deleted[n - 1]) return nullptr;
        if (index) *index = n;
        return &messages[n - 1];
    }

    void serve(QSslSocket* s) {
        Session& ss = sessions_[s];
        ss.buffer += s->readAll().toStdString();
        std::size_t nl;
        while ((nl = ss.buffer.find("\r\n")) != std::string::npos) {
            std::string line = ss.buffer.substr(0, nl);
            ss.buffer.erase(0, nl + 2);
            if (!handle(s, sessions_[s], line)) return;
        }
    }

    // False when the connection is gone or the rest of the input must wait (after STLS).
    bool handle(QSslSocket* s, Session& ss, const std::string& line) {
        const std::size_t sp = line.find(' ');
        std::string cmd = line.substr(0, sp);
        for (char& c : cmd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        commands.push_back(cmd == "PASS" ? std::string("PASS") : line);
        dripping_ = false;
        if (cmd == faultOn && fault != Fault::None) {
            if (onFault) onFault();
            switch (fault) {
            case Fault::Drip: dripping_ = true; break;  // the normal reply, slowly
            case Fault::Endless: flood(s); return true;
            case Fault::Err: reply(s, "-ERR nein\r\n"); return true;
            case Fault::CloseMidReply:
                reply(s, "+OK\r\nFrom: halb");
                s->flush();
                s->disconnectFromHost();
                return false;
            case Fault::Silent: return true;
            case Fault::Oversized: reply(s, "+OK " + std::string(100 * 1024, 'x') + "\r\n"); return true;
            case Fault::Garbled: reply(s, "HALLO WELT\r\n"); return true;
            case Fault::None: break;
            }
        }
        if (cmd == "CAPA") {
            std::vector<std::string> caps = {"TOP", "USER"};
            if (uidl) caps.push_back("UIDL");
            if (stls && !s->isEncrypted()) caps.push_back("STLS");
            block(s, caps);
        } else if (cmd == "STLS" && stls && !s->isEncrypted()) {
            reply(s, "+OK TLS\r\n");
            s->flush();
            s->startServerEncryption();
        } else if (cmd == "USER") {
            ss.userOk = arg == user;
            reply(s, "+OK\r\n");
        } else if (cmd == "PASS") {
            if (!s->isEncrypted()) passInClear = true;
            ss.loggedIn = ss.userOk && arg == password;
            ss.deleted.assign(messages.size(), false);
            reply(s, ss.loggedIn ? "+OK angemeldet\r\n" : "-ERR falsches Kennwort\r\n");
        } else if (cmd == "QUIT") {
            if (ss.loggedIn)
                for (std::size_t i = ss.deleted.size(); i-- > 0;)
                    if (ss.deleted[i]) messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
            reply(s, "+OK Tschüs\r\n");
            s->flush();
            s->disconnectFromHost();
            return false;
        } else if (!ss.loggedIn) {
            reply(s, "-ERR erst anmelden\r\n");
        } else if (cmd == "STAT") {
            std::int64_t n = 0, octets = 0;
            for (std::size_t i = 0; i < messages.size(); ++i)
                if (!ss.deleted[i]) ++n, octets += messages[i].size();
            reply(s, "+OK " + std::to_string(n) + " " + std::to_string(octets) + "\r\n");
        } else if (cmd == "LIST") {
            int n = 0;
            FakeMessage* m = message(ss, arg, &n);
            reply(s, m ? "+OK " + std::to_string(n) + " " + std::to_string(m->size()) + "\r\n" : "-ERR keine\r\n");
        } else if (cmd == "TOP") {
            FakeMessage* m = message(ss, arg.substr(0, arg.find(' ')));
            if (!m) return reply(s, "-ERR keine\r\n"), true;
            std::vector<std::string> head;
            for (const auto& l : m->lines) {
                if (l.empty()) break;
                head.push_back(l);
            }
            block(s, head);
        } else if (cmd == "RETR") {
            FakeMessage* m = message(ss, arg);
            if (!m) return reply(s, "-ERR keine\r\n"), true;
            block(s, m->lines);
        } else if (cmd == "DELE") {
            int n = 0;
            if (!message(ss, arg, &n)) return reply(s, "-ERR keine\r\n"), true;
            ss.deleted[n - 1] = true;
            reply(s, "+OK gelöscht\r\n");
        } else if (cmd == "UIDL" && uidl) {
            if (arg.empty()) {
                std::vector<std::string> lines;
                for (std::size_t i = 0; i < messages.size(); ++i)
                    if (!ss.deleted[i]) lines.push_back(std::to_string(i + 1) + " " + messages[i].uid);
                block(s, lines);
            } else {
                int n = 0;
                FakeMessage* m = message(ss, arg, &n);
                reply(s, m ? "+OK " + std::to_string(n) + " " + m->uid + "\r\n" : "-ERR keine\r\n");
            }
        } else {
            reply(s, "-ERR unbekannt\r\n");
        }
        return true;
    }

    QSslCertificate cert_;
    QSslKey key_;
    std::map<QSslSocket*, Session> sessions_;
    bool dripping_ = false;  // the reply under way drips
};

} // namespace kalmora::test
