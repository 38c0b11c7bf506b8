// SPDX-License-Identifier: MIT
// The dynamics of `serve`, decoded from the card's cells.
#include "serve/dynamics_view.h"

#include <algorithm>
#include <cmath>

#include "facts/facts.h"
#include "serve/json_util.h"
#include "util/fixed_point.h"
#include "vantrel_c7e/dsp_def.h"

namespace c7ectl {

namespace {

constexpr size_t word_size = vc7e::word_size;
constexpr size_t table_points = vc7e::compressor_table_points;
constexpr const char *band_names[] = {"low", "high"};
static_assert(std::size(band_names) == vc7e::compressor_cell_sets.size());
// The soft clip's curve: enough points for the knee to look round on the page.
constexpr size_t clip_points = 101;
// The words are 5.23 (28 bits, 23 of them fraction): nothing beyond 16 reaches the clip.
constexpr double largest_input = static_cast<double>(1u << 27) / vc7e::fixed_523_scale;

// The one word of a 4-byte cell, when the card has the cell with that size.
std::optional<double> word_of(const card_snapshot &card, const char *name)
{
    const card_cell *cell = name != nullptr ? card.find(name) : nullptr;
    if (cell == nullptr || cell->type != cell_type::bytes || cell->bytes.size() != word_size)
        return std::nullopt;
    return vc7e::decode_523(cell->bytes.data());
}

std::optional<double> gain_db_of(const card_snapshot &card, const char *name)
{
    const auto gain = word_of(card, name);
    if (!gain)
        return std::nullopt;
    return 20.0 * std::log10(*gain);
}

compressor_view read_compressor(const card_snapshot &card, size_t type)
{
    const vc7e::compressor_cells &cells = vc7e::compressor_cell_sets[type];
    compressor_view c;
    c.band = band_names[type];
    c.table_cell = cells.table;
    c.pre_gain_db = gain_db_of(card, cells.pre_gain);
    c.post_gain_db = gain_db_of(card, cells.post_gain);
    const card_cell *table = card.find(cells.table);
    if (table == nullptr || table->type != cell_type::bytes) {
        c.problem = std::string("no byte cell ") + cells.table + " on the card";
        return c;
    }
    if (table->bytes.size() != table_points * word_size) {
        c.problem = std::string(cells.table) + " holds " + std::to_string(table->bytes.size()) +
                    " bytes, not " + std::to_string(table_points * word_size);
        return c;
    }
    for (size_t i = 0; i < table_points; ++i) {
        const double x = vc7e::compressor_table_input_db(i);
        const double gain = vc7e::decode_523(table->bytes.data() + i * word_size);
        c.input_db.push_back(x);
        // A zero (or negative) gain is the gate: the input is silenced.
        c.output_db.push_back(gain > 0.0 ? std::optional(x + 20.0 * std::log10(gain))
                                         : std::nullopt);
    }
    return c;
}

switch_view read_switch(const card_snapshot &card, int id)
{
    const vc7e::mux_cells &mux = vc7e::switch_muxes[static_cast<size_t>(id)];
    const auto own = word_of(card, mux.input0);
    const auto bypass = word_of(card, mux.input1);
    switch_view s;
    if (!own || !bypass)
        return s;
    s.state = *own != 0.0 ? "on" : *bypass != 0.0 ? "bypassed" : "muted";
    return s;
}

soft_clip_view read_soft_clip(const card_snapshot &card)
{
    soft_clip_view v;
    const auto alpha = word_of(card, vc7e::soft_clip_alpha_cell);
    const auto inverse = word_of(card, vc7e::soft_clip_inverse_cell);
    if (!alpha || !inverse) {
        v.problem = std::string("no 4-byte cells ") + vc7e::soft_clip_alpha_cell + " and " +
                    vc7e::soft_clip_inverse_cell + " on the card";
        return v;
    }
    v.alpha = *alpha;
    v.inverse = *inverse;
    if (!(v.alpha > 0.0)) {
        v.problem = "alpha is not above 0: the soft clip passes nothing";
        return v;
    }
    // Wide enough to show the knee (at 1 / alpha) and the flat beyond it.
    const double reach = std::clamp(1.5 / v.alpha, 1.0, largest_input);
    for (size_t i = 0; i < clip_points; ++i) {
        const double x = reach * (2.0 * static_cast<double>(i) / (clip_points - 1) - 1.0);
        v.input.push_back(x);
        v.output.push_back(soft_clip_output(v.alpha, v.inverse, x));
    }
    return v;
}

json_t *optional_number(const std::optional<double> &value)
{
    return value ? json_number(*value) : json_null();
}

json_t *switch_json(const switch_view &s)
{
    json_t *j = json_object();
    json_object_set_new(j, "state", json_text(s.state));
    return j;
}

} // namespace

double soft_clip_output(double alpha, double inverse, double input)
{
    const double u = std::clamp(alpha * input, -1.0, 1.0);
    return inverse * (u - u * u * u / 3.0);
}

dynamics_view read_dynamics_view(const card_snapshot &card)
{
    dynamics_view v;
    for (size_t type = 0; type < vc7e::compressor_cell_sets.size(); ++type)
        v.compressors.push_back(read_compressor(card, type));
    v.compressor_switch = read_switch(card, DSP_SWITCH_COMPRESSOR);
    v.limiter_switch = read_switch(card, DSP_SWITCH_LIMITER);
    v.soft_clip = read_soft_clip(card);
    return v;
}

json_t *dynamics_json(const dynamics_view &view)
{
    json_t *compressors = json_array();
    for (const auto &c : view.compressors) {
        json_t *j = json_object();
        json_object_set_new(j, "band", json_text(c.band));
        json_object_set_new(j, "cell", json_text(c.table_cell));
        json_object_set_new(j, "problem", json_text(c.problem));
        json_object_set_new(j, "inputDb", json_numbers(c.input_db));
        json_t *out = json_array();
        for (const auto &y : c.output_db)
            json_array_append_new(out, optional_number(y));
        json_object_set_new(j, "outputDb", out);
        json_object_set_new(j, "preGainDb", optional_number(c.pre_gain_db));
        json_object_set_new(j, "postGainDb", optional_number(c.post_gain_db));
        json_array_append_new(compressors, j);
    }
    const soft_clip_view &clip = view.soft_clip;
    json_t *soft_clip = json_object();
    json_object_set_new(soft_clip, "problem", json_text(clip.problem));
    json_object_set_new(soft_clip, "alpha", json_number(clip.alpha));
    json_object_set_new(soft_clip, "inverse", json_number(clip.inverse));
    json_object_set_new(soft_clip, "input", json_numbers(clip.input));
    json_object_set_new(soft_clip, "output", json_numbers(clip.output));

    json_t *body = json_object();
    json_object_set_new(body, "compressors", compressors);
    json_object_set_new(body, "compressorSwitch", switch_json(view.compressor_switch));
    json_object_set_new(body, "limiterSwitch", switch_json(view.limiter_switch));
    json_object_set_new(body, "softClip", soft_clip);
    return body;
}

} // namespace c7ectl
