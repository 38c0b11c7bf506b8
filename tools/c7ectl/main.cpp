// SPDX-License-Identifier: MIT
// c7ectl: the host console of the c7e plug-in. Loads the plug-in as the framework does and
// calls the slots of its port tables from commands given on the command line, in script files
// or on standard input. Built again as the serve program (C7ECTL_SERVE_PROGRAM), which
// `c7ectl serve` executes: only that program maps the HTTP server's libraries.
#include <getopt.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <alsa/asoundlib.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "card/card_name.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "commands/session_status.h"
#include "emulation/emulation.h"
#include "host/default_paths.h"
#include "host/held_lines.h"
#include "host/log_sink.h"
#include "support/file_text.h"
#include "support/parse.h"
#include "support/text.h"
#ifdef C7ECTL_SERVE_PROGRAM
#include "serve/serve.h"
#endif

#ifndef C7ECTL_VERSION
#define C7ECTL_VERSION "unknown"
#endif

namespace {

using namespace c7ectl;

struct source {
    enum kind { text, file } kind;
    std::string value;
};

struct options {
    std::string plugin;
    std::string card;
    bool card_given = false;
    bool emulate = false;
    std::string alsa_config;
    std::string state_file;
    std::vector<std::pair<std::string, std::string>> emulation;
    bool trace = false;
    bool echo = false;
    bool writes = false;
    bool trace_access = false;
    bool show_version = false;
    bool keep_going = false;
    int log_mask = LOG_UPTO(LOG_DEBUG);
    std::string log_level_given;
    std::vector<source> sources;
    std::vector<std::string> words;
    bool serve = false; // `c7ectl serve [OPTIONS]`
    std::string listen;
    std::string config;
    std::string config_override;
    std::string header_timeout;  // serve: milliseconds a client has to deliver the headers
    std::string request_timeout; // serve: milliseconds a client has to deliver a request
    bool watch = false;          // serve: reload when a configuration file changes
};

void usage(FILE *out)
{
    std::fprintf(
        out, "Usage: c7ectl [OPTIONS] [COMMAND [ARGS...] [';' COMMAND ...]]\n"
             "       c7ectl serve [--listen ADDR:PORT] [--config PATH [--config-override PATH]]\n"
             "                    [--header-timeout MS] [--request-timeout MS] [--watch]\n"
             "                    [OPTIONS]\n"
             "                    (the tuning page; see docs/console.md)\n"
             "Hosts the c7e plug-in and calls its slots. Without commands, reads them from\n"
             "standard input (with a prompt on a terminal).\n\n"
             "  -p, --plugin PATH       the plug-in to load (default: the one built or\n"
             "                          installed with the console)\n"
             "  -c, --card N|ID|hw:ID   drive this real card instead of the emulator: its\n"
             "                          index, its id or its control device\n"
             "  -D, --device hw:ID      the same, as a control device name\n"
             "      --emulate           run on the emulated codec (default without --card)\n"
             "      --alsa-config PATH  ALSA configuration that serves the emulated card\n"
             "      --config PATH       start the library on this configuration file\n"
             "      --config-override PATH\n"
             "                          ... and this override (else none)\n"
             "      --level SIG[:processed|:raw]=DB\n"
             "                          emulated signal level in dBFS (SIG: mic0, mic1, out)\n"
             "      --headroom N        emulated headroom counter (3 dB steps)\n"
             "      --program FILE      load another DSP program description\n"
             "      --version-word HEX  the emulated program's version word\n"
             "      --remove-cell NAME  take a cell out of the emulated program\n"
             "      --trace             after each command, print the cells it changed on the\n"
             "                          card (emulated or real)\n"
             "      --trace-access      print every emulated device access on stderr\n"
             "      --writes            after each command, list what was written to the\n"
             "                          emulated card\n"
             "      --echo              print each command before it runs, and a script's\n"
             "                          comment lines\n"
             "      --state FILE        keep the emulated card's state in FILE (read at start,\n"
             "                          rewritten on every change)\n"
             "  -e, --execute CMDS      run commands (';' separated); may repeat\n"
             "  -f, --file FILE         run a script ('-' for standard input); may repeat\n"
             "  -k, --keep-going        go on after a failing command; exit with the worst\n"
             "                          status seen (3, then 1, then 2)\n"
             "      --log-level LEVEL   show library messages up to err, warning or info\n"
             "  -V, --version           the console's and the plug-in's versions\n"
             "  -h, --help              this text; 'c7ectl help' lists the commands\n\n"
             "Exit status: 0 success, 1 the plug-in or card reported an error, 2 bad input,\n"
             "3 the plug-in or card could not be reached.\n");
}

void short_usage()
{
    std::fputs("Usage: c7ectl [OPTIONS] [COMMAND [ARGS...] [';' COMMAND ...]]  "
               "(c7ectl --help for the options)\n",
               stderr);
}

bool parse_log_level(const std::string &text, int &mask)
{
    if (text == "err" || text == "error")
        mask = LOG_UPTO(LOG_ERR);
    else if (text == "warning")
        mask = LOG_UPTO(LOG_WARNING);
    else if (text == "info")
        mask = LOG_UPTO(LOG_DEBUG);
    else
        return false;
    return true;
}

// Long options without a short form.
enum long_only : int {
    opt_emulate = 256,
    opt_alsa_config,
    opt_level,
    opt_headroom,
    opt_program,
    opt_version,
    opt_remove,
    opt_trace,
    opt_log_level,
    opt_state,
    opt_trace_access,
    opt_listen,
    opt_config,
    opt_config_override,
    opt_request_timeout,
    opt_header_timeout,
    opt_echo,
    opt_writes,
    opt_watch
};

constexpr std::array<option, 28> long_options{{
    {"plugin", required_argument, nullptr, 'p'},
    {"card", required_argument, nullptr, 'c'},
    {"device", required_argument, nullptr, 'D'},
    {"emulate", no_argument, nullptr, opt_emulate},
    {"alsa-config", required_argument, nullptr, opt_alsa_config},
    {"level", required_argument, nullptr, opt_level},
    {"headroom", required_argument, nullptr, opt_headroom},
    {"program", required_argument, nullptr, opt_program},
    {"version-word", required_argument, nullptr, opt_version},
    {"remove-cell", required_argument, nullptr, opt_remove},
    {"trace", no_argument, nullptr, opt_trace},
    {"trace-access", no_argument, nullptr, opt_trace_access},
    {"version", no_argument, nullptr, 'V'},
    {"state", required_argument, nullptr, opt_state},
    {"execute", required_argument, nullptr, 'e'},
    {"file", required_argument, nullptr, 'f'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"log-level", required_argument, nullptr, opt_log_level},
    {"help", no_argument, nullptr, 'h'},
    {"listen", required_argument, nullptr, opt_listen},
    {"config", required_argument, nullptr, opt_config},
    {"config-override", required_argument, nullptr, opt_config_override},
    {"request-timeout", required_argument, nullptr, opt_request_timeout},
    {"header-timeout", required_argument, nullptr, opt_header_timeout},
    {"echo", no_argument, nullptr, opt_echo},
    {"writes", no_argument, nullptr, opt_writes},
    {"watch", no_argument, nullptr, opt_watch},
    {nullptr, 0, nullptr, 0},
}};

// The options that shape the emulated codec before the session starts; false for any other.
bool take_emulation_option(int c, const char *value, options &o)
{
    switch (c) {
    case opt_emulate:
        o.emulate = true;
        return true;
    case opt_alsa_config:
        o.alsa_config = value;
        return true;
    case opt_level:
        o.emulation.emplace_back("level", value);
        return true;
    case opt_headroom:
        o.emulation.emplace_back("headroom", value);
        return true;
    case opt_program:
        o.emulation.emplace_back("program", value);
        return true;
    case opt_version:
        o.emulation.emplace_back("version", value);
        return true;
    case opt_remove:
        o.emulation.emplace_back("remove", value);
        return true;
    case opt_trace_access:
        o.trace_access = true;
        return true;
    case opt_writes:
        o.writes = true;
        return true;
    case opt_state:
        o.state_file = value;
        return true;
    default:
        return false;
    }
}

// The options of the session itself: the plug-in, the card, the library's files, what to run.
bool take_session_option(int c, const char *value, options &o)
{
    switch (c) {
    case 'p':
        o.plugin = value;
        return true;
    case 'c':
    case 'D':
        o.card = value;
        o.card_given = true;
        return true;
    case opt_trace:
        o.trace = true;
        return true;
    case opt_echo:
        o.echo = true;
        return true;
    case 'V':
        o.show_version = true;
        return true;
    case opt_listen:
        o.listen = value;
        return true;
    case opt_config:
        o.config = value;
        return true;
    case opt_config_override:
        o.config_override = value;
        return true;
    case opt_request_timeout:
        o.request_timeout = value;
        return true;
    case opt_header_timeout:
        o.header_timeout = value;
        return true;
    case opt_watch:
        o.watch = true;
        return true;
    case 'e':
        o.sources.push_back({source::text, value});
        return true;
    case 'f':
        o.sources.push_back({source::file, value});
        return true;
    case 'k':
        o.keep_going = true;
        return true;
    default:
        return false;
    }
}

// What getopt_long returned for an option that is not a plain setting: the log level, help and
// the mistakes. Returns -1 to go on, else the exit status.
int take_other_option(int c, char **argv, options &o)
{
    switch (c) {
    case opt_log_level:
        o.log_level_given = optarg;
        if (!parse_log_level(optarg, o.log_mask)) {
            std::fprintf(stderr, "c7ectl: error: log level '%s' is not err, warning or info\n",
                         optarg);
            return status_usage;
        }
        return -1;
    case 'h':
        usage(stdout);
        return status_ok;
    case ':':
        std::fprintf(stderr, "c7ectl: error: option '%s' needs a value\n", argv[optind - 1]);
        short_usage();
        return status_usage;
    default:
        if (optopt != 0)
            std::fprintf(stderr, "c7ectl: error: unknown option '-%c'\n", optopt);
        else
            std::fprintf(stderr, "c7ectl: error: unknown option '%s'\n", argv[optind - 1]);
        short_usage();
        return status_usage;
    }
}

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char **argv, options &o)
{
    int c = 0;
    // The console says what was wrong itself, in its own words.
    opterr = 0;
    // '+': stop at the first command word, so that command arguments such as -6 are not options.
    while ((c = getopt_long(argc, argv, "+:p:c:D:e:f:khV", long_options.data(), nullptr)) != -1) {
        if (take_emulation_option(c, optarg, o) || take_session_option(c, optarg, o))
            continue;
        const int status = take_other_option(c, argv, o);
        if (status >= 0)
            return status;
    }
    for (int i = optind; i < argc; ++i)
        o.words.emplace_back(argv[i]);
    return -1;
}

