/* SPDX-License-Identifier: MIT */
/* c7e-kcard: the user controls on a kernel card, through alsa-lib's control interface. */
#ifndef C7E_KCARD_KERNEL_CARD_H
#define C7E_KCARD_KERNEL_CARD_H

#include <string>
#include <vector>

#include "cell_control.h"

namespace kcard {

// Exit statuses of the command.
constexpr int exit_ok = 0;
constexpr int exit_card = 1;        // the card refused, or does not match the program
constexpr int exit_usage = 2;       // bad arguments or program
constexpr int exit_unreachable = 3; // no such card, or it cannot be opened

// Creates every cell and writes its initial value; on any failure removes what it created.
int add_cells(const std::string &device, const std::vector<cell_control> &controls);
// Removes the named user controls. `required`: a name that is not on the card is a failure.
int remove_cells(const std::string &device, const std::vector<std::string> &names, bool required);
// Compares the card's controls with the controls (presence, type, size, range, items, access).
int card_status(const std::string &device, const std::vector<cell_control> &controls);
// Locks the controls, prints "locked NAME" for each, and holds the locks until standard input
// closes or SIGTERM, SIGINT or SIGHUP arrives.
int lock_cells(const std::string &device, const std::vector<std::string> &names);

} // namespace kcard

#endif
