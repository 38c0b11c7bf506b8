// SPDX-License-Identifier: MIT
// Pieces every DSP parameter writer uses: word writes and result texts.
#include "dspmap/dspmap_internal.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/util.h"

namespace vc7e {

const char *dspmap_strerror(int code)
{
    // Negative ALSA codes and other values outside the enumeration are named as the framework
    // names any unknown code; the reserved code 4 asks for exactly that text.
    constexpr int unknown_code = 4;
    if (code < 0 || code > VL_ERR_BAD_CHANNEL)
        code = unknown_code;
    return vl_strerror(static_cast<vl_error>(code));
}

int dspmap_write_word(const char *name, const uint8_t *word)
{
    return alsa_write_bytes(name, word, word_size);
}

std::array<uint8_t, word_size> dspmap_gain_word(double gain_db)
{
    return encode_523(util_db_to_linear_gain(gain_db));
}

} // namespace vc7e