#ifndef C7ECTL_SERVE_PROGRAM
// The console's commands (the serve program takes none).

// Command-line words joined back into one line; words with blanks or specials keep their quotes.
std::string words_to_line(const std::vector<std::string> &words)
{
    std::string line;
    for (const auto &w : words) {
        if (!line.empty())
            line += ' ';
        // A lone ';' still separates commands; inside a word it does not.
        const bool plain =
            w == ";" || (!w.empty() && w.find_first_of(" \t\"'#;") == std::string::npos);
        // A word with a double quote in it goes in single quotes, any other in double quotes.
        const char quote = w.find('"') != std::string::npos ? '\'' : '"';
        line += plain ? w : quote + w + quote;
    }
    return line;
}

int run_stream(session &s, std::istream &in, const std::string &name, bool keep_going)
{
    int worst = status_ok;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // With --echo a script's comments narrate it.
        if (s.echo && line.find_first_not_of(" \t") != std::string::npos &&
            line[line.find_first_not_of(" \t")] == '#')
            std::printf("%s\n", line.substr(line.find_first_not_of(" \t")).c_str());
        // A NUL would be lost between the words: the line is refused whole, not run in part.
        int status = status_usage;
        if (line.find('\0') != std::string::npos)
            std::fprintf(stderr, "c7ectl: error: %s line %zu holds a NUL byte\n", name.c_str(),
                         number);
        else
            status = run_line(s, line, keep_going);
        worst = worse_status(worst, status);
        if (s.quit)
            break;
        if (status != status_ok && !keep_going) {
            std::fprintf(stderr, "c7ectl: stopped at %s line %zu\n", name.c_str(), number);
            break;
        }
        // With -k the failure is passed over: say where, since the message may not.
        if (status != status_ok)
            std::fprintf(stderr, "c7ectl: went on past %s line %zu\n", name.c_str(), number);
    }
    return worst;
}

