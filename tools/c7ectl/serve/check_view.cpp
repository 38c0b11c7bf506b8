// SPDX-License-Identifier: MIT
// The configuration `serve` loads into the library, as the console's `check` reads it.
#include "serve/check_view.h"

namespace c7ectl {

namespace {

std::string compressors(const enhancement_summary &e)
{
    if (e.low.enabled && e.high.enabled)
        return "both compressors";
    if (e.low.enabled)
        return "low compressor";
    return e.high.enabled ? "high compressor" : "no compression";
}

std::string describe(const enhancement_summary &e)
{
    std::string text;
    if (!e.pass_filter_enabled)
        text = "no pass filter";
    if (e.pass_filter_enabled && e.low_cut_hz >= 0)
        text = "high-pass " + std::to_string(e.low_cut_hz) + " Hz";
    if (e.pass_filter_enabled && e.high_cut_hz >= 0)
        text += (text.empty() ? "" : ", ") + std::string("low-pass ") +
                std::to_string(e.high_cut_hz) + " Hz";
    if (text.empty())
        text = "pass filter without corners";
    text += ", " + compressors(e);
    if (e.preset_eq_enabled)
        text += ", preset EQ";
    return text;
}

} // namespace

configuration_in_use check_configuration(session &s, const std::string &default_path,
                                         const std::string &override_path)
{
    configuration_in_use c;
    c.default_path = default_path;
    c.override_path = override_path;
    c.check = check_config_files(default_path, override_path, variant_of(s));
    for (const auto &e : c.check.enhancements)
        c.enhancements.emplace_back(e.name, describe(e));
    return c;
}

} // namespace c7ectl
