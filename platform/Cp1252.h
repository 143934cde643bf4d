#pragma once
// Windows-1252 <-> UTF-8, with our own table (0x80 is the euro sign).

#include <string>
#include <string_view>

namespace kalmora::cp1252 {

// Every byte maps to a character; the five undefined bytes map to their C1 control points.
std::string toUtf8(std::string_view cp1252);
// Characters without a Windows-1252 byte become '?'. Invalid UTF-8 bytes are taken as Windows-1252.
std::string fromUtf8(std::string_view utf8);
// True when the text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// True when the text is well-formed UTF-8 and every character has a Windows-1252 byte, so
// that fromUtf8 keeps it as it is.
bool canEncode(std::string_view utf8);

} // namespace kalmora::cp1252
