#pragma once
// The program's German month and weekday names. The user interface is German whatever the
// desktop's language, so these names never come from the locale.

#include <array>

namespace kalmora {

inline constexpr std::array<const char*, 12> kGermanMonthNames = {
    "Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"};

// Day of the week 1 (Sunday) to 7 (Saturday) at index day - 1.
inline constexpr std::array<const char*, 7> kGermanDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                               "Donnerstag", "Freitag", "Samstag"};

} // namespace kalmora
