#pragma once
// The medium of the running connection: one shared value that every monitor sets before it
// reports a start and that the main window and the charging side read. The TAPI monitor
// carries the one instance; until it exists the main window does.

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
