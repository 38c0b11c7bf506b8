// SPDX-License-Identifier: MIT
// Parameter words: 5.23 fixed point and 28.0 integers, 4 bytes, most significant byte first.
#ifndef VC7E_UTIL_FIXED_POINT_H
#define VC7E_UTIL_FIXED_POINT_H

#include <array>
#include <cstdint>

#include "facts/facts.h"
#include "util/saturate.h"

namespace vc7e {

using word_bytes = std::array<uint8_t, 4>;

// The word's scale and bits are facts of the program (facts/facts.h).

constexpr word_bytes pack_be32(uint32_t word) noexcept
{
    return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

constexpr uint32_t unpack_be32(const uint8_t *src) noexcept
{
    return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
           static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}

// Truncates toward zero; values outside [-16, 16) are not clamped, so their upper four bits come
// out non-zero. Unsigned arithmetic keeps the saturated extremes defined.
constexpr word_bytes encode_523(double value) noexcept
{
    const int64_t n = saturate_cast<int64_t>(value * fixed_523_scale);
    const uint64_t v = static_cast<uint64_t>(n) + fixed_523_sign_bit;
    return pack_be32(static_cast<uint32_t>(v) ^ fixed_523_sign_bit);
}

// Bit 27 extends the sign; a clear bit 27 leaves the upper bits as they are.
constexpr double decode_523(const uint8_t *src) noexcept
{
    uint32_t word = unpack_be32(src);
    if ((word & fixed_523_sign_bit) != 0)
        word |= ~fixed_523_bits;
    return static_cast<double>(static_cast<int32_t>(word)) / fixed_523_scale;
}

constexpr word_bytes encode_280(int32_t value) noexcept
{
    return pack_be32(static_cast<uint32_t>(value));
}

} // namespace vc7e

#endif
