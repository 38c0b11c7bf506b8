// SPDX-License-Identifier: MIT
// Routines the DSP parameter writers share. A cell name of nullptr is an empty slot: this DSP
// program has no such cell, and the write path refuses it.
#ifndef VC7E_DSPMAP_INTERNAL_H
#define VC7E_DSPMAP_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "facts/facts.h"
#include "vantrel/common.h"

namespace vc7e {

using biquad_block = std::array<uint8_t, biquad_bytes>;

// The writer's text for any result, negative ALSA codes included.
const char *dspmap_strerror(int code);

// One 4-byte word to one cell.
int dspmap_write_word(const char *name, const uint8_t *word);

// The linear 5.23 word of a gain in dB.
std::array<uint8_t, word_size> dspmap_gain_word(double gain_db);

} // namespace vc7e

// b0, b1, b2, -a1, -a2 as 5.23 words.
void alsa_helper_pack_biquad(const iir_coeffs *coeffs, uint8_t dest[vc7e::biquad_bytes]);
int alsa_helper_write_biquad(const char *name, const iir_coeffs *coeffs);
// Negative channel: left then right; 0: left; 1: right (on devices with two channels or more);
// any other: nothing.
int alsa_helper_write_bank_band(const char *const *left, size_t left_length,
                                const char *const *right, size_t right_length, int channel,
                                size_t channels, const iir_coeffs *coeffs, size_t band);
int alsa_helper_set_dsp_mode(bool dsp);

#endif
