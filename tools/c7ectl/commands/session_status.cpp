// SPDX-License-Identifier: MIT
// What init's result means, the fall-back to the tree's configuration, and `status`.
#include "commands/session_status.h"

#include <alsa/asoundlib.h>
#include <jansson.h>
#include <unistd.h>

#include <cstdio>

#include "card/card.h"
#include "card/card_name.h"
#include "card/card_json.h"
#include "card/words.h"
#include "check/config_check.h"
#include "commands/command_support.h"
#include "host/library_config.h"
#include "host/plugin_host.h"
#include "support/json.h"
#include "support/text.h"

namespace c7ectl {

namespace {

std::string hex(uint32_t word) { return printf_string("%X", word); }

std::string conf_path(const session &s, const char *getter)
{
    auto fn = s.host.symbol_as<const char *(*)()>(getter);
    const char *path = fn != nullptr ? fn() : nullptr;
    return path != nullptr ? path : "";
}

bool readable(const std::string &path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

} // namespace

version_probe probe_version(const std::string &card)
{
    version_probe p;
    const auto cell = read_control(card, version_cell, p.alsa_error);
    if (!cell) {
        // -ENOENT is also what opening a card that is not there gives (no device node).
        if (p.alsa_error == -ENOENT) {
            const int opened = card_opens(card);
            if (opened < 0)
                p.alsa_error = opened;
            p.reachable = opened == 0;
        }
        return p;
    }
    p.reachable = true;
    p.has_cell = cell->type == cell_type::bytes && cell->bytes.size() >= word_bytes;
    if (p.has_cell)
        p.word = word_at(cell->bytes, 0);
    return p;
}

uint32_t expected_version(const session &s)
{
    auto fn = s.host.symbol_as<uint32_t (*)()>("dsp_def_get_library_version");
    return fn != nullptr ? fn() : 0;
}

int report_init(session &s, int result)
{
    const std::string what = "init " + s.card;
    int status = print_result(what, result);
    // A second init of a loaded library is refused and changes nothing: the first one stands.
    const bool loaded_before = s.init_result && *s.init_result == VL_OK;
    if (!loaded_before) {
        s.init_result = result;
        s.dsp_enabled = false;
    }
    // The console reads the version cell itself: the result alone cannot tell an unreachable
    // card from a version mismatch (the library is loaded with processing disabled after both).
    const version_probe p = probe_version(s.card);
    const uint32_t expected = expected_version(s);
    if (!p.reachable) {
        std::printf("%s: card unreachable: hw:%s: %s\n", what.c_str(), s.card.c_str(),
                    unreachable_cause(s.card, s.emulating, p.alsa_error).c_str());
        return status_setup;
    }
    if (!p.has_cell) {
        std::printf("%s: DSP processing disabled: hw:%s has no version cell %s (not this DSP "
                    "program)\n",
                    what.c_str(), s.card.c_str(), version_cell);
        return status_failed;
    }
    if (p.word != expected) {
        std::printf("%s: DSP processing disabled: version %s, expected %s; only the gain slot "
                    "works, on the codec's own output volume\n",
                    what.c_str(), hex(p.word).c_str(), hex(expected).c_str());
        return status_failed;
    }
    if (!loaded_before)
        s.dsp_enabled = result == VL_OK;
    return status;
}

std::vector<std::string> enhancements_in_force(const session &s)
{
    std::string base;
    std::string over;
    const library_config_record &record = library_config();
    if (record.loads > 0) {
        for (const file_verdict &f : record.files)
            if (f.use == file_use::used)
                (f.is_override ? over : base) = f.path;
    } else {
        const char *b = library_conf_path(false, plugin_conf_getter(false));
        const char *o = library_conf_path(true, plugin_conf_getter(true));
        base = b != nullptr ? b : "";
        over = o != nullptr && access(o, F_OK) == 0 ? o : "";
    }
    // An override alone is the whole configuration.
    if (base.empty())
        std::swap(base, over);
    std::vector<std::string> names;
    if (base.empty())
        return names;
    for (const auto &e : check_config_files(base, over, variant_of(s)).enhancements)
        names.push_back(e.name);
    return names;
}

void choose_config_pair(session &s, const std::string &config, const std::string &override_path,
                        const std::string &tree_config)
{
    if (!config.empty()) {
        set_config_pair(config, override_path);
        s.config_given = config;
        s.config_override_given = override_path;
        return;
    }
    const std::string installed = conf_path(s, "dsp_def_get_conf_path");
    if (readable(installed) || !readable(tree_config))
        return;
    // The library's own override still applies, as it would over an installed default.
    set_config_pair(tree_config, conf_path(s, "dsp_def_get_user_conf_path"));
    s.config_note = "no configuration at " + installed + ": the library reads the build tree's " +
                    tree_config + " instead";
}

int cmd_status(session &s, arg_reader &args)
{
    bool json = false;
    if (args.more() && args.peek() == "--json") {
        args.word("--json");
        json = true;
    }
    args.done();
    const version_probe p = probe_version(s.card);
    const uint32_t expected = expected_version(s);
    auto name_fn = s.host.symbol_as<const char *(*)()>("dsp_def_get_library_name");
    const std::string library = name_fn != nullptr && name_fn() != nullptr ? name_fn() : "?";
    const bool loaded = s.init_result && *s.init_result == VL_OK && !s.life.freed();
    // What the library itself reported of its last load, never the console's arguments.
    const library_config_record &record = library_config();
    const std::string config = describe_library_config(record);
    if (json) {
        json_t *root = json_object();
        json_object_set_new(root, "plugin", json_string(s.host.path().c_str()));
        json_object_set_new(root, "library", json_string(library.c_str()));
        json_object_set_new(root, "card", json_string(s.card.c_str()));
        json_object_set_new(root, "emulated", json_boolean(s.emulating));
        json_object_set_new(root, "cardReachable", json_boolean(p.reachable));
        json_object_set_new(root, "initResult",
                            s.init_result ? json_integer(*s.init_result) : json_null());
        json_object_set_new(root, "loaded", json_boolean(loaded));
        json_object_set_new(root, "dspEnabled", json_boolean(loaded && s.dsp_enabled));
        json_object_set_new(root, "versionRead",
                            p.has_cell ? json_string(hex(p.word).c_str()) : json_null());
        json_object_set_new(root, "versionExpected", json_string(hex(expected).c_str()));
        json_object_set_new(root, "configuration", json_string(config.c_str()));
        json_t *files = json_array();
        for (const auto &f : record.files)
            json_array_append_new(files, file_verdict_json(f));
        json_object_set_new(root, "configurationFiles", files);
        json_object_set_new(root, "enhancement",
                            s.enhancement.empty() ? json_null()
                                                  : json_string(s.enhancement.c_str()));
        json_object_set_new(root, "initDone", json_boolean(s.init_done));
        json_object_set_new(root, "freed", json_boolean(s.life.freed()));
        std::printf("%s\n", json_text_of(root).c_str());
        return p.reachable ? status_ok : status_setup;
    }
    std::printf("status:\n");
    std::printf("  plug-in: %s (%s)\n", s.host.path().c_str(), library.c_str());
    std::printf("  card: hw:%s%s, %s\n", s.card.c_str(), s.emulating ? " (emulated)" : "",
                p.reachable
                    ? "reachable"
                    : ("unreachable: " + unreachable_cause(s.card, s.emulating, p.alsa_error))
                          .c_str());
    std::printf("  version word: %s read, %s expected\n",
                p.has_cell ? hex(p.word).c_str() : (p.reachable ? "no version cell" : "none"),
                hex(expected).c_str());
    if (!s.init_result)
        std::printf("  library: not initialised (init)\n");
    else if (s.life.freed())
        std::printf("  library: freed\n");
    else
        std::printf("  library: %s, init answered %s\n", loaded ? "loaded" : "not loaded",
                    vl_error_name(static_cast<vl_error>(*s.init_result)));
    std::printf("  DSP processing: %s\n", loaded && s.dsp_enabled ? "enabled"
                                          : loaded                ? "disabled"
                                                                  : "off (not loaded)");
    std::printf("  configuration: %s\n", config.c_str());
    std::printf("  enhancement: %s\n",
                s.enhancement.empty() ? "none selected" : s.enhancement.c_str());
    std::printf("  init-done: %s\n", s.init_done ? "signalled (amplifier gains written)"
                                                 : "not signalled (amplifiers held muted)");
    // The whole status is shown, and the exit says the card could not be reached.
    return p.reachable ? status_ok : status_setup;
}

} // namespace c7ectl
