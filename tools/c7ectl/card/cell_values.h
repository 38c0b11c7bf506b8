// SPDX-License-Identifier: MIT
// One control's values as a user types them, checked against what the card says the control
// is: its type, its count, its range and its items. The forms amixer's cset takes.
#ifndef C7ECTL_CELL_VALUES_H
#define C7ECTL_CELL_VALUES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"

namespace c7ectl {

// Names compared without regard to case ("speq" finds SpEQBand1).
bool contains_ignoring_case(std::string_view text, std::string_view part);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The control called `name`: the exact name first, else the one name equal but for case.
// Nothing when there is none, or several differing only in case; `error` says which.
const card_cell *find_named(const card_snapshot &card, const std::string &name, std::string &error);

// The cell `shape` with the values of `words` (blank or comma separated, as amixer writes
// them): integers in the range, booleans as on/off, true/false, yes/no or 1/0, enumerated
// items by name (or index), bytes as 0x12 or 18. One value stands for every channel of an
// integer, boolean or enumerated control; bytes need every byte. Nothing on bad input, with
// the reason in `error`.
std::optional<card_cell>
cell_with_values(const card_cell &shape, const std::vector<std::string> &words, std::string &error);

} // namespace c7ectl

#endif
