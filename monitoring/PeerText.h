#pragma once
// Text and numbers that come from another program or another computer, made safe to show and
// to write into logs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalmora {

// The peer's text made fit for the memo and the log: UTF-8 kept (else read as Windows-1252),
// control characters dropped, at most `limit` characters.
std::string CleanPeerText(const std::string& raw, std::size_t limit);
// A strict decimal number: optional '-', 1 to 10 digits, within 32 bits.
bool ParseStrictInt(const std::string& text, std::int32_t& out);

} // namespace kalmora
