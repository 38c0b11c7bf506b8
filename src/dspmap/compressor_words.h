// SPDX-License-Identifier: MIT
// The words of one compressor, apart from their writes, and the last ones computed per compressor
// so that a repeated enhancement does not redo the arithmetic of its gain table.
#ifndef VC7E_DSPMAP_COMPRESSOR_WORDS_H
#define VC7E_DSPMAP_COMPRESSOR_WORDS_H

#include <array>
#include <cstdint>

#include "dspmap/dspmap_internal.h"
#include "facts/facts.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/alsa_helper.h"

namespace vc7e {

struct compressor_words {
    word_bytes attack;
    word_bytes hold;
    word_bytes release;
    bool curve_known; // false: the curve is out of range, and the words below are zero
    std::array<uint8_t, compressor_table_points * word_size> table;
    word_bytes pre_gain;
    word_bytes post_gain;
};

// Computes every word afresh.
compressor_words make_compressor_words(const compressor_settings &settings);

// The words for compressor `type` (0 or 1): the last ones computed for it when the settings are
// the same to the bit, computed (and remembered) otherwise.
const compressor_words &remembered_compressor_words(size_t type,
                                                    const compressor_settings &settings);

} // namespace vc7e

#endif
