/* SPDX-License-Identifier: MIT */
/* Parameter-word formats, dB and linear gain, time constants and coefficient design. */
#ifndef VANTREL_C7E_UTIL_H
#define VANTREL_C7E_UTIL_H

#include <stdint.h>

#include "vantrel_c7e/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 5.23 fixed point and 28.0 integers, 4 bytes, most significant first. */
VC7E_API void util_to_523(uint8_t dest[4], double value);
VC7E_API double util_from_523(const uint8_t src[4]);
VC7E_API void util_to_280(int32_t value, uint8_t dest[4]);
VC7E_API uint32_t util_from_280(const uint8_t src[4]);
VC7E_API double util_db_to_linear_gain(double gain_db);
VC7E_API double util_linear_gain_to_db(double gain);

VC7E_API double util_calc_attack(double attack_ms);
VC7E_API double util_calc_release(uint32_t release_ms);
VC7E_API uint32_t util_calc_hold(uint32_t hold_ms);
VC7E_API void util_sigma_peaking_filter(int sample_rate_hz, int centre_hz, double *b0, double *b1,
                                        double *b2, double *a1, double *a2);
VC7E_API void util_calc_comp_table_entry(double *out_db, double *out_gain, double input_db,
                                         double gate_db, double threshold_db, double ratio);

#ifdef __cplusplus
}
#endif

#endif
