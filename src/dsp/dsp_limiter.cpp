// SPDX-License-Identifier: MIT
// The limiter (soft clip and its switch, or the limiter with delay) and the VAD parameters.
#include "dsp/dsp_limiter.h"

#include <iterator>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"

extern "C" {

// Without the delay limiter the soft clip carries the limiting and the Limiter switch turns it
// on or off. A failed soft-clip write leaves the switch off.
vl_error dsp_set_soft_clip_limiter(const limiter_settings *settings)
{
    bool on = settings->enabled != 0;
    const bool clip_failed = alsa_helper_set_soft_clip(settings->clip_setting) != 0;
    if (clip_failed)
        on = false;
    if (alsa_helper_enable_switch(DSP_SWITCH_LIMITER, on, false) != 0)
        return VL_ERR_FAILED;
    dsp_record_switch(DSP_SWITCH_LIMITER, on, false);
    return clip_failed ? VL_ERR_FAILED : VL_OK;
}

limiter_settings dsp_delay_limiter_image(const limiter_settings *settings)
{
    limiter_settings image = *settings;
    if (image.enabled == 0) {
        image = limiter_settings{};
        image.threshold = 24.0;
    } else if (image.play_delay_ms < 1) {
        image.delay_limiter_enabled = 0;
    }
    return image;
}

// The limiter with delay has no switch of its own; the Limiter switch is only recorded.
vl_error dsp_set_delay_limiter(const limiter_settings *settings)
{
    bool on = settings->enabled != 0;
    const limiter_settings image = dsp_delay_limiter_image(settings);

    if (alsa_helper_write_dynamic_eq_detector(image.threshold) != 0)
        lib_log(LOG_WARNING, "Failed to configure dynamic EQ detector levels to %.2lf dB",
                image.threshold);
    const bool limiter_failed =
        alsa_helper_set_limiter_with_delay(
            image.play_delay_ms, image.lowest_freq_hz, image.delay_limiter_enabled != 0,
            image.hard_limiter_enabled != 0, image.xo_threshold, image.threshold) != 0;
    if (limiter_failed)
        on = false;
    dsp_record_switch(DSP_SWITCH_LIMITER, on, false);
    return limiter_failed ? VL_ERR_FAILED : VL_OK;
}

VC7E_API vl_error dsp_set_limiter_settings(const limiter_settings *settings)
{
    if (settings == nullptr)
        return VL_ERR_INVALID;
    const double levels[] = {settings->clip_setting, settings->threshold, settings->xo_threshold[0],
                             settings->xo_threshold[1]};
    const vl_error finite = dsp_check_finite("limiter setting", levels, std::size(levels));
    if (finite != VL_OK)
        return finite;
    if (!dsp_def_get_has_limiter())
        return VL_OK;
    if (dsp_def_get_has_limiter_with_delay())
        return dsp_set_delay_limiter(settings);
    return dsp_set_soft_clip_limiter(settings);
}

VC7E_API vl_error dsp_set_vad_parameters(const vad_parameters *vad)
{
    if (vad == nullptr)
        return VL_ERR_INVALID;
    const vl_error finite = dsp_check_finite("VAD noise reference", &vad->noise_ref, 1);
    if (finite != VL_OK)
        return finite;
    return dsp_result(alsa_helper_set_vad_parameters(vad));
}

} // extern "C"
