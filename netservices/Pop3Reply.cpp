/*
 * Splits the server's bytes into lines and turns these into numbers, ids, header fields and texts
 * fit to show, without touching a socket. LineFramer alone keeps state between calls: bytes go in
 * through feed() in pieces of any size, and next() is called until it asks for more. The parsers
 * are plain functions on one line or one text, and answer malformed input with an empty optional
 * or a default value. ParseReplyStream() runs them together over a recorded stream of replies.
 */
#include "netservices/Pop3Reply.h"

#include <vector>

#include "platform/Blanks.h"
#include "platform/Cp1252.h"
#include "platform/NameCase.h"

namespace kalmora::pop3 {

// The front is cut off only once at least half the buffer has been taken, so the bytes left over
// aren't moved for every small piece. With 100 bytes held, a position of 40 leaves them in place
// and 50 removes them.
void LineFramer::feed(std::string_view bytes) {
    // Drop what was taken before the buffer grows again.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes);
}

// `line` is written only when Line is returned. TooLong takes nothing out of the buffer, so asking
// again with the same limit gives TooLong again; the caller has to give up or call clear().
LineFramer::Next LineFramer::next(std::string& line, std::size_t limit) {
    const std::size_t lf = buffer_.find('\n', pos_);
    if (lf == std::string::npos) {
        // A line may still end in a CR that is not part of its length.
        return pending() > limit + 1 ? Next::TooLong : Next::NeedMore;
    }
    std::size_t len = lf - pos_;
    // Both CRLF and a bare LF end a line. The test for len > 0 keeps the look-back inside this
    // line when it is empty.
    if (len > 0 && buffer_[lf - 1] == '\r') --len;
    if (len > limit) return Next::TooLong;
    line.assign(buffer_, pos_, len);
    pos_ = lf + 1;
    return Next::Line;
}

void LineFramer::clear() {
    buffer_.clear();
    pos_ = 0;
}

// The keyword must be in capitals and be followed by a blank or nothing: "+OK 2 320" gives the
// text "2 320", "+OK" an empty one, and "+OKAY" the default StatusLine. Only one blank is removed.
StatusLine ParseStatusLine(std::string_view line) {
    StatusLine out;
    std::string_view rest;
    if (line.substr(0, 3) == "+OK") {
        out.status = Status::Ok;
        rest = line.substr(3);
    } else if (line.substr(0, 4) == "-ERR") {
        out.status = Status::Err;
        rest = line.substr(4);
    } else {
        return out;
    }
    if (!rest.empty()) {
        if (rest.front() != ' ') return StatusLine{};
        rest.remove_prefix(1);
    }
    out.text = std::string(rest);
    return out;
}

std::optional<std::int64_t> ParseNumber(std::string_view text) {
    // Eighteen digits reach at most 999999999999999999, well below the limit of a 64-bit integer
    // (about 9.2 * 10^18), so the sum below can't overflow. Leading zeros count towards the 18.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

namespace {

// The first blank-separated words of a text.
std::vector<std::string_view> words(std::string_view text, std::size_t most) {
    std::vector<std::string_view> out;
    while (out.size() < most) {
        text = blanks::trimFront(text);
        if (text.empty()) break;
        std::size_t end = 0;
        while (end < text.size() && !blanks::isBlank(text[end])) ++end;
        out.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return out;
}

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7E.
bool isUidChar(char c) { return c >= 0x21 && c <= 0x7E; }

} // namespace

std::optional<Drop> ParseStat(std::string_view text) {
    auto w = words(text, 2);
    if (w.size() < 2) return std::nullopt;
    auto count = ParseNumber(w[0]);
    auto octets = ParseNumber(w[1]);
    if (!count || !octets) return std::nullopt;
    return Drop{*count, *octets};
}

// The size is optional: for number 3, "3 1200" gives 1200, while "3" and "3 abc" give -1. A
// missing or different message number refuses the whole answer.
std::optional<ScanListing> ParseListReply(std::string_view text, std::int64_t number) {
    auto w = words(text, 2);
    if (w.empty()) return std::nullopt;
    auto n = ParseNumber(w[0]);
    if (!n || *n != number) return std::nullopt;
    ScanListing out{number, -1};
    if (w.size() > 1)
        if (auto size = ParseNumber(w[1])) out.size = *size;
    return out;
}

std::optional<UniqueId> ParseUidLine(std::string_view text) {
    // Three words are asked for although two are wanted, so that a line with something after the
    // id is noticed and refused.
    auto w = words(text, 3);
    if (w.size() != 2) return std::nullopt;
    auto n = ParseNumber(w[0]);
    if (!n || *n < 1) return std::nullopt;
    if (w[1].size() > 70) return std::nullopt;
    for (char c : w[1])
        if (!isUidChar(c)) return std::nullopt;
    return UniqueId{*n, std::string(w[1])};
}

bool IsStlsCapability(std::string_view line) {
    auto w = words(line, 1);
    return !w.empty() && names::equalNoCase(w[0], "STLS");
}


// A data line that starts with "." is sent with a second one in front: "..a" becomes ".a", and a
// lone "." ends the block. The returned text is a view into `line`.
DataLine UnstuffLine(std::string_view line) {
    if (line == ".") return DataLine{true, {}};
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    return DataLine{false, line};
}

// Expects lines ended by a bare LF, as readText() builds them; with CRLF the empty line that ends
// the header would not be found.
HeaderFields ParseHeaderFields(std::string_view text) {
    HeaderFields out;
    bool haveFrom = false, haveSubject = false, haveId = false;
    std::string* current = nullptr;  // the field that a folded line continues
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty()) break;  // the end of the header
        if (blanks::isBlank(line.front())) {
            if (current && current->size() < kMaxHeaderField) {
                current->push_back(' ');
                current->append(blanks::trim(line));
                if (current->size() > kMaxHeaderField) current->resize(kMaxHeaderField);
            }
            continue;
        }
        // Each new field ends the folding of the one before. `current` stays null for fields not
        // wanted here and for repeated ones, so their folded lines are dropped too.
        current = nullptr;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = blanks::trim(line.substr(0, colon));
        const std::string_view value = blanks::trim(line.substr(colon + 1));
        auto take = [&](bool& have, std::string& field) {
            // The first field of a name wins, even when its value is empty; that is why a flag is
            // kept instead of testing the string.
            if (have) return;
            have = true;
            field = std::string(value.substr(0, kMaxHeaderField));
            current = &field;
        };
        if (names::equalNoCase(name, "from")) take(haveFrom, out.from);
        else if (names::equalNoCase(name, "subject")) take(haveSubject, out.subject);
        else if (names::equalNoCase(name, "message-id")) take(haveId, out.messageId);
    }
    return out;
}

std::string ShownText(std::string_view raw) {
    std::string text = cp1252::isValidUtf8(raw) ? std::string(raw) : cp1252::toUtf8(raw);
    for (char& c : text) {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or higher, so this replaces
        // control characters, such as tabs and line breaks, without harming other text.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    std::string_view shown = blanks::trim(text);
    if (shown.size() > kMaxShownText) {
        std::size_t cut = kMaxShownText;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        shown = blanks::trim(shown.substr(0, cut));
    }
    return std::string(shown);
}

// Returns the number of complete lines read; the parsed values are dropped. Every +OK is taken to
// open a multi-line block, so "+OK", "." counts 2 and ends outside a block. Reading stops at an
// unfinished or overlong line, or when a block passes the limits of TOP.
std::size_t ParseReplyStream(std::string_view bytes) {
    LineFramer framer;
    framer.feed(bytes);
    std::size_t lines = 0;
    std::string line;
    std::string block;  // the lines of a multi-line reply, each ended by LF
    bool inBlock = false;
    std::size_t blockLines = 0;
    while (framer.next(line, inBlock ? kMaxDataLine : kMaxStatusLine) == LineFramer::Next::Line) {
        ++lines;
        if (!inBlock) {
            StatusLine s = ParseStatusLine(line);
            ParseStat(s.text);
            ParseListReply(s.text, 1);
            ParseUidLine(s.text);
            inBlock = s.status == Status::Ok;
            block.clear();
            blockLines = 0;
            continue;
        }
        DataLine d = UnstuffLine(line);
        if (d.end) {
            inBlock = false;
            HeaderFields h = ParseHeaderFields(block);
            ShownText(h.from);
            ShownText(h.subject);
            continue;
        }
        if (block.size() + d.text.size() + 1 > kTopLimit.bytes || ++blockLines > kTopLimit.lines) break;
        IsStlsCapability(d.text);
        ParseUidLine(d.text);
        block.append(d.text);
        block.push_back('\n');
    }
    return lines;
}

} // namespace kalmora::pop3
