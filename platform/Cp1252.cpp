/*
 * Converts text between Windows-1252 and UTF-8 through one table for bytes 0x80 to 0x9F, the other
 * bytes being equal to their code points. toUtf8 goes byte by byte through codePoint and
 * appendUtf8; fromUtf8 decodes a character at a time and looks its byte up with byteOf. canEncode
 * runs both directions and compares the result with its input.
 */
#include "platform/Cp1252.h"

#include "platform/Utf8Decode.h"

#include <array>
#include <cstdint>

namespace kalmora::cp1252 {
namespace {

// Code points of bytes 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t codePoint(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
    return c;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough, as no code point in the table exceeds 0xFFFF: 0x20AC becomes E2
        // 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int byteOf(char32_t cp) {
    // U+0080 to U+009F are left to the table search, since most of those bytes stand for other
    // characters: U+0081 is found at index 1 and gives 0x81, but U+0080 is not in the table and
    // gives -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) { return utf8::decode(s, i, cp); }

} // namespace

std::string toUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() + in.size() / 8);
    for (char ch : in) appendUtf8(out, codePoint(static_cast<unsigned char>(ch)));
    return out;
}

std::string fromUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (static_cast<unsigned char>(in[i]) < 0x80) { // the common case: plain ASCII
            out += in[i];
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = decode(in, i, cp);
        // Moving on by a single byte lets decoding pick up again at the very next one.
        if (len == 0) { // not UTF-8: keep the byte as it is
            out += in[i];
            ++i;
            continue;
        }
        int b = byteOf(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
        i += len;
    }
    return out;
}

bool isValidUtf8(std::string_view in) {
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp = 0;
        std::size_t len = decode(in, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// A character without a byte comes back as '?' and so differs from the input, while a '?' already
// in the text survives the round trip.
bool canEncode(std::string_view utf8) { return isValidUtf8(utf8) && toUtf8(fromUtf8(utf8)) == utf8; }

} // namespace kalmora::cp1252
