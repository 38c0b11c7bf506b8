// SPDX-License-Identifier: MIT
// Reading the DSP's parameter words as the console shows them.
#include "card/words.h"

#include <algorithm>
#include <cmath>

#include "support/text.h"
#include "util/fixed_point.h"

namespace c7ectl {

namespace {

// The biquad writer's word for a value: truncated toward zero and held to the word's range, so
// that a value that does not fit shows as the nearest one that does.
uint32_t clamped_523(double value)
{
    const double scaled = std::trunc(value * vc7e::fixed_523_scale);
    const double limited =
        std::fmax(vc7e::fixed_523_min_step, std::fmin(vc7e::fixed_523_max_step, scaled));
    const auto n = static_cast<int32_t>(std::isnan(limited) ? 0.0 : limited);
    return static_cast<uint32_t>(n) & vc7e::fixed_523_bits;
}

void put_word(uint8_t *out, uint32_t word)
{
    const vc7e::word_bytes bytes = vc7e::pack_be32(word);
    std::copy(bytes.begin(), bytes.end(), out);
}

} // namespace

uint32_t word_at(std::span<const uint8_t> bytes, size_t index)
{
    const size_t at = index * word_bytes;
    if (at + word_bytes > bytes.size())
        return 0;
    return vc7e::unpack_be32(bytes.data() + at);
}

double decode_523(uint32_t word) { return vc7e::decode_523(vc7e::pack_be32(word).data()); }

iir_coeffs decode_biquad(std::span<const uint8_t> bytes)
{
    // 0.0 - x rather than -x, so that a zero word reads as 0, not -0.
    return iir_coeffs{decode_523(word_at(bytes, 0)), decode_523(word_at(bytes, 1)),
                      decode_523(word_at(bytes, 2)), 0.0 - decode_523(word_at(bytes, 3)),
                      0.0 - decode_523(word_at(bytes, 4))};
}

void encode_biquad(const iir_coeffs &c, uint8_t out[biquad_bytes])
{
    put_word(out, clamped_523(c.b0));
    put_word(out + word_bytes, clamped_523(c.b1));
    put_word(out + 2 * word_bytes, clamped_523(c.b2));
    put_word(out + 3 * word_bytes, clamped_523(-c.a1));
    put_word(out + 4 * word_bytes, clamped_523(-c.a2));
}

bool is_523_word(uint32_t word)
{
    // As the library writes them (top bits clear), or sign-extended to 32 bits.
    const uint32_t top = word & 0xF0000000u;
    return top == 0 || (word & 0xF8000000u) == 0xF8000000u;
}

bool fits_523_word(double value)
{
    const double scaled = std::trunc(value * vc7e::fixed_523_scale);
    return std::isfinite(scaled) && scaled >= vc7e::fixed_523_min_step &&
           scaled <= vc7e::fixed_523_max_step;
}

uint32_t word_523_as_written(double value)
{
    return vc7e::unpack_be32(vc7e::encode_523(value).data());
}

std::string word_hex(uint32_t word) { return hex_bytes(vc7e::pack_be32(word), {.byte_gap = " "}); }

} // namespace c7ectl
