// SPDX-License-Identifier: MIT
// The enhancements of the configuration that `serve` loads into the library.
#include "serve/enhancements.h"

#include <jansson.h>

#include <memory>

namespace c7ectl {

namespace {

struct json_releaser {
    void operator()(json_t *json) const { json_decref(json); }
};
using json_ptr = std::unique_ptr<json_t, json_releaser>;

json_ptr load(const std::string &path)
{
    if (path.empty())
        return nullptr;
    json_error_t error;
    return json_ptr(json_load_file(path.c_str(), 0, &error));
}

bool flag(json_t *object, const char *key) { return json_is_true(json_object_get(object, key)); }

std::string describe(json_t *element)
{
    std::string text;
    json_t *pass = json_object_get(element, "highlowcutfilter");
    if (flag(pass, "enabled")) {
        const json_int_t low = json_integer_value(json_object_get(pass, "lowCutFreq"));
        const json_int_t high = json_integer_value(json_object_get(pass, "highCutFreq"));
        if (low > 0)
            text += "high-pass " + std::to_string(low) + " Hz";
        if (high > 0)
            text += std::string(low > 0 ? ", " : "") + "low-pass " + std::to_string(high) + " Hz";
        if (low <= 0 && high <= 0)
            text += "pass filter without corners";
    } else {
        text += "no pass filter";
    }
    const bool low =
        flag(json_object_get(json_object_get(element, "lowCompression"), "compression"),
             "enabled") ||
        flag(json_object_get(element, "compression"), "enabled");
    const bool high = flag(
        json_object_get(json_object_get(element, "highCompression"), "compression"), "enabled");
    text += low && high ? ", both compressors"
            : low       ? ", low compressor"
            : high      ? ", high compressor"
                        : ", no compression";
    text += flag(json_object_get(element, "presetEQ"), "enabled") ? ", preset EQ" : "";
    return text;
}

} // namespace

configuration_files read_configuration(const std::string &default_path,
                                       const std::string &override_path)
{
    configuration_files files{default_path, override_path, {}, {}};
    json_ptr root = load(default_path);
    json_ptr over = load(override_path);
    if (!root && !over) {
        files.problem = "no configuration could be read from '" + default_path + "'" +
                        (override_path.empty() ? "" : " or '" + override_path + "'");
        return files;
    }
    if (!root)
        root = std::move(over);
    else if (over)
        json_object_update_recursive(root.get(), over.get());
    json_t *list = json_object_get(root.get(), "enhancements");
    size_t index = 0;
    json_t *element = nullptr;
    json_array_foreach(list, index, element)
    {
        const char *name = json_string_value(json_object_get(element, "name"));
        if (name != nullptr)
            files.enhancements.push_back({name, describe(element)});
    }
    if (files.enhancements.empty())
        files.problem = "the configuration lists no enhancements";
    return files;
}

} // namespace c7ectl
