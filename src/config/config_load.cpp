// SPDX-License-Identifier: MIT
// Loading the configuration: the default file, the override merged over it, and the settings
// handed to DSP control. Never fails: whatever is missing falls back to built-in defaults.
#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// A missing path reads as a file that is not there; the log still gets a printable text.
const char *path_text(const char *path) { return path != nullptr ? path : "(null)"; }

json_handle load_file(const char *path)
{
    if (path == nullptr)
        return json_handle{};
    json_error_t error;
    return json_handle{json_load_file(path, 0, &error)};
}

json_handle choose_root(const char *default_path, const char *override_path)
{
    json_handle base = load_file(default_path);
    json_handle over = load_file(override_path);

    if (!base && !over) {
        lib_log(LOG_WARNING, "No configurations found at '%s' or '%s', using built-in defaults",
                path_text(default_path), path_text(override_path));
        lib_log(LOG_WARNING, "Configuration missing, using defaults to ensure audio works");
        return json_handle{};
    }
    if (!over)
        return base;
    if (!base) {
        lib_log(LOG_WARNING,
                "No default configuration present, using override configuration at '%s'",
                path_text(override_path));
        return over;
    }
    lib_log(LOG_INFO, "Applying override configuration '%s' to default configuration '%s'",
            path_text(override_path), path_text(default_path));
    if (json_object_update_recursive(base.get(), over.get()) != 0)
        lib_log(
            LOG_WARNING,
            "Failed to merge override configuration at '%s', using default configuration at '%s'",
            path_text(override_path), path_text(default_path));
    return base;
}

} // namespace

extern "C" {

VC7E_API vl_error config_load(const char *default_path, const char *override_path)
{
    json_handle root = choose_root(default_path, override_path);
    cu_list *list = config_enhancement_list();

    config_read_limiter(root.get());
    vad_parameters vad{};
    if (dsp_def_get_has_vad())
        config_read_vad(root.get(), &vad);
    if (!config_read_enhancements(root.get(), list))
        lib_log(LOG_WARNING,
                "Failed to parse configuration, using defaults and hoping audio still works "
                "(error: '%s')",
                vl_strerror(VL_ERR_FAILED));

    // The results are the writers' business: the configuration is in force either way.
    (void)dsp_set_limiter_settings(&dsp_config.limiter);
    if (dsp_def_get_has_vad())
        (void)dsp_set_vad_parameters(&vad);
    return VL_OK;
}

} // extern "C"
