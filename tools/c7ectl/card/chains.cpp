// SPDX-License-Identifier: MIT
// The biquad chains of the DSP program, as the cells that make them up.
#include "card/chains.h"

#include <array>

#include "card/words.h"
#include "facts/facts.h"

namespace c7ectl {

namespace {

// The cells of the parameter map's tables, one after the other, as the console names them.
template <size_t... N> constexpr auto joined(const std::array<const char *, N> &...tables)
{
    std::array<std::string_view, (N + ...)> cells{};
    size_t next = 0;
    const auto append = [&](const auto &table) {
        for (const char *cell : table)
            cells[next++] = cell;
    };
    (append(tables), ...);
    return cells;
}

// Speaker path: compensation and AUX bank in band order, preset EQ, protection filters and the
// enhancement's pass filter. The dynamic EQ is left out: it depends on the signal level.
constexpr auto speaker_cells =
    joined(vc7e::speaker_eq_left, vc7e::preset_eq, vc7e::protection_eq_left, vc7e::pass_filters);
constexpr auto mic_left_cells = joined(vc7e::mic_eq_left);
constexpr auto mic_right_cells = joined(vc7e::mic_eq_right);
static_assert(speaker_cells.size() == 23 && mic_left_cells.size() == 15);

constexpr std::array<chain_definition, 3> chains{{
    {"speaker", "Speaker EQ chain", speaker_cells},
    {"mic0", "Microphone left EQ chain", mic_left_cells},
    {"mic1", "Microphone right EQ chain", mic_right_cells},
}};

} // namespace

std::span<const chain_definition> chain_definitions() { return chains; }

const chain_definition *find_chain(std::string_view name)
{
    for (const auto &chain : chains) {
        if (chain.name == name)
            return &chain;
    }
    return nullptr;
}

chain_sections read_chain(const card_snapshot &card, const chain_definition &chain)
{
    chain_sections result;
    for (auto name : chain.cells) {
        const card_cell *cell = card.find(std::string(name));
        if (cell == nullptr || cell->type != cell_type::bytes ||
            cell->bytes.size() != biquad_bytes) {
            result.missing.emplace_back(name);
            continue;
        }
        result.sections.push_back(decode_biquad(cell->bytes));
    }
    return result;
}

} // namespace c7ectl
