// SPDX-License-Identifier: MIT
// Owns a Jansson value whose lifetime is local to one call.
#ifndef VC7E_CONFIG_JSON_HANDLE_H
#define VC7E_CONFIG_JSON_HANDLE_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include <jansson.h>

struct json_deleter {
    void operator()(json_t *value) const noexcept { json_decref(value); }
};

using json_handle = std::unique_ptr<json_t, json_deleter>;

// Jansson's "i" and "b" formats write an int; the records' 32-bit fields are unpacked in place.
static_assert(sizeof(int) == 4);
static_assert(std::is_same_v<int32_t, int>);

#endif
