// SPDX-License-Identifier: MIT
// The "vadParameters" section.
#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"

// Fills the VAD record in two layers, built-in defaults first and the section's values over them,
// so a missing section or key leaves its default standing.
extern "C" void config_read_vad(json_t *root, vad_parameters *vad)
{
    vad->hang_time = 500;
    vad->noise_ref = -36.0;
    vad->high_pass_freq = 200;

    static constexpr const char *section = "vadParameters";
    json_t *object = json_object_get(root, section);
    if (object == nullptr) {
        lib_log(LOG_WARNING, "Failed to parse VAD (%s), using defaults", section);
        return;
    }
    // Each key is optional; with a string as noiseRef, hangTime still comes from the file while
    // the other two keep -36.0 and 200.
    json_error_t error;
    // Values unpacked before a failing key stay.
    if (json_unpack_ex(object, &error, 0, "{ s?i, s?F, s?i }", "hangTime", &vad->hang_time,
                       "noiseRef", &vad->noise_ref, "highPassFreq", &vad->high_pass_freq) != 0)
        lib_log(LOG_WARNING, "Failed to unpack keys from '%s' (JSON error: '%s')", section,
                error.text);
}
