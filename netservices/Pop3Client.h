#pragma once
// A blocking POP3 client for the mail check's worker thread (it creates, uses and frees the
// client on that thread; no event loop is needed).
//
// Security: port 995 speaks TLS from the first byte; on any other port the client asks CAPA and
// upgrades with STLS when the server offers it, before USER/PASS. Certificates are checked
// (chain and host name) by the TLS layer; a failed upgrade is a failed attempt, never a fall
// back to plain text. Only a server that offers no TLS at all is spoken to in plain text, as
// the POP3 accounts of old always were. The password is sent once in the PASS line and never
// kept in an error text or written anywhere else.
//
// Every wait is cut into slices of at most 250 ms; between slices the client looks at the
// abort flag, so a stop is noticed at once even when the server stays silent. A reply must
// arrive within the time-out (60 s in the program). Every line and block is bounded by the
// limits of Pop3Reply.h; a breach, a garbled reply, a closed connection or a time-out marks the
// client failed, and every later command fails at once.

#include <QList>
#include <QSslCertificate>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netservices/Pop3Reply.h"

class QSslSocket;

namespace kalmora {

struct Pop3ClientOptions {
    int timeoutMs = 60000;
    int sliceMs = 250;
    int implicitTlsPort = 995;  // the port that speaks TLS from the first byte
    // Certificates trusted besides the system's (tests: their own authority).
    QList<QSslCertificate> extraAuthorities;
};

struct Pop3Login {
    std::string host;
    int port = 110;
    std::string user;
    std::string password;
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
    // QUIT (which makes deletions final) and close; true when the server confirmed the QUIT.
    bool Disconnect();

    std::optional<std::int64_t> Stat();
    // The size of message n, -1 when the answer carries none; nullopt on failure.
    std::optional<std::int64_t> ListSize(std::int64_t n);
    // The header lines of message n (TOP n 0), unstuffed.
    std::optional<std::vector<std::string>> Top(std::int64_t n);
    // The whole message n (RETR n), unstuffed.
    std::optional<std::vector<std::string>> Retr(std::int64_t n);
    bool Dele(std::int64_t n);
    enum class UidAnswer { Uid, Refused, Failed };
    // UIDL n: Uid with `uid` set; Refused when the server answers -ERR (no UIDL, or no such
    // message); Failed when the connection broke.
    UidAnswer Uidl(std::int64_t n, std::string& uid);
    // The full UIDL listing; nullopt when refused or failed (see Failed()).
    std::optional<std::vector<pop3::UniqueId>> UidlAll();

    bool Failed() const { return failed_; }
    // Why the client failed, for diagnostics; never holds a password.
    const std::string& LastError() const { return error_; }

private:
    bool fail(std::string why);
    bool aborted() const;
    bool waitConnected();
    bool waitEncrypted();
    bool send(const std::string& line);
    bool readLine(std::string& line, std::size_t limit);
    std::optional<pop3::StatusLine> command(const std::string& line);
    bool expectOk(const std::string& line, std::string* text = nullptr);
    bool readBlock(std::vector<std::string>& lines, std::size_t blockLimit);
    bool startTls();

    Pop3ClientOptions options_;
    const std::atomic<bool>* abort_;
    std::unique_ptr<QSslSocket> socket_;
    pop3::LineFramer framer_;
    bool failed_ = false;
    bool loggedIn_ = false;
    std::string error_;
};

} // namespace kalmora
