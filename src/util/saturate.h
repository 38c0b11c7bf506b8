// SPDX-License-Identifier: MIT
// Double-to-integer conversions defined for every input: NaN gives 0, values beyond the target's
// range give its minimum or maximum, everything else truncates toward zero as a cast would.
#ifndef VC7E_UTIL_SATURATE_H
#define VC7E_UTIL_SATURATE_H

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace vc7e {

// Truncation toward zero, saturating.
template <std::integral T> constexpr T saturate_cast(double x) noexcept
{
    using limits = std::numeric_limits<T>;
    // Both bounds are powers of two (or zero), so they are exact doubles: max + 1 = 2^digits,
    // min = -2^digits or 0.
    constexpr double upper = static_cast<double>(limits::max() / 2 + 1) * 2.0;
    constexpr double lower = static_cast<double>(limits::min());
    if (x != x)
        return T{0};
    if (x >= upper)
        return limits::max();
    if (x < lower)
        return limits::min();
    return static_cast<T>(x);
}

// Round half away from zero (as lround), saturating.
template <std::integral T> inline T saturate_round(double x) noexcept
{
    return saturate_cast<T>(std::round(x));
}

// Round toward plus infinity, saturating.
template <std::integral T> inline T saturate_ceil(double x) noexcept
{
    return saturate_cast<T>(std::ceil(x));
}

} // namespace vc7e

#endif
