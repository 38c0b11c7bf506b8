// SPDX-License-Identifier: MIT
// Reading the DSP's parameter words as the console shows them: 5.23 numbers, 28.0 integers,
// biquads. Written here so that the console does not depend on the library's own code.
#ifndef C7ECTL_WORDS_H
#define C7ECTL_WORDS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vantrel/common.h"

namespace c7ectl {

constexpr size_t word_bytes = 4;
constexpr size_t biquad_bytes = 20;

uint32_t word_at(std::span<const uint8_t> bytes, size_t index);
// 28-bit two's complement with 23 fraction bits; bits above 27 as they stand once sign-extended.
double decode_523(uint32_t word);
// A biquad cell holds b0, b1, b2, -a1, -a2.
iir_coeffs decode_biquad(std::span<const uint8_t> bytes);
// The inverse, for tests and for raw-coefficient display: truncates toward zero like the DSP
// writer does.
void encode_biquad(const iir_coeffs &coeffs, uint8_t out[biquad_bytes]);

} // namespace c7ectl

#endif
