// SPDX-License-Identifier: MIT
// Biquad cells and the EQ banks made of them: speaker, microphone, preset, protection, crossover.
#include <array>

#include "common/log.h"
#include "dspmap/dspmap_internal.h"
#include "facts/facts.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// The cell tables are in facts/facts.h.
using vc7e::crossover_bands;
using vc7e::crossover_channels;
using vc7e::crossover_eq;
using vc7e::mic_eq_left;
using vc7e::mic_eq_right;
using vc7e::preset_eq;
using vc7e::protection_eq_left;
using vc7e::protection_eq_right;
using vc7e::speaker_eq_left;
using vc7e::speaker_eq_right;

} // namespace

// Writes five 5.23 words in the order b0, b1, b2, -a1, -a2, with word i starting at byte 4 * i, so
// -a2 fills bytes 16 to 19. Neither pointer is tested here; callers check the coefficients first.
void alsa_helper_pack_biquad(const iir_coeffs *coeffs, uint8_t dest[vc7e::biquad_bytes])
{
    // The feedback terms change sign here, at the last step before encoding, so callers pass a1
    // and a2 as the filter designers return them and must not negate them beforehand.
    const std::array<double, 5> words = {coeffs->b0, coeffs->b1, coeffs->b2, -coeffs->a1,
                                         -coeffs->a2};
    for (size_t i = 0; i < words.size(); ++i) {
        const vc7e::word_bytes w = vc7e::encode_523(words[i]);
        for (size_t j = 0; j < w.size(); ++j)
            dest[i * vc7e::word_size + j] = w[j];
    }
}

int alsa_helper_write_biquad(const char *name, const iir_coeffs *coeffs)
{
    // Tested before packing, which dereferences the pointer.
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    vc7e::biquad_block block{};
    alsa_helper_pack_biquad(coeffs, block.data());
    const int ret = alsa_write_bytes(name, block.data(), block.size());
    if (ret != VL_OK) {
        // The name may be an empty slot, and %s needs a real string, so a fixed text takes its
        // place in the log.
        lib_log(LOG_ERR, "Failed to write IIR filter at %s with error %s",
                name != nullptr ? name : "No ALSA control defined", vc7e::dspmap_strerror(ret));
        return ret;
    }
    return VL_OK;
}

// Writes left before right and stops at the first failure, so an error from the right side can
// follow a left cell that has already changed. With channel -1 and band 3, a two-channel device
// gets left[3] and then right[3], while a one-channel device gets only left[3].
int alsa_helper_write_bank_band(const char *const *left, size_t left_length,
                                const char *const *right, size_t right_length, int channel,
                                size_t channels, const iir_coeffs *coeffs, size_t band)
{
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    if (channel <= 0) {
        if (band >= left_length) {
            lib_log(LOG_WARNING, "Unsupported band index (%zu) for left filter bank", band);
            return VL_ERR_INVALID;
        }
        const int ret = alsa_helper_write_biquad(left[band], coeffs);
        if (ret != VL_OK)
            return ret;
    }
    // Channel 1 on a one-channel device skips both branches and returns VL_OK with nothing
    // written.
    if (channels >= 2 && (channel < 0 || channel == 1)) {
        if (band >= right_length) {
            lib_log(LOG_WARNING, "Unsupported band index (%zu) for right filter bank", band);
            return VL_ERR_INVALID;
        }
        return alsa_helper_write_biquad(right[band], coeffs);
    }
    return VL_OK;
}

extern "C" {

VC7E_API int alsa_helper_set_speaker_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_write_bank_band(speaker_eq_left.data(), speaker_eq_left.size(),
                                       speaker_eq_right.data(), speaker_eq_right.size(), channel,
                                       dsp_def_get_output_channels(), coeffs, band);
}

// The microphone bank takes its channel count from the inputs, where the speaker and protection
// banks use the outputs.
VC7E_API int alsa_helper_set_mic_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_write_bank_band(mic_eq_left.data(), mic_eq_left.size(), mic_eq_right.data(),
                                       mic_eq_right.size(), channel, dsp_def_get_input_channels(),
                                       coeffs, band);
}

VC7E_API int alsa_helper_set_protection_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_write_bank_band(protection_eq_left.data(), protection_eq_left.size(),
                                       protection_eq_right.data(), protection_eq_right.size(),
                                       channel, dsp_def_get_output_channels(), coeffs, band);
}

VC7E_API int alsa_helper_set_preset_iir_band(const iir_coeffs *coeffs, size_t band)
{
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    // A band out of range gives VL_ERR_FAILED here, whereas the left and right banks answer
    // VL_ERR_INVALID; callers that compare codes see the difference.
    if (band >= preset_eq.size()) {
        lib_log(LOG_WARNING, "Unsupported band index (%zu) for preset filter bank", band);
        return VL_ERR_FAILED;
    }
    return alsa_helper_write_biquad(preset_eq[band], coeffs);
}

VC7E_API int alsa_helper_set_xo_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    if (coeffs == nullptr || band >= crossover_bands)
        return VL_ERR_INVALID;
    // A negative channel does not mean "both" for the crossover: one channel is addressed per
    // call, and anything outside the table is refused before it is used as an index.
    if (channel < 0 || static_cast<size_t>(channel) >= crossover_channels)
        return VL_ERR_INVALID;
    return alsa_helper_write_biquad(crossover_eq[static_cast<size_t>(channel)][band], coeffs);
}

} // extern "C"
