// SPDX-License-Identifier: MIT
// The card's controls as JSON: for scripts (`controls --json`) and as the saved state that
// `controls --save`, `--diff` and `--restore` use. Each control keeps its raw value (bytes as
// hex, or the values) beside what it means.
#ifndef C7ECTL_CARD_JSON_H
#define C7ECTL_CARD_JSON_H

#include <jansson.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card/card.h"

namespace c7ectl {

// {"name", "type", "count", "bytes": "00800000 ..." | "values": [...], "items", "min", "max",
//  "meaning", "unit", "decoded": [...], "text"}. The caller owns the result.
json_t *cell_to_json(const card_cell &cell);
// {"card": CARD, "controls": [...]}. The caller owns the result.
json_t *snapshot_to_json(const card_snapshot &snapshot, const std::string &card);
// A saved state as read back: the raw values of each control, and what the file states beside
// them that a restore checks against the card, with the line of each entry so that a message
// can name FILE:LINE.
struct saved_state {
    card_snapshot snapshot;
    struct entry {
        int line = 0;              // where the control's entry begins
        bool states_items = false; // "items" given: the names the indices stand for
    };
    std::map<std::string, entry> entries; // by control name (each is listed once)
    std::optional<std::string> card;      // the card it was saved from, when it says
    int card_line = 0;
};
// Reads what snapshot_to_json wrote (the raw values; the decoded ones are ignored). A file that
// contradicts itself (a control listed twice, a "count" that is not its values') is refused;
// `error_line` then names the line, or 0 when the text is not JSON at all.
std::optional<saved_state> snapshot_from_json(const std::string &text, std::string &error,
                                              int &error_line);

// Cells whose values differ between two snapshots, by name; a cell only in one is listed too.
struct cell_change {
    std::string name;
    const card_cell *before = nullptr; // nullptr: not in the first snapshot
    const card_cell *after = nullptr;  // nullptr: not in the second
};
std::vector<cell_change> diff_snapshots(const card_snapshot &before, const card_snapshot &after);
// "  SpEQBand1: bypass -> peaking 1000 Hz +6.00 dB Q 1.00"
std::string format_change(const cell_change &change);

} // namespace c7ectl

#endif
