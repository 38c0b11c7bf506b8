// SPDX-License-Identifier: MIT
// The schema-driven reading's two small steps: a report to the sink, an object looked up.
#include "config/config_unpack.h"

#include <cstdio>

namespace vc7e {

void config_emit(config_sink &sink, int priority, config_event event, const config_where &where,
                 const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sink.report(priority, event, where, format, args);
    va_end(args);
}

bool config_unpack_direct(json_t *object, const char *name, config_kind kind, json_t *&value)
{
    if (!json_is_object(object))
        return false;
    value = json_object_get(object, name);
    if (value == nullptr)
        return true;
    switch (kind) {
    case config_kind::boolean:
        return json_is_boolean(value);
    case config_kind::integer:
        return json_is_integer(value);
    case config_kind::number:
        return json_is_number(value);
    case config_kind::string:
        return false; // not read a key at a time
    }
    return false;
}

bool config_object_at(json_t *base, std::string_view path, json_t *&out, json_error_t &error,
                      size_t &good)
{
    json_t *object = base;
    const std::string_view whole = path;
    good = 0;
    while (!path.empty()) {
        const size_t dot = path.find('.');
        // Keys are short: a step longer than this is not one of the schema's.
        char key[64];
        const std::string_view step = path.substr(0, dot);
        if (step.size() >= sizeof key) {
            std::snprintf(error.text, sizeof error.text, "key too long");
            return false;
        }
        step.copy(key, step.size());
        key[step.size()] = '\0';
        json_t *next = nullptr;
        // "{s?o}" takes any value; only a step that is not an object needs unpack's verdict.
        if (json_is_object(object))
            next = json_object_get(object, key);
        else if (json_unpack_ex(object, &error, 0, "{s?o}", key, &next) != 0)
            return false;
        object = next;
        if (object == nullptr)
            break;
        good = dot == std::string_view::npos ? whole.size() : whole.size() - path.size() + dot;
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    }
    out = object;
    return true;
}

} // namespace vc7e
