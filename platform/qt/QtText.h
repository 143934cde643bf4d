#pragma once
// The one place where core text (UTF-8 std::string) and Qt text meet.

#include <QString>

#include <string>

namespace kalmora {

inline QString toQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string fromQ(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace kalmora
