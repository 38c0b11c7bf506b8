// SPDX-License-Identifier: MIT
// The card's controls as JSON: for scripts (`controls --json`) and as the saved state that
// `controls --save`, `--diff` and `--restore` use. Each control keeps its raw value (bytes as
// hex, or the values) beside what it means.
#ifndef C7ECTL_CARD_JSON_H
#define C7ECTL_CARD_JSON_H

#include <jansson.h>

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
// Reads what snapshot_to_json wrote (the raw values; the decoded ones are ignored).
std::optional<card_snapshot> snapshot_from_json(const std::string &text, std::string &error);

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
