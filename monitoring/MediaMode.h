#pragma once
// The medium of the running connection: one shared value that every monitor sets before it
// reports a start and that the main window and the charging side read. The program's monitor
// set owns the one instance and hands it to every monitor, the road
// and the tick; a shell built without that set makes its own.

#include <cstdint>

namespace kalmora {

inline constexpr std::uint32_t kMediaUnknown = 2;
inline constexpr std::uint32_t kMediaDataModem = 16;
inline constexpr std::uint32_t kMediaX25 = 0x4500;

class TMediaMode {
public:
    std::uint32_t Get() const { return value_; }
    void Set(std::uint32_t value) { value_ = value; }

private:
    std::uint32_t value_ = 0;
};

} // namespace kalmora
