// SPDX-License-Identifier: MIT
// The rows of the configuration's key tables.
#include "check/schema_text.h"

#include <cstdio>

namespace c7ectl {

namespace {

template <typename Record, size_t N>
void add_rows(std::vector<schema_row> &rows, const char *table,
              const std::array<vc7e::config_key<Record>, N> &keys)
{
    for (const auto &k : keys)
        rows.push_back({table, std::string(k.path), std::string(vc7e::config_kind_name(k.kind)),
                        std::string(k.unit), default_text(k), range_text(k, false)});
}

} // namespace

std::string limit_text(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, value == std::floor(value) ? "%.0f" : "%.4g", value);
    return buffer;
}

std::vector<schema_row> schema_rows()
{
    std::vector<schema_row> rows;
    namespace names = vc7e::config_names;
    add_rows(rows, names::limiter, vc7e::config_limiter_keys);
    add_rows(rows, names::vad, vc7e::config_vad_keys);
    rows.push_back({"enhancement", names::enhancement_name, "string", "", "required", ""});
    add_rows(rows, "enhancement", vc7e::config_enhancement_keys);
    add_rows(rows, names::compression, vc7e::config_compression_keys);
    return rows;
}

} // namespace c7ectl
