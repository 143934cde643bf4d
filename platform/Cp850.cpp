/*
 * Converts text between UTF-8 and code page 850 through one table for the upper 128 bytes. Towards
 * UTF-8 a byte simply indexes the table. The other way, byteOf answers characters below U+0100
 * from a reverse array built on first use and searches the table for the rest; input that does not
 * decode takes a detour through cp1252.
 */
#include "platform/Cp850.h"

#include <array>
#include <cstdint>

#include "platform/Cp1252.h"
#include "platform/Utf8Decode.h"

namespace kalmora::cp850 {
namespace {

// Characters of bytes 0x80..0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// The byte of every character below U+0100 (0: none), built once from the table.
struct Latin1Bytes {
    std::array<unsigned char, 256> byte{};
    Latin1Bytes() {
        for (int c = 0; c < 0x80; ++c) byte[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
        // Turns the table around for its Latin-1 part: index 0 holds 0xC7, so byte[0xC7] becomes
        // 0x80. Characters from U+0100 up would not fit the array and are skipped.
        for (int i = 0; i < 128; ++i)
            if (kHigh[static_cast<std::size_t>(i)] < 0x100)
                byte[kHigh[static_cast<std::size_t>(i)]] = static_cast<unsigned char>(0x80 + i);
    }
};
const Latin1Bytes& latin1() {
    // Built at the first call; the language makes this initialization happen once even when
    // several threads arrive together.
    static const Latin1Bytes table;
    return table;
}

char byteOf(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    if (c < 0x100) {
        const unsigned char b = latin1().byte[c];
        // 0 can mean "none" because the only character whose byte is 0 is NUL, which the ASCII
        // test above has already answered.
        return b ? static_cast<char>(b) : '?';
    }
    // The few characters beyond Latin-1, mostly box drawing, are searched one by one: 0x2591
    // stands at index 48 and gives 0xB0.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // The highest code point in the table is 0x25A0, so three bytes cover everything: it
        // becomes E2 96 A0.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string fromUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) { // the common case: plain ASCII
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8::decode(in, i, cp);
        if (len == 0) { // not UTF-8: the byte is read as Windows-1252
            // Going through UTF-8 reuses the Windows-1252 table instead of repeating it here. A
            // stray 0xE9 is read as U+00E9 and written as 0x82; a stray 0x80 is the euro sign,
            // which this code page lacks, and becomes '?'.
            const std::string asUtf8 = cp1252::toUtf8(in.substr(i, 1));
            // The length is not needed, as the string holds exactly one character.
            utf8::decode(asUtf8, 0, cp);
            out += byteOf(cp);
            ++i;
        } else {
            out += byteOf(cp);
            i += len;
        }
    }
    return out;
}

std::string toUtf8(std::string_view in) {
    std::string out;
    // Room for some characters growing to two or three bytes; the string still grows by itself
    // when this is too little.
    out.reserve(in.size() + in.size() / 8);
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        appendUtf8(out, c < 0x80 ? char32_t{c} : char32_t{kHigh[c - 0x80u]});
    }
    return out;
}

} // namespace kalmora::cp850
