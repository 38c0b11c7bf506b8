// SPDX-License-Identifier: MIT
// What GET /api/facts tells the page is the parameter map's facts, table by table: a bank the
// page would label or draw with the wrong cells, a rate it would design at, or a meter floor or
// plot colours other than the console's, shows here.
#include <gtest/gtest.h>

#include <span>

#include "card/svg_plot.h"
#include "facts/facts.h"
#include "serve/facts_json.h"

namespace {

using c7ectl::json_ptr;

// Compares a JSON list with a table of cell names, position by position, so order counts as well
// as content. A failed ASSERT returns from this helper only; the calling test goes on with its
// next table, and the trace tells which one failed.
void expect_cells(json_t *list, std::span<const char *const> cells, const char *what)
{
    SCOPED_TRACE(what);
    // Jansson reports size 0 for a missing value or one that is not an array. Without this check
    // an absent list would pass as equal to an empty span, such as the right side of the preset
    // bank.
    ASSERT_TRUE(json_is_array(list));
    ASSERT_EQ(json_array_size(list), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        json_t *item = json_array_get(list, i);
        // A null entry in the table is a position without a cell, and the answer must keep it as a
        // JSON null; dropping it would shift the names after it.
        if (cells[i] == nullptr)
            EXPECT_TRUE(json_is_null(item)) << i;
        else
            EXPECT_STREQ(json_string_value(item), cells[i]) << i;
    }
}

TEST(ServeFacts, AnswerIsTheParameterMapsFacts)
{
    const json_ptr facts(c7ectl::facts_json());
    // The pointers taken from here on are borrowed from this tree, so facts has to outlive them.
    json_t *f = facts.get();
    // json_real_value gives 0.0 for a missing key and also for an integer node, so these facts
    // must be written as JSON reals. Exact comparison works because the tree is read in memory,
    // without printing and parsing a number.
    EXPECT_EQ(json_real_value(json_object_get(f, "sampleRateHz")), vc7e::dsp_sample_rate_hz);
    EXPECT_EQ(json_real_value(json_object_get(f, "nyquistHz")), vc7e::dsp_nyquist_hz);
    // The meters' empty end and the EQ plot's lowest dB: the page has no floor of its own.
    EXPECT_EQ(json_real_value(json_object_get(f, "levelFloorDb")), vc7e::level_floor_db);
    expect_cells(json_object_get(f, "plotColours"), c7ectl::plot_colours, "plot colours");

    json_t *compressor = json_object_get(f, "compressor");
    json_t *curves = json_object_get(compressor, "curves");
    // The size is asserted before the loop, so each index used below exists in both the answer and
    // the table.
    ASSERT_EQ(json_array_size(curves), vc7e::compressor_curves.size());
    for (size_t i = 0; i < vc7e::compressor_curves.size(); ++i) {
        json_t *c = json_array_get(curves, i);
        EXPECT_EQ(json_real_value(json_object_get(c, "thresholdDb")),
                  vc7e::compressor_curves[i].threshold_db);
        EXPECT_EQ(json_real_value(json_object_get(c, "ratio")), vc7e::compressor_curves[i].ratio);
    }
    json_t *table = json_object_get(compressor, "table");
    EXPECT_EQ(json_real_value(json_object_get(table, "firstDb")),
              vc7e::compressor_table_first_db);
    EXPECT_EQ(json_real_value(json_object_get(table, "stepDb")), vc7e::compressor_table_step_db);
    // The counts are read as JSON integers, which are signed, hence the cast on the expected side.
    EXPECT_EQ(json_integer_value(json_object_get(table, "points")),
              static_cast<json_int_t>(vc7e::compressor_table_points));

    json_t *eq = json_object_get(f, "eq");
    // The order of this table is checked too, since the answer's banks are compared by index. The
    // preset bank has one list of cells: its right side is an empty span, which the answer must
    // give as an empty array.
    const struct {
        const char *name;
        std::span<const char *const> left, right;
    } banks[] = {
        {"speaker", vc7e::speaker_eq_left, vc7e::speaker_eq_right},
        {"mic", vc7e::mic_eq_left, vc7e::mic_eq_right},
        {"preset", vc7e::preset_eq, {}},
        {"protection", vc7e::protection_eq_left, vc7e::protection_eq_right},
    };
    json_t *bank_list = json_object_get(eq, "banks");
    ASSERT_EQ(json_array_size(bank_list), std::size(banks));
    for (size_t i = 0; i < std::size(banks); ++i) {
        json_t *b = json_array_get(bank_list, i);
        EXPECT_STREQ(json_string_value(json_object_get(b, "name")), banks[i].name);
        expect_cells(json_object_get(b, "left"), banks[i].left, banks[i].name);
        expect_cells(json_object_get(b, "right"), banks[i].right, banks[i].name);
    }
    EXPECT_EQ(json_integer_value(json_object_get(eq, "compensationBands")),
              static_cast<json_int_t>(vc7e::eq_compensation_bands));
    EXPECT_EQ(json_integer_value(json_object_get(eq, "auxBands")),
              static_cast<json_int_t>(vc7e::eq_aux_bands));
    json_t *dynamic = json_object_get(eq, "dynamic");
    expect_cells(json_object_get(dynamic, "banks"), vc7e::dynamic_eq_banks, "dynamic");
    EXPECT_EQ(json_integer_value(json_object_get(dynamic, "bands")),
              static_cast<json_int_t>(vc7e::dynamic_eq_bands));
    expect_cells(json_object_get(eq, "passFilters"), vc7e::pass_filters, "pass filters");

    json_t *slots = json_object_get(eq, "bandSlots");
    // A band's position in this list is what ties it to its block and index, so a swapped pair
    // fails even when the same slots are all present.
    ASSERT_EQ(json_array_size(slots), vc7e::eq_band_slots.size());
    for (size_t i = 0; i < vc7e::eq_band_slots.size(); ++i) {
        json_t *s = json_array_get(slots, i);
        EXPECT_EQ(json_integer_value(json_object_get(s, "block")), vc7e::eq_band_slots[i].block);
        EXPECT_EQ(json_integer_value(json_object_get(s, "index")),
                  static_cast<json_int_t>(vc7e::eq_band_slots[i].index));
    }
}

} // namespace
