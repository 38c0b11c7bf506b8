// SPDX-License-Identifier: MIT
// The EQ curves of `serve` and the bands behind them.
#include "serve/eq_view.h"

#include <array>
#include <span>

#include "card/cell_decode.h"
#include "card/chains.h"
#include "card/response.h"
#include "card/svg_plot.h"
#include "card/words.h"
#include "facts/facts.h"
#include "vantrel_c7e/dsp.h"

namespace c7ectl {

namespace {

constexpr size_t curve_points = 240;
// The compensation bands come in front of the AUX bands of a bank.
constexpr size_t comp_bands = vc7e::eq_compensation_bands;
constexpr size_t bank_bands = vc7e::eq_bank_bands;
constexpr size_t bank_sections = vc7e::dynamic_eq_bands;

constexpr const auto &preset_cells = vc7e::preset_eq;
constexpr const auto &protection_cells = vc7e::protection_eq_left;
constexpr const auto &dynamic_cells = vc7e::dynamic_eq_banks;

template <size_t N>
std::optional<size_t> index_in(const std::array<const char *, N> &table, std::string_view name)
{
    for (size_t i = 0; i < N; ++i) {
        if (table[i] != nullptr && table[i] == name)
            return i;
    }
    return std::nullopt;
}

// The slot request behind cell `index` of a chain of chains.cpp: the bank cells come first, in
// band order, then (speaker) the preset and protection cells and the pass filter.
void assign_target(band_view &b, std::string_view chain, size_t index)
{
    const std::string_view port = chain == "speaker" ? "out" : chain == "mic0" ? "in0" : "in1";
    if (const auto preset = index_in(preset_cells, b.cell)) {
        b.role = "preset " + std::to_string(*preset);
        b.target = band_target{port, EQ_BLOCK_PRESET, 0, *preset};
        return;
    }
    if (const auto protection = index_in(protection_cells, b.cell)) {
        b.role = "protection " + std::to_string(*protection);
        b.target = band_target{port, EQ_BLOCK_PROTECTION, 0, *protection};
        return;
    }
    if (index < bank_bands) {
        if (index < comp_bands) {
            // On an input port the library only stores these until an external input is in
            // use (the trace then shows nothing written).
            b.role = "compensation " + std::to_string(index) +
                     (chain == "speaker" ? "" : " (applied with an external input)");
            b.target = band_target{port, EQ_BLOCK_COMPENSATION, 0, index};
        } else {
            b.role = "aux " + std::to_string(index - comp_bands);
            b.target = band_target{port, EQ_BLOCK_AUX, 0, index - comp_bands};
        }
        return;
    }
    b.role = "pass filter (set by the enhancement)";
}

void chain_curve(chain_view &view)
{
    std::vector<iir_coeffs> sections;
    for (const auto &b : view.bands) {
        if (b.present)
            sections.push_back(b.coeffs);
    }
    for (double f : curve_frequencies()) {
        view.magnitudes_db.push_back(chain_magnitude_db(sections, f));
        view.phases_deg.push_back(chain_phase_deg(sections, f));
    }
}

chain_view from_chain(const card_snapshot &card, const chain_definition &definition)
{
    chain_view view;
    view.id = std::string(definition.name);
    view.label = std::string(definition.label);
    size_t index = 0;
    for (auto name : definition.cells) {
        band_view b;
        b.cell = std::string(name);
        const card_cell *cell = card.find(b.cell);
        b.present =
            cell != nullptr && cell->type == cell_type::bytes && cell->bytes.size() == biquad_bytes;
        if (b.present)
            b.coeffs = decode_biquad(cell->bytes);
        else
            ++view.missing;
        assign_target(b, definition.name, index++);
        view.bands.push_back(std::move(b));
    }
    return view;
}

chain_view preset_chain(const chain_view &speaker)
{
    chain_view view;
    view.id = "preset";
    view.label = "Preset EQ";
    for (const auto &b : speaker.bands) {
        if (index_in(preset_cells, b.cell))
            view.bands.push_back(b);
    }
    for (const auto &b : view.bands)
        view.missing += b.present ? 0 : 1;
    return view;
}

chain_view dynamic_chain(const card_snapshot &card, size_t bank)
{
    chain_view view;
    view.id = dynamic_chain_id(bank);
    view.label = "Dynamic EQ bank " + std::to_string(bank);
    const std::string name(dynamic_cells[bank]);
    const card_cell *cell = card.find(name);
    const bool present = cell != nullptr && cell->type == cell_type::bytes &&
                         format_of(name, cell->bytes.size()) == word_format::biquads &&
                         cell->bytes.size() == bank_sections * biquad_bytes;
    for (size_t s = 0; s < bank_sections; ++s) {
        band_view b;
        b.cell = name;
        b.section = s;
        b.present = present;
        if (present)
            b.coeffs = decode_biquad(
                std::span<const uint8_t>(cell->bytes).subspan(s * biquad_bytes, biquad_bytes));
        else
            ++view.missing;
        b.role = "dynamic " + std::to_string(bank) + ":" + std::to_string(s);
        b.target = band_target{"out", EQ_BLOCK_DYNAMIC, bank, s};
        view.bands.push_back(std::move(b));
    }
    return view;
}

} // namespace

const std::vector<double> &curve_frequencies()
{
    static const std::vector<double> frequencies =
        log_frequencies(plot_low_hz, plot_high_hz, curve_points);
    return frequencies;
}

std::vector<chain_view> read_chain_views(const card_snapshot &card, bool with_curves)
{
    std::vector<chain_view> views;
    for (const auto &definition : chain_definitions())
        views.push_back(from_chain(card, definition));
    views.push_back(preset_chain(views.front()));
    for (size_t bank = 0; bank < dynamic_cells.size(); ++bank)
        views.push_back(dynamic_chain(card, bank));
    for (auto &view : views) {
        if (with_curves)
            chain_curve(view);
    }
    return views;
}

bool known_chain(std::string_view id)
{
    if (id == "preset" || find_chain(id) != nullptr)
        return true;
    for (size_t bank = 0; bank < dynamic_cells.size(); ++bank) {
        if (id == dynamic_chain_id(bank))
            return true;
    }
    return false;
}

std::string dynamic_chain_id(size_t bank) { return "dynamic" + std::to_string(bank); }

} // namespace c7ectl
