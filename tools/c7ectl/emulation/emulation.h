// SPDX-License-Identifier: MIT
// The emulated codec behind "hw:emu": where its ALSA configuration lies, the signal levels and
// program variants set from the command line, and the `emu` command.
#ifndef C7ECTL_EMULATION_H
#define C7ECTL_EMULATION_H

#include <string>
#include <vector>

#include "commands/parse.h"

namespace c7ectl {

// The emulator's ALSA configuration next to this executable (installed) or in the build tree.
std::string default_emulator_config();

// Applies one emulation option before the session starts: "level", "program", "version",
// "remove", "headroom". Empty result on success, else the message.
std::string apply_emulation_option(const std::string &option, const std::string &value);

// `emu SUBCOMMAND ...`: level, headroom, version, trace, writes, unplug, replug.
int emu_command(arg_reader &args);

} // namespace c7ectl

#endif
