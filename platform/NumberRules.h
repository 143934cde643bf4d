#pragma once
// The number conversions of the charging code.
//   Trunc: cut toward zero to a whole number.
//   Int:   the same cut, kept as a double.
//   Round: to the nearest whole number, halves to the even neighbour.
//   Ceil:  up to the next whole number.
// Money texts round halves away from zero; see the money helpers.

#include <cfenv>
#include <cmath>
#include <cstdint>

namespace kalmora {

inline std::int64_t Trunc(double v) { return static_cast<std::int64_t>(std::trunc(v)); }
inline double Int(double v) { return std::trunc(v); }
inline std::int64_t Round(double v) {
    // nearbyint follows the current rounding mode, which we never change from FE_TONEAREST.
    return static_cast<std::int64_t>(std::nearbyint(v));
}
inline std::int64_t Ceil(double v) { return static_cast<std::int64_t>(std::ceil(v)); }
// Decimal rounding of money, halves away from zero (for display texts).
inline double RoundHalfAway(double v, int decimals) {
    double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

} // namespace kalmora
