/* SPDX-License-Identifier: MIT */
/* The slots that vl_vtable_export puts into a port's table. */
#ifndef VC7E_PLUGIN_SLOTS_H
#define VC7E_PLUGIN_SLOTS_H

#include "vantrel/common.h"

#ifdef __cplusplus
extern "C" {
#endif

vl_error slot_set_iir_band(vl_port port, uint32_t block, size_t bank, size_t band,
                           const iir_coeffs *coeffs);
vl_error slot_set_enhancement(vl_port port, const char *name);
vl_error slot_get_levels(vl_port port, uint32_t kind, bool processed, double **levels,
                         size_t *count);
vl_error slot_set_vad(vl_port port, int32_t on);
vl_error slot_set_aec_gain_limit(vl_port port, int32_t enabled, double limit_db);
vl_error slot_set_tone_gen(vl_port port, int enable, int muted, int32_t frequency_hz,
                           double gain_db);
vl_error slot_set_loopback_mode(vl_port port, int enable);
vl_error slot_set_mic_loopback_mode(vl_port port, uint32_t enable);
vl_error slot_set_amp_gain(vl_port port, double gain_db);
vl_error slot_set_xo_gain(vl_port port, bool inverted, double gain_db);
vl_error slot_set_xo_delay(vl_port port, double delay_ms);
vl_error slot_print_debug(vl_port port);
vl_error slot_set_mixer_mode(vl_port port, const uint32_t *channels, const double *gains_db,
                             size_t count);
vl_error slot_set_supp_freq_range(vl_port port, int32_t low_hz, int32_t high_hz);
vl_error slot_set_bg_noise_ref(vl_port port, double ref_db);
vl_error slot_gain(vl_port port, const vl_gain_request *request);
vl_error slot_notify_input_type(vl_port port, const vl_port_event *event);
vl_error slot_set_two_way_communication(vl_port port, const vl_port_event *event);

#ifdef __cplusplus
}
#endif

#endif
