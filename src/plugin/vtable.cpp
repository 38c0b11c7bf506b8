// SPDX-License-Identifier: MIT
// vl_vtable_export: which members and slots a port's table gets.
#include "facts/facts.h"
#include "plugin/lifecycle.h"
#include "plugin/slots.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// eq_bands indices of the framework's table.
constexpr size_t eq_compensation = vc7e::eq_band_index(EQ_BLOCK_COMPENSATION);
constexpr size_t eq_preset = vc7e::eq_band_index(EQ_BLOCK_PRESET);
constexpr size_t eq_aux = vc7e::eq_band_index(EQ_BLOCK_AUX);
constexpr size_t eq_dynamic = vc7e::eq_band_index(EQ_BLOCK_DYNAMIC);
constexpr size_t eq_protection = vc7e::eq_band_index(EQ_BLOCK_PROTECTION);
constexpr size_t eq_crossover = vc7e::eq_band_index(EQ_BLOCK_CROSSOVER);
static_assert(eq_compensation == 0 && eq_preset == 1 && eq_aux == 2 && eq_dynamic == 4 &&
              eq_protection == 5 && eq_crossover == 6);

constexpr auto sample_rate_hz = static_cast<uint32_t>(vc7e::dsp_sample_rate_int);
using vc7e::xo_delay_max_ms;
constexpr auto nyquist_hz = static_cast<int32_t>(vc7e::dsp_nyquist_hz);

vl_error copy_out(const vl_vtable &local, vl_vtable *table, vl_error result)
{
    *table = local;
    return result;
}

} // namespace

extern "C" VC7E_API vl_error vl_vtable_export(const vl_port *port, vl_vtable *table)
{
    if (port == nullptr || table == nullptr)
        return VL_ERR_INVALID;

    vl_vtable local;
    vl_init_vtable(&local);

    local.lib_name = dsp_def_get_library_name();
    local.attr_u32 = 1;
    local.attr_u64[0] = 1;
    local.attr_u64[1] = 1;
    local.init = plugin_init;
    local.init_complete = plugin_init_done;
    local.sample_rate = sample_rate_hz;
    local.xo_delay_sample_rate = sample_rate_hz;
    local.print_debug = slot_print_debug;
    local.free = dsp_free;

    const bool input = port->output_device < 0 && port->input_device == 0;
    const bool output = port->output_device == 0 && port->input_device < 0;
    const bool neither = port->output_device < 0 && port->input_device < 0;
    if (!input && !output && !neither)
        return copy_out(local, table, VL_ERR_BAD_CHANNEL);
    if (neither) {
        local.set_loopback_mode = slot_set_loopback_mode;
        local.set_mic_loopback_mode = slot_set_mic_loopback_mode;
    }

    if (vl_port_has_state(port, VL_PORT_STATE_DEVICE)) {
        local.set_iir_band = slot_set_iir_band;
        local.get_levels = slot_get_levels;
        local.levels_enabled = 1;
        if (vl_port_get_channel(port) == 0)
            local.levels_first_channel = 1;
        if (vl_port_has_state(port, VL_PORT_STATE_OUTPUT))
            local.levels_output = 1;
        local.gain_ops[0] = slot_gain;
        local.gain_ops[1] = slot_gain;
    }

    const int32_t channel = vl_port_get_channel(port);
    if (input) {
        if (channel >= 0 && static_cast<size_t>(channel) >= dsp_def_get_input_channels())
            return copy_out(local, table, VL_ERR_BAD_CHANNEL);
        local.channels = dsp_def_get_input_channels();
        local.eq_bands[eq_compensation] = dsp_def_get_mic_comp_eq_bands();
        local.eq_bands[eq_aux] = dsp_def_get_mic_aux_eq_bands();
        if ((!vl_port_has_state(port, VL_PORT_STATE_CHANNEL) || channel == 0) &&
            dsp_def_get_has_vad()) {
            local.set_bg_noise_ref = slot_set_bg_noise_ref;
            local.bg_noise_ref_range = vl_range_double(vc7e::silence_db, 24.0);
        }
        if (channel < 0) {
            if (dsp_def_get_has_vad())
                local.set_vad = slot_set_vad;
            local.notify_input_type = slot_notify_input_type;
            local.set_two_way_communication = slot_set_two_way_communication;
        }
        return copy_out(local, table, VL_OK);
    }

    if (output) {
        if (channel >= 0 && static_cast<size_t>(channel) >= dsp_def_get_output_channels())
            return copy_out(local, table, VL_ERR_BAD_CHANNEL);
        local.channels = dsp_def_get_output_channels();
        local.eq_bands[eq_compensation] = dsp_def_get_speaker_comp_eq_bands();
        local.eq_bands[eq_aux] = dsp_def_get_speaker_aux_eq_bands();
        local.eq_bands[eq_protection] = dsp_def_get_protection_eq_bands();
        local.set_mixer_mode = slot_set_mixer_mode;
        local.mixer_count = 2;
        local.mixer_gain_range = vl_range_double(vc7e::silence_db, 0.0);
        local.set_amp_gain = slot_set_amp_gain;
        local.amp_gain_range =
            vl_range_double(vc7e::codec_volume_min_db, vc7e::codec_volume_max_db);
        if (dsp_def_get_has_xo()) {
            local.eq_bands[eq_crossover] = vc7e::crossover_bands;
            local.xo_count = 2;
            local.set_xo_gain = slot_set_xo_gain;
            local.xo_gain_range = vl_range_double(vc7e::silence_db, 24.0);
            local.set_xo_delay = slot_set_xo_delay;
            local.xo_delay_range = vl_range_double(0.0, xo_delay_max_ms);
        }
        if (port->channel < 0) {
            local.set_tone_gen = slot_set_tone_gen;
            local.tone_frequency_range = vl_range_int(1, nyquist_hz);
            // The tone plays through the codec's volume, at most at full scale.
            local.tone_gain_range = vl_range_double(vc7e::codec_volume_min_db, 0.0);
            local.tone_enabled = 1;
            local.eq_bands[eq_preset] = vc7e::preset_eq.size();
            local.eq_bands[eq_dynamic] = vc7e::dynamic_eq_bands;
            local.set_enhancement = slot_set_enhancement;
            local.set_supp_freq_range = slot_set_supp_freq_range;
            local.supp_freq_range = vl_range_int(20, nyquist_hz);
            local.set_bg_noise_ref = slot_set_bg_noise_ref;
            local.bg_noise_ref_range = vl_range_double(vc7e::silence_db, 12.0);
            local.stepped_range = vl_range_double_with_step(0.0, 3.0, 30.0);
            local.bank_count = vc7e::dynamic_eq_banks.size();
            if (dsp_def_get_has_limiter_with_delay())
                local.set_aec_gain_limit = slot_set_aec_gain_limit;
        }
    }
    return copy_out(local, table, VL_OK);
}
