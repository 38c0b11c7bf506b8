// SPDX-License-Identifier: MIT
// The built-in limiter settings: what the record holds before and without a configuration.
#ifndef VC7E_CONFIG_LIMITER_DEFAULTS_H
#define VC7E_CONFIG_LIMITER_DEFAULTS_H

#include "config/config_schema.h"
#include "vantrel_c7e/dsp.h"

constexpr limiter_settings config_limiter_defaults()
{
    limiter_settings s{};
    vc7e::config_apply_defaults(vc7e::config_limiter_keys, s);
    // Not in the file: both crossover bands follow the threshold, and the lowest frequency is
    // the bottom of the audio band until an enhancement's pass filter moves it.
    s.xo_threshold[0] = s.threshold;
    s.xo_threshold[1] = s.threshold;
    s.lowest_freq_hz = 20;
    return s;
}

static_assert(config_limiter_defaults().clip_setting == 2.0);

#endif