// Standard input as a stream, made only when a script comes from it. The console includes no
// <iostream>: its standard streams would be set up in every run, which costs a one-shot request
// (`controls set`) a good part of its start where instructions are dear (QEMU).
int run_standard_input(session &s, bool keep_going)
{
    __gnu_cxx::stdio_filebuf<char> buffer(stdin, std::ios::in);
    std::istream in(&buffer);
    return run_stream(s, in, "standard input", keep_going);
}

int run_sources(session &s, const options &o)
{
    // With -k the session goes on after a failure and ends with the worst status seen.
    int worst = status_ok;
    auto note = [&](int status) {
        worst = worse_status(worst, status);
        return status == status_ok || o.keep_going;
    };
    for (const auto &src : o.sources) {
        int status = status_ok;
        if (src.kind == source::text) {
            status = run_line(s, src.value, o.keep_going);
        } else if (src.value == "-") {
            status = run_standard_input(s, o.keep_going);
        } else {
            std::string why;
            if (const auto text = read_text_file(src.value, why)) {
                std::istringstream in(*text);
                status = run_stream(s, in, src.value, o.keep_going);
            } else {
                std::fprintf(stderr, "c7ectl: error: -f: %s\n", why.c_str());
                status = status_usage;
            }
        }
        if (!note(status) || s.quit)
            return worst;
    }
    if (!o.words.empty()) {
        note(run_line(s, words_to_line(o.words), o.keep_going));
        return worst;
    }
    if (o.sources.empty()) {
        if (isatty(STDIN_FILENO) != 0) {
            // The prompt completes the library's names from its first line on.
            if (const int loaded = load_library(s); loaded != status_ok)
                return loaded;
            run_prompt(s, default_line_editor());
        }
        else
            note(run_standard_input(s, o.keep_going));
    }
    return worst;
}

