// SPDX-License-Identifier: MIT
// The words of the limiter with delay and the crossover bypass index, apart from their writes so
// that the arithmetic can be checked on a DSP program without those cells.
#ifndef VC7E_DSPMAP_LIMITER_WORDS_H
#define VC7E_DSPMAP_LIMITER_WORDS_H

#include <array>
#include <cstdint>

#include "dspmap/dspmap_internal.h"
#include "util/fixed_point.h"

namespace vc7e {

struct limiter_words {
    word_bytes delay;         // d / 25
    word_bytes unity;         // 0 dB
    word_bytes delay_hold;    // hold of d, samples
    word_bytes delay_release; // 3000
    iir_coeffs smoothing;     // pass-through when d <= 0
    word_bytes freq_hold;     // hold of ceil(1000 / (2 f)), samples
    word_bytes freq_release;  // 3000
    word_bytes select_hard;   // the three-way selector: at most one is 1.0
    word_bytes select_both;
    word_bytes select_delay;
    word_bytes threshold;
    word_bytes one;
    std::array<uint8_t, 2 * word_size> threshold_pair; // g, -g
    std::array<std::array<uint8_t, 2 * word_size>, 2> xo_pairs;
};

// xo_thresholds_db holds two values.
limiter_words make_limiter_words(int32_t delay_ms, int32_t lowest_freq_hz,
                                 bool delay_limiter_enabled, bool hard_limiter_enabled,
                                 const double *xo_thresholds_db, double threshold_db);

// ceil(-threshold / 3) within [0, 10]; logs when the upper limit applies.
int32_t crossover_bypass_index(double threshold_db);

} // namespace vc7e

#endif
