/*
 * Turns a peer's bytes into text fit to show, checked numbers and whole lines. The two functions
 * keep nothing between calls. PeerLineBuffer carries an unfinished line, or the fact that it is
 * being dropped, from one Feed to the next, so a buffer serves one stream at a time and needs
 * Clear before another.
 */
#include "monitoring/PeerText.h"

#include "platform/Cp1252.h"

#include <limits>

namespace kalmora {

std::string CleanPeerText(const std::string& raw, std::size_t limit) {
    const std::string utf8 = cp1252::isValidUtf8(raw) ? raw : cp1252::toUtf8(raw);
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size() && chars < limit;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A sequence cut off at the end is left out rather than read past the string.
        if (i + len > utf8.size()) break;
        const bool c0 = c < 0x20 || c == 0x7F;
        // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        const bool c1 = c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (!c0 && !c1) {
            out.append(utf8, i, len);
            ++chars;
        }
        i += len;
    }
    return out;
}

bool ParseStrictInt(const std::string& text, std::int32_t& out) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    // Ten digits cannot overflow 64 bits, so the range is checked after the loop: "2147483648"
    // fails, "-2147483648" passes.
    if (i == text.size() || text.size() - i > 10) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

void PeerLineBuffer::Clear() {
    line_.clear();
    dropping_ = false;
}

void PeerLineBuffer::Feed(const char* data, std::size_t size, const std::function<bool(const std::string&)>& onLine) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            const bool deliver = !dropping_;
            // Moved out and cleared before the callback, so the next line starts empty even when
            // the callback stops the feed.
            std::string line = std::move(line_);
            Clear();
            if (deliver) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!onLine(line)) return;
            }
        } else if (!dropping_) {
            line_ += c;
            // Exactly maxLine_ bytes still pass; a CR counts among them.
            if (line_.size() > maxLine_) {
                line_.clear();
                dropping_ = true;
            }
        }
    }
}

} // namespace kalmora
