#pragma once
// A blocking POP3 client for the mail check's worker thread (it creates, uses and frees the
// client on that thread; no event loop is needed).
//
// Security: port 995 speaks TLS from the first byte; on any other port the client asks CAPA and
// upgrades with STLS when the server offers it, before USER/PASS. Certificates are checked
// (chain and host name) by the TLS layer; a failed upgrade is a failed attempt, never a fall
// back to plain text. A server that once offered TLS is remembered with the account
// (Pop3Login::requireTls): when it later offers none, the client refuses to log on, since
// someone on the path may have stripped the offer. Only a server that never offered TLS is
// spoken to in plain text, as the POP3 accounts of old always were. The password is sent once
// in the PASS line and never kept in an error text or written anywhere else.
//
// Time: every wait is cut into slices of at most 250 ms; between slices the client looks at the
// abort flag, so a stop is noticed at once even when the server stays silent. Each step (the
// connection, the TLS handshake, each command with its whole reply) has an overall deadline
// on the injected clock: the time-out (60 s in the program) plus one second for every
// `minBytesPerSecond` bytes of the reply that arrived, so a large message on a slow line is
// read while a server that drips its answer is cut off.
//
// Memory: every line, reply and the socket's own buffer are bounded (Pop3Reply.h); a breach, a
// garbled reply, a closed connection or a passed deadline marks the client failed, and every
// later command fails at once. Texts are kept as one string (lines ended by LF), so a message
// of many short lines costs no more than its size.

#include <QList>
#include <QSslCertificate>
#include <QSslError>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "netservices/Pop3Reply.h"

class QSslSocket;

namespace kalmora {

class IClock;

struct Pop3ClientOptions {
    int timeoutMs = 60000;
    int minBytesPerSecond = 1024;  // a reply must keep up this rate once the time-out has passed
    int sliceMs = 250;
    int implicitTlsPort = 995;  // the port that speaks TLS from the first byte
    // The clock of the deadlines (its monotonic milliseconds); nullptr: the program's clock.
    const IClock* clock = nullptr;
    // Certificates trusted besides the system's (tests: their own authority).
    QList<QSslCertificate> extraAuthorities;
};

// Why the TLS layer refused the server's certificate.
enum class CertificateRefusal { None, Expired, NotYetValid, WrongName, Untrusted, Other };

// The reason of a refusal, as found in the TLS layer's errors.
CertificateRefusal RefusalOf(const QList<QSslError>& errors);
// The German text of one reason of the TLS layer to refuse a certificate (Qt's own text is English
// unless its German translation is installed).
std::string CertificateErrorText(QSslError::SslError error);
// The user's message of a refused certificate of `server` (`detail`: CertificateErrorText of the
// TLS layer's first reason, for a reason without a name of its own).
std::string CertificateRefusalText(const std::string& server, CertificateRefusal why, const std::string& detail);

struct Pop3Login {
    std::string host;
    int port = 110;
    std::string user;
    std::string password;
    bool requireTls = false;  // the server offered TLS before: no log-on without it
};

class Pop3Client {
public:
    Pop3Client(Pop3ClientOptions options, const std::atomic<bool>* abort);
    ~Pop3Client();
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    // Connects, secures the connection as described above and logs on.
    bool Connect(const Pop3Login& login);
    bool Connected() const;
    // Whether the session runs over TLS.
    bool Encrypted() const;
    // Whether the server offered TLS in the last Connect (TLS on port 995, or STLS in CAPA).
    bool OfferedTls() const { return offeredTls_; }
    // Whether the last Connect was refused because a server that must offer TLS did not.
    bool RefusedWithoutTls() const { return refusedWithoutTls_; }
    // Whether, and why, the last Connect refused the server's certificate; `CertificateError`
    // is the TLS layer's own text of it.
    CertificateRefusal RefusedCertificate() const { return certificate_; }
    const std::string& CertificateError() const { return certificateError_; }
    // QUIT (which makes deletions final) and close; true when the server confirmed the QUIT.
    bool Disconnect();

    std::optional<std::int64_t> Stat();
    // The size of message n, -1 when the answer carries none; nullopt on failure.
    std::optional<std::int64_t> ListSize(std::int64_t n);
    // The header of message n (TOP n 0), unstuffed, its lines ended by LF.
    std::optional<std::string> Top(std::int64_t n);
    // The whole message n (RETR n), unstuffed, its lines ended by LF.
    std::optional<std::string> Retr(std::int64_t n);
    bool Dele(std::int64_t n);
    enum class UidAnswer { Uid, Refused, Failed };
    // UIDL n: Uid with `uid` set; Refused when the server answers -ERR (no UIDL, or no such
    // message); Failed when the connection broke.
    UidAnswer Uidl(std::int64_t n, std::string& uid);
    // The full UIDL listing, line by line (nothing of it is kept here); false when refused or
    // failed (see Failed()).
    bool UidlEach(const std::function<void(const pop3::UniqueId&)>& take);

    bool Failed() const { return failed_; }
    // Why the client failed, for diagnostics; never holds a password.
    const std::string& LastError() const { return error_; }

private:
    // The deadline of one step: it started at `start` and `received` bytes have arrived since.
    struct Step {
        std::int64_t start = 0;
        std::int64_t received = 0;
    };

    bool fail(std::string why);
    bool aborted() const;
    std::int64_t now() const;
    void beginStep();
    bool overdue() const;
    bool waitConnected();
    bool waitEncrypted();
    bool send(const std::string& line);
    bool readLine(std::string& line, std::size_t limit);
    std::optional<pop3::StatusLine> command(const std::string& line);
    bool expectOk(const std::string& line, std::string* text = nullptr);
    // Reads a multi-line reply up to its final ".", handing each unstuffed line to `take`.
    bool readBlock(const pop3::BlockLimit& limit, const std::function<void(std::string_view)>& take);
    std::optional<std::string> readText(const pop3::BlockLimit& limit);
    bool startTls(const Pop3Login& login);

    Pop3ClientOptions options_;
    const std::atomic<bool>* abort_;
    std::unique_ptr<QSslSocket> socket_;
    pop3::LineFramer framer_;
    Step step_;
    bool failed_ = false;
    bool loggedIn_ = false;
    bool offeredTls_ = false;
    bool refusedWithoutTls_ = false;
    CertificateRefusal certificate_ = CertificateRefusal::None;
    std::string certificateError_;
    std::string error_;
};

} // namespace kalmora
