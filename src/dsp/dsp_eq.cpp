// SPDX-License-Identifier: MIT
// EQ management: routing biquads to their banks, the external-input compensation EQ store and
// the pop-suppressed dynamic EQ write.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "common/log.h"
#include "dsp/dsp_state.h"
#include "facts/facts.h"

#include "cutils/strutil.h"
#include "vantrel/common_util.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

constexpr double bypass_tolerance = 0.0001;
constexpr uint32_t pop_suppression_ms = 250;
constexpr size_t comp_eq_channels = 2;
constexpr size_t dynamic_banks = vc7e::dynamic_eq_banks.size();
constexpr size_t dynamic_bands = vc7e::dynamic_eq_bands;

bool is_external_input(uint32_t type) { return type != 0 && type != 3; }

void record_enabled(int id) { dsp_record_switch(id, true, false); }

// Speaker AUX bands follow the compensation bands; a band index near SIZE_MAX saturates so that
// the bank writer refuses it instead of wrapping onto a valid band.
size_t aux_band(size_t band, size_t offset)
{
    return band > SIZE_MAX - offset ? SIZE_MAX : band + offset;
}

// The EQ store's key of one channel and band, as the store is built with ("%zu%zu"), formatted
// on the stack so that a request's lookup allocates nothing.
struct eq_key {
    char text[48];
};

eq_key make_eq_key(size_t channel, size_t band)
{
    eq_key key{};
    char *const end = key.text + sizeof key.text - 1;
    char *at = std::to_chars(key.text, end, channel).ptr;
    *std::to_chars(at, end, band).ptr = '\0';
    return key;
}

// The stored biquad of one channel and band, or nullptr when it is missing.
iir_coeffs *stored_band(const char *key)
{
    void *value = nullptr;
    if (key == nullptr || !cu_list_get_key(dsp_state.eq_list, key, &value))
        return nullptr;
    return static_cast<iir_coeffs *>(value);
}

vl_error store_input_comp_band(const vl_port *port, size_t band, const iir_coeffs *coeffs)
{
    if (dsp_state.eq_list == nullptr && dsp_create_eq_list() == nullptr)
        return VL_OK;
    const bool single = vl_port_has_state(port, VL_PORT_STATE_CHANNEL);
    const int32_t port_channel = vl_port_get_channel(port);
    for (int channel = 0; channel < static_cast<int>(comp_eq_channels); ++channel) {
        if (single && port_channel != channel)
            continue;
        const eq_key key = make_eq_key(static_cast<size_t>(channel), band);
        iir_coeffs *stored = stored_band(key.text);
        if (stored != nullptr)
            *stored = *coeffs;
        else
            lib_log(LOG_ERR, "Failed to retrieve current coefficients for filter '%s'", key.text);
    }
    return VL_OK;
}

vl_error write_aux_band(const vl_port *port, size_t band, const iir_coeffs *coeffs, bool record)
{
    int sw = DSP_SWITCH_AUX_EQ;
    int ret = VL_OK;
    if (port->output_device >= 0) {
        ret = alsa_helper_set_speaker_iir_band(port->channel, coeffs,
                                               aux_band(band, dsp_def_get_speaker_comp_eq_bands()));
    } else if (port->input_device < 0) {
        return VL_ERR_BAD_PORT;
    } else {
        sw = DSP_SWITCH_MIC_EQ;
        ret = alsa_helper_set_mic_iir_band(port->channel, coeffs,
                                           aux_band(band, dsp_def_get_mic_comp_eq_bands()));
    }
    if (ret != VL_OK)
        return dsp_result(ret);
    return record ? dsp_apply_switch(sw, true, false) : VL_OK;
}

// Writes that record a switch without a control of its own.
vl_error recorded(int ret, int sw, bool record)
{
    if (ret != VL_OK)
        return dsp_result(ret);
    if (record)
        record_enabled(sw);
    return VL_OK;
}

} // namespace

