// SPDX-License-Identifier: MIT
// The configuration schema as people read it: a key's default and range in words, and the rows
// of docs/configuration.md's key tables, made from the library's own tables.
#ifndef C7ECTL_SCHEMA_TEXT_H
#define C7ECTL_SCHEMA_TEXT_H

#include <cmath>
#include <string>
#include <vector>

#include "config/config_schema.h"

namespace c7ectl {

// A range's limit as people write it: whole numbers whole, others to four figures.
std::string limit_text(double value);

// "0 to 399", "at most 24.08", "1 or more", "above 0.0625 and below 16", "-1 (none), or 1 to
// 23999"; with_unit appends the unit to the limits. Empty for a key without a range.
template <typename Record> std::string range_text(const vc7e::config_key<Record> &k, bool with_unit)
{
    const std::string unit = with_unit && !k.unit.empty() ? " " + std::string(k.unit) : "";
    const bool low = std::isfinite(k.minimum);
    const bool high = std::isfinite(k.maximum);
    std::string text;
    if (low && high)
        text = (k.minimum_exclusive ? "above " : "") + limit_text(k.minimum) +
               (k.minimum_exclusive ? " and " : " to ") + (k.maximum_exclusive ? "below " : "") +
               limit_text(k.maximum) + unit;
    else if (high)
        text = (k.maximum_exclusive ? "below " : "at most ") + limit_text(k.maximum) + unit;
    else if (low)
        text = limit_text(k.minimum) + unit + " or more";
    return k.negative_means_none && !text.empty() ? "-1 (none), or " + text : text;
}

// "false", "2.0", "500", "-1 (none)".
template <typename Record> std::string default_text(const vc7e::config_key<Record> &k)
{
    if (k.kind == vc7e::config_kind::boolean)
        return k.default_value != 0 ? "true" : "false";
    if (k.negative_means_none && k.default_value < 0)
        return limit_text(k.default_value) + " (none)";
    if (k.kind == vc7e::config_kind::number) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", k.default_value);
        return buffer;
    }
    return limit_text(k.default_value);
}

// One row of a key table: the key as the table writes it, its type, unit, default and range.
struct schema_row {
    std::string table; // "limiter", "vadParameters", "enhancement", "compression"
    std::string key;
    std::string type;
    std::string unit;
    std::string default_value;
    std::string range;
};

std::vector<schema_row> schema_rows();

} // namespace c7ectl

#endif
