// SPDX-License-Identifier: MIT
// The port table's slots: thin guarded forwards to the dsp_* operations.
#include "plugin/slots.h"

#include "common/log.h"
#include "plugin/lifecycle.h"
#include "vantrel_c7e/dsp.h"

namespace {

// Every guarded slot refuses until the library is loaded with DSP processing enabled.
bool ready() { return plugin_is_ready(); }

} // namespace

extern "C" {

vl_error slot_set_iir_band(vl_port port, uint32_t block, size_t bank, size_t band,
                           const iir_coeffs *coeffs)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_iir_band(&port, block, bank, band, coeffs);
}

vl_error slot_set_enhancement(vl_port port, const char *name)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_enhancement(&port, name);
}

vl_error slot_get_levels(vl_port port, uint32_t kind, bool processed, double **levels,
                         size_t *count)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_get_levels(&port, kind, processed, levels, count);
}

vl_error slot_set_vad(vl_port port, int32_t on)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_vad(&port, on);
}

vl_error slot_set_aec_gain_limit(vl_port, int32_t enabled, double limit_db)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_aec_gain_limit(enabled != 0, limit_db);
}

vl_error slot_set_tone_gen(vl_port port, int enable, int muted, int32_t frequency_hz,
                           double gain_db)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_tone_gen(&port, enable, muted, frequency_hz, gain_db);
}

vl_error slot_set_loopback_mode(vl_port port, int enable)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_loopback_mode(&port, enable);
}

vl_error slot_set_mic_loopback_mode(vl_port port, uint32_t enable)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_mic_loopback_mode(&port, enable);
}

vl_error slot_set_amp_gain(vl_port port, double gain_db)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_amp_gain(&port, gain_db);
}

vl_error slot_set_xo_gain(vl_port port, bool inverted, double gain_db)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_xo_gain(&port, inverted, gain_db);
}

vl_error slot_set_xo_delay(vl_port port, double delay_ms)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_xo_delay(&port, delay_ms);
}

vl_error slot_print_debug(vl_port port)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_print_debug(&port);
}

vl_error slot_set_mixer_mode(vl_port port, const uint32_t *channels, const double *gains_db,
                             size_t count)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_mixer_mode(&port, channels, gains_db, count);
}

vl_error slot_set_supp_freq_range(vl_port port, int32_t low_hz, int32_t high_hz)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_supp_freq_range(&port, low_hz, high_hz);
}

vl_error slot_set_bg_noise_ref(vl_port port, double ref_db)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    return dsp_set_bg_noise_ref(&port, ref_db);
}

// Not guarded by the DSP-enabled flag: with processing disabled it falls back to the codec's
// own output volume, so the device keeps a working volume control.
vl_error slot_gain(vl_port port, const vl_gain_request *request)
{
    if (!plugin_is_loaded())
        return VL_ERR_NOT_READY;
    if (request == nullptr)
        return VL_ERR_INVALID;
    const double *gain = request->kind == VL_GAIN_KIND_GAIN ? &request->value.gain_db : nullptr;
    const int32_t *muted = request->kind == VL_GAIN_KIND_MUTE ? &request->value.muted : nullptr;
    if (plugin_is_dsp_enabled()) {
        if (vl_port_has_state(&port, VL_PORT_STATE_OUTPUT))
            return dsp_set_mixer_output_gain(&port, gain, muted);
        if (vl_port_has_state(&port, VL_PORT_STATE_INPUT))
            return dsp_update_input_gain_reference(&port, gain, muted);
        return VL_ERR_NOT_SUPPORTED;
    }
    if (vl_port_has_state(&port, VL_PORT_STATE_OUTPUT))
        return dsp_set_codec_output_gain(&port, gain, muted);
    return VL_ERR_NOT_SUPPORTED;
}

vl_error slot_notify_input_type(vl_port port, const vl_port_event *event)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    if (event == nullptr)
        return VL_ERR_INVALID;
    if (dsp_notify_input_type(event->value) != VL_OK)
        return VL_ERR_FAILED;
    if (!vl_port_set_connection_type(&port, event->value))
        lib_log(LOG_WARNING, "Failed to set connection type before updating gain reference");
    return dsp_update_input_gain_reference(&port, nullptr, nullptr) != VL_OK ? VL_ERR_FAILED
                                                                             : VL_OK;
}

vl_error slot_set_two_way_communication(vl_port port, const vl_port_event *event)
{
    if (!ready())
        return VL_ERR_NOT_READY;
    if (event == nullptr)
        return VL_ERR_INVALID;
    return dsp_set_two_way_communication_status(&port, event->value != 0);
}

} // extern "C"
