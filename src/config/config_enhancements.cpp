// SPDX-License-Identifier: MIT
// The "enhancements" array: one named compression profile per element, stored by name.
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "config/config_record.h"
#include "config/json_handle.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

void read_pass_filters(json_t *element, enhancement *record)
{
    record->high_cut_freq = -1;
    record->low_cut_freq = -1;
    record->pass_filter_enabled = 0;

    static constexpr const char *section = "highlowcutfilter";
    json_t *object = json_object_get(element, section);
    if (object == nullptr) {
        lib_log(LOG_WARNING, "Failed to parse pass filters (%s), using defaults", section);
        return;
    }
    json_error_t error;
    if (json_unpack_ex(object, &error, 0, "{ s?b, s?i, s?i }", "enabled",
                       &record->pass_filter_enabled, "lowCutFreq", &record->low_cut_freq,
                       "highCutFreq", &record->high_cut_freq) != 0)
        lib_log(LOG_WARNING, "Failed to unpack pass-filters keys from '%s' (JSON error: '%s')",
                section, error.text);
}

void read_compressors(json_t *element, enhancement *record)
{
    if (dsp_def_get_splitted_compressors()) {
        config_read_compressor(element, "lowCompression", &record->low_compression,
                               &record->low_crossover_freq);
        config_read_compressor(element, "highCompression", &record->high_compression,
                               &record->high_crossover_freq);
        return;
    }
    config_read_compressor(element, nullptr, &record->low_compression, nullptr);
}

void read_preset(json_t *element, enhancement *record)
{
    record->preset_eq_enabled = 0;

    static constexpr const char *section = "presetEQ";
    json_t *object = json_object_get(element, section);
    if (object == nullptr) {
        lib_log(LOG_WARNING, "Failed to parse preset (%s), using default", section);
        return;
    }
    json_error_t error;
    if (json_unpack_ex(object, &error, 0, "{ s?b }", "enabled", &record->preset_eq_enabled) != 0)
        lib_log(LOG_WARNING, "Failed to unpack preset enabled key '%s' (JSON error: '%s')",
                "enabled", error.text);
}

// Reads and stores one element; true when it is in the list.
bool read_enhancement(json_t *element, size_t index, cu_list *list)
{
    auto *record = static_cast<enhancement *>(calloc(1, sizeof(enhancement)));
    if (record == nullptr) {
        lib_log(LOG_WARNING, "Failed to allocate enhancement %zu, skipping it", index);
        return false;
    }

    const char *name = nullptr;
    json_error_t error;
    if (json_unpack_ex(element, &error, 0, "{ s:s }", "name", &name) != 0) {
        lib_log(LOG_WARNING, "Failed to parse enhancement name key '%s' (JSON error: '%s')", "name",
                error.text);
        free(record);
        return false;
    }

    read_pass_filters(element, record);
    read_compressors(element, record);
    read_preset(element, record);

    char *key = strdup(name);
    if (key == nullptr) {
        lib_log(LOG_ERR, "Failed to copy '%s'", name);
        free(record);
        return false;
    }
    // The list refuses a duplicate name (and a list that could not be created); the first
    // enhancement of that name stays.
    if (!cu_list_add_key(list, key, record)) {
        lib_log(LOG_ERR, "Failed to add key '%s' to enhancement list", name);
        free(record);
        free(key);
        return false;
    }
    return true;
}

} // namespace

extern "C" bool config_read_enhancements(json_t *root, cu_list *list)
{
    static constexpr const char *section = "enhancements";
    json_t *array = json_object_get(root, section);
    if (array == nullptr) {
        lib_log(LOG_WARNING, "Failed to parse enhancements (%s), continuing anyway", section);
        return false;
    }
    // The status follows the last element processed; an empty array (or a value that is not an
    // array) leaves it failed.
    bool stored = false;
    for (size_t i = 0; i < json_array_size(array); ++i) {
        json_t *element = json_array_get(array, i);
        if (element == nullptr)
            break;
        stored = read_enhancement(element, i, list);
    }
    return stored;
}
