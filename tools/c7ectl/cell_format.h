// SPDX-License-Identifier: MIT
// One line per control for the `controls` listing, values decoded by the cell's format.
#ifndef C7ECTL_CELL_FORMAT_H
#define C7ECTL_CELL_FORMAT_H

#include <string>
#include <string_view>

#include "card.h"

namespace c7ectl {

enum class word_format { fixed_523, integer_280, biquads };

// How a byte cell's words are read: biquads for 20-byte cells and for the 220-byte dynamic EQ
// banks, 28.0 for counts and the version word, 5.23 for everything else.
word_format format_of(std::string_view name, size_t byte_count);

std::string format_cell(const card_cell &cell);

} // namespace c7ectl

#endif
