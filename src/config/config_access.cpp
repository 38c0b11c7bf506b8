// SPDX-License-Identifier: MIT
// What DSP control reads of the configuration, and its release.
#include "config/config_record.h"

extern "C" {

VC7E_API vl_error config_get_enhancement(const char *name, const enhancement **out)
{
    if (name == nullptr || out == nullptr)
        return VL_ERR_INVALID;
    cu_list *list = config_enhancement_list();
    if (list == nullptr)
        return VL_ERR_FAILED;
    void *value = nullptr;
    if (!cu_list_get_key(list, name, &value))
        return VL_ERR_NOT_FOUND;
    *out = static_cast<const enhancement *>(value);
    return VL_OK;
}

VC7E_API const limiter_settings *config_get_limiter_settings(void) { return &dsp_config.limiter; }

VC7E_API void config_free(void)
{
    cu_list_free(dsp_config.enhancements);
    dsp_config.enhancements = nullptr;
}

} // extern "C"
