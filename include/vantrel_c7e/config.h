/* SPDX-License-Identifier: MIT */
/* The JSON configuration: limiter, VAD and the named enhancements. */
#ifndef VANTREL_C7E_CONFIG_H
#define VANTREL_C7E_CONFIG_H

#include <stdint.h>

#include "vantrel/common.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct enhancement {
    int32_t high_cut_freq; /* Hz, -1 none */
    int32_t low_cut_freq;  /* Hz, -1 none */
    int32_t pass_filter_enabled;
    compressor_settings low_compression;
    compressor_settings high_compression;
    int32_t low_crossover_freq;  /* Hz */
    int32_t high_crossover_freq; /* Hz */
    int32_t preset_eq_enabled;
} enhancement;

/* What is missing or malformed falls back to the built-in defaults; VL_ERR_FAILED only when
   the card refused the limiter's or the VAD's words. */
VC7E_API vl_error config_load(const char *default_path, const char *override_path);
/* The stored record, owned by the configuration. */
VC7E_API vl_error config_get_enhancement(const char *name, const enhancement **out);
VC7E_API const limiter_settings *config_get_limiter_settings(void);
VC7E_API void config_free(void);

#ifdef __cplusplus
}
#endif

#endif
