// SPDX-License-Identifier: MIT
// The command table, the dispatcher and what the handlers share.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "card/card.h"
#include "card/card_json.h"
#include "commands/command_support.h"
#include "commands/completion.h"
#include "host/ports.h"
#include "support/file_text.h"
#include "support/interrupt.h"

namespace c7ectl {

namespace {

const command *find_command(std::string_view name);

int cmd_help(session &, arg_reader &args)
{
    const std::string topic = args.more() ? args.word("command") : std::string();
    args.done();
    if (!topic.empty() && find_command(topic) == nullptr)
        args.fail("no command '" + topic + "'");
    print_help(topic);
    return status_ok;
}

int save_trace(session &s, arg_reader &args)
{
    const std::string file = args.word("script file");
    args.done();
    std::string why;
    if (!write_text_file(file, script_text(s), why)) {
        std::printf("trace --save: %s\n", why.c_str());
        return status_usage;
    }
    std::printf("trace --save: %zu requests of this session written to %s\n",
                s.script.lines().size(), file.c_str());
    return status_ok;
}

int cmd_trace(session &s, arg_reader &args)
{
    if (args.peek() == "--save") {
        args.word("--save");
        return save_trace(s, args);
    }
    const bool on = args.on_off("on, off or --save FILE");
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

constexpr std::array<command, 33> commands{{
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
     "check a configuration and re-host the library on it as a board's restart does (free, "
     "unload, load, init, init-done, the session's requests made again); refused when the "
     "check finds errors unless --force, and the library in force stays",
     cmd_config},
    {"check", "check [--print] [--json] PATH [OVERRIDE]",
     "check a configuration as the library will read it: syntax, types, ranges, DSP words, "
     "unknown keys; --print shows the merged result. Exit 0 clean, 1 warnings, 2 errors",
     cmd_check},
    {"controls",
     "controls [--json] [--save FILE|--diff FILE [FILE2]|--restore [--force] FILE] [TEXT] | "
     "controls get NAME | controls set NAME VALUE... | controls sget SCONTROL | "
     "controls sset SCONTROL VALUE... | controls scontrols | controls scontents",
     "the card's controls (names containing TEXT, in any case) decoded, in name order; --save "
     "keeps them in FILE, --diff shows FILE -> the card (or FILE -> FILE2), --restore writes "
     "FILE back (nothing when a cell cannot be written; --force writes what it can); get "
     "reads one control, set writes it (integers in range, on/off, items by name, bytes as "
     "0x12; comma or blank separated; one value for every channel); sget, sset, scontrols "
     "and scontents the simple controls, as amixer's commands of the same names",
     cmd_controls},
    {"status", "status [--json]",
     "what the console knows: card, version word read and expected, loaded, DSP processing, "
     "configuration, enhancement, init-done",
     cmd_status},
    {"plot", "plot FILE.svg", "draw the EQ chains' magnitude response as they stand on the card",
     cmd_plot},
    {"response", "response speaker|mic0|mic1 HZ...",
     "magnitude of an EQ chain on the card at the given frequencies", cmd_response},
    {"monitor", "monitor [--count N] [TEXT]",
     "print each control the card changes as it changes, decoded (names containing TEXT, in "
     "any case), until Ctrl-C or N events",
     cmd_monitor},
    {"emu",
     "emu level SIGNAL[:processed]=DB | headroom N | version HEX | program FILE | remove "
     "CELL | lock CELL on|off | read-only CELL on|off | fail-writes CELL N | trace on|off | "
     "writes | unplug | replug",
     "drive the emulated codec", cmd_emu},
    {"trace", "trace on|off | trace --save FILE",
     "after each command that may change the card, print the cells it changed (the card read "
     "before and after; a real card too); --save writes the session's requests to FILE as a "
     "script that c7ectl -f replays",
     cmd_trace},
    {"help", "help [COMMAND]", "this text", cmd_help},
    {"?", "?", "same as help", cmd_help},
    {"quit", "quit", "end the session", cmd_quit},
    {"exit", "exit", "end the session", cmd_quit},
}};

// Commands that change nothing on the card: they read it, the files or the console.
constexpr std::array<std::string_view, 11> reading_commands{"table", "plot",  "response", "status",
                                                            "check", "help",  "?",        "quit",
                                                            "exit",  "trace", "monitor"};

// Commands that touch neither the card nor the library: no emulated codec is loaded for them.
constexpr std::array<std::string_view, 6> cardless_commands{"check", "help", "?",
                                                            "quit",  "exit", "trace"};

const command *find_command(std::string_view name)
{
    for (const auto &c : commands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

// The requests that reach the card alone, as amixer's do, and so never need the plug-in: one
// control got or set, and the simple controls.
bool card_alone(const std::vector<std::string> &words)
{
    static constexpr std::array<std::string_view, 6> alone = {"get",       "set",      "sget",
                                                              "sset",      "scontrols", "scontents"};
    return words.size() > 1 && words[0] == "controls" &&
           std::find(alone.begin(), alone.end(), words[1]) != alone.end();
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

std::vector<std::string> request_values(arg_reader &args, bool set, const std::string &verb,
                                        const std::string &target)
{
    std::vector<std::string> values;
    while (set && args.more())
        values.push_back(args.word("value"));
    if (set && values.empty())
        args.fail(verb + " " + target + " needs a value");
    args.done();
    return values;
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

int run_command(session &s, const std::vector<std::string> &words)
{
    const command *c = find_command(words.at(0));
    try {
        if (c == nullptr)
            throw usage_error("unknown command '" + words[0] + "' (try 'help')");
        arg_reader args(words, c->usage);
        const bool cell_request =
            std::string_view(c->name) == "controls" && words.size() > 1 && (words[1] == "get" || words[1] == "set");
        if (!cell_request)
            s.cell_card.reset();
        if (!card_alone(words)) {
            if (const int loaded = load_library(s); loaded != status_ok)
                return loaded;
        }
        if (!needs_no_card(c->name)) {
            const int ready = ready_card(s);
            if (ready != status_ok)
                return ready;
        }
        if (s.echo) {
            std::string shown;
            for (const std::string &w : words)
                shown += (shown.empty() ? "" : " ") + quote_word(w);
            std::printf("> %s\n", shown.c_str());
        }
        const int status = s.trace && !reads_only(c->name) ? traced(s, *c, args) : c->run(s, args);
        if (s.writes && std::string_view(c->name) != "emu")
            print_command_writes(s);
        record_command(s, words, status);
        return status;
    } catch (const usage_error &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "c7ectl: error: %s\n", e.what());
        return status_usage;
    }
}

int load_library(session &s)
{
    const std::string why = s.host.load_chosen();
    if (why.empty())
        return status_ok;
    std::fflush(stdout);
    std::fprintf(stderr, "c7ectl: error: %s\n", why.c_str());
    return status_setup;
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
    int worst = status_ok;
    for (const auto &words : parsed) {
        const int status = run_command(s, words);
        std::fflush(stdout);
        worst = worse_status(worst, status);
        if ((status != status_ok && !keep_going) || s.quit)
            break;
        // A Ctrl-C during a chain gives up the rest of it, as it gives up a line being typed.
        if (&words != &parsed.back() && interrupt_waiting()) {
            std::printf("c7ectl: Ctrl-C: the rest of the line is not run\n");
            break;
        }
    }
    return worst;
}

int worse_status(int a, int b)
{
    // Severity, least first; a status outside the console's own counts as an error.
    auto rank = [](int status) {
        switch (status) {
        case status_ok:
            return 0;
        case status_usage:
            return 1;
        case status_failed:
            return 2;
        case status_setup:
            return 3;
        default:
            return 2;
        }
    };
    return rank(b) > rank(a) ? b : a;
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

bool needs_no_card(std::string_view name)
{
    for (auto c : cardless_commands) {
        if (c == name)
            return true;
    }
    return false;
}

int ready_card(session &s)
{
    if (!s.prepare_card)
        return status_ok;
    const int status = s.prepare_card();
    if (status == status_ok)
        s.prepare_card = nullptr;
    return status;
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
