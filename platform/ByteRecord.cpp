/*
 * Reads and writes text fields of fixed width inside byte records, either ended by a zero or led
 * by a length byte. Each function checks the whole field against the buffer before touching it,
 * and the text versions convert between UTF-8 and Windows-1252 so that widths count stored bytes.
 */
#include "platform/ByteRecord.h"
#include <algorithm>

#include "platform/Cp1252.h"

namespace kalmora::bytes {

std::string getZBytes(std::span<const std::uint8_t> b, std::size_t off, std::size_t width) {
    checkRange(b.size(), off, width);
    if (width == 0) return {};
    // The last byte is never taken as text: a 4-byte field holding "ABCD" gives "ABC".
    std::size_t n = 0;
    while (n < width - 1 && b[off + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(b.data() + off), n);
}

void setZBytes(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view raw) {
    checkRange(b.size(), off, width);
    if (width == 0) return;
    std::size_t n = std::min(raw.size(), width - 1);
    // Text behind an embedded zero could not be read back, so it is cut there.
    std::size_t z = raw.find('\0');
    if (z != std::string_view::npos) n = std::min(n, z);
    std::memcpy(b.data() + off, raw.data(), n);
    // n is at most width - 1, so at least one zero ends the text.
    std::memset(b.data() + off + n, 0, width - n);
}

std::string getZText(std::span<const std::uint8_t> b, std::size_t off, std::size_t width) {
    return cp1252::toUtf8(getZBytes(b, off, width));
}

void setZText(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view utf8) {
    setZBytes(b, off, width, cp1252::fromUtf8(utf8));
}

std::string getShortString(std::span<const std::uint8_t> b, std::size_t off, std::size_t width) {
    checkRange(b.size(), off, width);
    if (width == 0) throw RecordError("short string field without room");
    std::size_t len = b[off];
    if (len > width - 1) throw RecordError("short string longer than its field");
    return cp1252::toUtf8(std::string_view(reinterpret_cast<const char*>(b.data() + off + 1), len));
}

void setShortString(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view utf8) {
    checkRange(b.size(), off, width);
    if (width == 0) return;
    std::string raw = cp1252::fromUtf8(utf8);
    // The length must fit one byte: 280 characters in a field of 300 are cut to 255.
    std::size_t n = std::min<std::size_t>({raw.size(), width - 1, 255});
    b[off] = static_cast<std::uint8_t>(n);
    std::memcpy(b.data() + off + 1, raw.data(), n);
    std::memset(b.data() + off + 1 + n, 0, width - 1 - n);
}

} // namespace kalmora::bytes
