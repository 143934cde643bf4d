#pragma once
// The "ddmmyyyy" text of a local date and time, as the engine exchanges dates.

#include <cstdio>
#include <string>

#include "platform/Clock.h"

namespace kalmora {

inline std::string DateTextOf(const LocalDateTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", t.day % 100, t.month % 100, t.year % 10000);
    return buf;
}

} // namespace kalmora
