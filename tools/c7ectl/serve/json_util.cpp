// SPDX-License-Identifier: MIT
// Jansson builders for `serve`.
#include "serve/json_util.h"

#include <cmath>

namespace c7ectl {

json_t *json_number(double value) { return std::isfinite(value) ? json_real(value) : json_null(); }

json_t *json_numbers(const std::vector<double> &values)
{
    json_t *array = json_array();
    for (double v : values)
        json_array_append_new(array, json_number(v));
    return array;
}

std::string json_dump(json_t *json)
{
    return json_text_with(json, JSON_COMPACT | JSON_REAL_PRECISION(9), "{}");
}

} // namespace c7ectl
