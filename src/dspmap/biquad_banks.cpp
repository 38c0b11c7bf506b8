// SPDX-License-Identifier: MIT
// Biquad cells and the EQ banks made of them: speaker, microphone, preset, protection, crossover.
#include <array>

#include "common/log.h"
#include "dspmap/dspmap_internal.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// The band numbers inside the names do not follow the indices: 0 to 4 are the compensation EQ,
// 5 to 14 the AUX EQ.
constexpr std::array<const char *, 15> speaker_left = {
    "SpEQDBand1", "SpEQBand1",  "SpEQBand2",  "SpEQBand3",  "SpEQBand4",
    "SpEQDBand2", "SpEQBand5",  "SpEQBand6",  "SpEQBand7",  "SpEQBand8",
    "SpEQBand9",  "SpEQBand10", "SpEQBand11", "SpEQBand12", "SpEQBand13",
};
constexpr std::array<const char *, 10> speaker_right = {};

constexpr std::array<const char *, 15> mic_left = {
    "MicEQDLBand1", "MicEQLBand5",  "MicEQLBand6",  "MicEQLBand7",  "MicEQLBand8",
    "MicEQDLBand2", "MicEQLBand3",  "MicEQLBand4",  "MicEQLBand9",  "MicEQLBand10",
    "MicEQLBand11", "MicEQLBand12", "MicEQLBand13", "MicEQLBand14", "MicEQLBand15",
};
constexpr std::array<const char *, 15> mic_right = {
    "MicEQDRBand1", "MicEQRBand5",  "MicEQRBand6",  "MicEQRBand7",  "MicEQRBand8",
    "MicEQDRBand2", "MicEQRBand3",  "MicEQRBand4",  "MicEQRBand9",  "MicEQRBand10",
    "MicEQRBand11", "MicEQRBand12", "MicEQRBand13", "MicEQRBand14", "MicEQRBand15",
};

constexpr std::array<const char *, 5> preset = {
    "PresetEQDBand1", "PresetEQBand2", "PresetEQBand3", "PresetEQBand4", "PresetEQBand5",
};

constexpr std::array<const char *, 2> protection_left = {"SpProtectFilterD1", "SpProtectFilterD2"};
constexpr std::array<const char *, 2> protection_right = {};

// This DSP program has no crossover.
constexpr size_t xo_channels = 2;
constexpr size_t xo_bands = 3;
constexpr std::array<std::array<const char *, xo_bands>, xo_channels> crossover = {};

static_assert(speaker_left.size() == 5 + 10);
static_assert(mic_left.size() == 5 + 10 && mic_right.size() == mic_left.size());

} // namespace

void alsa_helper_pack_biquad(const iir_coeffs *coeffs, uint8_t dest[vc7e::biquad_bytes])
{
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
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    vc7e::biquad_block block{};
    alsa_helper_pack_biquad(coeffs, block.data());
    const int ret = alsa_write_bytes(name, block.data(), block.size());
    if (ret != VL_OK) {
        lib_log(LOG_ERR, "Failed to write IIR filter at %s with error %s",
                name != nullptr ? name : "No ALSA control defined", vc7e::dspmap_strerror(ret));
        return ret;
    }
    return VL_OK;
}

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
    return alsa_helper_write_bank_band(speaker_left.data(), speaker_left.size(),
                                       speaker_right.data(), speaker_right.size(), channel,
                                       dsp_def_get_output_channels(), coeffs, band);
}

VC7E_API int alsa_helper_set_mic_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_write_bank_band(mic_left.data(), mic_left.size(), mic_right.data(),
                                       mic_right.size(), channel, dsp_def_get_input_channels(),
                                       coeffs, band);
}

VC7E_API int alsa_helper_set_protection_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_write_bank_band(protection_left.data(), protection_left.size(),
                                       protection_right.data(), protection_right.size(), channel,
                                       dsp_def_get_output_channels(), coeffs, band);
}

VC7E_API int alsa_helper_set_preset_iir_band(const iir_coeffs *coeffs, size_t band)
{
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    if (band >= preset.size()) {
        lib_log(LOG_WARNING, "Unsupported band index (%zu) for preset filter bank", band);
        return VL_ERR_FAILED;
    }
    return alsa_helper_write_biquad(preset[band], coeffs);
}

VC7E_API int alsa_helper_set_xo_iir_band(int channel, const iir_coeffs *coeffs, size_t band)
{
    if (coeffs == nullptr || band >= xo_bands)
        return VL_ERR_INVALID;
    if (channel < 0 || static_cast<size_t>(channel) >= xo_channels)
        return VL_ERR_INVALID;
    return alsa_helper_write_biquad(crossover[static_cast<size_t>(channel)][band], coeffs);
}

} // extern "C"
