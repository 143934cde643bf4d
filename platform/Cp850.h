#pragma once
// Code page 850 (DOS Western Europe), the character set of the OEM export files, with our own
// table. Text comes in as UTF-8; bytes that are not UTF-8 are read as Windows-1252.

#include <string>
#include <string_view>

namespace kalmora::cp850 {

// Characters without a code page 850 byte become '?'.
std::string fromUtf8(std::string_view utf8);
// Every byte maps to a character.
std::string toUtf8(std::string_view cp850);

} // namespace kalmora::cp850