#endif

// alsa-lib's own complaints (a card it cannot find) with their own prefix.
void alsa_lib_message(const char *file, int line, const char *function, int err, const char *format,
                      ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vprintf_string(format, args);
    va_end(args);
    show_alsa_line(printf_string("%s:%d (%s): %s%s%s", file, line, function, text.c_str(),
                                 err != 0 ? ": " : "", err != 0 ? snd_strerror(err) : ""));
}

int print_version(const session &s, const std::string &load_error)
{
    std::printf("c7ectl %s\n", C7ECTL_VERSION);
    if (!load_error.empty()) {
        std::printf("plug-in: not loaded: %s\n", load_error.c_str());
        return status_setup;
    }
    const uint32_t version = expected_version(s);
    std::printf("plug-in: %s, DSP program version %X\n", s.host.path().c_str(), version);
    return status_ok;
}

// Options that do not fit together. Returns -1 to go on, else the exit status.
int check_combination(const options &o)
{
    if (!o.serve && (!o.listen.empty() || !o.request_timeout.empty() ||
                     !o.header_timeout.empty() || o.watch)) {
        std::fprintf(stderr, "c7ectl: error: --listen, --header-timeout, --request-timeout and "
                             "--watch belong to 'c7ectl serve'\n");
        return status_usage;
    }
    for (const auto &[name, text] : {std::pair{"--header-timeout", &o.header_timeout},
                                     std::pair{"--request-timeout", &o.request_timeout}}) {
        const auto ms = text->empty() ? std::optional<int64_t>(1) : parse_int(*text);
        if (!ms || *ms < 1 || *ms > 3600000) {
            std::fprintf(stderr, "c7ectl: error: %s '%s' is not 1 to 3600000 ms\n", name,
                         text->c_str());
            return status_usage;
        }
    }
    if (!o.config_override.empty() && o.config.empty()) {
        std::fprintf(stderr, "c7ectl: error: --config-override needs --config\n");
        return status_usage;
    }
    if (o.serve && (!o.words.empty() || !o.sources.empty())) {
        std::fprintf(stderr, "c7ectl: error: serve takes no commands\n");
        return status_usage;
    }
    return -1;
}

// Emulation options without the emulated codec. Returns -1 to go on, else the exit status.
int check_emulation(const session &s, const options &o)
{
    if (!s.emulating &&
        (!o.emulation.empty() || o.trace_access || o.writes || !o.state_file.empty())) {
        std::fprintf(stderr,
                     "c7ectl: error: emulation options need the emulated codec (--emulate)\n");
        return status_usage;
    }
    return -1;
}

// Points alsa-lib at the emulated codec and sets it up as the options say, before the first
// alsa-lib call that opens a card: at the first command that needs one, so that a command that
// needs none (check, help) runs where the emulator is not installed.
int prepare_emulation(const options &o)
{
    if (const std::string why = load_emulator(default_emulator_library()); !why.empty()) {
        std::fprintf(stderr, "c7ectl: error: %s\n", why.c_str());
        return status_setup;
    }
    const std::string config = o.alsa_config.empty() ? default_emulator_config() : o.alsa_config;
    if (config.empty() || access(config.c_str(), R_OK) != 0) {
        std::fprintf(stderr,
                     "c7ectl: error: emulator ALSA configuration '%s' not found "
                     "(use --alsa-config)\n",
                     config.c_str());
        return status_setup;
    }
    // Before the first card is opened, so that "hw:emu" resolves to the emulated codec.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // Read by the emulator when it first builds the card, which is below.
    if (!o.state_file.empty())
        setenv("VANTREL_EMU_STATE", o.state_file.c_str(), 1);
    for (const auto &[option, value] : o.emulation) {
        const std::string error = apply_emulation_option(option, value);
        if (!error.empty()) {
            std::fprintf(stderr, "c7ectl: error: %s\n", error.c_str());
            return status_usage;
        }
    }
    if (o.trace_access)
        apply_emulation_option("trace", "on");
    return status_ok;
}

