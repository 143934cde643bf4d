#pragma once
// The online test that the mail check asks before it is switched on again: the program does not
// know better than the desktop whether a network is there, so it always answers yes.

namespace kalmora::wininet {

inline bool IsOnline() { return true; }

} // namespace kalmora::wininet
