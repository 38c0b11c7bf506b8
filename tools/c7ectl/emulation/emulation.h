// SPDX-License-Identifier: MIT
// The emulated codec behind "hw:emu": its library loaded at run time, and the signal levels and
// program variants set from the command line or by the `emu` command.
#ifndef C7ECTL_EMULATION_H
#define C7ECTL_EMULATION_H

#include <string>
#include <vector>

#include "vantrel_emu/emu.h"

namespace c7ectl {

// What the console calls of the emulator's control API. The console links no part of the
// emulator: a board's card needs only the plug-in, the platform and the tools, and the emulator
// (package vantrel-c7e-emu) is looked up only when the emulated card is asked for.
struct emulator_api {
    decltype(&emu_last_error) last_error;
    decltype(&emu_load_program) load_program;
    decltype(&emu_program_remove) program_remove;
    decltype(&emu_set_version) set_version;
    decltype(&emu_set_headroom_steps) set_headroom_steps;
    decltype(&emu_set_signal_level) set_signal_level;
    decltype(&emu_set_locked) set_locked;
    decltype(&emu_set_read_only) set_read_only;
    decltype(&emu_fail_writes) fail_writes;
    decltype(&emu_unplug) unplug;
    decltype(&emu_replug) replug;
    decltype(&emu_journal_size) journal_size;
    decltype(&emu_journal_at) journal_at;
    decltype(&emu_journal_clear) journal_clear;
    decltype(&emu_journal_set_echo) journal_set_echo;
};

// Loads the emulator's library from `path` and looks up its API, once: it stays loaded for the
// life of the process, since the emulated card's state lives in it. Empty result on success,
// else the message, which names the package to install.
std::string load_emulator(const std::string &path);
// The emulator's API after load_emulator succeeded, else nullptr.
const emulator_api *emulator();

// Applies one emulation option before the session starts: "level", "program", "version",
// "remove", "headroom" (the emulator loaded). Empty result on success, else the message.
std::string apply_emulation_option(const std::string &option, const std::string &value);

// "WHAT: strerror(-ret)", with the emulator's own reason when it gave one.
std::string emulator_error(const std::string &what, int ret);

} // namespace c7ectl

#endif
