// SPDX-License-Identifier: MIT
// `table PORT`: the operation table the plug-in gives a port, as text or JSON.
#include <array>
#include <cstdio>
#include <utility>

#include "commands/command_support.h"
#include "host/ports.h"
#include "support/json.h"
#include "support/text.h"

namespace c7ectl {

namespace {

using slot_row = std::pair<const char *, bool>;
using range_row = std::pair<const char *, const vl_range *>;

std::array<slot_row, 21> slots_of(const vl_vtable &v)
{
    return {{
        {"init", v.init != nullptr},
        {"init_complete", v.init_complete != nullptr},
        {"set_iir_band", v.set_iir_band != nullptr},
        {"set_enhancement", v.set_enhancement != nullptr},
        {"get_levels", v.get_levels != nullptr},
        {"set_vad", v.set_vad != nullptr},
        {"set_aec_gain_limit", v.set_aec_gain_limit != nullptr},
        {"set_tone_gen", v.set_tone_gen != nullptr},
        {"set_loopback_mode", v.set_loopback_mode != nullptr},
        {"set_mic_loopback_mode", v.set_mic_loopback_mode != nullptr},
        {"set_amp_gain", v.set_amp_gain != nullptr},
        {"set_xo_gain", v.set_xo_gain != nullptr},
        {"set_xo_delay", v.set_xo_delay != nullptr},
        {"print_debug", v.print_debug != nullptr},
        {"set_mixer_mode", v.set_mixer_mode != nullptr},
        {"set_supp_freq_range", v.set_supp_freq_range != nullptr},
        {"set_bg_noise_ref", v.set_bg_noise_ref != nullptr},
        {"free", v.free != nullptr},
        {"gain_ops", v.gain_ops[0] != nullptr},
        {"notify_input_type", v.notify_input_type != nullptr},
        {"set_two_way_communication", v.set_two_way_communication != nullptr},
    }};
}

std::array<range_row, 9> ranges_of(const vl_vtable &v)
{
    return {{
        {"tone_frequency", &v.tone_frequency_range},
        {"tone_gain", &v.tone_gain_range},
        {"amp_gain", &v.amp_gain_range},
        {"xo_gain", &v.xo_gain_range},
        {"xo_delay", &v.xo_delay_range},
        {"mixer_gain", &v.mixer_gain_range},
        {"supp_freq", &v.supp_freq_range},
        {"bg_noise_ref", &v.bg_noise_ref_range},
        {"stepped", &v.stepped_range},
    }};
}

// A range the table leaves all zero is one the port does not have.
bool range_set(const vl_range &r)
{
    return r.kind != 0 || r.min_int != 0 || r.max_int != 0 || r.min != 0.0 || r.max != 0.0 ||
           r.step != 0.0;
}

std::string range_text(const vl_range &r)
{
    switch (r.kind) {
    case VL_RANGE_INT:
        return printf_string("%d..%d", r.min_int, r.max_int);
    case VL_RANGE_DOUBLE_STEP:
        return printf_string("%g..%g step %g", r.min, r.max, r.step);
    default:
        return printf_string("%g..%g", r.min, r.max);
    }
}

void add_counts_json(json_t *root, const vl_vtable &v)
{
    json_object_set_new(root, "libName", json_string(v.lib_name != nullptr ? v.lib_name : ""));
    json_object_set_new(root, "channels", json_integer(static_cast<json_int_t>(v.channels)));
    json_object_set_new(root, "sampleRate", json_integer(v.sample_rate));
    json_t *bands = json_array();
    for (size_t b : v.eq_bands)
        json_array_append_new(bands, json_integer(static_cast<json_int_t>(b)));
    json_object_set_new(root, "eqBands", bands);
    for (const auto &[key, value] :
         {std::pair{"levelsEnabled", static_cast<json_int_t>(v.levels_enabled)},
          std::pair{"levelsFirstChannel", static_cast<json_int_t>(v.levels_first_channel)},
          std::pair{"levelsOutput", static_cast<json_int_t>(v.levels_output)},
          std::pair{"toneEnabled", static_cast<json_int_t>(v.tone_enabled)},
          std::pair{"mixerCount", static_cast<json_int_t>(v.mixer_count)},
          std::pair{"xoCount", static_cast<json_int_t>(v.xo_count)},
          std::pair{"bankCount", static_cast<json_int_t>(v.bank_count)}})
        json_object_set_new(root, key, json_integer(value));
}

json_t *range_json(const vl_range &range)
{
    json_t *r = json_object();
    const bool integer = range.kind == VL_RANGE_INT;
    json_object_set_new(r, "min", integer ? json_integer(range.min_int) : json_real(range.min));
    json_object_set_new(r, "max", integer ? json_integer(range.max_int) : json_real(range.max));
    if (range.kind == VL_RANGE_DOUBLE_STEP)
        json_object_set_new(r, "step", json_real(range.step));
    return r;
}

void print_table_json(const port_table &t)
{
    const vl_vtable &v = t.table;
    json_t *root = json_object();
    json_object_set_new(root, "port", json_string(port_name(t.port).c_str()));
    add_counts_json(root, v);
    json_t *slot_list = json_array();
    for (const auto &[name, present] : slots_of(v)) {
        if (present)
            json_array_append_new(slot_list, json_string(name));
    }
    json_object_set_new(root, "slots", slot_list);
    json_t *range_map = json_object();
    for (const auto &[name, range] : ranges_of(v)) {
        if (range_set(*range))
            json_object_set_new(range_map, name, range_json(*range));
    }
    json_object_set_new(root, "ranges", range_map);
    json_object_set_new(root, "result", json_string(t.status == status_ok ? "VL_OK" : "refused"));
    std::printf("%s\n", json_text_of(root).c_str());
}

void print_table_text(const port_table &t)
{
    const vl_vtable &v = t.table;
    std::printf("table %s:\n", port_name(t.port).c_str());
    std::printf("  lib_name %s, channels %zu, sample_rate %u, eq_bands %zu %zu %zu %zu %zu %zu "
                "%zu\n",
                v.lib_name != nullptr ? v.lib_name : "(none)", v.channels, v.sample_rate,
                v.eq_bands[0], v.eq_bands[1], v.eq_bands[2], v.eq_bands[3], v.eq_bands[4],
                v.eq_bands[5], v.eq_bands[6]);
    std::printf("  levels_enabled %u, levels_first_channel %u, levels_output %u, tone_enabled %u, "
                "mixer_count %zu, xo_count %zu, bank_count %zu\n",
                v.levels_enabled, v.levels_first_channel, v.levels_output, v.tone_enabled,
                v.mixer_count, v.xo_count, v.bank_count);
    std::printf("  slots:");
    for (const auto &[name, present] : slots_of(v)) {
        if (present)
            std::printf(" %s", name);
    }
    std::printf("\n");
    std::printf("  ranges:");
    for (const auto &[name, range] : ranges_of(v)) {
        if (range_set(*range))
            std::printf(" %s %s", name, range_text(*range).c_str());
    }
    std::printf("\n");
}

} // namespace

int cmd_table(session &s, arg_reader &args)
{
    const bool json = args.flag("--json");
    port_table t = table_from_args(s, args);
    args.done();
    // The table is shown even when the plug-in refused the port: the common members are set.
    if (json)
        print_table_json(t);
    else
        print_table_text(t);
    return t.status;
}

} // namespace c7ectl
