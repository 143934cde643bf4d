/*
 * Keeps one TCP connection to the server and turns its '?'-separated lines into events, memo lines
 * and log lines. SetActive opens or aborts the connection; onReadyRead cuts the received bytes
 * into lines and queues each one, and HandleLine later acts on its leading code number. The
 * socket's signals report success, failure and closing, and switch the window's actions through
 * setActions. Server and Port are read only when connecting, so SetPort and SetServer switch the
 * client off and on around a change.
 */
#include "monitoring/TICSMonitor.h"

#include "monitoring/RASMessages.h"
#include "platform/qt/QtText.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

namespace kalmora {

namespace {

const char* const kNoServer =
    "Es wurde kein Vermittla Server festgelegt, bitte klicken Sie im Menü Überwachung auf Vermittla Server - "
    "Konfiguration und legen Sie einen Server fest.";
const char* const kNotFoundMemo = "Vermittla Server konnte nicht gefunden werden, prüfen Sie die Konfiguration "
                                  "(Menü Überwachung - Vermittla Server - Konfiguration).";
const char* const kNotFoundLog =
    "Vermittla Server konnte nicht gefunden werden  (Menü Überwachung - Vermittla Server - Konfiguration).";
const char* const kSendFailed =
    "Aufforderung zum Trennen der Verbindung konnte nicht an den Vermittla Server geschickt werden.";

// Splits `rest` at its first '?': the field before it; false when there is none.
bool splitField(std::string& rest, std::string& field) {
    const auto pos = rest.find('?');
    if (pos == std::string::npos) return false;
    // From "16?8193?x" this takes "16" and leaves "8193?x" in `rest`. Without a '?' neither string
    // is touched, which HandleLine relies on for the last field.
    field = rest.substr(0, pos);
    rest.erase(0, pos + 1);
    return true;
}

} // namespace

TICSMonitor::TICSMonitor(ICSServices services, QObject* parent) : QObject(parent), s_(services) {
    // The memo is checked once here because memo() dereferences it without a test; the other
    // services may be null and are tested at each use.
    if (s_.memo == nullptr) throw std::invalid_argument("remote-server client without memo");
}

TICSMonitor::~TICSMonitor() {
    // Callbacks and signals are cut before the abort, because aborting a connected socket emits
    // disconnected at once and would run onClosed in an object being destroyed.
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    OnActionsEnabled = nullptr;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_;
    }
    if (s_.logs) s_.logs->close(LogKind::Vermittla);
}

void TICSMonitor::memo(const std::string& text) { AddMemoLine(*s_.memo, text); }

void TICSMonitor::log(const std::string& text) {
    if (Log && s_.logs) s_.logs->write(LogKind::Vermittla, text);
}

void TICSMonitor::memoAndLog(const std::string& text) {
    memo(text);
    log(text);
}

void TICSMonitor::setActions(bool enabled) {
    actionsEnabled_ = enabled;
    if (OnActionsEnabled) OnActionsEnabled(enabled);
}

bool TICSMonitor::Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void TICSMonitor::SetActive(bool value) {
    if (value == active_) return;
    // active_ records what was asked for, not whether the link stands: a failed or closed
    // connection leaves it true. Connecting again therefore takes SetActive(false) followed by
    // SetActive(true).
    active_ = value;
    if (value)
        connectToServer();
    else
        disconnectFromServer();
}

void TICSMonitor::SetLog(bool value) {
    if (value == Log) return;
    Log = value;
    if (!s_.logs) return;
    if (value)
        s_.logs->open(LogKind::Vermittla);
    else
        s_.logs->close(LogKind::Vermittla);
}

void TICSMonitor::SetPort(const std::string& text) {
    if (text == Port) return;
    std::int32_t n = 0;
    // Only text that is no number falls back to "4300". A number such as "70000" is kept here and
    // refused later by connectToServer.
    const std::string port = ParseStrictInt(text, n) ? text : "4300";
    const bool was = active_;
    SetActive(false);
    Port = port;
    SetActive(was);
}

