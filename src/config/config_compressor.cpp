// SPDX-License-Identifier: MIT
// One compressor of an enhancement: its crossover frequency and "compression" object.
#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"

namespace {

constexpr int32_t default_crossover_hz = 167;

constexpr compressor_settings compressor_defaults()
{
    compressor_settings s{};
    s.attack = 500;
    s.hold = 10;
    s.release = 1000;
    s.noise_threshold = -144.0;
    s.curve = 2;
    s.pre_gain = 0.0;
    s.post_gain = 0.0;
    s.enabled = 0;
    return s;
}

// "hold" and "release" are unsigned in the record but integers in the file; they are unpacked
// through ints and stored modulo 2^32, as the record's 32 bits would hold them.
void unpack_compression(json_t *compression, compressor_settings *settings)
{
    int32_t hold = static_cast<int32_t>(settings->hold);
    int32_t release = static_cast<int32_t>(settings->release);
    json_error_t error;
    // A failure is not reported; values unpacked before it stay.
    (void)json_unpack_ex(compression, &error, 0, "{ s?b, s?i, s?i, s?i, s?i, s?F, s?F, s?F }",
                         "enabled", &settings->enabled, "curve", &settings->curve, "attack",
                         &settings->attack, "hold", &hold, "release", &release, "noiseThreshold",
                         &settings->noise_threshold, "preGain", &settings->pre_gain, "postGain",
                         &settings->post_gain);
    settings->hold = static_cast<uint32_t>(hold);
    settings->release = static_cast<uint32_t>(release);
}

} // namespace

extern "C" void config_read_compressor(json_t *parent, const char *key,
                                       compressor_settings *settings, int32_t *crossover_hz)
{
    if (crossover_hz != nullptr)
        *crossover_hz = default_crossover_hz;
    *settings = compressor_defaults();

    if (key != nullptr) {
        parent = json_object_get(parent, key);
        if (parent == nullptr) {
            lib_log(LOG_WARNING, "Failed to parse %s, using defaults", key);
            return;
        }
    }
    if (crossover_hz != nullptr) {
        json_error_t error;
        if (json_unpack_ex(parent, &error, 0, "{ s?i }", "crossoverFreq", crossover_hz) != 0)
            lib_log(LOG_WARNING,
                    "Failed to unpack compressor crossover frequency '%s' (JSON error: '%s')",
                    "crossoverFreq", error.text);
    }
    json_t *compression = json_object_get(parent, "compression");
    if (compression == nullptr) {
        lib_log(LOG_WARNING, "Failed to parse %s", "compression");
        return;
    }
    unpack_compression(compression, settings);
}
