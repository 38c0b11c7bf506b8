// SPDX-License-Identifier: MIT
// The biquad chains of the DSP program, as the cells that make them up.
#ifndef C7ECTL_CHAINS_H
#define C7ECTL_CHAINS_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "vantrel/common.h"

namespace c7ectl {

struct chain_definition {
    std::string_view name;  // as typed: speaker, mic0, mic1
    std::string_view label; // as drawn
    std::span<const std::string_view> cells;
};

std::span<const chain_definition> chain_definitions();
const chain_definition *find_chain(std::string_view name);

struct chain_sections {
    std::vector<iir_coeffs> sections;
    std::vector<std::string> missing; // cells the card does not have (or not as biquads)
};

chain_sections read_chain(const card_snapshot &card, const chain_definition &chain);

} // namespace c7ectl

#endif
