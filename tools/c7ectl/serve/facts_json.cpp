// SPDX-License-Identifier: MIT
// The parameter map's facts as JSON, read from facts/facts.h, and the plot colours the console's
// SVG plot draws with.
#include "serve/facts_json.h"

#include <array>
#include <span>

#include "card/svg_plot.h"
#include "facts/facts.h"

namespace c7ectl {

namespace {

json_t *count(size_t value) { return json_integer(static_cast<json_int_t>(value)); }

// Cell names in index order; an empty slot is null.
json_t *cells(std::span<const char *const> table)
{
    json_t *list = json_array();
    for (const char *cell : table)
        json_array_append_new(list, cell != nullptr ? json_string(cell) : json_null());
    return list;
}

json_t *bank(const char *name, std::span<const char *const> left,
             std::span<const char *const> right)
{
    json_t *b = json_object();
    json_object_set_new(b, "name", json_string(name));
    json_object_set_new(b, "left", cells(left));
    json_object_set_new(b, "right", cells(right));
    return b;
}

json_t *compressor()
{
    json_t *curves = json_array();
    for (const auto &curve : vc7e::compressor_curves) {
        json_t *c = json_object();
        json_object_set_new(c, "thresholdDb", json_real(curve.threshold_db));
        json_object_set_new(c, "ratio", json_real(curve.ratio));
        json_array_append_new(curves, c);
    }
    json_t *table = json_object();
    json_object_set_new(table, "firstDb", json_real(vc7e::compressor_table_first_db));
    json_object_set_new(table, "stepDb", json_real(vc7e::compressor_table_step_db));
    json_object_set_new(table, "points", count(vc7e::compressor_table_points));
    json_t *c = json_object();
    json_object_set_new(c, "curves", curves);
    json_object_set_new(c, "table", table);
    return c;
}

json_t *eq()
{
    json_t *banks = json_array();
    json_array_append_new(banks, bank("speaker", vc7e::speaker_eq_left, vc7e::speaker_eq_right));
    json_array_append_new(banks, bank("mic", vc7e::mic_eq_left, vc7e::mic_eq_right));
    json_array_append_new(banks, bank("preset", vc7e::preset_eq, {}));
    json_array_append_new(banks,
                          bank("protection", vc7e::protection_eq_left, vc7e::protection_eq_right));
    json_t *crossover = json_array();
    for (const auto &channel : vc7e::crossover_eq)
        json_array_append_new(crossover, cells(channel));

    json_t *dynamic = json_object();
    json_object_set_new(dynamic, "banks", cells(vc7e::dynamic_eq_banks));
    json_object_set_new(dynamic, "bands", count(vc7e::dynamic_eq_bands));

    json_t *slots = json_array();
    for (const auto &slot : vc7e::eq_band_slots) {
        json_t *s = json_object();
        json_object_set_new(s, "block", count(slot.block));
        json_object_set_new(s, "index", count(slot.index));
        json_array_append_new(slots, s);
    }

    json_t *e = json_object();
    json_object_set_new(e, "compensationBands", count(vc7e::eq_compensation_bands));
    json_object_set_new(e, "auxBands", count(vc7e::eq_aux_bands));
    json_object_set_new(e, "banks", banks);
    json_object_set_new(e, "crossover", crossover);
    json_object_set_new(e, "dynamic", dynamic);
    json_object_set_new(e, "bandSlots", slots);
    json_object_set_new(e, "passFilters", cells(vc7e::pass_filters));
    return e;
}

} // namespace

json_t *facts_json()
{
    json_t *facts = json_object();
    json_object_set_new(facts, "sampleRateHz", json_real(vc7e::dsp_sample_rate_hz));
    json_object_set_new(facts, "nyquistHz", json_real(vc7e::dsp_nyquist_hz));
    json_object_set_new(facts, "biquadBytes", count(vc7e::biquad_bytes));
    json_object_set_new(facts, "compressor", compressor());
    json_object_set_new(facts, "eq", eq());
    json_object_set_new(facts, "levelFloorDb", json_real(vc7e::level_floor_db));
    json_t *colours = json_array();
    for (const char *colour : plot_colours)
        json_array_append_new(colours, json_string(colour));
    json_object_set_new(facts, "plotColours", colours);
    return facts;
}

} // namespace c7ectl
