#include "netservices/Pop3Client.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace kalmora {

using namespace pop3;

namespace {
constexpr qint64 kReadChunk = 64 * 1024;
} // namespace

Pop3Client::Pop3Client(Pop3ClientOptions options, const std::atomic<bool>* abort)
    : options_(std::move(options)), abort_(abort) {
    options_.sliceMs = std::clamp(options_.sliceMs, 1, 250);
}

Pop3Client::~Pop3Client() {
    if (socket_) socket_->abort();
}

bool Pop3Client::fail(std::string why) {
    if (!failed_) error_ = std::move(why);
    failed_ = true;
    loggedIn_ = false;
    if (socket_) socket_->abort();
    return false;
}

bool Pop3Client::aborted() const { return abort_ && abort_->load(); }

bool Pop3Client::Connected() const {
    return socket_ && !failed_ && loggedIn_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool Pop3Client::Encrypted() const { return socket_ && socket_->isEncrypted(); }

bool Pop3Client::waitConnected() {
    QElapsedTimer waited;
    waited.start();
    while (socket_->state() != QAbstractSocket::ConnectedState) {
        if (aborted()) return fail("abgebrochen");
        if (socket_->waitForConnected(options_.sliceMs)) break;
        if (socket_->error() != QAbstractSocket::SocketTimeoutError &&
            socket_->state() == QAbstractSocket::UnconnectedState)
            return fail("keine Verbindung: " + socket_->errorString().toStdString());
        if (waited.elapsed() >= options_.timeoutMs) return fail("Zeitüberschreitung beim Verbinden");
    }
    return true;
}

bool Pop3Client::waitEncrypted() {
    QElapsedTimer waited;
    waited.start();
    while (!socket_->isEncrypted()) {
        if (aborted()) return fail("abgebrochen");
        if (socket_->waitForEncrypted(options_.sliceMs)) break;
        if (socket_->state() == QAbstractSocket::UnconnectedState || !socket_->sslHandshakeErrors().isEmpty() ||
            (socket_->error() != QAbstractSocket::SocketTimeoutError &&
             socket_->error() != QAbstractSocket::UnknownSocketError))
            return fail("TLS fehlgeschlagen: " + socket_->errorString().toStdString());
        if (waited.elapsed() >= options_.timeoutMs) return fail("Zeitüberschreitung bei TLS");
    }
    return true;
}

bool Pop3Client::send(const std::string& line) {
    if (failed_ || !socket_) return false;
    const QByteArray bytes = QByteArray::fromStdString(line + "\r\n");
    if (socket_->write(bytes) != bytes.size()) return fail("Senden fehlgeschlagen");
    QElapsedTimer waited;
    waited.start();
    while (socket_->bytesToWrite() > 0) {
        if (aborted()) return fail("abgebrochen");
        if (socket_->waitForBytesWritten(options_.sliceMs)) continue;
        if (socket_->state() != QAbstractSocket::ConnectedState) return fail("Verbindung getrennt");
        if (waited.elapsed() >= options_.timeoutMs) return fail("Zeitüberschreitung beim Senden");
    }
    return true;
}

bool Pop3Client::readLine(std::string& line, std::size_t limit) {
    if (failed_ || !socket_) return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (framer_.next(line, limit)) {
        case LineFramer::Next::Line: return true;
        case LineFramer::Next::TooLong: return fail("Antwortzeile zu lang");
        case LineFramer::Next::NeedMore: break;
        }
        if (aborted()) return fail("abgebrochen");
        if (socket_->bytesAvailable() > 0) {
            QByteArray chunk = socket_->read(kReadChunk);
            framer_.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
            waited.restart();
            continue;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) return fail("Verbindung vom Server getrennt");
        if (socket_->waitForReadyRead(options_.sliceMs)) continue;
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
            return fail("Verbindung vom Server getrennt");
        if (waited.elapsed() >= options_.timeoutMs) return fail("Zeitüberschreitung beim Lesen");
    }
}

std::optional<StatusLine> Pop3Client::command(const std::string& line) {
    if (!line.empty() && !send(line)) return std::nullopt;
    std::string reply;
    if (!readLine(reply, kMaxStatusLine)) return std::nullopt;
    StatusLine s = ParseStatusLine(reply);
    if (s.status == Status::Garbled) {
        fail("unverständliche Antwort");
        return std::nullopt;
    }
    return s;
}

bool Pop3Client::expectOk(const std::string& line, std::string* text) {
    auto s = command(line);
    if (!s) return false;
    if (text) *text = s->text;
    return s->status == Status::Ok;
}

bool Pop3Client::readBlock(std::vector<std::string>& lines, std::size_t blockLimit) {
    lines.clear();
    std::size_t total = 0;
    std::string line;
    for (;;) {
        if (!readLine(line, kMaxDataLine)) return false;
        DataLine d = UnstuffLine(line);
        if (d.end) return true;
        total += d.text.size() + 2;
        if (total > blockLimit) return fail("Antwort zu lang");
        lines.emplace_back(d.text);
    }
}

