#pragma once
// One pass of the mail check over the accounts, and the single-message actions, on the calling
// thread (the checker's worker). No window, no thread of its own: tests drive it directly
// against a loopback server.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netservices/Pop3Client.h"
#include "settings/TelTypes.h"

namespace kalmora {

// One message of the list: the shown fields already cleaned (ShownText), the number of the
// list pass and what identifies the message again later (uid, or size and Message-ID when the
// server has no UIDL).
struct MailHeader {
    std::string from;       // "Unbekannt" when empty
    std::string subject;    // "Unbekannt" when empty
    std::int64_t size = -1; // octets LIST reported; -1 when it reported none
    std::int64_t number = -1;
    std::string uid;        // empty when the server offers no UIDL
    std::string messageId;
    std::string host;
    std::string account;
};

// The size column: FormatSize of the size ("0 KB" shown as "1 KB"); a size that is no 32-bit
// signed number (none reported: 4294967295) as its unsigned 32-bit decimal and " Byte".
std::string FormatSize(std::int64_t s);
std::string SizeText(std::int64_t size);

// Whether a periodic pass is due: the seconds of the day since the last pass (taken without
// sign, so a pass across midnight counts as due) reach the interval.
bool PassDue(int secondsOfDayNow, int lastCheck, int interval);

// After message `index` was deleted on its server: later messages of the same host and account
// move up by one number, and the deleted one leaves the list.
void RemoveAndRenumber(std::vector<MailHeader>& list, std::size_t index);

enum class AttemptOutcome { Success, Nothing, Error };

// What a session learnt of its servers' TLS (server names as in the accounts, each once).
struct TlsNews {
    std::vector<std::string> offered;  // offered TLS: remember it with their accounts
    std::vector<std::string> refused;  // offered none although they did before: no log-on
    struct Certificate {
        std::string server;
        CertificateRefusal why;
        std::string detail;  // the TLS layer's text
    };
    std::vector<Certificate> certificates;  // their certificate refused: no log-on
    bool CertificateRefused(const std::string& server) const;
    // No log-on to `server`, for a cause told on its own: TLS dropped or the certificate refused.
    bool LogOnRefused(const std::string& server) const;
};

// Whether `servers` names `server` (server names compared without case).
bool ServerListed(const std::vector<std::string>& servers, const std::string& server);

struct PassResult {
    bool result = false;     // at least one attempt succeeded
    bool tried = false;
    bool allFailed = false;  // every account failed every attempt
    bool stopped = false;    // the stop flag ended the pass early
    std::int64_t total = 0;  // messages counted (count mode)
    std::vector<MailHeader> headers;  // list mode
    std::vector<bool> failed;         // per account
};

// Every log-on of a session requires TLS of a server that offered it before: as stored with
// the account, or as learnt earlier in the same session.
class MailSession {
public:
    MailSession(Pop3ClientOptions options, const std::atomic<bool>* stop) : options_(std::move(options)), stop_(stop) {}

    // Every account in order, up to its retries attempts each; count mode counts the messages,
    // list mode reads their headers.
    PassResult CheckAccounts(const TPOP3Accounts& accounts, bool countMode);

    AttemptOutcome CountAttempt(const TPOP3AccountSettings& account, std::int64_t& total);
    // Appends the headers of the account's newest kMaxListedHeaders messages (in the order of
    // their numbers) only when the whole attempt succeeded.
    AttemptOutcome ListAttempt(const TPOP3AccountSettings& account, std::vector<MailHeader>& out);

    // The whole message (header lines, then body lines, each ended by LF); nullopt when it
    // cannot be read or is no longer the message of the list.
    std::optional<std::string> ReadMessage(const TPOP3Accounts& accounts, const MailHeader& entry);
    // Deletes the message on its server (final with QUIT) when it is still the one of the list.
    bool DeleteMessage(const TPOP3Accounts& accounts, const MailHeader& entry);

    const TlsNews& Tls() const { return tls_; }

private:
    bool stopped() const { return stop_ && stop_->load(); }
    // Logs the client on to the account's server and notes what it learnt of TLS.
    bool connect(Pop3Client& client, const TPOP3AccountSettings& account);
    static const TPOP3AccountSettings* findAccount(const TPOP3Accounts& accounts, const MailHeader& entry);
    // The message's current number on the server, or nullopt when it is gone or changed.
    static std::optional<std::int64_t> locate(Pop3Client& client, const MailHeader& entry);

    Pop3ClientOptions options_;
    const std::atomic<bool>* stop_;
    TlsNews tls_;
};

} // namespace kalmora
