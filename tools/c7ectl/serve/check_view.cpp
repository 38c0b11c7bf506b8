// SPDX-License-Identifier: MIT
// The configuration `serve` loads into the library, as the console's `check` reads it.
#include "serve/check_view.h"

#include "host/library_config.h"

namespace c7ectl {

namespace {

std::string compressors(const enhancement_summary &e)
{
    const bool low = e.settings.low_compression.enabled != 0;
    const bool high = e.settings.high_compression.enabled != 0;
    if (low && high)
        return "both compressors";
    if (low)
        return "low compressor";
    return high ? "high compressor" : "no compression";
}

std::string describe(const enhancement_summary &e)
{
    std::string text;
    const enhancement &s = e.settings;
    if (s.pass_filter_enabled == 0)
        text = "no pass filter";
    if (s.pass_filter_enabled != 0 && s.low_cut_freq >= 0)
        text = "high-pass " + std::to_string(s.low_cut_freq) + " Hz";
    if (s.pass_filter_enabled != 0 && s.high_cut_freq >= 0)
        text += (text.empty() ? "" : ", ") + std::string("low-pass ") +
                std::to_string(s.high_cut_freq) + " Hz";
    if (text.empty())
        text = "pass filter without corners";
    text += ", " + compressors(e);
    if (s.preset_eq_enabled != 0)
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
    c.variant = variant_of(s);
    c.check = check_config_files(default_path, override_path, c.variant);
    c.in_force = describe_library_config(library_config());
    c.library_files = library_config().files;
    for (const auto &e : c.check.enhancements)
        c.enhancements.emplace_back(e.name, describe(e));
    return c;
}

} // namespace c7ectl
