// SPDX-License-Identifier: MIT
// The library's one life: initialisation, init-done and free, and the two flags they move.
#include "plugin/lifecycle.h"

#include "common/log.h"
#include "cutils/list.h"
#include "cutils/timer.h"
#include "dsp/dsp_state.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Plain bytes, zero at load: the plug-in is dlopen'd and must need no constructors. They are
// never cleared once set; the library lives one life per process.
bool g_loaded;
bool g_dsp_enabled;

} // namespace

extern "C" {

bool plugin_is_loaded(void) { return g_loaded; }

bool plugin_is_dsp_enabled(void) { return g_dsp_enabled; }

bool plugin_is_ready(void) { return g_loaded && g_dsp_enabled; }

vl_error plugin_init(vl_port, const char *device)
{
    if (g_loaded) {
        lib_log(LOG_WARNING, "Calling init when already loaded!");
        return VL_ERR_NOT_SUPPORTED;
    }
    lib_log(LOG_INFO, "Initializing library %s, version %X", dsp_def_get_library_name(),
            dsp_def_get_library_version());

    if (!alsa_set_device_name(device)) {
        lib_log(LOG_ERR, "Failed to set ALSA target device '%s'",
                device != nullptr ? device : "(not set)");
        return VL_ERR_FAILED;
    }

    const int version = alsa_helper_check_version(dsp_def_get_library_version());
    if (version == VL_ERR_VERSION) {
        // Loaded, but only the codec's own volume may be driven: no defaults, no configuration.
        lib_log(LOG_ERR, "Version check failed - disabling DSP processing");
        g_loaded = true;
        return VL_OK;
    }
    if (version != VL_OK) {
        // The version could not be read at all: a failed initialisation, which may be retried.
        lib_log(LOG_ERR, "Failed to read DSP version (error: '%s') - initialisation failed",
                vl_strerror(dsp_result(version)));
        return VL_ERR_FAILED;
    }
    g_dsp_enabled = true;

    vl_error ret = dsp_set_defaults();
    if (ret != VL_OK)
        return ret;
    ret = config_load(dsp_def_get_conf_path(), dsp_def_get_user_conf_path());
    if (ret != VL_OK)
        return ret;

    g_loaded = true;
    return VL_OK;
}

void plugin_init_done(vl_port)
{
    if (plugin_is_ready())
        dsp_set_init_done();
}

void plugin_reset_lifecycle(void)
{
    g_loaded = false;
    g_dsp_enabled = false;
}

VC7E_API void dsp_set_init_done(void)
{
    dsp_state.init_done = true;
    if (!dsp_update_amp_gain())
        lib_log(LOG_WARNING, "Failed to update amplifier gains - audio might be muted");
}

VC7E_API void dsp_free(void)
{
    config_free();
    alsa_free();
    if (dsp_state.eq_list != nullptr) {
        cu_list_free(dsp_state.eq_list);
        dsp_state.eq_list = nullptr;
    }
    if (dsp_state.ema_timer != nullptr) {
        cu_timer_free(dsp_state.ema_timer);
        dsp_state.ema_timer = nullptr;
    }
}

} // extern "C"
