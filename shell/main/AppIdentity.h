#pragma once
// The names other programs and the desktop know the program by.

namespace kalmora::app {

inline constexpr const char* kApplicationName = "Kalmora32";   // application title, lock name, window class
inline constexpr const char* kDesktopEntryName = "kalmora";     // kalmora.desktop, without its suffix
inline constexpr const char* kProductTitle = "Kalmora 3.75";   // window caption, message captions
inline constexpr const char* kHelpFile = "Kalmora.hlp";
inline constexpr const char* kNoMonitoringText = "Keine Überwachung.";
inline constexpr int kFirstYear = 1996;                         // the program did not exist before

} // namespace kalmora::app