extern "C" {

bool dsp_is_bypass(const iir_coeffs *coeffs)
{
    if (coeffs == nullptr)
        return false;
    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    return common_util_double_is_equal(coeffs->b0, bypass.b0, bypass_tolerance) &&
           common_util_double_is_equal(coeffs->b1, bypass.b1, bypass_tolerance) &&
           common_util_double_is_equal(coeffs->b2, bypass.b2, bypass_tolerance) &&
           common_util_double_is_equal(coeffs->a1, bypass.a1, bypass_tolerance) &&
           common_util_double_is_equal(coeffs->a2, bypass.a2, bypass_tolerance);
}

cu_list *dsp_create_eq_list(void)
{
    cu_list *list = cu_list_new();
    if (list == nullptr) {
        lib_log(LOG_ERR, "Failed to allocate EQ list");
        return nullptr;
    }
    cu_list_register_destroy_key_func(list, std::free);
    cu_list_register_destroy_value_func(list, std::free);
    dsp_state.eq_list = list;

    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    for (size_t band = 0; band < dsp_def_get_mic_comp_eq_bands(); ++band) {
        for (size_t channel = 0; channel < comp_eq_channels; ++channel) {
            char *key = cu_strdup_printf("%zu%zu", channel, band);
            auto *value = static_cast<iir_coeffs *>(std::calloc(1, sizeof(iir_coeffs)));
            if (value != nullptr)
                *value = bypass;
            if (key != nullptr && value != nullptr && cu_list_add_key(list, key, value))
                continue;
            // The key text for the message, even when its allocation was what failed.
            char text[48];
            std::snprintf(text, sizeof text, "%zu%zu", channel, band);
            lib_log(LOG_ERR, "Failed to add filter '%s' to list", text);
            std::free(key);
            std::free(value);
            cu_list_free(list);
            dsp_state.eq_list = nullptr;
            return nullptr;
        }
    }
    return list;
}

vl_error dsp_write_comp_eq_band(int32_t output_device, int32_t input_device, uint32_t channel,
                                size_t band, const iir_coeffs *coeffs, bool record)
{
    if (coeffs == nullptr)
        return VL_ERR_INVALID;
    // The channel travels as uint32; the writers take -1 (both sides) back as int.
    const auto side = static_cast<int>(channel);
    int sw = DSP_SWITCH_COMPENSATION_EQ;
    int ret = VL_OK;
    if (output_device >= 0) {
        ret = alsa_helper_set_speaker_iir_band(side, coeffs, band);
    } else if (input_device < 0) {
        return VL_ERR_BAD_PORT;
    } else {
        sw = DSP_SWITCH_MIC_EQ;
        ret = alsa_helper_set_mic_iir_band(side, coeffs, band);
    }
    if (ret != VL_OK)
        return dsp_result(ret);
    return record ? dsp_apply_switch(sw, true, false) : VL_OK;
}

vl_error dsp_write_dynamic_eq(void)
{
    cu_timer *timer = cu_timer_new();
    if (timer == nullptr)
        lib_log(LOG_WARNING, "Failed to create timer, skipping pop-suppression");

    // Muted even before init-done: rewriting the banks under signal pops.
    const port_gain muted[2] = {{vc7e::codec_volume_min_db, true},
                                {vc7e::codec_volume_min_db, true}};
    const bool mute_held = dsp_write_amp_gains(muted) == VL_OK;
    if (!mute_held)
        lib_log(LOG_WARNING, "Failed to mute before applying EQ, audio might distort");

    vl_error result = VL_OK;
    for (size_t bank = 0; bank < dynamic_banks; ++bank) {
        if (alsa_helper_write_dynamic_eq(bank, dsp_state.dynamic_eq[bank], dynamic_bands) !=
            VL_OK) {
            result = VL_ERR_FAILED;
            lib_log(LOG_ERR, "Failed to write dynamic EQ filter bank %zu", bank);
        }
    }

    bool in_use = false;
    for (size_t bank = 0; bank < dynamic_banks && !in_use; ++bank)
        for (size_t band = 0; band < dynamic_bands && !in_use; ++band)
            in_use = !dsp_is_bypass(&dsp_state.dynamic_eq[bank][band]);
    // Recorded only when the card holds all three banks.
    if (in_use && result == VL_OK)
        record_enabled(DSP_SWITCH_DYNAMIC_EQ);

    if (timer != nullptr) {
        if (!cu_timer_set(timer, pop_suppression_ms))
            lib_log(LOG_WARNING, "Failed to set timer, audio might distort");
        else if (!cu_timer_wait(timer))
            lib_log(LOG_WARNING, "Failed to wait for timer, audio might distort");
        cu_timer_free(timer);
    }

    // Before init-done the un-mute writes nothing and the mute is what the codec keeps; after
    // it the un-mute decides what the codec holds.
    if (!dsp_update_amp_gain()) {
        lib_log(LOG_WARNING, "Failed to un-mute, audio might be muted");
        result = VL_ERR_FAILED;
    } else if (!dsp_state.init_done && !mute_held) {
        result = VL_ERR_FAILED;
    }
    return result;
}

VC7E_API vl_error dsp_set_iir_band(const vl_port *port, uint32_t block, size_t bank, size_t band,
                                   const iir_coeffs *coeffs)
{
    if (coeffs == nullptr) {
        lib_log(LOG_WARNING, "Coefficients are NULL for band '%zu'", band);
        return VL_ERR_INVALID;
    }
    if (port == nullptr)
        return VL_ERR_INVALID;
    const double values[] = {coeffs->b0, coeffs->b1, coeffs->b2, coeffs->a1, coeffs->a2};
    const vl_error finite = dsp_check_finite("IIR coefficient", values, std::size(values));
    if (finite != VL_OK)
        return finite;
    // A bypass biquad never clears a switch; only the defaults do.
    const bool record = !dsp_is_bypass(coeffs);
    const auto channel = static_cast<uint32_t>(port->channel);

    if (block == EQ_BLOCK_COMPENSATION && vl_port_has_state(port, VL_PORT_STATE_INPUT)) {
        // Input compensation EQ belongs to external inputs: written only while one is in use,
        // always kept in the store for the next one.
        if (is_external_input(dsp_state.input_type)) {
            const vl_error ret = dsp_write_comp_eq_band(port->output_device, port->input_device,
                                                        channel, band, coeffs, record);
            if (ret != VL_OK)
                return ret;
        }
        return store_input_comp_band(port, band, coeffs);
    }

    switch (block) {
    case EQ_BLOCK_COMPENSATION:
        return dsp_write_comp_eq_band(port->output_device, port->input_device, channel, band,
                                      coeffs, record);
    case EQ_BLOCK_AUX:
        return write_aux_band(port, band, coeffs, record);
    case EQ_BLOCK_PRESET:
        return recorded(alsa_helper_set_preset_iir_band(coeffs, band), DSP_SWITCH_PRESET_EQ,
                        record);
    case EQ_BLOCK_DYNAMIC:
        if (bank >= dynamic_banks || band >= dynamic_bands)
            return VL_ERR_INVALID;
        dsp_state.dynamic_eq[bank][band] = *coeffs;
        // The framework sends all 33 biquads with the last one closing the set.
        if (bank == dynamic_banks - 1 && band == dynamic_bands - 1)
            return dsp_write_dynamic_eq();
        return VL_OK;
    case EQ_BLOCK_PROTECTION:
        return recorded(alsa_helper_set_protection_iir_band(port->channel, coeffs, band),
                        DSP_SWITCH_PROTECTION_EQ, record);
    case EQ_BLOCK_CROSSOVER:
        return recorded(alsa_helper_set_xo_iir_band(port->channel, coeffs, band),
                        DSP_SWITCH_CROSSOVER, record);
    default:
        lib_log(LOG_WARNING,
                "Failed to set IIR filter to block which doesn't exist (block index: '%u')", block);
        return VL_ERR_INVALID;
    }
}

VC7E_API vl_error dsp_notify_input_type(uint32_t type)
{
    const bool external = is_external_input(type);
    if (external && dsp_state.eq_list == nullptr && dsp_create_eq_list() == nullptr) {
        lib_log(LOG_ERR, "Failed to retrieve compensation EQ");
        return VL_ERR_FAILED;
    }

    const iir_coeffs bypass = dsp_def_get_iir_bypass_coeffs();
    vl_error result = VL_OK;
    for (size_t band = 0; band < dsp_def_get_mic_comp_eq_bands(); ++band) {
        for (size_t channel = 0; channel < comp_eq_channels; ++channel) {
            const vl_port port = vl_port_device_input_channel(0, 0, static_cast<int32_t>(channel));
            const iir_coeffs *coeffs = &bypass;
            if (external) {
                const eq_key key = make_eq_key(channel, band);
                const iir_coeffs *stored = stored_band(key.text);
                if (stored != nullptr)
                    coeffs = stored;
                else
                    lib_log(LOG_ERR, "Failed to access filter '%s', bypassing instead", key.text);
            }
            if (dsp_write_comp_eq_band(port.output_device, port.input_device,
                                       static_cast<uint32_t>(channel), band, coeffs,
                                       !dsp_is_bypass(coeffs)) != VL_OK) {
                lib_log(LOG_ERR, "Failed to write filter '%zu' for external input", band);
                result = VL_ERR_FAILED;
            }
        }
    }
    // The input in use has changed whatever the card took; a band it refused is written again
    // by the next notification of the type.
    dsp_state.input_type = type;
    return result;
}

} // extern "C"
