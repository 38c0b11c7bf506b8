// SPDX-License-Identifier: MIT
// What the command handlers share: the table of a port, results printed with their names.
#ifndef C7ECTL_COMMAND_SUPPORT_H
#define C7ECTL_COMMAND_SUPPORT_H

#include <string>
#include <vector>

#include "commands/session.h"
#include "support/parse.h"
#include "vantrel/common.h"

namespace c7ectl {

// The table of a port, asked from the plug-in afresh for each command (vl_vtable_export keeps
// no state). When the plug-in refuses the port the refusal is printed and `status` is set.
struct port_table {
    vl_port port{};
    vl_vtable table{};
    int status = status_ok;
};

port_table table_for(session &s, const vl_port &port);
// Reads a port name from the arguments and fetches its table.
port_table table_from_args(session &s, arg_reader &args);
// The values of a set request (`controls set`, `sset`): every word left, at least one; none for
// a get. Ends the arguments.
std::vector<std::string> request_values(arg_reader &args, bool set, const std::string &verb,
                                        const std::string &target);
// A slot the port's table does not offer is bad input, not a library failure.
void require_slot(arg_reader &args, const port_table &t, bool present, const char *slot_name);

// The BLOCK word of `eq` for a block and bank: "aux", "dynamic:2", "7".
std::string block_word(uint32_t block, size_t bank);
// What the library (or the console) wrote to the emulated card since the last listing, each
// write on a line of its own, and the listing emptied (--writes: after every command).
void print_command_writes(const session &s);

// The words `eq` takes for its BLOCK and its DESIGN, for completion.
std::vector<std::string> eq_block_words();
std::vector<std::string> eq_design_words();

// "<what>: VL_NAME (text)" on stdout; negative values are ALSA codes passed up.
int print_result(const std::string &what, int result);

using handler = int (*)(session &, arg_reader &);
struct command {
    const char *name;
    const char *usage;
    const char *help;
    handler run;
};

// The handlers, by family.
int cmd_init(session &, arg_reader &);
int cmd_init_done(session &, arg_reader &);
int cmd_enhancement(session &, arg_reader &);
int cmd_eq(session &, arg_reader &);
int cmd_gain(session &, arg_reader &);
int cmd_mute(session &, arg_reader &);
int cmd_amp(session &, arg_reader &);
int cmd_mixer(session &, arg_reader &);
int cmd_loopback(session &, arg_reader &);
int cmd_mic_loopback(session &, arg_reader &);
int cmd_tone(session &, arg_reader &);
int cmd_vad(session &, arg_reader &);
int cmd_two_way(session &, arg_reader &);
int cmd_input_type(session &, arg_reader &);
int cmd_supp_freq(session &, arg_reader &);
int cmd_bg_noise(session &, arg_reader &);
int cmd_levels(session &, arg_reader &);
int cmd_dump(session &, arg_reader &);
int cmd_free(session &, arg_reader &);
int cmd_table(session &, arg_reader &);
int cmd_config(session &, arg_reader &);
// `controls get|set`, from cmd_controls.
int cmd_controls_cell(session &, arg_reader &);
// `controls sget|sset|scontrols|scontents`, from cmd_controls.
int cmd_controls_simple(session &, arg_reader &);
int cmd_check(session &, arg_reader &);
int cmd_status(session &, arg_reader &);
int cmd_controls(session &, arg_reader &);
int cmd_plot(session &, arg_reader &);
int cmd_response(session &, arg_reader &);
int cmd_monitor(session &, arg_reader &);
int cmd_emu(session &, arg_reader &);

} // namespace c7ectl

#endif
