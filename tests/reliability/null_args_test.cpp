// SPDX-License-Identifier: MIT
// Every exported function that takes a pointer, and every slot that takes one, called with
// NULL in each pointer position on an initialised library: the documented result (mostly
// VL_ERR_INVALID), no crash, and no device write.
#include <cstdint>
#include <functional>
#include <string>

#include "reliability_support.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/util.h"

namespace {

struct null_case {
    const char *name;
    int expected;
    std::function<int()> call;
    // The call acts on the whole device and never reads the NULL port: it runs as with a
    // port and may write.
    bool port_unused = false;
};

void PrintTo(const null_case &c, std::ostream *os) { *os << c.name; }

const vl_port output = vl_port_device_output(0, 0);
const vl_port input = vl_port_device_input(0, 0);
const iir_coeffs bypass{1.0, 0.0, 0.0, 0.0, 0.0};

int table_slot(const vl_port &port, const std::function<int(const vl_vtable &)> &call)
{
    vl_vtable t{};
    vl_vtable_export(&port, &t);
    return call(t);
}

// Results for calls without an error code: 0 when the call returned normally.
int returned(const std::function<void()> &call)
{
    call();
    return 0;
}

const null_case cases[] = {
    // The entry point and the slots.
    {"vl_vtable_export_port", VL_ERR_INVALID,
     [] { vl_vtable t{}; return int{vl_vtable_export(nullptr, &t)}; }},
    {"vl_vtable_export_table", VL_ERR_INVALID,
     [] { return int{vl_vtable_export(&output, nullptr)}; }},
    {"slot_init_device", VL_ERR_NOT_SUPPORTED, // already loaded
     [] { return table_slot(output, [](const vl_vtable &t) { return t.init(output, nullptr); }); }},
    {"slot_set_iir_band_coeffs", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              return t.set_iir_band(output, 0, 0, 0, nullptr); }); }},
    {"slot_set_enhancement_name", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              return t.set_enhancement(output, nullptr); }); }},
    {"slot_get_levels_values", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              size_t n = 0; return t.get_levels(output, 0, true, nullptr, &n); }); }},
    {"slot_get_levels_count", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              double *v = nullptr; return t.get_levels(output, 0, true, &v, nullptr); }); }},
    {"slot_set_mixer_mode_arrays", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              return t.set_mixer_mode(output, nullptr, nullptr, 2); }); }},
    {"slot_gain_output_request", VL_ERR_INVALID,
     [] { return table_slot(output, [](const vl_vtable &t) {
              return t.gain_ops[0](output, nullptr); }); }},
    {"slot_gain_input_request", VL_ERR_INVALID,
     [] { return table_slot(input, [](const vl_vtable &t) {
              return t.gain_ops[1](input, nullptr); }); }},
    {"slot_notify_input_type_event", VL_ERR_INVALID,
     [] { return table_slot(input, [](const vl_vtable &t) {
              return t.notify_input_type(input, nullptr); }); }},
    {"slot_two_way_communication_event", VL_ERR_INVALID,
     [] { return table_slot(input, [](const vl_vtable &t) {
              return t.set_two_way_communication(input, nullptr); }); }},

    // Control access.
    {"alsa_set_device_name", 0, [] { return alsa_set_device_name(nullptr) ? 1 : 0; }},
    {"alsa_read_bytes_name", VL_ERR_INVALID,
     [] { uint8_t b[4]; return alsa_read_bytes(nullptr, b, 4); }},
    {"alsa_read_bytes_buffer", VL_ERR_INVALID,
     [] { return alsa_read_bytes("DCInpAlg1", nullptr, 4); }},
    {"alsa_write_bytes_name", VL_ERR_INVALID,
     [] { const uint8_t b[4]{}; return alsa_write_bytes(nullptr, b, 4); }},
    {"alsa_write_bytes_data", VL_ERR_INVALID,
     [] { return alsa_write_bytes("DCInpAlg5", nullptr, 4); }},
    {"alsa_write_integers_name", VL_ERR_INVALID,
     [] { const int32_t v[2]{}; return alsa_write_integers(nullptr, v, 2); }},
    {"alsa_write_integers_values", VL_ERR_INVALID,
     [] { return alsa_write_integers("Headphone Playback Volume", nullptr, 2); }},
    {"alsa_write_booleans_name", VL_ERR_INVALID,
     [] { const uint8_t v[2]{}; return alsa_write_booleans(nullptr, v, 2); }},
    {"alsa_write_booleans_values", VL_ERR_INVALID,
     [] { return alsa_write_booleans("Headphone Playback Switch", nullptr, 2); }},
    {"alsa_read_simple_control_name", VL_ERR_INVALID,
     [] { char *item = nullptr; return alsa_read_simple_control(nullptr, &item); }},
    {"alsa_read_simple_control_out", VL_ERR_INVALID,
     [] { return alsa_read_simple_control("Input Select", nullptr); }},
    {"alsa_write_simple_control_name", VL_ERR_INVALID,
     [] { return alsa_write_simple_control(nullptr, "DSP"); }},
    {"alsa_write_simple_control_item", VL_ERR_INVALID,
     [] { return alsa_write_simple_control("Capture Mux", nullptr); }},

    // Parameter map.
    {"alsa_helper_set_speaker_iir_band", VL_ERR_INVALID,
     [] { return alsa_helper_set_speaker_iir_band(0, nullptr, 0); }},
    {"alsa_helper_set_mic_iir_band", VL_ERR_INVALID,
     [] { return alsa_helper_set_mic_iir_band(0, nullptr, 0); }},
    {"alsa_helper_set_preset_iir_band", VL_ERR_INVALID,
     [] { return alsa_helper_set_preset_iir_band(nullptr, 0); }},
    {"alsa_helper_set_protection_iir_band", VL_ERR_INVALID,
     [] { return alsa_helper_set_protection_iir_band(0, nullptr, 0); }},
    {"alsa_helper_set_xo_iir_band", VL_ERR_INVALID,
     [] { return alsa_helper_set_xo_iir_band(0, nullptr, 0); }},
    {"alsa_helper_get_source_selector", VL_ERR_INVALID,
     [] { return alsa_helper_get_source_selector(nullptr); }},
    {"alsa_helper_set_compressor", VL_ERR_INVALID,
     [] { return alsa_helper_set_compressor(0, nullptr); }},
    {"alsa_helper_set_limiter_with_delay", VL_ERR_INVALID,
     [] { return alsa_helper_set_limiter_with_delay(2, 100, true, true, nullptr, -1.0); }},
    {"alsa_helper_write_dynamic_eq", VL_ERR_INVALID,
     [] { return alsa_helper_write_dynamic_eq(0, nullptr, 11); }},
    {"alsa_helper_set_level_filter", VL_ERR_INVALID,
     [] { return alsa_helper_set_level_filter(nullptr); }},
    {"alsa_helper_set_vad_parameters", VL_ERR_INVALID,
     [] { return alsa_helper_set_vad_parameters(nullptr); }},
    {"alsa_helper_set_pass_filter", VL_ERR_INVALID,
     [] { return alsa_helper_set_pass_filter(nullptr, 0); }},
    {"alsa_helper_set_mixer_mode", VL_ERR_INVALID,
     [] { return alsa_helper_set_mixer_mode(output, nullptr, 4); }},
    {"alsa_helper_input_set_mixer_mic", VL_ERR_INVALID,
     [] { return alsa_helper_input_set_mixer_mic(nullptr); }},
    {"alsa_helper_set_mixer_loopback", VL_ERR_INVALID,
     [] { return alsa_helper_set_mixer_loopback(nullptr); }},
    {"alsa_helper_set_output_mixer", VL_ERR_INVALID,
     [] { return alsa_helper_set_output_mixer(nullptr); }},
    {"alsa_helper_get_level", VL_ERR_INVALID, [] { return alsa_helper_get_level(0, nullptr); }},
    {"alsa_helper_read_master_gain", VL_ERR_INVALID,
     [] { return alsa_helper_read_master_gain(0, nullptr); }},
    {"alsa_helper_get_headroom_levels", VL_ERR_INVALID,
     [] { return alsa_helper_get_headroom_levels(nullptr); }},

    // Configuration: missing files fall back to the defaults.
    {"config_load", VL_OK, [] { return int{config_load(nullptr, nullptr)}; }, true},
    {"config_get_enhancement_name", VL_ERR_INVALID,
     [] { const enhancement *e = nullptr; return int{config_get_enhancement(nullptr, &e)}; }},
    {"config_get_enhancement_out", VL_ERR_INVALID,
     [] { return int{config_get_enhancement("flat", nullptr)}; }},

    // Numeric conversions: no result code; the call must simply return.
    {"util_to_523", 0, [] { return returned([] { util_to_523(nullptr, 1.0); }); }},
    {"util_from_523", 0, [] { return util_from_523(nullptr) == 0.0 ? 0 : 1; }},
    {"util_to_280", 0, [] { return returned([] { util_to_280(7, nullptr); }); }},
    {"util_from_280", 0, [] { return util_from_280(nullptr) == 0U ? 0 : 1; }},
    {"util_sigma_peaking_filter", 0, [] {
         return returned([] {
             double b0, b1, b2, a1;
             util_sigma_peaking_filter(48000, 1000, &b0, &b1, &b2, &a1, nullptr);
             util_sigma_peaking_filter(48000, 1000, nullptr, nullptr, nullptr, nullptr, nullptr);
         });
     }},
    {"util_calc_comp_table_entry", 0, [] {
         return returned([] {
             double gain;
             util_calc_comp_table_entry(nullptr, &gain, -20.0, -60.0, -10.0, 2.0);
             util_calc_comp_table_entry(&gain, nullptr, -20.0, -60.0, -10.0, 2.0);
         });
     }},

    // DSP control.
    {"dsp_set_iir_band_port", VL_ERR_INVALID,
     [] { return int{dsp_set_iir_band(nullptr, 0, 0, 0, &bypass)}; }},
    {"dsp_set_iir_band_coeffs", VL_ERR_INVALID,
     [] { return int{dsp_set_iir_band(&output, 0, 0, 0, nullptr)}; }},
    {"dsp_set_enhancement_port", VL_OK,
     [] { return int{dsp_set_enhancement(nullptr, "flat")}; }, true},
    {"dsp_set_enhancement_name", VL_ERR_INVALID,
     [] { return int{dsp_set_enhancement(&output, nullptr)}; }},
    {"dsp_set_supp_freq_range", VL_OK,
     [] { return int{dsp_set_supp_freq_range(nullptr, 100, 16000)}; }, true},
    {"dsp_set_xo_gain", VL_ERR_INVALID, // no crossover in this variant
     [] { return int{dsp_set_xo_gain(nullptr, false, 0.0)}; }},
    {"dsp_set_xo_delay", VL_ERR_INVALID,
     [] { return int{dsp_set_xo_delay(nullptr, 1.0)}; }},
    {"dsp_set_two_way_communication_status", VL_ERR_INVALID,
     [] { return int{dsp_set_two_way_communication_status(nullptr, true)}; }},
    {"dsp_set_vad", VL_OK, [] { return int{dsp_set_vad(nullptr, 1)}; }, true},
    {"dsp_set_loopback_mode", VL_OK,
     [] { return int{dsp_set_loopback_mode(nullptr, 1)}; }, true},
    {"dsp_set_mic_loopback_mode", VL_OK,
     [] { return int{dsp_set_mic_loopback_mode(nullptr, 1)}; }, true},
    {"dsp_set_mixer_mode_port", VL_ERR_INVALID, [] {
         const uint32_t c[2]{0, 1};
         const double g[2]{0.0, 0.0};
         return int{dsp_set_mixer_mode(nullptr, c, g, 2)};
     }},
    {"dsp_set_mixer_mode_channels", VL_ERR_INVALID, [] {
         const double g[2]{0.0, 0.0};
         return int{dsp_set_mixer_mode(&output, nullptr, g, 2)};
     }},
    {"dsp_set_mixer_mode_gains", VL_ERR_INVALID, [] {
         const uint32_t c[2]{0, 1};
         return int{dsp_set_mixer_mode(&output, c, nullptr, 2)};
     }},
    {"dsp_set_amp_gain", VL_ERR_INVALID, [] { return int{dsp_set_amp_gain(nullptr, -10.0)}; }},
    {"dsp_set_tone_gen", VL_OK,
     [] { return int{dsp_set_tone_gen(nullptr, 1, 0, 1000, -20.0)}; }, true},
    {"dsp_get_levels_port", VL_ERR_INVALID, [] {
         double *v = nullptr;
         size_t n = 0;
         return int{dsp_get_levels(nullptr, 0, true, &v, &n)};
     }},
    {"dsp_get_levels_values", VL_ERR_INVALID, [] {
         size_t n = 0;
         return int{dsp_get_levels(&output, 0, true, nullptr, &n)};
     }},
    {"dsp_get_levels_count", VL_ERR_INVALID, [] {
         double *v = nullptr;
         return int{dsp_get_levels(&output, 0, true, &v, nullptr)};
     }},
    {"dsp_print_debug", VL_OK, [] { return int{dsp_print_debug(nullptr)}; }, true},
    {"dsp_set_limiter_settings", VL_ERR_INVALID,
     [] { return int{dsp_set_limiter_settings(nullptr)}; }},
    {"dsp_set_vad_parameters", VL_ERR_INVALID,
     [] { return int{dsp_set_vad_parameters(nullptr)}; }},
    {"dsp_set_mixer_output_gain", VL_ERR_INVALID, [] {
         const double g = -6.0;
         return int{dsp_set_mixer_output_gain(nullptr, &g, nullptr)};
     }},
    {"dsp_set_codec_output_gain", VL_ERR_INVALID, [] {
         const double g = -6.0;
         return int{dsp_set_codec_output_gain(nullptr, &g, nullptr)};
     }},
    {"dsp_update_input_gain_reference", VL_ERR_INVALID, [] {
         const double g = -6.0;
         return int{dsp_update_input_gain_reference(nullptr, &g, nullptr)};
     }},
    {"dsp_set_bg_noise_ref", VL_ERR_INVALID,
     [] { return int{dsp_set_bg_noise_ref(nullptr, -60.0)}; }},
};

class NullArguments : public ::testing::TestWithParam<null_case> {
  protected:
    void SetUp() override
    {
        cu_clock_use_virtual(true);
        rel::fresh_library();
        ASSERT_EQ(plugin_init(output, EMU_CARD_NAME), VL_OK);
        // The shipped enhancements, whether or not a configuration is installed on this machine.
        ASSERT_EQ(config_load(VC7E_SHIPPED_CONF, nullptr), VL_OK);
        emu_journal_clear();
        logcap_clear();
    }
    void TearDown() override { dsp_free(); }
};

TEST_P(NullArguments, RefusedWithoutCrashOrDeviceWrite)
{
    const null_case &c = GetParam();
    EXPECT_EQ(c.call(), c.expected);
    if (!c.port_unused) {
        EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Exported, NullArguments, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<null_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
