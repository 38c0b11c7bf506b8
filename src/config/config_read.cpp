// SPDX-License-Identifier: MIT
// The whole reading, in the order the library logs it: files, limiter, VAD, enhancements.
#include "config/config_files.h"
#include "config/config_sections.h"
#include "config/config_unpack.h"
#include "vantrel/common.h"

namespace vc7e {

bool config_read(const char *default_path, const char *override_path, const config_variant &variant,
                 config_sink &sink, limiter_settings *limiter, vad_parameters *vad)
{
    json_handle root = config_choose_root(default_path, override_path, sink);
    sink.in_force(root.get());
    if (variant.has_limiter)
        config_read_limiter(root.get(), sink, *limiter);
    if (variant.has_vad)
        config_read_vad(root.get(), sink, *vad);
    const bool read = config_read_enhancements(root.get(), variant, sink);
    if (!read)
        config_emit(sink, LOG_WARNING, config_event::nothing_stored, {},
                    "Failed to parse configuration, using defaults and hoping audio still works "
                    "(error: '%s')",
                    vl_strerror(VL_ERR_FAILED));
    return read;
}

} // namespace vc7e
