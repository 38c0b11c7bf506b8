// SPDX-License-Identifier: MIT
// The "enhancements" array: one named compression profile per element, handed to the sink by name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_sections.h"
#include "config/config_unpack.h"

namespace vc7e {

namespace {

class element_reading {
  public:
    element_reading(json_t *element, size_t index, config_sink &sink, enhancement &record)
        : element_(element), index_(static_cast<long>(index)), sink_(sink), record_(record)
    {
    }

    void pass_filters()
    {
        static constexpr const char *section = config_names::pass_filter;
        json_t *object = json_object_get(element_, section);
        if (object == nullptr) {
            missing(section, "Failed to parse pass filters (%s), using defaults", section);
            return;
        }
        json_error_t error;
        if (const auto refused =
                config_unpack_keys(object, section, config_enhancement_keys, record_, error))
            emit(LOG_WARNING, refused.path,
                 "Failed to unpack pass-filters keys from '%s' (JSON error: '%s')", section,
                 error.text);
    }

    // `key` names the element's object ("lowCompression"), or is nullptr for a variant whose one
    // compressor sits in the element itself.
    void compressor(const char *key, compressor_settings &settings)
    {
        config_apply_defaults(config_compression_keys, settings);
        json_t *parent = element_;
        if (key != nullptr) {
            parent = json_object_get(element_, key);
            if (parent == nullptr) {
                missing(key, "Failed to parse %s, using defaults", key);
                return;
            }
            json_error_t error;
            if (const auto refused =
                    config_unpack_keys(parent, key, config_enhancement_keys, record_, error))
                emit(LOG_WARNING, refused.path,
                     "Failed to unpack compressor crossover frequency '%s' (JSON error: '%s')",
                     "crossoverFreq", error.text);
        }
        json_t *compression = json_object_get(parent, config_names::compression);
        // The object's path, formatted only for a report: most readings make none.
        char where[64];
        const auto where_named = [&]() -> const char * {
            std::snprintf(where, sizeof where, "%s%s%s", key != nullptr ? key : "",
                          key != nullptr ? "." : "", config_names::compression);
            return where;
        };
        if (compression == nullptr) {
            missing(where_named(), "Failed to parse %s", config_names::compression);
            return;
        }
        json_error_t error;
        // A failure is not logged; values unpacked before it stay.
        if (const auto refused =
                config_unpack_keys(compression, "", config_compression_keys, settings, error))
            config_emit(sink_, -1, config_event::value_refused,
                        {index_, where_named(), refused.path}, "%s", error.text);
    }

    void preset()
    {
        static constexpr const char *section = config_names::preset_eq;
        json_t *object = json_object_get(element_, section);
        if (object == nullptr) {
            missing(section, "Failed to parse preset (%s), using default", section);
            return;
        }
        json_error_t error;
        if (const auto refused =
                config_unpack_keys(object, section, config_enhancement_keys, record_, error))
            emit(LOG_WARNING, refused.path,
                 "Failed to unpack preset enabled key '%s' (JSON error: '%s')", "enabled",
                 error.text);
    }

    template <typename... Args>
    void emit(int priority, std::string_view path, const char *format, Args... args)
    {
        config_emit(sink_, priority, config_event::value_refused, {index_, {}, path}, format,
                    args...);
    }

  private:
    json_t *element_;
    long index_;
    config_sink &sink_;
    enhancement &record_;

    template <typename... Args>
    void missing(std::string_view what, const char *format, Args... args)
    {
        config_emit(sink_, LOG_WARNING, config_event::section_missing, {index_, what, {}}, format,
                    args...);
    }
};

// Reads and stores one element; true when the sink took it.
bool read_enhancement(json_t *element, size_t index, const config_variant &variant,
                      config_sink &sink)
{
    const config_where here{static_cast<long>(index), {}, {}};
    auto *record = static_cast<enhancement *>(calloc(1, sizeof(enhancement)));
    if (record == nullptr) {
        config_emit(sink, LOG_WARNING, config_event::element_skipped, here,
                    "Failed to allocate enhancement %zu, skipping it", index);
        return false;
    }

    // "{ s:s }": a string "name" is read directly, anything else gets unpack's verdict.
    const char *name_key = config_names::enhancement_name;
    json_t *name_value = json_is_object(element) ? json_object_get(element, name_key) : nullptr;
    const char *name = json_is_string(name_value) ? json_string_value(name_value) : nullptr;
    json_error_t error;
    if (name == nullptr && json_unpack_ex(element, &error, 0, "{ s:s }", name_key, &name) != 0) {
        config_emit(sink, LOG_WARNING, config_event::element_skipped, {here.element, {}, name_key},
                    "Failed to parse enhancement name key '%s' (JSON error: '%s')", name_key,
                    error.text);
        free(record);
        return false;
    }

    element_reading reading(element, index, sink, *record);
    config_apply_defaults(config_enhancement_keys, *record);
    reading.pass_filters();
    if (variant.splitted_compressors) {
        reading.compressor(config_names::low_compression, record->low_compression);
        reading.compressor(config_names::high_compression, record->high_compression);
    } else {
        // One compressor, no crossover: the record's other fields stay zero.
        reading.compressor(nullptr, record->low_compression);
        record->low_crossover_freq = 0;
        record->high_crossover_freq = 0;
    }
    reading.preset();

    char *key = strdup(name);
    if (key == nullptr) {
        config_emit(sink, LOG_ERR, config_event::element_skipped, here, "Failed to copy '%s'",
                    name);
        free(record);
        return false;
    }
    // The library's list refuses a duplicate name (and a list that could not be created); the
    // first enhancement of that name stays, and the configuration is read as far as it goes.
    if (!sink.store(key, record, index)) {
        config_emit(sink, LOG_ERR, config_event::store_refused, {here.element, {}, name_key},
                    "Failed to add key '%s' to enhancement list", name);
        const bool held = sink.holds(key);
        free(record);
        free(key);
        return held;
    }
    return true;
}

} // namespace

bool config_read_enhancements(json_t *root, const config_variant &variant, config_sink &sink)
{
    static constexpr const char *section = config_names::enhancements;
    json_t *array = json_object_get(root, section);
    if (array == nullptr) {
        config_emit(sink, LOG_WARNING, config_event::section_missing, {-1, section, {}},
                    "Failed to parse enhancements (%s), continuing anyway", section);
        return false;
    }
    // The status follows the last element processed; an empty array (or a value that is not an
    // array) leaves it failed.
    bool stored = false;
    for (size_t i = 0; i < json_array_size(array); ++i) {
        json_t *element = json_array_get(array, i);
        if (element == nullptr)
            break;
        stored = read_enhancement(element, i, variant, sink);
    }
    return stored;
}

} // namespace vc7e
