#pragma once
// Blanks around settings values, INI lines and typed numbers: spaces and tabs.

#include <string>
#include <string_view>

namespace kalmora::blanks {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The text without blanks in front and behind.
constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The same as a string of its own.
inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }

// The text without blanks in front.
constexpr std::string_view trimFront(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

} // namespace kalmora::blanks
