// SPDX-License-Identifier: MIT
// The one signal-chain state record, and the result mapping DSP control shares.
#include "dsp/dsp_state.h"

#include <cmath>

#include "common/log.h"

extern "C" {

// Static storage and a trivial type: zero at load, no constructor or destructor runs, so the
// record survives any dlopen/dlclose order.
constinit dsp_state_record dsp_state{};

vl_error dsp_result(int code)
{
    switch (code) {
    case VL_OK:
    case VL_ERR_NOT_READY:
    case VL_ERR_FAILED:
    case VL_ERR_BAD_PORT:
    case VL_ERR_INVALID:
    case VL_ERR_VERSION:
    case VL_ERR_NOT_SUPPORTED:
    case VL_ERR_NOT_FOUND:
    case VL_ERR_BAD_CHANNEL:
        return static_cast<vl_error>(code);
    default:
        // A negative ALSA code from opening or loading the card: a failed device access.
        return VL_ERR_FAILED;
    }
}

vl_error dsp_check_finite(const char *what, const double *values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            lib_log(LOG_WARNING, "Refusing non-finite %s", what);
            return VL_ERR_INVALID;
        }
    }
    return VL_OK;
}

} // extern "C"
