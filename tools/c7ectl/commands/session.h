// SPDX-License-Identifier: MIT
// One console session: the hosted plug-in, the card it drives and the command table.
#ifndef C7ECTL_SESSION_H
#define C7ECTL_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "commands/session_script.h"
#include "host/library_life.h"
#include "host/plugin_host.h"

namespace c7ectl {

// Exit status of a command and of the console.
enum status : int {
    status_ok = 0,
    status_failed = 1, // the plug-in (or the card) answered with an error
    status_usage = 2,  // bad input: unknown command, bad number, value out of range
    status_setup = 3,  // the plug-in or the card could not be reached at all
};

// The more severe of two statuses, for a run of commands (-k): the card or plug-in unreachable
// (3) before an error the plug-in or the card answered (1), before bad input that was refused
// and changed nothing (2), before success (0).
int worse_status(int a, int b);

struct session {
    plugin_host host;
    std::string card = "emu"; // used by init without argument, controls and plot
    bool emulating = true;
    // The tone's last frequency and gain, reused by "tone off".
    int32_t tone_frequency_hz = 1000;
    double tone_gain_db = -20.0;
    bool quit = false;
    // init called, freed: the console frees the library at the end unless the session did.
    library_life life;
    // Said at init when the console starts the library on the build tree's configuration.
    std::string config_note;
    // What the console saw of the library's life: the result of init, whether the card's
    // version word let DSP processing on, init-done, the enhancement last selected.
    std::optional<int> init_result;
    bool dsp_enabled = false;
    bool init_done = false;
    std::string enhancement;
    // Print the cells each command changed (snapshots before and after it).
    bool trace = false;
    // Print each command before it runs, and a script's comment lines (--echo); list the
    // emulated card's writes under the command that made them (--writes).
    bool echo = false;
    bool writes = false;
    // The requests made so far (trace --save, the page's export).
    session_script script;
    // Set while a reload re-applies that record: its requests are in it already.
    bool replaying = false;
    // The card as it was before the library's first init in this session: a reload puts it
    // back before the new init, as a board's restart loads the DSP program afresh.
    std::optional<card_snapshot> card_before_init;
    // --config and --config-override as given, which a replay needs too (empty: not given).
    std::string config_given;
    std::string config_override_given;
    // Readies the card when the first command that needs one runs (the emulated codec is
    // loaded then, so that a command that needs no card runs without it): status_ok, or the
    // status of the failure, which it has reported. Cleared once it succeeded.
    std::function<int()> prepare_card;
    // The card kept open across a run of `controls get` / `controls set` (a script of writes),
    // dropped by any other command, since that may change the card's list of controls.
    std::shared_ptr<card_handle> cell_card;
};

// Runs one command (words[0] is its name). Prints results on stdout and problems on stderr.
int run_command(session &s, const std::vector<std::string> &words);
// Splits and runs one line; stops at the first failing command unless keep_going. Returns the
// worst status of the commands run.
int run_line(session &s, std::string_view line, bool keep_going);
// Loads the chosen plug-in unless it is loaded: status_ok, or status_setup with the reason said
// on stderr. A run of commands loads it for the first command that calls the library; the
// prompt and the page at their start.
int load_library(session &s);

void print_help(std::string_view command);
// The command names, for completion, and one command's usage text (empty when unknown).
std::vector<std::string> command_names();
std::string command_usage(std::string_view name);
// Commands that only read (the card or the files), which `trace` does not snapshot.
bool reads_only(std::string_view name);
// Commands that need no card: they run where the emulated codec is not installed.
bool needs_no_card(std::string_view name);
// Readies the session's card (see session::prepare_card): status_ok or the failure's status.
int ready_card(session &s);

} // namespace c7ectl

#endif
