// SPDX-License-Identifier: MIT
// Jansson handles owned by RAII, and the few builders `serve` uses.
#ifndef C7ECTL_SERVE_JSON_UTIL_H
#define C7ECTL_SERVE_JSON_UTIL_H

#include <jansson.h>

#include <string>
#include <vector>

#include "support/json.h"

namespace c7ectl {

// json_ptr: support/json.h
inline json_t *json_text(const std::string &text) { return json_stringn(text.data(), text.size()); }

// A finite number, or null (JSON has no infinity).
json_t *json_number(double value);
json_t *json_numbers(const std::vector<double> &values);
std::string json_dump(json_t *json);

} // namespace c7ectl

#endif
