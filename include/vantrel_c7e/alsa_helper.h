/* SPDX-License-Identifier: MIT */
/* The DSP parameter map: one writer or reader per DSP block. Results are vl_error values, or a
   negative ALSA code passed up from the control access. */
#ifndef VANTREL_C7E_ALSA_HELPER_H
#define VANTREL_C7E_ALSA_HELPER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vantrel/common.h"
#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One compressor of an enhancement. */
typedef struct compressor_settings {
    int32_t attack;         /* ms */
    uint32_t hold;          /* ms */
    uint32_t release;       /* ms */
    double noise_threshold; /* dB: inputs at or below are silenced */
    int32_t curve;          /* 0 to 5 */
    double pre_gain;        /* dB */
    double post_gain;       /* dB */
    int32_t enabled;
} compressor_settings;

typedef struct vad_parameters {
    int32_t hang_time;      /* ms */
    double noise_ref;       /* dB */
    int32_t high_pass_freq; /* Hz */
} vad_parameters;

/* Readback level filter: mode 0 peaking at frequency_hz, 1 high-pass at 250 Hz, 2 flat. */
typedef struct level_filter_settings {
    uint32_t mode;
    int32_t frequency_hz;
} level_filter_settings;

/* Biquad banks. */
VC7E_API int alsa_helper_set_speaker_iir_band(int channel, const iir_coeffs *coeffs, size_t band);
VC7E_API int alsa_helper_set_mic_iir_band(int channel, const iir_coeffs *coeffs, size_t band);
VC7E_API int alsa_helper_set_preset_iir_band(const iir_coeffs *coeffs, size_t band);
VC7E_API int alsa_helper_set_protection_iir_band(int channel, const iir_coeffs *coeffs,
                                                 size_t band);
VC7E_API int alsa_helper_set_xo_iir_band(int channel, const iir_coeffs *coeffs, size_t band);

/* Switches, source selector, version. */
VC7E_API int alsa_helper_enable_switch(int id, bool enabled, bool muted);
VC7E_API int alsa_helper_get_source_selector(unsigned int *source);
VC7E_API int alsa_helper_set_source_selector(int source);
/* VL_OK, VL_ERR_VERSION when the version cell was read and holds another version, or the
   failure of the mixer step or of the read (the codec is then left bypassing the DSP). */
VC7E_API int alsa_helper_check_version(uint32_t library_version);

/* Dynamics. */
VC7E_API int alsa_helper_set_compressor(int32_t type, const compressor_settings *settings);
VC7E_API int alsa_helper_set_compressor_crossover(int32_t low_hz, int32_t high_hz);
VC7E_API int alsa_helper_set_soft_clip(double alpha);
VC7E_API int alsa_helper_set_limiter_with_delay(int32_t delay_ms, int32_t lowest_freq_hz,
                                                bool delay_limiter_enabled,
                                                bool hard_limiter_enabled,
                                                const double *xo_thresholds_db,
                                                double threshold_db);
VC7E_API int alsa_helper_write_crossover_bypass_threshold(double threshold_db);

/* Detectors and filters. */
VC7E_API int alsa_helper_write_dynamic_eq(size_t bank, const iir_coeffs *coeffs, size_t count);
VC7E_API int alsa_helper_write_dynamic_eq_detector(double level_db);
VC7E_API int alsa_helper_set_level_filter(const level_filter_settings *settings);
VC7E_API int alsa_helper_set_vad_parameters(const vad_parameters *vad);
VC7E_API int alsa_helper_set_default_ema_filters(void);
VC7E_API int alsa_helper_set_pass_filter(const iir_coeffs *coeffs, size_t index);

/* Gains and mixers. */
VC7E_API int alsa_helper_set_mixer_output_gain(vl_port port, double gain_db);
VC7E_API int alsa_helper_set_dsp_input_gain(vl_port port, double gain_db);
VC7E_API bool alsa_helper_using_digital_input(void);
VC7E_API int alsa_helper_set_comfort_noise_gain(double gain_db);
VC7E_API int alsa_helper_set_codec_output_gain(int32_t channel, bool muted, double gain_db);
VC7E_API int alsa_helper_set_mixer_mode(vl_port port, const double *gains, size_t count);
VC7E_API int alsa_helper_input_set_mixer_mic(const double *gains);
VC7E_API int alsa_helper_set_mixer_loopback(const double *gains);
VC7E_API int alsa_helper_set_output_mixer(const double *gains);
VC7E_API int alsa_helper_set_xo_gain(int32_t channel, bool inverted, double gain_db);
VC7E_API int alsa_helper_set_xo_delay(int32_t channel, double delay);
VC7E_API int alsa_helper_set_tone_gen(int32_t muted, int32_t frequency_hz);

/* Level readbacks. */
VC7E_API int alsa_helper_get_level(int channel, double *level_out);
VC7E_API int alsa_helper_read_master_gain(unsigned int channel, double *gain_out);
VC7E_API int alsa_helper_get_headroom_levels(double *headroom_out);

#ifdef __cplusplus
}
#endif

#endif
