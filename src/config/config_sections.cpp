// SPDX-License-Identifier: MIT
// The "limiter" and "vadParameters" sections.
#include "config/config_sections.h"

#include "config/config_unpack.h"
#include "config/limiter_defaults.h"

namespace vc7e {

void config_read_limiter(json_t *root, config_sink &sink, limiter_settings &limiter)
{
    limiter = config_limiter_defaults();
    json_error_t error;
    // Read as one step: a value of the wrong type anywhere puts every default back.
    if (const auto refused = config_unpack_keys(root, "", config_limiter_keys, limiter, error)) {
        config_emit(sink, LOG_WARNING,
                    root == nullptr ? config_event::no_document : config_event::value_refused,
                    {-1, {}, refused.path},
                    "Failed to parse limiter settings (\"%s\"), using defaults", error.text);
        limiter = config_limiter_defaults();
    }
    limiter.xo_threshold[0] = limiter.threshold;
    limiter.xo_threshold[1] = limiter.threshold;
}

void config_read_vad(json_t *root, config_sink &sink, vad_parameters &vad)
{
    config_apply_defaults(config_vad_keys, vad);

    static constexpr const char *section = config_names::vad;
    json_t *object = json_object_get(root, section);
    if (object == nullptr) {
        config_emit(sink, LOG_WARNING, config_event::section_missing, {-1, section, {}},
                    "Failed to parse VAD (%s), using defaults", section);
        return;
    }
    json_error_t error;
    // Values unpacked before a failing key stay.
    if (const auto refused = config_unpack_keys(object, section, config_vad_keys, vad, error))
        config_emit(sink, LOG_WARNING, config_event::value_refused, {-1, {}, refused.path},
                    "Failed to unpack keys from '%s' (JSON error: '%s')", section, error.text);
}

} // namespace vc7e
