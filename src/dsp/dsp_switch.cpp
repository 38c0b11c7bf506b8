// SPDX-License-Identifier: MIT
// Processing-block switches: written where the DSP program has a mux for them, always recorded.
#include "dsp/dsp_state.h"

#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

bool valid_switch(int id) { return id >= 0 && id < DSP_SWITCH_COUNT; }

// Only Compressor, Limiter and the tone generator's route to the DAC have a mux of their own;
// the limiter with delay has no separate switch. The other blocks are switched by the
// coefficients loaded into them.
bool has_control(int id)
{
    switch (id) {
    case DSP_SWITCH_COMPRESSOR:
    case DSP_SWITCH_TONE_GEN_TO_DAC:
        return true;
    case DSP_SWITCH_LIMITER:
        return !dsp_def_get_has_limiter_with_delay();
    default:
        return false;
    }
}

} // namespace

extern "C" {

void dsp_record_switch(int id, bool enabled, bool muted)
{
    if (!valid_switch(id))
        return;
    const auto index = static_cast<size_t>(id);
    dsp_state.switch_enabled[index] = enabled;
    dsp_state.switch_muted[index] = muted;
}

vl_error dsp_apply_switch(int id, bool enabled, bool muted)
{
    if (!valid_switch(id))
        return VL_ERR_INVALID;
    if (has_control(id)) {
        const vl_error ret = dsp_result(alsa_helper_enable_switch(id, enabled, muted));
        if (ret != VL_OK)
            return ret;
    }
    dsp_record_switch(id, enabled, muted);
    return VL_OK;
}

} // extern "C"
