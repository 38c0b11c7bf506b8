// SPDX-License-Identifier: MIT
// The neutral state of the whole signal chain, put in place once at initialisation.
#include <array>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Capture channel 0 takes microphone 0 and capture channel 1 microphone 1 (dB, row by row).
constexpr std::array<double, 4> capture_straight = {0.0, DSP_SILENCE_DB, DSP_SILENCE_DB, 0.0};

constexpr uint32_t mode_input_processed = 1;
constexpr uint32_t filter_flat = 2;

vl_error reset_switches()
{
    for (int id = 0; id < DSP_SWITCH_COUNT; ++id) {
        // A block the variant lacks is neither written nor recorded.
        if (id == DSP_SWITCH_LIMITER && !dsp_def_get_has_limiter())
            continue;
        if (id == DSP_SWITCH_CROSSOVER && !dsp_def_get_has_xo())
            continue;
        const vl_error ret = dsp_apply_switch(id, false, false);
        if (ret != VL_OK)
            return ret;
    }
    return VL_OK;
}

void silence_row(size_t row)
{
    for (double &gain : dsp_state.mixer.gains[row])
        gain = DSP_SILENCE_DB;
}

// Only the record: the first mixer-mode request writes the mixer.
vl_error reset_mixing_gains()
{
    const vl_port port = vl_port_device_output(0, 0);
    if (port.channel < 0) {
        silence_row(0);
        silence_row(1);
    } else if (port.channel == 0 || port.channel == 1) {
        silence_row(static_cast<size_t>(port.channel));
    } else {
        return VL_ERR_BAD_CHANNEL;
    }
    return VL_OK;
}

vl_error bypass_dynamic_eq()
{
    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    for (auto &bank : dsp_state.dynamic_eq)
        for (iir_coeffs &band : bank)
            band = bypass;
    const vl_error ret = dsp_write_dynamic_eq();
    if (ret != VL_OK)
        lib_log(LOG_WARNING, "Failed to bypass Dynamic EQ filter bank %d, index %zu",
                static_cast<int>(vc7e::dynamic_eq_banks.size() - 1), vc7e::dynamic_eq_bands - 1);
    return ret;
}

} // namespace

extern "C" {

VC7E_API vl_error dsp_set_defaults(void)
{
    dsp_state.stereo_output = dsp_def_get_output_channels() > 1;
    dsp_state.stereo_input = dsp_def_get_input_channels() > 1;

    vl_error ret = reset_switches();
    if (ret != VL_OK)
        return ret;
    ret = dsp_result(alsa_helper_set_default_ema_filters());
    if (ret != VL_OK)
        return ret;
    ret = reset_mixing_gains();
    if (ret != VL_OK)
        return ret;

    dsp_state.enhancement_low_hz = -1;
    dsp_state.enhancement_high_hz = -1;
    dsp_state.supported_low_hz = -1;
    dsp_state.supported_high_hz = -1;
    ret = dsp_update_pass_filters();
    if (ret != VL_OK)
        return ret;

    dsp_state.routing.mode = mode_input_processed;
    dsp_state.routing.speaker_loopback = false;
    dsp_state.routing.tone_generator = false;
    ret = dsp_update_routing(true);
    if (ret != VL_OK)
        return ret;

    dsp_state.level_filter.mode = filter_flat;
    ret = dsp_update_level_filter(true);
    if (ret != VL_OK)
        return ret;

    ret = dsp_result(alsa_helper_input_set_mixer_mic(capture_straight.data()));
    if (ret != VL_OK)
        return ret;

    // The last steps all run; the first that failed decides the result, so that a card left
    // without its dynamic EQ, detector or source is a failed initialisation, which the next
    // one writes whole (no later request writes the detector).
    const vl_error dynamic_eq = bypass_dynamic_eq();
    const vl_error detector = dsp_result(alsa_helper_write_dynamic_eq_detector(0.0));
    const vl_error source = dsp_def_get_has_vad()
                                ? dsp_result(alsa_helper_set_source_selector(DSP_SOURCE_AUDIO))
                                : VL_OK;
    if (dynamic_eq != VL_OK)
        return dynamic_eq;
    return detector != VL_OK ? detector : source;
}

} // extern "C"