void TICSMonitor::SetServer(const std::string& text) {
    // Once a line has arrived, Server holds the peer's address, so passing the configured host
    // name again counts as a change and reconnects.
    if (text == Server) return;
    const bool was = active_;
    SetActive(false);
    Server = text;
    SetActive(was);
}

void TICSMonitor::connectToServer() {
    setActions(false);
    // The socket is made once and reused, so its signals are bound once; binding them on each
    // connect would run every handler several times.
    if (!socket_) {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket_, &QTcpSocket::connected, this, [this] { onConnected(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { onClosed(); });
        connect(socket_, &QTcpSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError e) { onError(static_cast<int>(e)); });
    }
    if (Server.empty()) {
        memoAndLog(kNoServer);
        return;
    }
    std::int32_t port = 0;
    // The range check protects the cast to quint16 below, where 70000 would wrap round to 4464.
    if (!ParseStrictInt(Port, port) || port <= 0 || port > 65535) {
        memo(kNotFoundMemo);
        log(kNotFoundLog);
        return;
    }
    // Drops an unfinished line of the previous connection, which would otherwise run into the
    // first line of the new one.
    lines_.Clear();
    // The lookup of the name runs inside the socket; its failure arrives as HostNotFoundError.
    socket_->connectToHost(toQ(Server), static_cast<quint16>(port));
}

void TICSMonitor::disconnectFromServer() {
    // Aborting a connected socket runs onClosed within this call, and that enables the actions;
    // setActions(false) has to follow it to have the last word.
    if (socket_) socket_->abort();
    setActions(false);
}

void TICSMonitor::onConnected() {
    memoAndLog("Verbindung zum Vermittla Server hergestellt.");
    setActions(true);
}

void TICSMonitor::onError(int error) {
    const auto e = static_cast<QAbstractSocket::SocketError>(error);
    if (e == QAbstractSocket::RemoteHostClosedError) return; // reported as the closed connection
    // Only a failed connection attempt is reported here; an error on a socket that is still
    // connected changes nothing.
    if (!socket_ || socket_->state() == QAbstractSocket::ConnectedState) return;
    setActions(false);
    if (e == QAbstractSocket::HostNotFoundError || e == QAbstractSocket::ConnectionRefusedError) {
        memo(kNotFoundMemo);
        log(kNotFoundLog);
    } else {
        // Other errors carry Qt's number, for example " Fehler: 5" for a timeout.
        memo(std::string(kNotFoundMemo) + " Fehler: " + std::to_string(error));
        log(std::string(kNotFoundLog) + " Fehler: " + std::to_string(error));
    }
}

void TICSMonitor::onClosed() {
    memoAndLog("Überwachung des Vermittla Server deaktiviert.");
    setActions(true);
}

void TICSMonitor::send(const char* word) {
    const std::string line = std::string(word) + "\r\n";
    // Starting at -1 lets a missing connection and a failed write end in the same message.
    qint64 written = -1;
    if (Connected()) written = socket_->write(line.data(), static_cast<qint64>(line.size()));
    if (written <= 0) {
        memoAndLog(kSendFailed);
        return;
    }
    // Hands the request to the system now instead of waiting for the event loop.
    socket_->flush();
}

void TICSMonitor::SendHangUp() { send("HangUp"); }
void TICSMonitor::SendTest() { send("Test"); }

void TICSMonitor::onReadyRead() {
    const QPointer<QTcpSocket> socket = socket_;
    while (socket && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(4096);
        if (chunk.isEmpty()) break;
        // Taken now because the queued handler may run after the connection has closed, when the
        // socket no longer knows its peer.
        const std::string peer = fromQ(socket->peerAddress().toString());
        lines_.Feed(chunk.constData(), static_cast<std::size_t>(chunk.size()), [&](const std::string& line) {
            // Each line is handled after this read, in order: a handler that waits for the user
            // (the new-connection wizard of a start) must not hold up the server's next lines,
            // the end of that connection among them (a socket never reports new data to a
            // handler of its own signal).
            QMetaObject::invokeMethod(
                this,
                [this, socket, peer, line] {
                    if (!socket || socket != socket_ || !active_) return; // closed by a handler before
                    // Set before HandleLine, which puts Server into the log line and the test
                    // message.
                    Server = peer;
                    HandleLine(line);
                },
                Qt::QueuedConnection);
            return true;
        });
    }
}

