// SPDX-License-Identifier: MIT
// Reading a group of keys through the schema: one Jansson unpack per key, in the table's order,
// stopping at the first failure. That is what one unpack of the whole group's format does (the
// same checks in the same order, the same error text), with the key names written once.
#ifndef VC7E_CONFIG_UNPACK_H
#define VC7E_CONFIG_UNPACK_H

#include <array>
#include <cstdarg>
#include <string_view>

#include <jansson.h>
#include <syslog.h>

#include "config/config_reading.h"
#include "config/config_schema.h"

namespace vc7e {

void config_emit(config_sink &sink, int priority, config_event event, const config_where &where,
                 const char *format, ...) __attribute__((format(printf, 5, 6)));

// The object at `path` below `base` ("softClip" or "limiter.softClip"), looked up as an optional
// "o" unpack per step: nullptr when a step is missing; false with `error` set when a step is not
// an object to look into (or base is nullptr), and `good` the length of the path that was.
bool config_object_at(json_t *base, std::string_view path, json_t *&out, json_error_t &error,
                      size_t &good);

// The value of "{s?X}" when Jansson's unpack would take it: true with `value` set (nullptr
// when the object holds no such key, which leaves the field as it is), false for every case
// that unpack refuses or this does not settle (not an object, a value of another kind), which
// then goes to json_unpack_ex itself for its verdict and error text. Unpack checks the format,
// builds a set of the keys it saw and formats its error state on every call; the loader reads
// a key at a time, so this spares all of that for every key that reads cleanly.
bool config_unpack_direct(json_t *object, const char *name, config_kind kind, json_t *&value);

// One key's value into its field; false with `error` set when it has the wrong type. The same
// outcome and value as one json_unpack_ex of "{s?X}" (X the kind's format character).
template <typename Record>
bool config_unpack_key(json_t *object, const config_key<Record> &key, Record &out,
                       json_error_t &error)
{
    // The key is the tail of a string literal, so it ends with the literal's terminator.
    const char *name = key.name().data();
    json_t *value = nullptr;
    if (config_unpack_direct(object, name, key.kind, value)) {
        if (value == nullptr)
            return true;
        if (key.kind == config_kind::number && key.f64 != nullptr) {
            out.*key.f64 = json_number_value(value); // an integer as a double, as 'F' gives it
            return true;
        }
        if (key.kind == config_kind::integer || key.kind == config_kind::boolean) {
            // 'i' casts the integer to int, 'b' gives 1 for true and 0 for false.
            const int v = key.kind == config_kind::boolean
                              ? (json_is_true(value) ? 1 : 0)
                              : static_cast<int>(json_integer_value(value));
            if (key.i32 != nullptr) {
                out.*key.i32 = v;
                return true;
            }
            if (key.u32 != nullptr) {
                out.*key.u32 = static_cast<uint32_t>(v); // modulo 2^32, as below
                return true;
            }
        }
    }
    const char format[] = {'{', 's', '?', config_unpack_format(key.kind), '}', '\0'};
    if (key.f64 != nullptr)
        return json_unpack_ex(object, &error, 0, format, name, &(out.*key.f64)) == 0;
    if (key.i32 != nullptr)
        return json_unpack_ex(object, &error, 0, format, name, &(out.*key.i32)) == 0;
    // Unsigned in the record, an integer in the file: stored modulo 2^32.
    int v = static_cast<int>(out.*key.u32);
    const bool ok = json_unpack_ex(object, &error, 0, format, name, &v) == 0;
    out.*key.u32 = static_cast<uint32_t>(v);
    return ok;
}

// The first key or object a group's reading refused: `path` is the key's table path, or the
// head of it that names the value that is not an object.
template <typename Record> struct config_refusal {
    const config_key<Record> *key = nullptr;
    std::string_view path;
    explicit operator bool() const { return key != nullptr; }
};

// The keys of `keys` below `prefix` ("" for all), relative to `base`, in table order, up to the
// first refusal (keys before it stay unpacked).
template <typename Record, size_t N>
config_refusal<Record> config_unpack_keys(json_t *base, std::string_view prefix,
                                          const std::array<config_key<Record>, N> &keys,
                                          Record &out, json_error_t &error)
{
    for (const auto &key : keys) {
        std::string_view parent = key.parent();
        size_t head = 0; // where `parent` starts in the key's path
        if (!prefix.empty()) {
            if (!key.path.starts_with(prefix) || key.path.size() <= prefix.size() ||
                key.path[prefix.size()] != '.')
                continue;
            head = prefix.size() + 1;
            parent = parent.size() > prefix.size() ? parent.substr(head) : std::string_view{};
        }
        json_t *object = base;
        size_t good = 0;
        if (!parent.empty() && !config_object_at(base, parent, object, error, good))
            return {&key, key.path.substr(0, good == 0 ? prefix.size() : head + good)};
        if (object == nullptr && base != nullptr)
            continue; // an optional object that is not there: its keys keep their values
        if (!config_unpack_key(object, key, out, error))
            return {&key, json_is_object(object) ? key.path : key.parent()};
    }
    return {};
}
} // namespace vc7e

#endif
