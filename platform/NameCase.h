#pragma once
// Names of settings (INI sections and keys, registry keys and values) are compared without
// regard to case: ASCII letters and the German umlauts Ä, Ö, Ü (UTF-8). Every other
// character compares as it is. The stores keep a name as first written and compare folded forms.

#include <string>
#include <string_view>

namespace kalmora::names {

// The folded (lower-case) form of a UTF-8 name, used as the comparison key.
std::string fold(std::string_view name);
// True when both names fold to the same text.
bool equalNoCase(std::string_view a, std::string_view b);

} // namespace kalmora::names
