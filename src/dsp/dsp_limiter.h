/* SPDX-License-Identifier: MIT */
/* The two limiter paths, reachable apart from the library definition's choice between them. */
#ifndef VC7E_DSP_LIMITER_H
#define VC7E_DSP_LIMITER_H

#include "vantrel_c7e/dsp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Soft clip, then the Limiter switch. */
vl_error dsp_set_soft_clip_limiter(const limiter_settings *settings);
/* The record the limiter with delay is written with: disabled, all zeros with threshold 24 dB;
   a look-ahead below 1 ms turns the delay limiter off. */
limiter_settings dsp_delay_limiter_image(const limiter_settings *settings);
/* Detector level, then the limiter with delay; there is no switch to write. */
vl_error dsp_set_delay_limiter(const limiter_settings *settings);

#ifdef __cplusplus
}
#endif

#endif
