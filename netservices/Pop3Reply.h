#pragma once
// The POP3 replies as pure functions: line framing with a length cap, status lines, the
// numbers of STAT, LIST and UIDL, the capability list, dot-unstuffing of multi-line replies
// and the few header fields the mail check shows. Nothing here touches a socket; the client
// (Pop3Client) feeds what it reads, and the fuzz target feeds anything.
//
// The peer is not trusted: every line, block and count is bounded by the limits below, and a
// reply that does not read as the command's answer is "garbled", which the caller treats as a
// failed attempt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalmora::pop3 {

inline constexpr std::size_t kMaxStatusLine = 8 * 1024;          // greeting and every +OK/-ERR line
inline constexpr std::size_t kMaxDataLine = 64 * 1024;           // one line of a multi-line reply
inline constexpr int kMaxListedHeaders = 1000;                   // messages listed per account (the newest)
inline constexpr std::size_t kMaxHeaderField = 4 * 1024;         // a kept header field, folded lines joined
inline constexpr std::size_t kMaxShownText = 998;                // a shown field (bytes of UTF-8)
inline constexpr std::int64_t kMaxMessageCount = 2147483647;     // a larger STAT count is taken as this

// What one multi-line reply may take: its bytes (each line counted with one byte for its end,
// which is what a kept text costs) and its number of lines (what a shown text costs per line).
// A reply that goes beyond is a breach: the attempt fails and nothing of it is kept.
struct BlockLimit {
    std::size_t bytes;
    std::size_t lines;
};
inline constexpr BlockLimit kCapaLimit{64 * 1024, 1000};                  // CAPA
inline constexpr BlockLimit kUidlLimit{8 * 1024 * 1024, 2 * 1024 * 1024}; // a full UIDL listing (read line by line)
inline constexpr BlockLimit kTopLimit{256 * 1024, 10 * 1000};             // the headers of one message (TOP n 0)
inline constexpr BlockLimit kRetrLimit{64 * 1024 * 1024, 1000 * 1000};    // one whole message (RETR n)

// Cuts a byte stream into lines at LF (a CR before it is dropped). A line longer than the
// limit is a breach: the stream cannot be trusted any more.
class LineFramer {
public:
    enum class Next { Line, NeedMore, TooLong };

    void feed(std::string_view bytes);
    // The next complete line without its end, within `limit` bytes.
    Next next(std::string& line, std::size_t limit);
    // Bytes received but not yet taken as a line.
    std::size_t pending() const { return buffer_.size() - pos_; }
    void clear();

private:
    std::string buffer_;
    std::size_t pos_ = 0;
};

enum class Status { Ok, Err, Garbled };

struct StatusLine {
    Status status = Status::Garbled;
    std::string text;  // what follows "+OK " or "-ERR "
};
// "+OK" or "-ERR", alone or followed by a blank and a text; anything else is garbled.
StatusLine ParseStatusLine(std::string_view line);

// A decimal number of at most 18 digits, nothing else.
std::optional<std::int64_t> ParseNumber(std::string_view text);

struct Drop {
    std::int64_t count = 0;
    std::int64_t octets = 0;
};
// The text of STAT's "+OK": "count octets" (more words after them are allowed).
std::optional<Drop> ParseStat(std::string_view text);

struct ScanListing {
    std::int64_t number = 0;
    std::int64_t size = -1;  // -1: the answer carries no size
};
// The text of "LIST n"'s "+OK": "n size". A listing for another number is garbled (nullopt).
std::optional<ScanListing> ParseListReply(std::string_view text, std::int64_t number);

struct UniqueId {
    std::int64_t number = 0;
    std::string uid;
};
// "n uid": the text of "UIDL n"'s "+OK" or one line of a full UIDL listing. The uid is 1..70
// printable characters (0x21..0x7E).
std::optional<UniqueId> ParseUidLine(std::string_view text);

// Whether one line of a CAPA listing offers STLS.
bool IsStlsCapability(std::string_view line);

// One line of a multi-line reply: the terminating "." ends the block; otherwise a leading
// dot of a stuffed line is removed.
struct DataLine {
    bool end = false;
    std::string_view text;
};
DataLine UnstuffLine(std::string_view line);

// The fields the mail check shows and compares, from a message's text as received (its lines
// ended by LF; the header ends at the first empty line; folded lines joined, the first
// occurrence of a field wins, names compared without case; each field is cut at
// kMaxHeaderField bytes).
struct HeaderFields {
    std::string from;
    std::string subject;
    std::string messageId;
};
HeaderFields ParseHeaderFields(std::string_view text);

// A header text as the program shows it: well-formed UTF-8 (other bytes read as
// Windows-1252), TAB, CR, LF and other control characters as blanks, outer blanks removed,
// at most kMaxShownText bytes (cut at a character boundary).
std::string ShownText(std::string_view raw);

// Runs the whole parser over one stream of replies; used by the fuzz target. Returns the
// number of lines that could be framed.
std::size_t ParseReplyStream(std::string_view bytes);

} // namespace kalmora::pop3
