#pragma once
// Decoding one UTF-8 sequence: what the code page tables of this folder share.

#include <cstddef>
#include <string_view>

namespace kalmora::utf8 {

// Decodes the sequence at s[i]; its length, 0 when no valid sequence starts there (overlong
// forms, surrogates and code points above U+10FFFF are not valid).
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    if (i >= s.size()) return 0;
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace kalmora::utf8
