#pragma once
// Typed little-endian access to fixed-layout records held as byte buffers.
// Every access is bounds-checked; a violation throws RecordError, which readers
// of data files treat as a damaged file.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalmora {

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace bytes {

inline void checkRange(std::size_t size, std::size_t off, std::size_t len) {
    if (off > size || len > size - off)
        throw RecordError("record access out of bounds");
}

template <typename T>
T getLE(std::span<const std::uint8_t> b, std::size_t off) {
    static_assert(std::is_integral_v<T>);
    checkRange(b.size(), off, sizeof(T));
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(b[off + i]) << (8 * i));
    return static_cast<T>(v);
}

template <typename T>
void setLE(std::span<std::uint8_t> b, std::size_t off, T value) {
    static_assert(std::is_integral_v<T>);
    checkRange(b.size(), off, sizeof(T));
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[off + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline std::uint8_t getU8(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::uint8_t>(b, off); }
inline std::int8_t getI8(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::int8_t>(b, off); }
inline std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::uint16_t>(b, off); }
inline std::int16_t getI16(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::int16_t>(b, off); }
inline std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::uint32_t>(b, off); }
inline std::int32_t getI32(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::int32_t>(b, off); }
inline std::int64_t getI64(std::span<const std::uint8_t> b, std::size_t off) { return getLE<std::int64_t>(b, off); }

inline void setU8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) { setLE(b, off, v); }
inline void setI8(std::span<std::uint8_t> b, std::size_t off, std::int8_t v) { setLE(b, off, v); }
inline void setU16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) { setLE(b, off, v); }
inline void setI16(std::span<std::uint8_t> b, std::size_t off, std::int16_t v) { setLE(b, off, v); }
inline void setU32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) { setLE(b, off, v); }
inline void setI32(std::span<std::uint8_t> b, std::size_t off, std::int32_t v) { setLE(b, off, v); }
inline void setI64(std::span<std::uint8_t> b, std::size_t off, std::int64_t v) { setLE(b, off, v); }

// IEEE 754 binary64, little-endian, unaligned.
inline double getDouble(std::span<const std::uint8_t> b, std::size_t off) {
    return std::bit_cast<double>(getLE<std::uint64_t>(b, off));
}
inline void setDouble(std::span<std::uint8_t> b, std::size_t off, double v) {
    setLE(b, off, std::bit_cast<std::uint64_t>(v));
}
// IEEE 754 binary32 (the 4-byte real of some records).
inline float getFloat(std::span<const std::uint8_t> b, std::size_t off) {
    return std::bit_cast<float>(getLE<std::uint32_t>(b, off));
}
inline void setFloat(std::span<std::uint8_t> b, std::size_t off, float v) {
    setLE(b, off, std::bit_cast<std::uint32_t>(v));
}

// FNV-1a over `data`, continued from `sum` (the sum of what came before it): the checksum the
// program's own files carry.
inline std::uint32_t fnv1a(std::string_view data, std::uint32_t sum = 2166136261u) {
    for (const char c : data) {
        sum ^= static_cast<std::uint8_t>(c);
        sum *= 16777619u;
    }
    return sum;
}

// Zero-terminated text in a zero-filled field of `width` bytes, stored in Windows-1252.
// The getter returns UTF-8; a field without a terminator yields its width - 1 first bytes.
std::string getZText(std::span<const std::uint8_t> b, std::size_t off, std::size_t width);
// Writes at most width - 1 bytes (Windows-1252) and zero-fills the rest of the field.
void setZText(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view utf8);

// Short string: one length byte then the characters (Windows-1252), field of `width` bytes
// including the length byte. A length greater than width - 1 throws RecordError.
std::string getShortString(std::span<const std::uint8_t> b, std::size_t off, std::size_t width);
void setShortString(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view utf8);

// Raw (unconverted) byte variants, for fields that hold bytes rather than text.
std::string getZBytes(std::span<const std::uint8_t> b, std::size_t off, std::size_t width);
void setZBytes(std::span<std::uint8_t> b, std::size_t off, std::size_t width, std::string_view raw);

} // namespace bytes

// A fixed-size record: a zero-initialised byte array with the accessors above.
template <std::size_t N>
struct ByteRecord {
    static constexpr std::size_t Size = N;
    std::array<std::uint8_t, N> data{};

    std::span<std::uint8_t> span() { return data; }
    std::span<const std::uint8_t> span() const { return data; }
    bool operator==(const ByteRecord&) const = default;
};

} // namespace kalmora
