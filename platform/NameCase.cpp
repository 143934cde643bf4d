#include "platform/NameCase.h"

namespace kalmora::names {

std::string fold(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + ('a' - 'A'));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C4 Ä, U+00D6 Ö, U+00DC Ü -> U+00E4 ä, U+00F6 ö, U+00FC ü (second byte + 0x20)
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d == 0x84 || d == 0x96 || d == 0x9C) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && fold(a) == fold(b);
}

} // namespace kalmora::names