#ifdef C7ECTL_SERVE_PROGRAM
// The tuning page: this program's one task.
int run_serve(session &s, const options &o)
{
    if (const int ready = ready_card(s); ready != status_ok)
        return ready;
    serve_options so;
    if (!o.listen.empty())
        so.listen = o.listen;
    so.config = o.config;
    so.config_override = o.config_override;
    if (!o.header_timeout.empty())
        so.header_timeout_ms = static_cast<int>(*parse_int(o.header_timeout));
    if (!o.request_timeout.empty())
        so.request_timeout_ms = static_cast<int>(*parse_int(o.request_timeout));
    so.watch = o.watch;
    return serve(s, so);
}
#else
// `c7ectl serve ARGS`: the serve program in this process's place (the same process, so that
// whoever started `c7ectl serve` stops the server), with the same arguments. Returns only when
// it cannot be started.
int exec_serve(char **argv)
{
    std::string program = default_serve_program();
    argv[0] = program.data();
    execv(program.c_str(), argv);
    const int why = errno;
    if (why == ENOENT)
        std::fprintf(stderr, "c7ectl: error: serve is not installed (no %s)\n", program.c_str());
    else
        std::fprintf(stderr, "c7ectl: error: serve: %s: %s\n", program.c_str(),
                     std::strerror(why));
    return status_setup;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    options o;
    // `c7ectl serve ...` takes the console's options after the word.
    std::vector<char *> arguments(argv, argv + argc);
    const bool serve_word = argc > 1 && std::string(argv[1]) == "serve";
#ifdef C7ECTL_SERVE_PROGRAM
    // Started as `c7ectl serve ...` or by its own name.
    o.serve = true;
#else
    if (serve_word)
        return exec_serve(argv);
#endif
    if (serve_word)
        arguments.erase(arguments.begin() + 1);
    int early = parse_options(static_cast<int>(arguments.size()), arguments.data(), o);
    if (early < 0)
        early = check_combination(o);
    if (early >= 0)
        return early;
    // Results and the library's log lines (stderr) interleave in the order they happen.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    session s;
    s.emulating = !o.card_given || o.emulate;
    if (o.card_given) {
        std::string why;
        const auto card = card_from_name(o.card, why);
        if (!card) {
            std::fprintf(stderr, "c7ectl: error: --card: %s\n", why.c_str());
            return status_usage;
        }
        s.card = *card;
        // The emulated codec by its name, as a real card is named: -c emu, -D hw:emu. With
        // ALSA_CONFIG_PATH set, alsa-lib's configuration says what hw:emu is, as for any card.
        if (is_emulated_card(s.card) && std::getenv("ALSA_CONFIG_PATH") == nullptr)
            s.emulating = true;
    }
    early = check_emulation(s, o);
    if (early >= 0)
        return early;
    if (s.emulating)
        s.prepare_card = [&o] { return prepare_emulation(o); };
    // An index names the card alsa-lib gives it; the emulated codec has no index.
    if (!s.emulating)
        s.card = card_id_of_index(s.card);
    s.trace = o.trace;
    s.echo = o.echo;
    s.writes = o.writes;

    s.host.choose(o.plugin.empty() ? default_plugin_path() : o.plugin);
    if (o.show_version)
        return print_version(s, s.host.load_chosen());
#ifdef C7ECTL_SERVE_PROGRAM
    // The page calls the library from its start; a run of commands loads it for the first
    // command that calls it (commands/commands.cpp).
    if (const int loaded = load_library(s); loaded != status_ok)
        return loaded;
#endif
    choose_config_pair(s, o.config, o.config_override, default_tree_config());
    // The host opens the log; the console's vsyslog shows the library's messages on stderr with
    // their severity and passes them on to the system log.
    openlog("c7ectl", 0, LOG_USER);
    set_log_mask(o.log_mask);
    set_details_wanted(o.log_level_given == "info");
    snd_lib_error_set_handler(alsa_lib_message);

#ifdef C7ECTL_SERVE_PROGRAM
    const int status = run_serve(s, o);
#else
    const int status = run_sources(s, o);
#endif
    s.life.end(s.host);
    closelog();
    return status;
}