bool Pop3Client::startTls() {
    auto capa = command("CAPA");
    if (!capa) return false;
    if (capa->status != Status::Ok) return true;  // no capabilities: no TLS offered
    std::vector<std::string> capabilities;
    if (!readBlock(capabilities, kMaxListBlock)) return false;
    if (!OffersStls(capabilities)) return true;
    if (!expectOk("STLS")) return fail("STLS abgelehnt");
    framer_.clear();  // nothing read before the upgrade may count afterwards
    socket_->startClientEncryption();
    return waitEncrypted();
}

bool Pop3Client::Connect(const Pop3Login& login) {
    Disconnect();
    failed_ = false;
    error_.clear();
    framer_.clear();
    socket_ = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!options_.extraAuthorities.isEmpty()) {
        auto cas = tls.caCertificates();
        cas.append(options_.extraAuthorities);
        tls.setCaCertificates(cas);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(tls);
    socket_->setPeerVerifyName(QString::fromStdString(login.host));
    if (login.host.empty() || login.port <= 0 || login.port > 65535) return fail("ungültiger Server");
    // A line break in a name or password would smuggle in a command of its own.
    auto oneLine = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
    if (!oneLine(login.user) || !oneLine(login.password)) return fail("ungültige Anmeldedaten");

    const bool implicitTls = login.port == options_.implicitTlsPort;
    if (implicitTls) socket_->connectToHostEncrypted(QString::fromStdString(login.host), static_cast<quint16>(login.port));
    else socket_->connectToHost(QString::fromStdString(login.host), static_cast<quint16>(login.port));
    if (!waitConnected()) return false;
    if (implicitTls && !waitEncrypted()) return false;

    auto greeting = command("");
    if (!greeting) return false;
    if (greeting->status != Status::Ok) return fail("Server lehnt ab");
    if (!implicitTls && !startTls()) return false;

    // USER and PASS: the password travels only in this line and is never kept elsewhere.
    if (!expectOk("USER " + login.user)) return fail("Anmeldung abgelehnt");
    if (!expectOk("PASS " + login.password)) return fail("Anmeldung abgelehnt");
    loggedIn_ = true;
    return true;
}

bool Pop3Client::Disconnect() {
    if (!socket_) return false;
    bool confirmed = false;
    if (!failed_ && socket_->state() == QAbstractSocket::ConnectedState) {
        if (send("QUIT")) {
            std::string reply;
            confirmed = readLine(reply, kMaxStatusLine) && ParseStatusLine(reply).status == Status::Ok;
        }
    }
    socket_->abort();
    socket_.reset();
    loggedIn_ = false;
    return confirmed;
}

std::optional<std::int64_t> Pop3Client::Stat() {
    std::string text;
    if (!expectOk("STAT", &text)) return std::nullopt;
    auto drop = ParseStat(text);
    if (!drop) {
        fail("unverständliche Antwort auf STAT");
        return std::nullopt;
    }
    return std::min(drop->count, kMaxMessageCount);
}

std::optional<std::int64_t> Pop3Client::ListSize(std::int64_t n) {
    std::string text;
    if (!expectOk("LIST " + std::to_string(n), &text)) return std::nullopt;
    auto listing = ParseListReply(text, n);
    if (!listing) {
        fail("unverständliche Antwort auf LIST");
        return std::nullopt;
    }
    return listing->size;
}

std::optional<std::vector<std::string>> Pop3Client::Top(std::int64_t n) {
    if (!expectOk("TOP " + std::to_string(n) + " 0")) return std::nullopt;
    std::vector<std::string> lines;
    if (!readBlock(lines, kMaxTopBlock)) return std::nullopt;
    return lines;
}

std::optional<std::vector<std::string>> Pop3Client::Retr(std::int64_t n) {
    if (!expectOk("RETR " + std::to_string(n))) return std::nullopt;
    std::vector<std::string> lines;
    if (!readBlock(lines, kMaxRetrBlock)) return std::nullopt;
    return lines;
}

bool Pop3Client::Dele(std::int64_t n) { return expectOk("DELE " + std::to_string(n)); }

Pop3Client::UidAnswer Pop3Client::Uidl(std::int64_t n, std::string& uid) {
    auto s = command("UIDL " + std::to_string(n));
    if (!s) return UidAnswer::Failed;
    if (s->status != Status::Ok) return UidAnswer::Refused;
    auto id = ParseUidLine(s->text);
    if (!id || id->number != n) {
        fail("unverständliche Antwort auf UIDL");
        return UidAnswer::Failed;
    }
    uid = id->uid;
    return UidAnswer::Uid;
}

std::optional<std::vector<UniqueId>> Pop3Client::UidlAll() {
    auto s = command("UIDL");
    if (!s || s->status != Status::Ok) return std::nullopt;
    std::vector<std::string> lines;
    if (!readBlock(lines, kMaxListBlock)) return std::nullopt;
    std::vector<UniqueId> ids;
    ids.reserve(lines.size());
    for (const std::string& line : lines) {
        auto id = ParseUidLine(line);
        if (!id) {
            fail("unverständliche Zeile in UIDL");
            return std::nullopt;
        }
        ids.push_back(std::move(*id));
    }
    return ids;
}

} // namespace kalmora
