// SPDX-License-Identifier: MIT
// Jansson values held by RAII and written out as text, for every room that speaks JSON (the
// console's --json answers, the check, the tuning page).
#ifndef C7ECTL_SUPPORT_JSON_H
#define C7ECTL_SUPPORT_JSON_H

#include <jansson.h>

#include <cstddef>
#include <memory>
#include <string>

namespace c7ectl {

struct json_releaser {
    void operator()(json_t *json) const { json_decref(json); }
};
using json_ptr = std::unique_ptr<json_t, json_releaser>;

// Jansson's text of `value` written with `flags` (json_dumps), or `fallback` when it writes
// none.
std::string json_text_with(const json_t *value, size_t flags, const char *fallback);

// The console's --json text (indented by two) of a value the caller no longer needs (released
// here).
std::string json_text_of(json_t *value);

} // namespace c7ectl

#endif
