/* SPDX-License-Identifier: MIT */
/* Texts for error codes, ports and channels. */
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vantrel/common.h"

namespace {

struct error_text {
    const char *name;
    const char *text;
};

// Indexed by code; code 4 is reserved and has no entry.
constexpr std::array<error_text, 10> error_texts{{
    {"VL_OK", "success"},
    {"VL_ERR_NOT_READY", "not ready"},
    {"VL_ERR_FAILED", "operation failed"},
    {"VL_ERR_BAD_PORT", "bad port"},
    {nullptr, nullptr},
    {"VL_ERR_INVALID", "invalid argument"},
    {"VL_ERR_VERSION", "version mismatch"},
    {"VL_ERR_NOT_SUPPORTED", "not supported"},
    {"VL_ERR_NOT_FOUND", "not found"},
    {"VL_ERR_BAD_CHANNEL", "bad channel"},
}};
static_assert(error_texts.size() == VL_ERR_BAD_CHANNEL + 1);

const error_text *lookup(vl_error error)
{
    // Read as a plain integer: a C caller may pass any int.
    const int code = static_cast<int>(error);
    if (code < 0 || static_cast<size_t>(code) >= error_texts.size())
        return nullptr;
    const error_text &entry = error_texts[static_cast<size_t>(code)];
    return entry.name == nullptr ? nullptr : &entry;
}

} // namespace

extern "C" {

VL_COMMON_API const char *vl_strerror(vl_error error)
{
    const error_text *entry = lookup(error);
    if (entry != nullptr)
        return entry->text;
    // ALSA's codes are negative errno values; their description is a static string.
    const int code = static_cast<int>(error);
    if (code < 0 && code != INT32_MIN) {
        const char *description = strerrordesc_np(-code);
        if (description != nullptr)
            return description;
    }
    return "unknown error";
}

VL_COMMON_API const char *vl_error_name(vl_error error)
{
    const error_text *entry = lookup(error);
    return entry == nullptr ? "VL_ERR_UNKNOWN" : entry->name;
}

VL_COMMON_API char *vl_strport(const vl_port *port)
{
    if (port == nullptr)
        return nullptr;
    // "output 2147483647 input 2147483647 channel 2147483647" fits with room to spare.
    std::array<char, 64> text{};
    int used = 0;
    const auto append = [&](const char *label, int32_t value) {
        const size_t at = static_cast<size_t>(used);
        const int n = std::snprintf(text.data() + at, text.size() - at, "%s%s %" PRId32,
                                    used > 0 ? " " : "", label, value);
        if (n > 0)
            used += n;
    };
    if (port->output_device >= 0)
        append("output", port->output_device);
    if (port->input_device >= 0)
        append("input", port->input_device);
    if (used == 0)
        used = std::snprintf(text.data(), text.size(), "no device");
    else if (port->channel >= 0)
        append("channel", port->channel);

    const size_t length = static_cast<size_t>(used);
    char *result = static_cast<char *>(std::malloc(length + 1));
    if (result == nullptr)
        return nullptr;
    for (size_t i = 0; i <= length; ++i)
        result[i] = text[i];
    return result;
}

VL_COMMON_API const char *vl_strchannel(int32_t channel)
{
    if (channel < 0)
        return "all";
    if (channel == 0)
        return "left";
    if (channel == 1)
        return "right";
    return "unknown";
}

} // extern "C"
