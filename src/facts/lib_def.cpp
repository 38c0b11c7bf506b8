// SPDX-License-Identifier: MIT
// The library definition of this variant: two microphones, one speaker, limiter, split
// compressors and VAD; no crossover, no delay limiter, no right-input readback.
#include <cstddef>

#include "facts/facts.h"
#include "vantrel_c7e/dsp_def.h"

// The configuration's paths come from the build (VC7E_CONF_INSTALL_DIR and VC7E_USER_CONF_DIR),
// which also installs the default file at the first.
#if !defined(VC7E_CONF_PATH) || !defined(VC7E_USER_CONF_PATH)
#error "VC7E_CONF_PATH and VC7E_USER_CONF_PATH are set by the build"
#endif

extern "C" {

// The initialiser is positional, so its order must follow the struct's fields; two neighbouring
// counts or flags swapped would still compile, since the offset checks below see the layout and
// not the values. The band counts come from the same constants that size the cell-name arrays: 5
// compensation and 10 AUX bands make the 15 cells of a bank.
const lib_def g_lib_def = {
    2,                               // input_channels
    1,                               // output_channels
    vc7e::eq_compensation_bands,     // speaker_comp_eq_bands
    vc7e::eq_aux_bands,              // speaker_aux_eq_bands
    vc7e::eq_compensation_bands,     // mic_comp_eq_bands
    vc7e::eq_aux_bands,              // mic_aux_eq_bands
    vc7e::protection_eq_left.size(), // protection_eq_bands
    true,                            // has_limiter
    false,                           // has_limiter_with_delay
    true,                            // splitted_compressors
    false,                           // has_xo
    true,                            // has_vad
    false,                           // has_right_input_readback
    0xC7E00Du,
    "c7e",
    VC7E_CONF_PATH,
    VC7E_USER_CONF_PATH,
};

// Indexed by dsp_switch, in the same order as switch_muxes. A missing last name would compile and
// leave a null pointer there, so a new switch needs its entry in both tables.
const char *const dsp_switch_names[DSP_SWITCH_COUNT] = {
    "Compensation EQ",
    "AUX EQ",
    "Preset EQ",
    "Dynamic EQ",
    "Compressor",
    "Limiter",
    "Pass-filters",
    "Microphone EQ",
    "Protection EQ",
    "Crossover",
    "Tone generator routed to DAC",
};

// Positional too: the entries must keep the order of the source enumeration behind
// DSP_SOURCE_COUNT.
const char *const dsp_source_names[DSP_SOURCE_COUNT] = {
    "audio",
    "toneGenerator",
    "echoCancellation",
};

const uint8_t dsp_def_sigma_zero[4] = {0x00, 0x00, 0x00, 0x00};
const uint8_t dsp_def_sigma_one[4] = {0x00, 0x80, 0x00, 0x00};

// The getters read constant data and need no set-up, so plugin_init can use them before the DSP is
// reachable.
VC7E_API size_t dsp_def_get_input_channels(void) { return g_lib_def.input_channels; }
VC7E_API size_t dsp_def_get_output_channels(void) { return g_lib_def.output_channels; }
VC7E_API size_t dsp_def_get_speaker_comp_eq_bands(void) { return g_lib_def.speaker_comp_eq_bands; }
VC7E_API size_t dsp_def_get_speaker_aux_eq_bands(void) { return g_lib_def.speaker_aux_eq_bands; }
VC7E_API size_t dsp_def_get_mic_comp_eq_bands(void) { return g_lib_def.mic_comp_eq_bands; }
VC7E_API size_t dsp_def_get_mic_aux_eq_bands(void) { return g_lib_def.mic_aux_eq_bands; }
VC7E_API size_t dsp_def_get_protection_eq_bands(void) { return g_lib_def.protection_eq_bands; }
VC7E_API bool dsp_def_get_has_limiter(void) { return g_lib_def.has_limiter; }
VC7E_API bool dsp_def_get_has_limiter_with_delay(void) { return g_lib_def.has_limiter_with_delay; }
VC7E_API bool dsp_def_get_splitted_compressors(void) { return g_lib_def.splitted_compressors; }
// False here, which keeps the crossover slots out of the output port's table. It agrees with
// crossover_eq, whose names are all null; setting the flag alone would offer bands that have no
// cells.
VC7E_API bool dsp_def_get_has_xo(void) { return g_lib_def.has_xo; }
// Gates the VAD on both sides: the slots an input port gets, and the parameter write in
// config_load, which counts as VL_OK when there is no VAD.
VC7E_API bool dsp_def_get_has_vad(void) { return g_lib_def.has_vad; }
VC7E_API bool dsp_def_get_has_right_input_readback(void)
{
    return g_lib_def.has_right_input_readback;
}
// plugin_init hands this number to the version check; on VL_ERR_VERSION the library stays loaded
// with DSP processing off.
VC7E_API uint32_t dsp_def_get_library_version(void) { return g_lib_def.library_version; }
VC7E_API const char *dsp_def_get_library_name(void) { return g_lib_def.library_name; }
VC7E_API const char *dsp_def_get_conf_path(void) { return g_lib_def.conf_path; }
VC7E_API const char *dsp_def_get_user_conf_path(void) { return g_lib_def.user_conf_path; }

VC7E_API iir_coeffs dsp_def_get_iir_bypass_coeffs(void) { return vc7e::biquad_bypass; }

} // extern "C"

// The framework reads the record by this layout, on every target.
static_assert(offsetof(lib_def, input_channels) == 0);
// The offsets assume 8-byte size_t and pointers; a target with other sizes stops compiling here.
static_assert(offsetof(lib_def, output_channels) == 8);
static_assert(offsetof(lib_def, speaker_comp_eq_bands) == 16);
static_assert(offsetof(lib_def, speaker_aux_eq_bands) == 24);
static_assert(offsetof(lib_def, mic_comp_eq_bands) == 32);
static_assert(offsetof(lib_def, mic_aux_eq_bands) == 40);
static_assert(offsetof(lib_def, protection_eq_bands) == 48);
static_assert(offsetof(lib_def, has_limiter) == 56);
static_assert(offsetof(lib_def, has_limiter_with_delay) == 57);
static_assert(offsetof(lib_def, splitted_compressors) == 58);
static_assert(offsetof(lib_def, has_xo) == 59);
static_assert(offsetof(lib_def, has_vad) == 60);
static_assert(offsetof(lib_def, has_right_input_readback) == 61);
// The six flags take bytes 56 to 61; two bytes of padding bring the version to 64.
static_assert(offsetof(lib_def, library_version) == 64);
static_assert(offsetof(lib_def, library_name) == 72);
static_assert(offsetof(lib_def, conf_path) == 80);
static_assert(offsetof(lib_def, user_conf_path) == 88);
// The last pointer ends at 88 + 8 = 96, so a field appended to the record fails here even though
// every offset above still holds.
static_assert(sizeof(lib_def) == 96);
