// SPDX-License-Identifier: MIT
// What the console knows of the library's state and the card's: the version word read from the
// card beside the one the library expects, and what init's result means.
#ifndef C7ECTL_SESSION_STATUS_H
#define C7ECTL_SESSION_STATUS_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands/session.h"
#include "facts/cells.h"

namespace c7ectl {

// The program's version cell, read by the console itself.
using vc7e::version_cell;

struct version_probe {
    bool reachable = false; // the card opened and its controls loaded
    int alsa_error = 0;     // why not, or -ENOENT when the card has no version cell
    bool has_cell = false;
    uint32_t word = 0;
};

version_probe probe_version(const std::string &card);
// The version the plug-in expects (dsp_def_get_library_version), 0 when it does not say.
uint32_t expected_version(const session &s);

// After the init slot answered `result`: says what it means (card unreachable, DSP processing
// disabled and why) and returns the command's status: 0, 1 (an error or processing disabled) or
// 3 (the card cannot be reached).
int report_init(session &s, int result);

// The pair of files the library starts on: --config and --config-override when given; else,
// when the library's default file is not installed, the build tree's shipped one `tree_config`
// (said at init), so that a fresh checkout runs on it; else the library's own paths.
// The enhancements of the configuration in force: the files the library's last load used, or
// before any load the pair it will read.
std::vector<std::string> enhancements_in_force(const session &s);

void choose_config_pair(session &s, const std::string &config, const std::string &override_path,
                        const std::string &tree_config);

} // namespace c7ectl

#endif
