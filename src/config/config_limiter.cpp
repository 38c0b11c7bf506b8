// SPDX-License-Identifier: MIT
// The "limiter" section: soft clip and the limiter with delay.
#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"
#include "config/limiter_defaults.h"
#include "vantrel_c7e/dsp_def.h"

extern "C" void config_read_limiter(json_t *root)
{
    if (!dsp_def_get_has_limiter())
        return;
    limiter_settings &limiter = dsp_config.limiter;
    limiter = config_limiter_defaults();

    json_error_t error;
    // One format for the whole section: a value of the wrong type anywhere fails all of it.
    const int ret =
        json_unpack_ex(root, &error, 0, "{ s?{ s?b, s?{ s?F }, s?{ s?i, s?b, s?b, s?F}}}",
                       "limiter", "enabled", &limiter.enabled, "softClip", "clipSetting",
                       &limiter.clip_setting, "withDelay", "playDelayMs", &limiter.play_delay_ms,
                       "delayLimiterEnabled", &limiter.delay_limiter_enabled, "hardLimiterEnabled",
                       &limiter.hard_limiter_enabled, "threshold", &limiter.threshold);
    if (ret != 0) {
        lib_log(LOG_WARNING, "Failed to parse limiter settings (\"%s\"), using defaults",
                error.text);
        limiter = config_limiter_defaults();
    }
    limiter.xo_threshold[0] = limiter.threshold;
    limiter.xo_threshold[1] = limiter.threshold;
}
