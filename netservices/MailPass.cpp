/*
 * Checks POP3 mailboxes and reads or deletes single messages, with a new connection for each
 * attempt or action. CheckAccounts goes through the accounts and lets CountAttempt add up messages
 * or ListAttempt collect headers. Each connection goes through MailSession::connect, which records
 * in tls_ what the server did about TLS; later connections and the retry loop decide by it.
 * ReadMessage and DeleteMessage start from a listed header, find its account and let locate
 * confirm the message's present number before they use it.
 */
#include "netservices/MailPass.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "settings/SettingsSections.h"

namespace kalmora {

using namespace pop3;

// Divisions truncate and the upper bounds are inclusive: 99 gives "99 Byte", 100 gives "0 KB",
// 1048576 gives "1024 KB" and 1048577 gives "1 MB". Negative values end as "0 Byte".
std::string FormatSize(std::int64_t s) {
    const char* unit;
    if (s < 100) {
        unit = "Byte";
    } else if (s <= 1048576) {
        unit = "KB";
        s /= 1024;
    } else if (s <= 1073741824) {
        unit = "MB";
        s /= 1048576;
    } else {
        unit = "GB";
        s /= 1073741824;
    }
    return (s > 0 ? std::to_string(s) : std::string("0")) + " " + unit;
}

// Sizes from 100 to 1023 would read "0 KB" and are shown as "1 KB". Beyond the signed 32-bit range
// the plain number is written: 3000000000 gives "3000000000 Byte", and -1 gives "4294967295 Byte".
std::string SizeText(std::int64_t size) {
    if (size >= 0 && size <= std::numeric_limits<std::int32_t>::max()) {
        std::string text = FormatSize(size);
        return text == "0 KB" ? std::string("1 KB") : text;
    }
    // Written as the unsigned 32-bit number the list line carries.
    return std::to_string(static_cast<std::uint32_t>(size)) + " Byte";
}

// The absolute value covers midnight: with the last check at 86390 and now at 10, the distance is
// 86380 and a pass is due. A signed difference would stay negative and hold the checks back for
// most of the day.
bool PassDue(int secondsOfDayNow, int lastCheck, int interval) {
    return std::abs(secondsOfDayNow - lastCheck) >= interval;
}

// Follows the server, which closes the gap after a deletion: of 3, 4 and 5, removing 4 turns 5
// into 4. Entries of other accounts keep their numbers. It relies on an account's entries standing
// in ascending order, since those before the index are not touched. An index past the end changes
// nothing.
void RemoveAndRenumber(std::vector<MailHeader>& list, std::size_t index) {
    if (index >= list.size()) return;
    const MailHeader gone = list[index];
    for (std::size_t i = index + 1; i < list.size(); ++i)
        if (list[i].host == gone.host && list[i].account == gone.account) --list[i].number;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ServerListed(const std::vector<std::string>& servers, const std::string& server) {
    return std::any_of(servers.begin(), servers.end(),
                       [&](const std::string& s) { return settings::SameMailServer(s, server); });
}

namespace {
void note(std::vector<std::string>& servers, const std::string& server) {
    if (!ServerListed(servers, server)) servers.push_back(server);
}
} // namespace

bool MailSession::connect(Pop3Client& client, const TPOP3AccountSettings& account) {
    // A server that has offered TLS once in this session is from then on required to use it, even
    // if the account does not ask for it.
    const bool requireTls = account.TlsRequired || ServerListed(tls_.offered, account.Server);
    const bool connected =
        client.Connect(Pop3Login{account.Server, account.Port, account.AccountName, account.Password, requireTls});
    // The findings are recorded whether or not the connection succeeded, because a refused logon
    // is what CheckAccounts has to learn about.
    if (client.OfferedTls()) note(tls_.offered, account.Server);
    if (client.RefusedWithoutTls()) note(tls_.refused, account.Server);
    // One entry per server: the first certificate refusal is kept, and repeated attempts add no
    // duplicates.
    if (client.RefusedCertificate() != CertificateRefusal::None && !tls_.CertificateRefused(account.Server))
        tls_.certificates.push_back({account.Server, client.RefusedCertificate(), client.CertificateError()});
    return connected;
}

bool TlsNews::CertificateRefused(const std::string& server) const {
    return std::any_of(certificates.begin(), certificates.end(),
                       [&](const Certificate& c) { return settings::SameMailServer(c.server, server); });
}

bool TlsNews::LogOnRefused(const std::string& server) const {
    return ServerListed(refused, server) || CertificateRefused(server);
}

// A stop returns at once with what was gathered so far; failed and allFailed are then not
// complete. Success ends the attempts for an account, whereas Nothing (an empty mailbox) is
// neither a success nor a failure.
PassResult MailSession::CheckAccounts(const TPOP3Accounts& accounts, bool countMode) {
    PassResult r;
    r.failed.assign(accounts.size(), false);
    // Leaves before the final all_of, which is true for an empty list and would report that all
    // accounts failed.
    if (accounts.empty()) return r;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (stopped()) {
            r.stopped = true;
            return r;
        }
        const TPOP3AccountSettings& account = accounts[i];
        r.tried = true;
        int failures = 0;
        for (int attempt = 0; attempt < account.Retries; ++attempt) {
            if (stopped()) {
                r.stopped = true;
                return r;
            }
            const AttemptOutcome outcome =
                countMode ? CountAttempt(account, r.total) : ListAttempt(account, r.headers);
            if (stopped()) {  // an attempt cut short by the stop is no verdict on the account
                r.stopped = true;
                return r;
            }
            if (outcome == AttemptOutcome::Success) {
                r.result = true;
                break;
            }
            if (outcome == AttemptOutcome::Error) ++failures;
            // Checked after the attempt, since connect may just have added the server. Raising
            // failures to Retries marks the account as failed below.
            if (tls_.LogOnRefused(account.Server)) {
                // no further attempt can log on
                failures = account.Retries;
                break;
            }
        }
        // An account has failed when every attempt was an error: with Retries 3, two errors and
        // one Nothing do not count as failed.
        r.failed[i] = failures >= account.Retries;
    }
    r.allFailed = !r.result && std::all_of(r.failed.begin(), r.failed.end(), [](bool f) { return f; });
    return r;
}

AttemptOutcome MailSession::CountAttempt(const TPOP3AccountSettings& account, std::int64_t& total) {
    Pop3Client client(options_, stop_);
    if (!connect(client, account)) return AttemptOutcome::Error;
    auto n = client.Stat();
    if (!n) return AttemptOutcome::Error;
    client.Disconnect();
    // Added after the last step that can fail, so a repeated attempt cannot count the same mailbox
    // twice.
    total += *n;
    return AttemptOutcome::Success;
}

// Headers gather in a local list and reach `out` when the last one has been read. An error halfway
// therefore leaves `out` unchanged, and the next attempt brings no duplicates.
AttemptOutcome MailSession::ListAttempt(const TPOP3AccountSettings& account, std::vector<MailHeader>& out) {
    Pop3Client client(options_, stop_);
    if (!connect(client, account)) return AttemptOutcome::Error;
    auto count = client.Stat();
    if (!count) return AttemptOutcome::Error;
    if (*count < 1) {
        client.Disconnect();
        return AttemptOutcome::Nothing;
    }
    // New mail has the highest numbers: a large mailbox shows its newest messages.
    const std::int64_t last = *count;
    // Were the limit 100, a mailbox of 250 would give 151 to 250, and one of 5 would give 1 to 5.
    const std::int64_t first = last - std::min<std::int64_t>(last, kMaxListedHeaders) + 1;
    std::vector<std::string> uids(static_cast<std::size_t>(last - first + 1));
    const bool haveUids = client.UidlEach([&](const UniqueId& id) {
        // The listing covers the whole mailbox; the range test keeps numbers outside the window
        // from indexing past the vector.
        if (id.number >= first && id.number <= last) uids[static_cast<std::size_t>(id.number - first)] = id.uid;
    });
    // A server that merely refuses UIDL does not end the attempt: the uids stay empty, and locate
    // later compares size and Message-ID instead.
    if (!haveUids && client.Failed()) return AttemptOutcome::Error;
    std::vector<MailHeader> lines;
    lines.reserve(uids.size());
    for (std::int64_t i = first; i <= last; ++i) {
        // The Error returned here is not held against the account, because CheckAccounts tests for
        // the stop before it looks at the outcome.
        if (stopped()) return AttemptOutcome::Error;
        auto size = client.ListSize(i);
        if (!size) return AttemptOutcome::Error;
        auto top = client.Top(i);
        if (!top) return AttemptOutcome::Error;
        const HeaderFields fields = ParseHeaderFields(*top);
        MailHeader h;
        h.from = ShownText(fields.from);
        if (h.from.empty()) h.from = "Unbekannt";
        h.subject = ShownText(fields.subject);
        if (h.subject.empty()) h.subject = "Unbekannt";
        h.size = *size;
        h.number = i;
        h.uid = std::move(uids[static_cast<std::size_t>(i - first)]);
        h.messageId = std::string(fields.messageId);
        h.host = account.Server;
        h.account = account.AccountName;
        lines.push_back(std::move(h));
    }
    client.Disconnect();
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return AttemptOutcome::Success;
}

// Matches exactly the server and account name that ListAttempt stored. The result points into
// `accounts`, so that list must outlive its use; null means the account is no longer configured
// that way.
const TPOP3AccountSettings* MailSession::findAccount(const TPOP3Accounts& accounts, const MailHeader& entry) {
    for (const TPOP3AccountSettings& a : accounts)
        if (a.Server == entry.host && a.AccountName == entry.account) return &a;
    return nullptr;
}

// Message numbers hold for one POP3 session, so the number from the listing is confirmed on the
// connection that will use it. Nothing is returned when the message is gone or cannot be
// identified.
std::optional<std::int64_t> MailSession::locate(Pop3Client& client, const MailHeader& entry) {
    if (entry.number < 1) return std::nullopt;
    if (!entry.uid.empty()) {
        std::string uid;
        switch (client.Uidl(entry.number, uid)) {
        case Pop3Client::UidAnswer::Failed: return std::nullopt;
        case Pop3Client::UidAnswer::Uid:
            if (uid == entry.uid) return entry.number;
            break;
        case Pop3Client::UidAnswer::Refused: break;
        }
        // The number changed hands: look for the uid in the whole listing.
        std::optional<std::int64_t> found;
        const bool read = client.UidlEach([&](const UniqueId& id) {
            if (!found && id.uid == entry.uid) found = id.number;
        });
        // A listing that was not read completely is discarded, even if the uid had already turned
        // up.
        if (!read) return std::nullopt;
        return found;
    }
    // Without UIDL: the same size and the same Message-ID under the same number.
    auto count = client.Stat();
    // A number above the present count means that the mailbox has shrunk since the listing.
    if (!count || *count < entry.number) return std::nullopt;
    auto size = client.ListSize(entry.number);
    if (!size || *size != entry.size) return std::nullopt;
    auto top = client.Top(entry.number);
    if (!top) return std::nullopt;
    if (ParseHeaderFields(*top).messageId != entry.messageId) return std::nullopt;
    return entry.number;
}

std::optional<std::string> MailSession::ReadMessage(const TPOP3Accounts& accounts, const MailHeader& entry) {
    const TPOP3AccountSettings* account = findAccount(accounts, entry);
    if (!account || entry.number < 1) return std::nullopt;
    Pop3Client client(options_, stop_);
    if (!connect(client, *account)) return std::nullopt;
    auto number = locate(client, entry);
    if (!number) return std::nullopt;
    auto text = client.Retr(*number);
    if (!text) return std::nullopt;
    // The text is already complete, so the result of the disconnect does not matter here, unlike
    // in DeleteMessage.
    client.Disconnect();
    return text;
}

bool MailSession::DeleteMessage(const TPOP3Accounts& accounts, const MailHeader& entry) {
    const TPOP3AccountSettings* account = findAccount(accounts, entry);
    if (!account || entry.number < 1) return false;
    Pop3Client client(options_, stop_);
    if (!connect(client, *account)) return false;
    // Without this step a number that has passed to another message would delete the wrong one.
    auto number = locate(client, entry);
    if (!number || !client.Dele(*number)) return false;
    // QUIT makes the deletion final; a server that does not confirm it may not have deleted.
    return client.Disconnect();
}

} // namespace kalmora
