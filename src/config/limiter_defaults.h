// SPDX-License-Identifier: MIT
// The built-in limiter settings: what the record holds before and without a configuration.
#ifndef VC7E_CONFIG_LIMITER_DEFAULTS_H
#define VC7E_CONFIG_LIMITER_DEFAULTS_H

#include "vantrel_c7e/dsp.h"

constexpr limiter_settings config_limiter_defaults()
{
    limiter_settings s{};
    s.enabled = 0;
    s.clip_setting = 2.0;
    s.play_delay_ms = 0;
    s.delay_limiter_enabled = 0;
    s.hard_limiter_enabled = 0;
    s.threshold = 24.0;
    s.xo_threshold[0] = s.threshold;
    s.xo_threshold[1] = s.threshold;
    s.lowest_freq_hz = 20;
    return s;
}

#endif
