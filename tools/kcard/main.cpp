/* SPDX-License-Identifier: MIT */
/* c7e-kcard: puts the C7E DSP program's cells on a kernel sound card as user controls. */
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cell_control.h"
#include "kernel_card.h"

#ifndef KCARD_VERSION
// Fallback for a build that passes no KCARD_VERSION; --version then prints "c7e-kcard unknown".
#define KCARD_VERSION "unknown"
#endif

namespace {

// Goes out through fputs, not as a printf format, so a percent sign added here needs no doubling.
// The default device named in the text is set separately in the arguments struct; change both
// together.
constexpr const char usage_text[] = R"(Usage: c7e-kcard [-D DEVICE | -c CARD] COMMAND [ARGUMENTS]

Puts the cells of the C7E DSP program on a kernel sound card as user controls, with their
types, sizes, ranges, items and initial values, so that the library, c7ectl, amixer and
alsactl find a card with the codec's cells and the kernel's own semantics. On a machine
without the codec, snd-aloop makes a card for them:
    sudo modprobe snd-aloop id=C7E pcm_substreams=1

Commands:
  add [VARIANT...] [PROGRAM]
      Create one user control per cell of PROGRAM (a program file in the emulated codec's
      format; default: the built-in C7E program) and write its initial value. All or
      nothing: when a cell is already there (the program is already loaded) or cannot be
      made, the controls made so far are removed again.
  remove [PROGRAM]
      Delete the program's user controls that are on the card.
  remove-one NAME...
      Delete these user controls (for an element removed while a session runs).
  status [VARIANT...] [PROGRAM]
      Compare the card with the program: each cell that is missing or differs in type,
      size, range, items or write access on one line, then a summary (values are not
      compared: they change with use). Exit status 0 only when every cell matches.
  lock NAME...
      Lock the controls (writes from any other process are then refused with EPERM), print
      "locked NAME" for each, hold the locks until standard input closes or SIGTERM, SIGINT
      or SIGHUP arrives, then unlock.

Variants (add, and status for the shapes; each NAME a cell of the program; repeatable):
  --version-word HEX   the word "DCInpAlg1" holds instead of the program's (e.g. C7E00E;
                       add only)
  --read-only NAME     NAME without write access; it holds zeros (a read-only control
                       cannot be given a value)
  --skip NAME          leave NAME out

Options:
  -D, --device DEVICE  the card: an ALSA control device (hw:C7E, hw:0)
  -c, --card CARD      the same, or a card's index or id (0 means hw:0, C7E hw:C7E);
                       default hw:C7E
  -V, --version        the tool's version
  -h, --help           this text

Exit status: 0 done; 1 the card refused, or does not match; 2 bad arguments or program;
3 the card is unreachable (no such card, or it cannot be opened).
User controls outlive the process that made them: they go with `remove`, or with the card.
A control's creator holds it while its handle is open, so c7e-kcard closes the card before
it exits.
)";

// Returns the status as well as printing, so callers can report and leave in one statement. run()
// also sends program loading and cell building errors through here, which is why a bad program
// exits with 2 like a bad argument.
int usage_error(const std::string &message)
{
    std::fprintf(stderr, "c7e-kcard: %s\n(c7e-kcard --help tells the usage)\n", message.c_str());
    return kcard::exit_usage;
}

// Reads one 32-bit hex word; `out` is written only on success. A "0x" prefix is accepted too,
// since strtoull allows it in base 16.
bool parse_word(const char *text, uint32_t &out)
{
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good word.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 16);
    // "C7E00E" passes as 13099022. Empty text stops at end == text, "12G" at the leftover G, and
    // "100000000" at the range test, being one above the largest 32-bit value. The sign is tested
    // because strtoull accepts a minus and wraps the result to unsigned.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFULL)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

struct arguments {
    std::string device = "hw:C7E";
    std::string command;
    std::vector<std::string> operands;
    kcard::variant variant;
    // Set by each of the three variant options, so that run() can refuse them for other commands
    // with one test.
    bool any_variant = false;
};

