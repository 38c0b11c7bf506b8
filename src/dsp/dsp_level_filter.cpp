// SPDX-License-Identifier: MIT
// The readback level filter and the settling timer that level requests wait on.
#include "common/log.h"
#include "dsp/dsp_state.h"

#include "vantrel_c7e/alsa_helper.h"

namespace {

// How long the smoothed readbacks need after the readback path changed.
constexpr uint32_t ema_settle_ms = 750;

constexpr uint32_t level_filter_peaking = 0;

enum class decision { skip, refuse, write };

decision decide(bool force)
{
    const level_filter_settings &want = dsp_state.level_filter;
    const level_filter_settings &have = dsp_state.level_filter_applied;
    // While the tone generator runs, the readback stays on the tone's peaking filter.
    const bool tone = dsp_state.routing.tone_generator;

    if (want.mode == have.mode) {
        if (want.mode == level_filter_peaking)
            return (want.frequency_hz != have.frequency_hz || force) ? decision::write
                                                                     : decision::skip;
        if (!force)
            return decision::skip;
        return tone ? decision::refuse : decision::write;
    }
    if (want.mode != level_filter_peaking && tone)
        return decision::refuse;
    return decision::write;
}

} // namespace

extern "C" {

void dsp_start_ema_timer(void)
{
    if (dsp_state.ema_timer == nullptr)
        dsp_state.ema_timer = cu_timer_new();
    if (dsp_state.ema_timer == nullptr || !cu_timer_set(dsp_state.ema_timer, ema_settle_ms))
        lib_log(LOG_WARNING, "Failed to set EMA timer, readbacks might report wrong values");
}

vl_error dsp_update_level_filter(bool force)
{
    switch (decide(force)) {
    case decision::skip:
        return VL_OK;
    case decision::refuse:
        return VL_ERR_NOT_SUPPORTED;
    case decision::write:
        break;
    }
    const vl_error ret = dsp_result(alsa_helper_set_level_filter(&dsp_state.level_filter));
    if (ret != VL_OK)
        return ret;
    dsp_start_ema_timer();
    dsp_state.level_filter_applied = dsp_state.level_filter;
    return VL_OK;
}

} // extern "C"
