// SPDX-License-Identifier: MIT
// The biquad chains of the DSP program, as the cells that make them up.
#include "chains.h"

#include <array>

#include "words.h"

namespace c7ectl {

namespace {

// Speaker path: compensation and AUX bank in band order, preset EQ, protection filters and the
// enhancement's pass filter. The dynamic EQ is left out: it depends on the signal level.
constexpr std::array<std::string_view, 23> speaker_cells{
    "SpEQDBand1",        "SpEQBand1",         "SpEQBand2",     "SpEQBand3",     "SpEQBand4",
    "SpEQDBand2",        "SpEQBand5",         "SpEQBand6",     "SpEQBand7",     "SpEQBand8",
    "SpEQBand9",         "SpEQBand10",        "SpEQBand11",    "SpEQBand12",    "SpEQBand13",
    "PresetEQDBand1",    "PresetEQBand2",     "PresetEQBand3", "PresetEQBand4", "PresetEQBand5",
    "SpProtectFilterD1", "SpProtectFilterD2", "LowCutFilter",
};

constexpr std::array<std::string_view, 15> mic_left_cells{
    "MicEQDLBand1", "MicEQLBand5",  "MicEQLBand6",  "MicEQLBand7",  "MicEQLBand8",
    "MicEQDLBand2", "MicEQLBand3",  "MicEQLBand4",  "MicEQLBand9",  "MicEQLBand10",
    "MicEQLBand11", "MicEQLBand12", "MicEQLBand13", "MicEQLBand14", "MicEQLBand15",
};

constexpr std::array<std::string_view, 15> mic_right_cells{
    "MicEQDRBand1", "MicEQRBand5",  "MicEQRBand6",  "MicEQRBand7",  "MicEQRBand8",
    "MicEQDRBand2", "MicEQRBand3",  "MicEQRBand4",  "MicEQRBand9",  "MicEQRBand10",
    "MicEQRBand11", "MicEQRBand12", "MicEQRBand13", "MicEQRBand14", "MicEQRBand15",
};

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
