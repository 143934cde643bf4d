#pragma once
// The one place where core text (UTF-8 std::string) and Qt text meet.

#include <QString>

#include <filesystem>
#include <string>

namespace kalmora {

inline QString toQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string fromQ(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// File paths are UTF-8 byte strings on this platform.
inline QString pathToQ(const std::filesystem::path& p) { return toQ(p.string()); }
inline std::filesystem::path pathFromQ(const QString& s) { return std::filesystem::path(fromQ(s)); }

} // namespace kalmora