void TICSMonitor::HandleLine(const std::string& line) {
    // Logged before parsing, so lines with an unknown or unreadable code still appear in the log.
    log(Server + "?" + CleanPeerText(line, kICSMaxLine));
    std::string rest = line, codeText;
    if (!splitField(rest, codeText)) return; // a bare code is ignored
    std::int32_t code = 0;
    if (!ParseStrictInt(codeText, code)) return;
    switch (code) {
    case 16: {
        const auto pos = rest.find('?');
        handleRASState(pos == std::string::npos ? rest : rest.substr(0, pos));
        break;
    }
    case 32: {
        std::string f1, f2, name;
        std::string r = rest;
        if (splitField(r, f1)) {
            if (splitField(r, f2)) {
                // The third field counts only with a closing '?': "32?a?b?c?" gives the name "c",
                // while "32?a?b?c" leaves it empty. With "32?a?b" the second field is simply the
                // remainder.
                if (!splitField(r, name)) name.clear();
            } else {
                f2 = r;
            }
        } else {
            f1 = r;
        }
        // The fields are stored before OnConnect runs, so its handler can read those of this
        // connection.
        Field1 = CleanPeerText(f1, kICSMaxText);
        Field2 = CleanPeerText(f2, kICSMaxText);
        ConnectionName = CleanPeerText(name, kICSMaxText);
        if (s_.media) s_.media->Set(kMediaDataModem);
        memoAndLog("Vermittla: Verbindung hergestellt.");
        if (OnConnect) OnConnect();
        break;
    }
    case 48:
        // Not tied to LastRASState: a server that sends both state 0x2001 and code 48 raises
        // OnDisconnect twice, so the handler must bear a repeat.
        if (OnDisconnect) OnDisconnect();
        memo("Vermittla: Die Verbindung wurde getrennt.");
        break;
    case 80:
        memoAndLog("Testanforderung vom Vermittla Server erfolgreich.");
        if (s_.messages)
            s_.messages->ProgMsgBox("Verbindung zum Vermittla Server " + Server + " besteht!", "Kalmora 3.75",
                                    mkInformation, mbOK);
        break;
    case 81:
        memoAndLog("Vermittla: RAS-Überwachung aktiviert.");
        break;
    case 82:
        memoAndLog("Vermittla: RAS-Überwachung deaktiviert.");
        memoAndLog("Vermittla: Server deaktiviert, starten Sie den Server erneut und klicken Sie anschließend im "
                   "Menü Überwachung - Vermittla Server auf \"Erneut verbinden\".");
        break;
    case 83:
        memo("Vermittla: Kann Verbindung nicht trennen.");
        break;
    default:
        break;
    }
}

void TICSMonitor::handleRASState(const std::string& field) {
    std::int32_t state = 0;
    if (!ParseStrictInt(field, state)) return;
    std::string text;
    // A repeated state leaves the text empty and so produces neither event nor memo line. Since
    // LastRASState starts at 0, a first state of 0 counts as a repeat too.
    if (state <= 32766 && state != LastRASState) {
        RASStateText(state, text);
        if (state == static_cast<std::int32_t>(kRasDisconnected) && OnDisconnect) OnDisconnect();
    }
    // States above 32766 are remembered as well, though not reported: 8193, 8193 raises
    // OnDisconnect once, but 8193, 40000, 8193 raises it twice.
    LastRASState = state;
    if (!text.empty()) memoAndLog("Vermittla: " + text);
}

} // namespace kalmora
