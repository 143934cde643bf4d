/*
 * Runs a POP3 session over a blocking QSslSocket, from the connection through TLS and log-on to
 * the message commands. The public commands go through command(), which starts a new deadline,
 * sends one line and reads one status line; multi-line replies are then drained by readBlock()
 * under that same deadline. Bytes pass from the socket into framer_, which hands them out as
 * lines, and the parsers of Pop3Reply turn these into values. Errors meet in fail(), which drops
 * the connection and makes later commands fail until Connect() starts afresh. A plain -ERR is a
 * mere refusal for the message commands, but ends the attempt during log-on.
 */
#include "netservices/Pop3Client.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

#include "platform/Clock.h"

namespace kalmora {

using namespace pop3;

// A list can hold several errors at once, so the order of the tests decides: expired and
// self-signed gives Expired, a wrong name with an unknown issuer gives WrongName. A list holding
// just CertificateRevoked gives Other, an empty one None.
CertificateRefusal RefusalOf(const QList<QSslError>& errors) {
    // The first reason a user can act on: the dates, then the name, then the trust.
    auto has = [&](std::initializer_list<QSslError::SslError> kinds) {
        return std::any_of(errors.begin(), errors.end(), [&](const QSslError& e) {
            return std::find(kinds.begin(), kinds.end(), e.error()) != kinds.end();
        });
    };
    if (has({QSslError::CertificateExpired})) return CertificateRefusal::Expired;
    if (has({QSslError::CertificateNotYetValid})) return CertificateRefusal::NotYetValid;
    if (has({QSslError::HostNameMismatch})) return CertificateRefusal::WrongName;
    if (has({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
             QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
             QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted,
             QSslError::CertificateRejected, QSslError::InvalidCaCertificate}))
        return CertificateRefusal::Untrusted;
    return errors.isEmpty() ? CertificateRefusal::None : CertificateRefusal::Other;
}

std::string CertificateErrorText(QSslError::SslError error) {
    using E = QSslError;
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator without a text. UnspecifiedError and values not listed here end in the general
    // sentence below.
    switch (error) {
    case E::NoError:
        return "kein Fehler";
    case E::UnableToGetIssuerCertificate:
        return "das Zertifikat des Ausstellers ist nicht zu finden";
    case E::UnableToDecryptCertificateSignature:
        return "die Signatur des Zertifikats kann nicht entschlüsselt werden";
    case E::UnableToDecodeIssuerPublicKey:
        return "der öffentliche Schlüssel des Ausstellers ist nicht lesbar";
    case E::CertificateSignatureFailed:
        return "die Signatur des Zertifikats ist ungültig";
    case E::CertificateNotYetValid:
        return "das Zertifikat ist noch nicht gültig";
    case E::CertificateExpired:
        return "das Zertifikat ist abgelaufen";
    case E::InvalidNotBeforeField:
        return "der Beginn der Gültigkeit im Zertifikat ist ungültig";
    case E::InvalidNotAfterField:
        return "das Ende der Gültigkeit im Zertifikat ist ungültig";
    case E::SelfSignedCertificate:
        return "das Zertifikat ist selbst ausgestellt";
    case E::SelfSignedCertificateInChain:
        return "in der Kette des Zertifikats steht ein selbst ausgestelltes Zertifikat";
    case E::UnableToGetLocalIssuerCertificate:
        return "der Aussteller des Zertifikats ist nicht bekannt";
    case E::UnableToVerifyFirstCertificate:
        return "das Zertifikat kann nicht geprüft werden";
    case E::CertificateRevoked:
        return "das Zertifikat wurde widerrufen";
    case E::InvalidCaCertificate:
        return "das Zertifikat der Zertifizierungsstelle ist ungültig";
    case E::PathLengthExceeded:
        return "die Kette der Zertifikate ist zu lang";
    case E::InvalidPurpose:
        return "das Zertifikat ist nicht für einen Server ausgestellt";
    case E::CertificateUntrusted:
        return "der Aussteller des Zertifikats ist nicht vertrauenswürdig";
    case E::CertificateRejected:
        return "das Zertifikat wird für diesen Zweck abgelehnt";
    case E::SubjectIssuerMismatch:
        return "der Aussteller passt nicht zum Zertifikat";
    case E::AuthorityIssuerSerialNumberMismatch:
        return "die Seriennummer des Ausstellers passt nicht zum Zertifikat";
    case E::NoPeerCertificate:
        return "der Server hat kein Zertifikat gesendet";
    case E::HostNameMismatch:
        return "das Zertifikat gilt nicht für diesen Servernamen";
    case E::NoSslSupport:
        return "TLS wird auf diesem Rechner nicht unterstützt";
    case E::CertificateBlacklisted:
        return "das Zertifikat steht auf einer Sperrliste";
    case E::CertificateStatusUnknown:
        return "der Status des Zertifikats ist unbekannt";
    case E::OcspNoResponseFound:
        return "die Prüfstelle (OCSP) hat keine Antwort gegeben";
    case E::OcspMalformedRequest:
        return "die Prüfstelle (OCSP) hat die Anfrage nicht verstanden";
    case E::OcspMalformedResponse:
        return "die Antwort der Prüfstelle (OCSP) ist fehlerhaft";
    case E::OcspInternalError:
        return "die Prüfstelle (OCSP) meldet einen internen Fehler";
    case E::OcspTryLater:
        return "die Prüfstelle (OCSP) ist derzeit nicht erreichbar";
    // Qt itself spells this enumerator without the second "i"; correcting it here would not
    // compile.
    case E::OcspSigRequred:
        return "die Prüfstelle (OCSP) verlangt eine signierte Anfrage";
    case E::OcspUnauthorized:
        return "die Prüfstelle (OCSP) gibt keine Auskunft";
    case E::OcspResponseCannotBeTrusted:
        return "der Antwort der Prüfstelle (OCSP) ist nicht zu trauen";
    case E::OcspResponseCertIdUnknown:
        return "die Prüfstelle (OCSP) kennt das Zertifikat nicht";
    case E::OcspResponseExpired:
        return "die Antwort der Prüfstelle (OCSP) ist abgelaufen";
    case E::OcspStatusUnknown:
        return "die Prüfstelle (OCSP) kennt den Status des Zertifikats nicht";
    case E::UnspecifiedError:
        break;
    }
    return "das Zertifikat ist ungültig";
}

// `reason` completes the sentence begun in the return statement, so each text must follow on from
// "wurde abgelehnt, ". `detail` is used for None and Other alone, where it stands in brackets.
std::string CertificateRefusalText(const std::string& server, CertificateRefusal why, const std::string& detail) {
    std::string reason;
    switch (why) {
    case CertificateRefusal::Expired: reason = "weil es abgelaufen ist."; break;
    case CertificateRefusal::NotYetValid: reason = "weil es noch nicht gültig ist (stimmt die Uhrzeit des Rechners?)."; break;
    case CertificateRefusal::WrongName: reason = "weil es nicht für den Servernamen \"" + server + "\" ausgestellt ist."; break;
    case CertificateRefusal::Untrusted:
        reason = "weil es von keiner vertrauenswürdigen Stelle bestätigt ist (etwa ein selbst ausgestelltes Zertifikat).";
        break;
    case CertificateRefusal::None:
    case CertificateRefusal::Other: reason = "(" + detail + ")."; break;
    }
    // The promise that the password was not sent rests on the order in Connect(): the handshake,
    // with its certificate check, is over before USER and PASS go out.
    return "Kalmora hat die Verbindung zum POP3-Server \"" + server +
           "\" abgebrochen: Das Zertifikat des Servers wurde abgelehnt, " + reason +
           "\rIhr Kennwort wurde nicht gesendet. Möglicherweise greift jemand in die Verbindung ein; fragen Sie "
           "im Zweifel Ihren E-Mail-Anbieter.";
}

namespace {
// The most that one pass of readLine() takes from the socket. After each chunk the framer, the
// abort flag and the deadline get their turn, so a full socket buffer of 256 KiB is emptied in at
// least four passes.
constexpr qint64 kReadChunk = 64 * 1024;
constexpr qint64 kSocketBuffer = 256 * 1024;  // what the socket itself may hold unread
} // namespace

// The client doesn't own `abort`: it may be null, which means the client can't be stopped from
// outside; otherwise the flag must outlive the client, since every wait loads it.
Pop3Client::Pop3Client(Pop3ClientOptions options, const std::atomic<bool>* abort)
    : options_(std::move(options)), abort_(abort) {
    // Qt takes a wait of -1 as one without a time-out, which would block past the abort flag and
    // the deadline. The clamp turns -1 into 1 and 1000 into 250.
    options_.sliceMs = std::clamp(options_.sliceMs, 1, 250);
    // overdue() divides by this value, so it must not be zero.
    options_.minBytesPerSecond = std::max(options_.minBytesPerSecond, 1);
}

// Closes without a QUIT. By the POP3 standard the server then drops the deletions marked in this
// session; a caller that wants them done must call Disconnect() first.
Pop3Client::~Pop3Client() {
    if (socket_) socket_->abort();
}

// Always returns false, so that callers can write `return fail(...)`. The first reason is kept: a
// caller may call fail() again with a broader text after a lower layer has already failed, and
// LastError() still names the cause.
bool Pop3Client::fail(std::string why) {
    if (!failed_) error_ = std::move(why);
    failed_ = true;
    loggedIn_ = false;
    if (socket_) socket_->abort();
    return false;
}

bool Pop3Client::aborted() const { return abort_ && abort_->load(); }

std::int64_t Pop3Client::now() const { return (options_.clock ? *options_.clock : kalmora::clock()).tickMs(); }

void Pop3Client::beginStep() { step_ = Step{now(), 0}; }

// The time allowed grows with the bytes that arrived. With a time-out of 60000 ms and 1024 bytes
// per second, 65536 received bytes add 64000 ms, so the step may last 124000 ms. `received` grows
// in readLine() alone, so connecting, the handshake and sending get just the plain time-out.
bool Pop3Client::overdue() const {
    const std::int64_t allowed = options_.timeoutMs + step_.received * 1000 / options_.minBytesPerSecond;
    return now() - step_.start > allowed;
}

bool Pop3Client::Connected() const {
    return socket_ && !failed_ && loggedIn_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool Pop3Client::Encrypted() const { return socket_ && socket_->isEncrypted(); }

bool Pop3Client::waitConnected() {
    beginStep();
    while (socket_->state() != QAbstractSocket::ConnectedState) {
        if (aborted()) return fail("abgebrochen");
        if (overdue()) return fail("Zeitüberschreitung beim Verbinden");
        if (socket_->waitForConnected(options_.sliceMs)) break;
        if (socket_->error() != QAbstractSocket::SocketTimeoutError &&
            socket_->state() == QAbstractSocket::UnconnectedState)
            return fail("keine Verbindung: " + socket_->errorString().toStdString());
    }
    return true;
}

// Starts a step of its own, so the handshake has the full time-out however long the connection or
// the STLS exchange took.
bool Pop3Client::waitEncrypted() {
    beginStep();
    while (!socket_->isEncrypted()) {
        if (aborted()) return fail("abgebrochen");
        if (overdue()) return fail("Zeitüberschreitung bei TLS");
        if (socket_->waitForEncrypted(options_.sliceMs)) break;
        if (const QList<QSslError> errors = socket_->sslHandshakeErrors(); !errors.isEmpty()) {
            certificate_ = RefusalOf(errors);
            // The text comes from the first error, while RefusalOf() looks through the whole list,
            // so the two can name different reasons. For Other they agree, as no error in the list
            // then has a kind of its own.
            certificateError_ =
                CertificateErrorText(errors.front().error()); // German, whatever Qt's language
            return fail("Zertifikat abgelehnt: " + certificateError_);
        }
        // A slice that ran out leaves SocketTimeoutError, and UnknownSocketError is the value of a
        // socket that has met no error yet. While the connection stands, neither ends the
        // handshake; the loop simply waits for another slice.
        if (socket_->state() == QAbstractSocket::UnconnectedState ||
            (socket_->error() != QAbstractSocket::SocketTimeoutError &&
             socket_->error() != QAbstractSocket::UnknownSocketError))
            return fail("TLS fehlgeschlagen: " + socket_->errorString().toStdString());
    }
    return true;
}

// `line` must hold no CR or LF, since the line end added here is what closes a command. Connect()
// checks the name and password for this; the other commands are built from fixed words and
// numbers.
bool Pop3Client::send(const std::string& line) {
    if (failed_ || !socket_) return false;
    const QByteArray bytes = QByteArray::fromStdString(line + "\r\n");
    if (socket_->write(bytes) != bytes.size()) return fail("Senden fehlgeschlagen");
    // write() merely queues the bytes. With no event loop to send them, this loop must push them
    // out itself before the reply is awaited.
    while (socket_->bytesToWrite() > 0) {
        if (aborted()) return fail("abgebrochen");
        if (overdue()) return fail("Zeitüberschreitung beim Senden");
        if (socket_->waitForBytesWritten(options_.sliceMs)) continue;
        if (socket_->state() != QAbstractSocket::ConnectedState) return fail("Verbindung getrennt");
    }
    return true;
}

bool Pop3Client::readLine(std::string& line, std::size_t limit) {
    if (failed_ || !socket_) return false;
    // The framer is asked first, so lines that came in an earlier chunk are handed out without
    // touching the socket or checking the deadline.
    for (;;) {
        switch (framer_.next(line, limit)) {
        case LineFramer::Next::Line: return true;
        case LineFramer::Next::TooLong: return fail("Antwortzeile zu lang");
        case LineFramer::Next::NeedMore: break;
        }
        if (aborted()) return fail("abgebrochen");
        if (overdue()) return fail("Zeitüberschreitung beim Lesen");
        // Looked at before the connection state: a server may send its last reply and close at
        // once, and those bytes are still to be read. The check after the wait spares them for the
        // same reason.
        if (socket_->bytesAvailable() > 0) {
            QByteArray chunk = socket_->read(kReadChunk);
            step_.received += chunk.size();
            framer_.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
            continue;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) return fail("Verbindung vom Server getrennt");
        if (socket_->waitForReadyRead(options_.sliceMs)) continue;
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
            return fail("Verbindung vom Server getrennt");
    }
}

// An empty `line` sends nothing and just reads a status line, which is how Connect() takes the
// greeting. nullopt means that no usable answer came; -ERR is a valid answer and is returned. For
// a multi-line reply the caller must go on with readBlock() before any other command, or the rest
// would be taken for the next answer.
std::optional<StatusLine> Pop3Client::command(const std::string& line) {
    beginStep();  // the command and its whole reply share one deadline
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

// False has two meanings: the server said -ERR and the session goes on, or the client failed;
// Failed() tells them apart. `text` is also set on -ERR, but not when no answer came.
bool Pop3Client::expectOk(const std::string& line, std::string* text) {
    auto s = command(line);
    if (!s) return false;
    if (text) *text = s->text;
    return s->status == Status::Ok;
}

// The view given to `take` points into `line`, which the next round overwrites, so `take` must
// copy what it wants to keep.
bool Pop3Client::readBlock(const BlockLimit& limit, const std::function<void(std::string_view)>& take) {
    std::size_t bytes = 0, lines = 0;
    std::string line;
    for (;;) {
        if (!readLine(line, kMaxDataLine)) return false;
        DataLine d = UnstuffLine(line);
        if (d.end) return true;
        // The extra byte stands for the LF that readText() adds, so the limit bounds the stored
        // text: "abc" counts as 4. The check comes before `take`, so a line beyond the limit is
        // never handed on.
        bytes += d.text.size() + 1;
        if (bytes > limit.bytes || ++lines > limit.lines) return fail("Antwort zu lang");
        take(d.text);
    }
}

// Gives the whole text or nothing: what was gathered before a failure is thrown away, so a cut-off
// message can't pass for a complete one.
std::optional<std::string> Pop3Client::readText(const BlockLimit& limit) {
    std::string text;
    const bool read = readBlock(limit, [&text](std::string_view line) {
        text.append(line);
        text.push_back('\n');
    });
    if (!read) return std::nullopt;
    return text;
}

// True means that log-on may go on, not that the line is encrypted: without requireTls, a server
// that lists no STLS leaves the session in plain text.
bool Pop3Client::startTls(const Pop3Login& login) {
    auto capa = command("CAPA");
    if (!capa) return false;
    bool stls = false;
    // -ERR: no capabilities, so no TLS offered.
    if (capa->status == Status::Ok &&
        !readBlock(kCapaLimit, [&stls](std::string_view line) { stls = stls || IsStlsCapability(line); }))
        return false;
    if (!stls) {
        if (!login.requireTls) return true;  // a server that never offered TLS
        refusedWithoutTls_ = true;
        return fail("der Server bietet kein TLS mehr an");
    }
    // Set before the handshake, so OfferedTls() stays true even when STLS is refused or the
    // certificate is rejected.
    offeredTls_ = true;
    if (!expectOk("STLS")) return fail("STLS abgelehnt");
    // Nothing may follow the answer in plain text: it would be read as if it came encrypted.
    if (framer_.pending() > 0 || socket_->bytesAvailable() > 0) return fail("Daten vor TLS");
    // This only begins the handshake; waitEncrypted() drives it to its end. The CA list and the
    // name to check were put on the socket in Connect().
    socket_->startClientEncryption();
    return waitEncrypted();
}

bool Pop3Client::Connect(const Pop3Login& login) {
    // Ends an earlier session first, with its QUIT, which can itself fail and set failed_ and
    // error_. The resets must therefore come after it.
    Disconnect();
    failed_ = false;
    offeredTls_ = false;
    refusedWithoutTls_ = false;
    certificate_ = CertificateRefusal::None;
    certificateError_.clear();
    error_.clear();
    framer_.clear();
    socket_ = std::make_unique<QSslSocket>();
    socket_->setReadBufferSize(kSocketBuffer);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!options_.extraAuthorities.isEmpty()) {
        auto cas = tls.caCertificates();
        // Appended to the default authorities, not put in their place, so certificates accepted
        // without the option are still accepted with it.
        cas.append(options_.extraAuthorities);
        tls.setCaCertificates(cas);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(tls);
    // Set here for both ways into TLS, since with STLS the handshake starts much later, on a
    // connection that was opened in plain text.
    socket_->setPeerVerifyName(QString::fromStdString(login.host));
    // Checked before the casts to quint16 below, which would turn port 65646 into 110.
    if (login.host.empty() || login.port <= 0 || login.port > 65535) return fail("ungültiger Server");
    // A line break in a name or password would smuggle in a command of its own.
    auto oneLine = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
    if (!oneLine(login.user) || !oneLine(login.password)) return fail("ungültige Anmeldedaten");

    const bool implicitTls = login.port == options_.implicitTlsPort;
    if (implicitTls) socket_->connectToHostEncrypted(QString::fromStdString(login.host), static_cast<quint16>(login.port));
    else socket_->connectToHost(QString::fromStdString(login.host), static_cast<quint16>(login.port));
    if (!waitConnected()) return false;
    if (implicitTls) {
        if (!waitEncrypted()) return false;
        offeredTls_ = true;
    }

    // A POP3 server speaks first, so nothing is sent here. On the implicit TLS port the greeting
    // already comes encrypted, which is why the handshake had to be finished above.
    auto greeting = command("");
    if (!greeting) return false;
    if (greeting->status != Status::Ok) return fail("Server lehnt ab");
    if (!implicitTls && !startTls(login)) return false;

    // USER and PASS: the password travels only in this line and is never kept elsewhere.
    if (!expectOk("USER " + login.user)) return fail("Anmeldung abgelehnt");
    if (!expectOk("PASS " + login.password)) return fail("Anmeldung abgelehnt");
    loggedIn_ = true;
    return true;
}

// The QUIT is sent only on a healthy connection. False can mean there was no socket, the client
// had failed, or the server didn't confirm; the caller then can't count on the deletions. The
// socket is freed in every case, so a second call just returns false.
bool Pop3Client::Disconnect() {
    if (!socket_) return false;
    bool confirmed = false;
    if (!failed_ && socket_->state() == QAbstractSocket::ConnectedState) {
        auto reply = command("QUIT");
        confirmed = reply && reply->status == Status::Ok;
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
    // The count comes from the server and can have up to 18 digits, so it is capped before a
    // caller loops over it.
    return std::min(drop->count, kMaxMessageCount);
}

// The answer must repeat the number asked for. Another number means that replies and commands are
// out of step, so the client fails instead of giving the size of the wrong message.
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

std::optional<std::string> Pop3Client::Top(std::int64_t n) {
    if (!expectOk("TOP " + std::to_string(n) + " 0")) return std::nullopt;
    return readText(kTopLimit);
}

std::optional<std::string> Pop3Client::Retr(std::int64_t n) {
    if (!expectOk("RETR " + std::to_string(n))) return std::nullopt;
    return readText(kRetrLimit);
}

// Only marks the message; the server removes it after the QUIT in Disconnect(). False covers a
// refusal as well as a failure.
bool Pop3Client::Dele(std::int64_t n) { return expectOk("DELE " + std::to_string(n)); }

// `uid` is written only when Uid is returned. An answer that can't be read, or that names another
// message, fails the whole client, while -ERR leaves it usable.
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

// Lines are handed on as they arrive, so `take` may have seen many entries before the result turns
// out false; the caller must treat them as an incomplete list.
bool Pop3Client::UidlEach(const std::function<void(const UniqueId&)>& take) {
    auto s = command("UIDL");
    if (!s || s->status != Status::Ok) return false;
    bool garbled = false;
    const bool read = readBlock(kUidlLimit, [&](std::string_view line) {
        // After a bad line the rest is still read but no longer handed on; the client is marked
        // failed once the block has ended.
        if (garbled) return;
        auto id = ParseUidLine(line);
        if (!id) garbled = true;
        else take(*id);
    });
    if (!read) return false;
    if (garbled) return fail("unverständliche Zeile in UIDL");
    return true;
}

} // namespace kalmora
