// SPDX-License-Identifier: MIT
// `controls --save`, `--diff` and `--restore`: the card's cells kept in a file, compared with
// it (or two files with each other) and written back from it.
#ifndef C7ECTL_STATE_COMMANDS_H
#define C7ECTL_STATE_COMMANDS_H

#include <string>

#include "card/card.h"
#include "commands/session.h"

namespace c7ectl {

int save_controls(const session &s, const card_snapshot &card, const std::string &file);
// The file as before, the card as after: "FILE -> hw:ID".
int diff_file_with_card(const session &s, const card_snapshot &card, const std::string &file,
                        const std::string &filter);
// Two files, the first as before; the card is not touched.
int diff_files(const std::string &before, const std::string &after, const std::string &filter);
// Writes the cells of the file that differ from the card. Without `force` nothing is written
// when any of them cannot be; with it, each one that can is, and the others are listed.
int restore_controls(session &s, const card_snapshot &card, const std::string &file,
                     const std::string &filter, bool force);

} // namespace c7ectl

#endif
