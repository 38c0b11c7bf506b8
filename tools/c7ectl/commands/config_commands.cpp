// SPDX-License-Identifier: MIT
// Commands on the configuration: check (the console's own reading) and config (the library's
// config_load, behind the same checks).
#include <cstdio>

#include "check/config_check.h"
#include "commands/command_support.h"
#include "commands/reload.h"
#include "host/library_config.h"

namespace c7ectl {

// The variant's capabilities, asked from the hosted plug-in; this library's when it does not
// export them.
config_variant variant_of(const session &s)
{
    config_variant v;
    auto ask = [&](const char *name, bool &out) {
        if (const auto getter = s.host.symbol_as<bool (*)()>(name))
            out = getter();
    };
    ask("dsp_def_get_has_limiter", v.has_limiter);
    ask("dsp_def_get_has_limiter_with_delay", v.has_limiter_with_delay);
    ask("dsp_def_get_splitted_compressors", v.splitted_compressors);
    ask("dsp_def_get_has_vad", v.has_vad);
    return v;
}

namespace {

struct config_args {
    std::string path;
    std::string override_path;
    bool print = false;
    bool json = false;
    bool force = false;
};

config_args read_config_args(arg_reader &args, bool for_check)
{
    config_args a;
    while (args.more() && args.peek().starts_with("--")) {
        const std::string option = args.word("option");
        if (for_check && option == "--print")
            a.print = true;
        else if (for_check && option == "--json")
            a.json = true;
        else if (!for_check && option == "--force")
            a.force = true;
        else
            args.fail("unknown option '" + option + "'");
    }
    a.path = args.word("configuration file");
    if (args.more())
        a.override_path = args.word("override file");
    args.done();
    return a;
}

std::string summary_line(const check_result &r)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%zu errors, %zu warnings, %zu notes",
                  r.count(check_severity::error), r.count(check_severity::warning),
                  r.count(check_severity::note));
    return buffer;
}

} // namespace

int cmd_check(session &s, arg_reader &args)
{
    const config_args a = read_config_args(args, true);
    const check_result r = check_config_files(a.path, a.override_path, variant_of(s));
    if (a.json) {
        std::printf("%s\n", check_result_json(r).c_str());
        return r.status();
    }
    std::fputs(format_files(r).c_str(), stdout);
    std::fputs(format_findings(r).c_str(), stdout);
    if (r.parsed && a.print)
        std::printf("%s\n", r.merged_json().c_str());
    std::fputs(format_settings(r).c_str(), stdout);
    std::printf("check %s%s: %s\n", a.path.c_str(),
                a.override_path.empty() ? "" : (" + " + a.override_path).c_str(),
                summary_line(r).c_str());
    return r.status();
}

int cmd_config(session &s, arg_reader &args)
{
    const config_args a = read_config_args(args, false);
    const std::string what = "config " + a.path;
    const check_result r = check_config_files(a.path, a.override_path, variant_of(s));
    std::fputs(format_findings(r).c_str(), stdout);
    if (r.status() == 2 && !a.force) {
        // The library would log and fall back to defaults; the console refuses instead, as it
        // refuses out-of-range values in its other commands. The library in force stays.
        std::printf("%s: not loaded: %s (see 'check'; --force loads it anyway)\n", what.c_str(),
                    summary_line(r).c_str());
        return status_usage;
    }
    if (!s.host.loaded())
        args.fail("no plug-in is loaded");
    // The library keeps the enhancements of its first load and refuses a name it holds, so a
    // new configuration needs a new life of the library, as a board's restart gives it.
    const bool living = s.life.living();
    if (living)
        std::printf("%s: re-hosting the library: free, unload, load, init%s, then the "
                    "session's requests again\n",
                    what.c_str(), s.life.init_done_called() ? ", init-done" : "");
    const reload_outcome out = reload_library(s, a.path, a.override_path);
    if (!out.problem.empty()) {
        std::printf("%s: the library could not be hosted again: %s\n", what.c_str(),
                    out.problem.c_str());
        return out.status;
    }
    if (!living) {
        std::printf("%s: the plug-in is loaded afresh; 'init' starts the library on %s%s\n",
                    what.c_str(), a.path.c_str(),
                    a.override_path.empty() ? "" : (" + " + a.override_path).c_str());
        return status_ok;
    }
    if (out.cells_restored != 0)
        std::printf("%s: %zu cells the old library changed put back as they were before its "
                    "first init\n",
                    what.c_str(), out.cells_restored);
    std::printf("%s: the library now uses: %s\n", what.c_str(), out.library_files.c_str());
    for (const auto &line : out.refused)
        std::printf("%s: not made again: %s\n", what.c_str(), line.c_str());
    if (!out.card_read)
        std::printf("%s: reloaded, %zu requests made again; hw:%s could not be read to compare\n",
                    what.c_str(), out.requests, s.card.c_str());
    else if (out.cells_changed == 0)
        // Never the library's VL_OK for a card the files did not change.
        std::printf("%s: reloaded, %zu requests made again; no cell of hw:%s changed (the files "
                    "set what the card already held)\n",
                    what.c_str(), out.requests, s.card.c_str());
    else
        std::printf("%s: reloaded, %zu requests made again; %zu cells of hw:%s changed\n",
                    what.c_str(), out.requests, out.cells_changed, s.card.c_str());
    return out.status;
}

} // namespace c7ectl
