/* SPDX-License-Identifier: MIT */
/* The signal-chain state that DSP control alone owns, and the routines its parts share. */
#ifndef VC7E_DSP_STATE_H
#define VC7E_DSP_STATE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "cutils/list.h"
#include "cutils/timer.h"
#include "facts/facts.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_PORT_DIRECTIONS 2
#define DSP_CONNECTION_TYPES 6
#define DSP_PORT_CHANNELS 2
#define DSP_OUTPUT_MIXER_ROWS 2
#define DSP_OUTPUT_MIXER_INPUTS 11
#define DSP_LOOPBACK_MIXER_ROWS 2
#define DSP_LOOPBACK_MIXER_INPUTS 5
#define DSP_MIXER_ROWS 2
#define DSP_MIXER_INPUTS 4

/* Silence in every DSP gain and mixer. The codec's output volume and the dynamic EQ's banks
   and bands are in facts/facts.h. */
#define DSP_SILENCE_DB (vc7e::silence_db)

typedef struct output_routing {
    uint32_t mode; /* readback: 0 input raw, 1 input processed, 2 output raw, 3 output processed */
    bool speaker_loopback;
    bool tone_generator;
    bool echo_cancellation;
    double output_mixer[DSP_OUTPUT_MIXER_ROWS][DSP_OUTPUT_MIXER_INPUTS];
    double loopback_mixer[DSP_LOOPBACK_MIXER_ROWS][DSP_LOOPBACK_MIXER_INPUTS];
} output_routing;

typedef struct tone_settings {
    bool enabled;
    int32_t frequency_hz;
    double gain_db;
    bool muted;
} tone_settings;

typedef struct port_gain {
    double gain_db;
    bool muted;
} port_gain;

typedef struct mixer_state {
    bool mic_loopback;
    double gains[DSP_MIXER_ROWS][DSP_MIXER_INPUTS];
} mixer_state;

typedef struct dsp_state_record {
    bool switch_enabled[DSP_SWITCH_COUNT];
    bool switch_muted[DSP_SWITCH_COUNT];
    bool aec_gain_limit_enabled;
    bool two_way_communication;
    double aec_gain_limit_db;
    double xo_gain[2];
    int32_t enhancement_low_hz;
    int32_t enhancement_high_hz;
    int32_t supported_low_hz;
    int32_t supported_high_hz;
    int32_t limiter_lowest_freq_hz;
    bool compressor_enabled;
    bool init_done;
    output_routing routing;
    output_routing routing_applied;
    tone_settings tone;
    double amp_gain_db[2];
    double bg_noise_ref_db[2];
    port_gain port_gains[DSP_PORT_DIRECTIONS][DSP_CONNECTION_TYPES][DSP_PORT_CHANNELS];
    uint32_t input_type;
    cu_list *eq_list;
    cu_timer *ema_timer;
    level_filter_settings level_filter;
    level_filter_settings level_filter_applied;
    bool stereo_input;
    bool stereo_output;
    iir_coeffs dynamic_eq[vc7e::dynamic_eq_banks.size()][vc7e::dynamic_eq_bands];
    mixer_state mixer;
    /* Set while a write of the routing pass, or of the output mixing, may have been refused:
       the card may then hold neither the old record nor the new one, so the next request that
       needs it writes it whole instead of trusting routing_applied or the mixer record. */
    bool routing_unsure;
    bool mixer_unsure;
    /* Set while a write of the amplifier may have been refused (init-done has no result to
       give): the next request that passes the routing writes it again. */
    bool amp_unsure;
} dsp_state_record;

/* One process-wide record, zero at load. Only src/dsp touches it. */
extern dsp_state_record dsp_state;

typedef vl_error (*port_gain_apply_fn)(const vl_port *port, bool muted, double gain_db);

/* dsp_state.cpp: a writer's int result as a vl_error; ALSA's negative codes become
   VL_ERR_FAILED so that no value outside the enumeration is ever returned. */
vl_error dsp_result(int code);
/* dsp_state.cpp: VL_OK, or VL_ERR_INVALID with a warning naming `what` when any of the `count`
   values is NaN or infinite. Operations check before they store or write anything. */
vl_error dsp_check_finite(const char *what, const double *values, size_t count);

/* dsp_switch.cpp */
vl_error dsp_apply_switch(int id, bool enabled, bool muted);
/* Records a switch that has no control of its own (or was written by the caller). */
void dsp_record_switch(int id, bool enabled, bool muted);

/* dsp_eq.cpp */
bool dsp_is_bypass(const iir_coeffs *coeffs);
cu_list *dsp_create_eq_list(void);
vl_error dsp_write_comp_eq_band(int32_t output_device, int32_t input_device, uint32_t channel,
                                size_t band, const iir_coeffs *coeffs, bool record);
vl_error dsp_write_dynamic_eq(void);

/* dsp_dynamics.cpp */
vl_error dsp_get_limiter_settings(limiter_settings *out);
vl_error dsp_update_pass_filters(void);
/* Rebuilds the effective limiter from all its inputs and writes it: first error or VL_OK. */
vl_error dsp_refresh_limiter(void);

/* dsp_routing.cpp */
vl_error dsp_update_routing(bool force);
bool dsp_update_amp_gain(void);
vl_error dsp_write_amp_gains(const port_gain pair[2]);
vl_error dsp_apply_mixer_mode(const mixer_state *record);

/* dsp_levels.cpp: the level request's result (the lines are printed only on success). */
vl_error dsp_print_levels(const vl_port *port, bool processed);

/* dsp_port_gains.cpp */
vl_error dsp_set_port_gain(const vl_port *port, const double *gain_db, const int32_t *muted,
                           port_gain_apply_fn callback);
vl_error dsp_apply_mixer_output_gain(const vl_port *port, bool muted, double gain_db);
vl_error dsp_apply_codec_output_gain(const vl_port *port, bool muted, double gain_db);
vl_error dsp_apply_input_gain(const vl_port *port, bool muted, double gain_db);
vl_error dsp_apply_comfort_noise(const vl_port *port, bool muted, double gain_db);

/* dsp_level_filter.cpp */
void dsp_start_ema_timer(void);
vl_error dsp_update_level_filter(bool force);

#ifdef __cplusplus
}
#endif

#endif
