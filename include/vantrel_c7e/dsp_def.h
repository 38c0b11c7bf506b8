/* SPDX-License-Identifier: MIT */
/* The library definition: what this variant of the plug-in supports. */
#ifndef VANTREL_C7E_DSP_DEF_H
#define VANTREL_C7E_DSP_DEF_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vantrel/common.h"
#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Laid out with natural alignment; the framework reads it by this layout. */
typedef struct lib_def {
    size_t input_channels;
    size_t output_channels;
    size_t speaker_comp_eq_bands;
    size_t speaker_aux_eq_bands;
    size_t mic_comp_eq_bands;
    size_t mic_aux_eq_bands;
    size_t protection_eq_bands;
    bool has_limiter;
    bool has_limiter_with_delay;
    bool splitted_compressors;
    bool has_xo;
    bool has_vad;
    bool has_right_input_readback;
    uint32_t library_version;
    const char *library_name;
    const char *conf_path;
    const char *user_conf_path;
} lib_def;

typedef enum dsp_switch {
    DSP_SWITCH_COMPENSATION_EQ = 0,
    DSP_SWITCH_AUX_EQ = 1,
    DSP_SWITCH_PRESET_EQ = 2,
    DSP_SWITCH_DYNAMIC_EQ = 3,
    DSP_SWITCH_COMPRESSOR = 4,
    DSP_SWITCH_LIMITER = 5,
    DSP_SWITCH_PASS_FILTERS = 6,
    DSP_SWITCH_MIC_EQ = 7,
    DSP_SWITCH_PROTECTION_EQ = 8,
    DSP_SWITCH_CROSSOVER = 9,
    DSP_SWITCH_TONE_GEN_TO_DAC = 10,
} dsp_switch;
#define DSP_SWITCH_COUNT 11

typedef enum dsp_source {
    DSP_SOURCE_AUDIO = 0,
    DSP_SOURCE_TONE_GENERATOR = 1,
    DSP_SOURCE_ECHO_CANCELLATION = 2,
} dsp_source;
#define DSP_SOURCE_COUNT 3

VC7E_API extern const lib_def g_lib_def;
VC7E_API extern const char *const dsp_switch_names[DSP_SWITCH_COUNT];
VC7E_API extern const char *const dsp_source_names[DSP_SOURCE_COUNT];
/* 5.23 images of 0.0 and 1.0, most significant byte first. */
VC7E_API extern const uint8_t dsp_def_sigma_zero[4];
VC7E_API extern const uint8_t dsp_def_sigma_one[4];

VC7E_API size_t dsp_def_get_input_channels(void);
VC7E_API size_t dsp_def_get_output_channels(void);
VC7E_API size_t dsp_def_get_speaker_comp_eq_bands(void);
VC7E_API size_t dsp_def_get_speaker_aux_eq_bands(void);
VC7E_API size_t dsp_def_get_mic_comp_eq_bands(void);
VC7E_API size_t dsp_def_get_mic_aux_eq_bands(void);
VC7E_API size_t dsp_def_get_protection_eq_bands(void);
VC7E_API bool dsp_def_get_has_limiter(void);
VC7E_API bool dsp_def_get_has_limiter_with_delay(void);
VC7E_API bool dsp_def_get_splitted_compressors(void);
VC7E_API bool dsp_def_get_has_xo(void);
VC7E_API bool dsp_def_get_has_vad(void);
VC7E_API bool dsp_def_get_has_right_input_readback(void);
VC7E_API uint32_t dsp_def_get_library_version(void);
VC7E_API const char *dsp_def_get_library_name(void);
VC7E_API const char *dsp_def_get_conf_path(void);
VC7E_API const char *dsp_def_get_user_conf_path(void);
VC7E_API iir_coeffs dsp_def_get_iir_bypass_coeffs(void);

/* The plug-in's one entry point (see vantrel/common.h). */
VC7E_API vl_error vl_vtable_export(const vl_port *port, vl_vtable *table);

#ifdef __cplusplus
}
#endif

#endif
