/* SPDX-License-Identifier: MIT */
/* DSP control: the operations behind the port table's slots. */
#ifndef VANTREL_C7E_DSP_H
#define VANTREL_C7E_DSP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vantrel/common.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum eq_block {
    EQ_BLOCK_COMPENSATION = 0,
    EQ_BLOCK_AUX = 1,
    EQ_BLOCK_PRESET = 2,
    EQ_BLOCK_DYNAMIC = 4,
    EQ_BLOCK_PROTECTION = 5,
    EQ_BLOCK_CROSSOVER = 6,
} eq_block;

typedef enum level_kind {
    LEVEL_KIND_FLAT = 0,
    LEVEL_KIND_HIGH_PASS = 2,
    LEVEL_KIND_HEADROOM = 3,
} level_kind;

/* The limiter (or soft clip) as one record. */
typedef struct limiter_settings {
    int32_t enabled;
    double clip_setting;
    int32_t play_delay_ms;
    int32_t delay_limiter_enabled;
    int32_t hard_limiter_enabled;
    double threshold;       /* dB */
    double xo_threshold[2]; /* dB */
    int32_t lowest_freq_hz;
} limiter_settings;

/* EQ management. */
VC7E_API vl_error dsp_set_iir_band(const vl_port *port, uint32_t block, size_t bank, size_t band,
                                   const iir_coeffs *coeffs);
VC7E_API vl_error dsp_notify_input_type(uint32_t type);

/* Dynamics and enhancements. */
VC7E_API vl_error dsp_set_enhancement(const vl_port *port, const char *name);
VC7E_API vl_error dsp_set_supp_freq_range(const vl_port *port, int32_t low_hz, int32_t high_hz);
VC7E_API vl_error dsp_set_xo_gain(const vl_port *port, bool inverted, double gain_db);
VC7E_API vl_error dsp_set_xo_delay(const vl_port *port, double delay_ms);
VC7E_API vl_error dsp_set_aec_gain_limit(bool enabled, double limit_db);
VC7E_API vl_error dsp_set_two_way_communication_status(const vl_port *port, bool on);
VC7E_API vl_error dsp_set_vad(const vl_port *port, int32_t on);

/* Routing, mixing and amplifier gain. */
VC7E_API vl_error dsp_set_loopback_mode(const vl_port *port, int enable);
VC7E_API vl_error dsp_set_mic_loopback_mode(const vl_port *port, uint32_t enable);
VC7E_API vl_error dsp_set_mixer_mode(const vl_port *port, const uint32_t *channels,
                                     const double *gains_db, size_t count);
VC7E_API vl_error dsp_set_amp_gain(const vl_port *port, double gain_db);
VC7E_API vl_error dsp_set_tone_gen(const vl_port *port, int enable, int muted, int32_t frequency_hz,
                                   double gain_db);

/* Levels and diagnostics. The level array is allocated here and freed by the caller. */
VC7E_API vl_error dsp_get_levels(const vl_port *port, uint32_t kind, bool processed,
                                 double **values, size_t *count);
VC7E_API vl_error dsp_print_debug(const vl_port *port);
VC7E_API void dsp_print_switches(void);

/* Limiter and VAD. */
VC7E_API vl_error dsp_set_limiter_settings(const limiter_settings *settings);
VC7E_API vl_error dsp_set_vad_parameters(const vad_parameters *vad);

/* Port gains. gain and muted may be NULL; with both NULL the stored value is re-applied. */
VC7E_API vl_error dsp_set_mixer_output_gain(const vl_port *port, const double *gain_db,
                                            const int32_t *muted);
VC7E_API vl_error dsp_set_codec_output_gain(const vl_port *port, const double *gain_db,
                                            const int32_t *muted);
VC7E_API vl_error dsp_update_input_gain_reference(const vl_port *port, const double *gain_db,
                                                  const int32_t *muted);
VC7E_API vl_error dsp_set_bg_noise_ref(const vl_port *port, double ref_db);

/* Defaults and lifecycle. */
VC7E_API vl_error dsp_set_defaults(void);
VC7E_API void dsp_set_init_done(void);
VC7E_API void dsp_free(void);

#ifdef __cplusplus
}
#endif

#endif
