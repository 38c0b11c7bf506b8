// SPDX-License-Identifier: MIT
// Reading the DSP's parameter words as the console shows them.
#include "card/words.h"

#include <array>
#include <cmath>

#include "support/text.h"

namespace c7ectl {

namespace {

constexpr double unit_523 = 8388608.0; // 2^23

void put_word(uint8_t *out, uint32_t word)
{
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

uint32_t encode_523(double value)
{
    const double scaled = std::trunc(value * unit_523);
    // Only used on values already checked to fit; clamp anyway so the conversion is defined.
    const double limited = std::fmax(-134217728.0, std::fmin(134217727.0, scaled));
    const auto n = static_cast<int32_t>(std::isnan(limited) ? 0.0 : limited);
    return static_cast<uint32_t>(n) & 0x0FFFFFFFu;
}

} // namespace

uint32_t word_at(std::span<const uint8_t> bytes, size_t index)
{
    const size_t at = index * word_bytes;
    if (at + word_bytes > bytes.size())
        return 0;
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | static_cast<uint32_t>(bytes[at + 3]);
}

double decode_523(uint32_t word)
{
    if ((word & 0x08000000u) != 0)
        word |= 0xF0000000u;
    return static_cast<double>(static_cast<int32_t>(word)) / unit_523;
}

iir_coeffs decode_biquad(std::span<const uint8_t> bytes)
{
    // 0.0 - x rather than -x, so that a zero word reads as 0, not -0.
    return iir_coeffs{decode_523(word_at(bytes, 0)), decode_523(word_at(bytes, 1)),
                      decode_523(word_at(bytes, 2)), 0.0 - decode_523(word_at(bytes, 3)),
                      0.0 - decode_523(word_at(bytes, 4))};
}

void encode_biquad(const iir_coeffs &c, uint8_t out[biquad_bytes])
{
    put_word(out, encode_523(c.b0));
    put_word(out + 4, encode_523(c.b1));
    put_word(out + 8, encode_523(c.b2));
    put_word(out + 12, encode_523(-c.a1));
    put_word(out + 16, encode_523(-c.a2));
}

bool is_523_word(uint32_t word)
{
    // As the library writes them (top bits clear), or sign-extended to 32 bits.
    const uint32_t top = word & 0xF0000000u;
    return top == 0 || (word & 0xF8000000u) == 0xF8000000u;
}

bool fits_523_word(double value)
{
    const double scaled = std::trunc(value * unit_523);
    return std::isfinite(scaled) && scaled >= -134217728.0 && scaled <= 134217727.0;
}

uint32_t word_523_as_written(double value)
{
    // Truncation toward zero, saturating at the 64-bit range, NaN as zero; then the offset and
    // the flip of bit 27 that turn the number into 28-bit two's complement when it is in range.
    const double scaled = std::trunc(value * unit_523);
    int64_t n = 0;
    if (std::isnan(scaled))
        n = 0;
    else if (scaled >= 9223372036854775808.0)
        n = INT64_MAX;
    else if (scaled < -9223372036854775808.0)
        n = INT64_MIN;
    else
        n = static_cast<int64_t>(scaled);
    const uint64_t v = static_cast<uint64_t>(n) + 0x8000000u;
    return static_cast<uint32_t>(v) ^ 0x08000000u;
}

std::string word_hex(uint32_t word)
{
    const std::array<uint8_t, word_bytes> bytes{
        static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
        static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    return hex_bytes(bytes, {.byte_gap = " "});
}

} // namespace c7ectl
