// SPDX-License-Identifier: MIT
// Reading the DSP's parameter words as the console shows them: 5.23 numbers, 28.0 integers,
// biquads, in the word format of the program's facts and with the library's own word writer.
#ifndef C7ECTL_WORDS_H
#define C7ECTL_WORDS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "facts/facts.h"
#include "vantrel/common.h"

namespace c7ectl {

constexpr size_t word_bytes = vc7e::word_size;
constexpr size_t biquad_bytes = vc7e::biquad_bytes;

uint32_t word_at(std::span<const uint8_t> bytes, size_t index);
// 28-bit two's complement with 23 fraction bits; bits above 27 as they stand once sign-extended.
double decode_523(uint32_t word);
// A biquad cell holds b0, b1, b2, -a1, -a2.
iir_coeffs decode_biquad(std::span<const uint8_t> bytes);
// The inverse, for tests and for raw-coefficient display: truncates toward zero like the DSP
// writer does.
void encode_biquad(const iir_coeffs &coeffs, uint8_t out[biquad_bytes]);

// True when the word's top four bits are clear (as the library writes a 5.23 word) or repeat
// its bit 27 (the word sign-extended); any other top bits hold no 5.23 number.
bool is_523_word(uint32_t word);
// True when the value's 5.23 word holds it: -16 <= value < 16 once truncated to 2^-23 steps.
bool fits_523_word(double value);
// The word the library writes for a value, out-of-range values included (the upper four bits
// then carry what is left above the 28 bits): 99.0 gives 0x31800000.
uint32_t word_523_as_written(double value);
// "31 80 00 00"
std::string word_hex(uint32_t word);

} // namespace c7ectl

#endif
