// SPDX-License-Identifier: MIT
// The command table, the dispatcher and what the handlers share.
#include <alsa/asoundlib.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "card/card.h"
#include "card/card_json.h"
#include "commands/command_support.h"
#include "emulation/emulation.h"
#include "host/ports.h"
#include "support/json.h"

namespace c7ectl {

namespace {

const command *find_command(std::string_view name);

int cmd_emu(session &s, arg_reader &args)
{
    if (!s.emulating)
        args.fail("the console is not emulating (started with --card)");
    return emu_command(args);
}

int cmd_help(session &, arg_reader &args)
{
    const std::string topic = args.more() ? args.word("command") : std::string();
    args.done();
    if (!topic.empty() && find_command(topic) == nullptr)
        args.fail("no command '" + topic + "'");
    print_help(topic);
    return status_ok;
}

int cmd_trace(session &s, arg_reader &args)
{
    const bool on = args.on_off("on or off");
    args.done();
    s.trace = on;
    std::printf("trace: %s\n", on ? "on" : "off");
    return status_ok;
}

// The card before and after one command, and the cells that changed, decoded.
int traced(session &s, const command &c, arg_reader &args)
{
    int alsa_error = 0;
    auto before = read_card(s.card, alsa_error);
    const int status = c.run(s, args);
    std::fflush(stdout);
    auto after = read_card(s.card, alsa_error);
    if (!before || !after) {
        std::printf("trace: cannot read hw:%s: ALSA error %d (%s)\n", s.card.c_str(), alsa_error,
                    snd_strerror(alsa_error));
        return status;
    }
    const auto changes = diff_snapshots(*before, *after);
    std::printf("trace: %zu cells changed on hw:%s\n", changes.size(), s.card.c_str());
    for (const auto &change : changes)
        std::printf("%s\n", format_change(change).c_str());
    return status;
}

int cmd_quit(session &s, arg_reader &args)
{
    args.done();
    s.quit = true;
    return status_ok;
}

constexpr std::array<command, 32> commands{{
    {"init", "init [CARD]", "initialise the library on hw:CARD (default: the session's card)",
     cmd_init},
    {"init-done", "init-done", "tell the library that the framework's start-up is complete",
     cmd_init_done},
    {"enhancement", "enhancement NAME", "select an enhancement of the configuration",
     cmd_enhancement},
    {"eq", "eq PORT BLOCK BAND DESIGN",
     "set one EQ band. BLOCK: comp, aux, preset, dynamic:BANK, protection, crossover or a "
     "number. DESIGN: bypass | raw B0 B1 B2 A1 A2 | peak HZ DB [Q] | lowshelf HZ DB [S] | "
     "highshelf HZ DB [S] | highpass HZ [Q] | lowpass HZ [Q]",
     cmd_eq},
    {"gain", "gain PORT DB|reapply", "set a port's gain, or re-apply the stored gain and mute",
     cmd_gain},
    {"mute", "mute PORT on|off", "mute or unmute a port", cmd_mute},
    {"amp", "amp PORT DB", "set the amplifier gain of an output port", cmd_amp},
    {"mixer", "mixer PORT [INPUT=DB ...]",
     "set the output mixing: each named audio channel at its gain, the others silent", cmd_mixer},
    {"loopback", "loopback on|off", "speaker loopback", cmd_loopback},
    {"mic-loopback", "mic-loopback on|off|N", "microphone loopback", cmd_mic_loopback},
    {"tone", "tone on|off [HZ DB] [muted]", "the tone generator (frequency and gain remembered)",
     cmd_tone},
    {"vad", "vad on|off", "voice-activity detector source", cmd_vad},
    {"two-way", "two-way on|off", "two-way communication", cmd_two_way},
    {"input-type", "input-type TYPE", "notify the input's connection type", cmd_input_type},
    {"supp-freq", "supp-freq LOW|none HIGH|none", "supported frequency range in Hz", cmd_supp_freq},
    {"bg-noise", "bg-noise PORT DB", "background-noise reference", cmd_bg_noise},
    {"levels", "levels PORT [flat|highpass|headroom|N] [processed|raw]",
     "read signal levels (default: flat, processed)", cmd_levels},
    {"dump", "dump", "the library's diagnostic dump (in the log)", cmd_dump},
    {"free", "free", "release the library (the table's free member)", cmd_free},
    {"table", "table PORT", "show the operation table the plug-in gives a port", cmd_table},
    {"config", "config [--force] PATH [OVERRIDE]",
     "check a configuration and load it into the library (config_load); refused when the check "
     "finds errors unless --force",
     cmd_config},
    {"check", "check [--print] [--json] PATH [OVERRIDE]",
     "check a configuration as the library will read it: syntax, types, ranges, DSP words, "
     "unknown keys; --print shows the merged result. Exit 0 clean, 1 warnings, 2 errors",
     cmd_check},
    {"controls", "controls [--json] [--save|--diff|--restore FILE] [TEXT]",
     "the card's controls (names containing TEXT) decoded, in name order; --save keeps them in "
     "FILE, --diff shows what differs from it, --restore writes it back",
     cmd_controls},
    {"status", "status [--json]",
     "what the console knows: card, version word read and expected, loaded, DSP processing, "
     "configuration, enhancement, init-done",
     cmd_status},
    {"plot", "plot FILE.svg", "draw the EQ chains' magnitude response as they stand on the card",
     cmd_plot},
    {"response", "response speaker|mic0|mic1 HZ...",
     "magnitude of an EQ chain on the card at the given frequencies", cmd_response},
    {"emu",
     "emu level SIGNAL[:processed]=DB | headroom N | version HEX | program FILE | remove "
     "CELL | lock CELL on|off | read-only CELL on|off | trace on|off | writes | unplug | "
     "replug",
     "drive the emulated codec", cmd_emu},
    {"trace", "trace on|off",
     "after each command that may change the card, print the cells it changed (the card read "
     "before and after; a real card too)",
     cmd_trace},
    {"help", "help [COMMAND]", "this text", cmd_help},
    {"?", "?", "same as help", cmd_help},
    {"quit", "quit", "end the session", cmd_quit},
    {"exit", "exit", "end the session", cmd_quit},
}};

// Commands that change nothing on the card: they read it, the files or the console.
constexpr std::array<std::string_view, 10> reading_commands{
    "table", "plot", "response", "status", "check", "help", "?", "quit", "exit", "trace"};

const command *find_command(std::string_view name)
{
    for (const auto &c : commands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

const char *range_text(const vl_range &r, char *buffer, size_t size)
{
    switch (r.kind) {
    case VL_RANGE_INT:
        std::snprintf(buffer, size, "%d..%d", r.min_int, r.max_int);
        break;
    case VL_RANGE_DOUBLE_STEP:
        std::snprintf(buffer, size, "%g..%g step %g", r.min, r.max, r.step);
        break;
    default:
        std::snprintf(buffer, size, "%g..%g", r.min, r.max);
        break;
    }
    return buffer;
}

bool range_set(const vl_range &r)
{
    return r.kind != 0 || r.min_int != 0 || r.max_int != 0 || r.min != 0.0 || r.max != 0.0 ||
           r.step != 0.0;
}

} // namespace

port_table table_for(session &s, const vl_port &port)
{
    port_table t;
    t.port = port;
    const vl_error ret = s.host.table_for(port, t.table);
    if (ret != VL_OK) {
        print_result("vl_vtable_export " + port_name(port), ret);
        t.status = status_failed;
    }
    return t;
}

port_table table_from_args(session &s, arg_reader &args)
{
    const std::string name = args.word("port (out, out0, in, in0, in1, none)");
    const auto port = parse_port(name);
    if (!port)
        args.fail("unknown port '" + name + "' (out, out0, in, in0, in1, none)");
    return table_for(s, *port);
}

void require_slot(arg_reader &args, const port_table &t, bool present, const char *slot_name)
{
    if (!present)
        args.fail("the table of port " + port_name(t.port) + " has no " + slot_name);
}

int print_result(const std::string &what, int result)
{
    if (result < 0)
        std::printf("%s: ALSA error %d (%s)\n", what.c_str(), result, snd_strerror(result));
    else
        std::printf("%s: %s (%s)\n", what.c_str(), vl_error_name(static_cast<vl_error>(result)),
                    vl_strerror(static_cast<vl_error>(result)));
    return result == VL_OK ? status_ok : status_failed;
}

int cmd_table(session &s, arg_reader &args)
{
    const bool json = args.flag("--json");
    port_table t = table_from_args(s, args);
    args.done();
    // The table is shown even when the plug-in refused the port: the common members are set.
    const vl_vtable &v = t.table;
    const std::array<std::pair<const char *, bool>, 21> slots{{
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
    const std::array<std::pair<const char *, const vl_range *>, 9> ranges{{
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
    if (json) {
        json_t *root = json_object();
        json_object_set_new(root, "port", json_string(port_name(t.port).c_str()));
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
        json_t *slot_list = json_array();
        for (const auto &[name, present] : slots) {
            if (present)
                json_array_append_new(slot_list, json_string(name));
        }
        json_object_set_new(root, "slots", slot_list);
        json_t *range_map = json_object();
        for (const auto &[name, range] : ranges) {
            if (!range_set(*range))
                continue;
            json_t *r = json_object();
            const bool integer = range->kind == VL_RANGE_INT;
            json_object_set_new(r, "min",
                                integer ? json_integer(range->min_int) : json_real(range->min));
            json_object_set_new(r, "max",
                                integer ? json_integer(range->max_int) : json_real(range->max));
            if (range->kind == VL_RANGE_DOUBLE_STEP)
                json_object_set_new(r, "step", json_real(range->step));
            json_object_set_new(range_map, name, r);
        }
        json_object_set_new(root, "ranges", range_map);
        json_object_set_new(root, "result",
                            json_string(t.status == status_ok ? "VL_OK" : "refused"));
        std::printf("%s\n", json_text_of(root).c_str());
        return t.status;
    }
    std::printf("table %s:\n", port_name(t.port).c_str());
    char r1[64];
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
    for (const auto &[name, present] : slots) {
        if (present)
            std::printf(" %s", name);
    }
    std::printf("\n");
    std::printf("  ranges:");
    for (const auto &[name, range] : ranges) {
        if (range_set(*range))
            std::printf(" %s %s", name, range_text(*range, r1, sizeof r1));
    }
    std::printf("\n");
    return t.status;
}

int run_command(session &s, const std::vector<std::string> &words)
{
    const command *c = find_command(words.at(0));
    try {
        if (c == nullptr)
            throw usage_error("unknown command '" + words[0] + "' (try 'help')");
        arg_reader args(words, c->usage);
        if (s.trace && !reads_only(c->name))
            return traced(s, *c, args);
        return c->run(s, args);
    } catch (const usage_error &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "c7ectl: error: %s\n", e.what());
        return status_usage;
    }
}

int run_line(session &s, std::string_view line, bool keep_going)
{
    std::vector<std::vector<std::string>> parsed;
    try {
        parsed = split_line(line);
    } catch (const usage_error &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "c7ectl: error: %s\n", e.what());
        return status_usage;
    }
    int first_failure = status_ok;
    for (const auto &words : parsed) {
        const int status = run_command(s, words);
        std::fflush(stdout);
        if (status != status_ok && first_failure == status_ok)
            first_failure = status;
        if ((status != status_ok && !keep_going) || s.quit)
            break;
    }
    return first_failure;
}

std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (const auto &c : commands)
        names.emplace_back(c.name);
    return names;
}

std::string command_usage(std::string_view name)
{
    const command *c = find_command(name);
    return c != nullptr ? c->usage : "";
}

bool reads_only(std::string_view name)
{
    for (auto r : reading_commands) {
        if (r == name)
            return true;
    }
    return false;
}

void print_help(std::string_view topic)
{
    if (!topic.empty()) {
        const command *c = find_command(topic);
        if (c == nullptr) {
            std::printf("no command '%.*s'\n", static_cast<int>(topic.size()), topic.data());
            return;
        }
        std::printf("%s\n    %s\n", c->usage, c->help);
        return;
    }
    std::printf("Commands (PORT: out, out0, in, in0, in1, none; ';' separates commands, '#' "
                "starts a comment):\n");
    for (const auto &c : commands)
        std::printf("  %-40s %s\n", c.usage, c.help);
}

} // namespace c7ectl
