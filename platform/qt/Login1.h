#pragma once
// The names of systemd-logind's manager object on the system bus.

#include <QString>

namespace kalmora::login1 {

inline QString service() { return QStringLiteral("org.freedesktop.login1"); }
inline QString path() { return QStringLiteral("/org/freedesktop/login1"); }
inline QString managerInterface() { return QStringLiteral("org.freedesktop.login1.Manager"); }

} // namespace kalmora::login1