// Returns -1 to go on, or the exit status.
int parse(int argc, char **argv, arguments &a)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the following argument as an option's value and advances the loop index past it,
        // so it is not parsed again. The argument is taken even when it begins with a dash.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        // Help and version end the parse at once: later arguments are not looked at, but an error
        // in an earlier one has already returned.
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text, stdout);
            return kcard::exit_ok;
        } else if (arg == "-V" || arg == "--version") {
            std::printf("c7e-kcard %s\n", KCARD_VERSION);
            return kcard::exit_ok;
        } else if (arg == "-D" || arg == "-c" || arg == "--card" || arg == "--device") {
            if (!value(v) || v.empty())
                return usage_error(arg + " needs a device");
            // A colon marks a full ALSA device name, kept as is; anything else is a card index or
            // id, so "0" becomes "hw:0". When the option is repeated, the last one wins.
            a.device = v.find(':') == std::string::npos ? "hw:" + v : v;
        } else if (arg == "--version-word") {
            uint32_t word = 0;
            if (!value(v) || !parse_word(v.c_str(), word))
                return usage_error("--version-word needs a 32-bit hex word");
            a.variant.version = word;
            a.any_variant = true;
        } else if (arg == "--read-only" || arg == "--skip") {
            if (!value(v) || v.empty())
                return usage_error(arg + " needs a cell name");
            (arg == "--skip" ? a.variant.skip : a.variant.read_only).insert(v);
            a.any_variant = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through as an ordinary word.
            return usage_error("unknown option '" + arg + "'");
        } else if (a.command.empty()) {
            // The first plain word is the command and later ones are operands, so options may
            // stand before, between or after them. run() checks whether the command exists.
            a.command = arg;
        } else {
            a.operands.push_back(arg);
        }
    }
    return -1;
}

// Checks the arguments, then loads the program, and only then calls the card functions, so a usage
// or program error returns before any of them runs.
int run(const arguments &a)
{
    const std::string &cmd = a.command;
    bool takes_program = cmd == "add" || cmd == "remove" || cmd == "status";
    bool takes_names = cmd == "remove-one" || cmd == "lock";
    if (cmd.empty())
        return usage_error("no command (add, remove, remove-one, status, lock)");
    if (!takes_program && !takes_names)
        return usage_error("unknown command '" + cmd + "'");
    if (a.any_variant && cmd != "add" && cmd != "status")
        return usage_error("--version-word, --read-only and --skip go with add and status");
    // Tests whether a word was given, not its value, so a version word of 0 is refused here too.
    if (a.variant.version && cmd == "status")
        return usage_error(
            "status compares the cells' shapes, not their values: no --version-word");
    if (takes_names) {
        if (a.operands.empty())
            return usage_error(cmd + " needs at least one control name");
        return cmd == "lock" ? kcard::lock_cells(a.device, a.operands)
                             : kcard::remove_cells(a.device, a.operands, true);
    }
    if (a.operands.size() > 1)
        return usage_error(cmd + " takes one program file at most");

    emu::program prog;
    std::string error;
    // With no operand the empty path selects the built-in program.
    if (!kcard::read_program(a.operands.empty() ? "" : a.operands[0], prog, error))
        return usage_error(error);
    // Removal needs just the names, so it skips build_cell_controls and its limits. Passing false
    // tolerates cells that are not on the card, unlike remove-one, which passes true.
    if (cmd == "remove") {
        std::vector<std::string> names;
        for (const auto &c : prog)
            names.push_back(c.name);
        return kcard::remove_cells(a.device, names, false);
    }
    // add and status build their list the same way, so status given the same --read-only and
    // --skip options expects the shapes that add created.
    std::vector<kcard::cell_control> controls;
    if (!kcard::build_cell_controls(prog, a.variant, controls, error))
        return usage_error(error);
    return cmd == "add" ? kcard::add_cells(a.device, controls)
                        : kcard::card_status(a.device, controls);
}

// alsa-lib's own complaints in the console's form, "alsa-lib: FILE:LINE (FUNCTION): TEXT".
void alsa_lib_message(const char *file, int line, const char *function, int err, const char *format,
                      ...)
{
    va_list args;
    va_start(args, format);
    // A longer message is cut to 511 characters and stays terminated.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Standard output may be buffered; flushing it first keeps earlier lines ahead of this message
    // when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "alsa-lib: %s:%d (%s): %s%s%s\n", file, line, function, text,
                 err != 0 ? ": " : "", err != 0 ? snd_strerror(err) : "");
}

} // namespace

int main(int argc, char **argv)
{
    // Installed before anything else so that it is in place for every later alsa-lib call.
    snd_lib_error_set_handler(alsa_lib_message);
    arguments a;
    int status = parse(argc, argv, a);
    // Zero must end the program as well, since --help and --version return exit_ok; only -1 goes
    // on to run().
    if (status >= 0)
        return status;
    return run(a);
}
