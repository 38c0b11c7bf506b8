// SPDX-License-Identifier: MIT
// One console session: the hosted plug-in, the card it drives and the command table.
#ifndef C7ECTL_SESSION_H
#define C7ECTL_SESSION_H

#include <string>
#include <string_view>
#include <vector>

#include "plugin_host.h"

namespace c7ectl {

// Exit status of a command and of the console.
enum status : int {
    status_ok = 0,
    status_failed = 1, // the plug-in (or the card) answered with an error
    status_usage = 2,  // bad input: unknown command, bad number, value out of range
    status_setup = 3,  // the plug-in or the card could not be reached at all
};

struct session {
    plugin_host host;
    std::string card = "emu"; // used by init without argument, controls and plot
    bool emulating = true;
    // The tone's last frequency and gain, reused by "tone off".
    int32_t tone_frequency_hz = 1000;
    double tone_gain_db = -20.0;
    bool quit = false;
    // The framework calls the table's free member once at the end; the console does too, unless
    // the session did.
    bool initialised = false;
    bool freed = false;
    // What the library's configuration came from, as far as the console knows.
    std::string config_source;
};

// Runs one command (words[0] is its name). Prints results on stdout and problems on stderr.
int run_command(session &s, const std::vector<std::string> &words);
// Splits and runs one line; stops at the first failing command unless keep_going.
int run_line(session &s, std::string_view line, bool keep_going);

void print_help(std::string_view command);

} // namespace c7ectl

#endif
