// SPDX-License-Identifier: MIT
// A control's values as typed for `controls set`, checked against the control's shape before
// anything reaches the card, and names found without regard to case.
#include <gtest/gtest.h>

#include "card/cell_values.h"

namespace {

using namespace c7ectl;

card_cell integer_cell()
{
    card_cell c;
    c.name = "Headphone Playback Volume";
    c.type = cell_type::integer;
    c.count = 2;
    c.values = {47, 47};
    c.minimum = 0;
    c.maximum = 63;
    return c;
}

card_cell bytes_cell()
{
    card_cell c;
    c.name = "DCInpAlg1";
    c.type = cell_type::bytes;
    c.count = 4;
    c.bytes = {0, 0, 0, 0};
    return c;
}

card_cell boolean_cell()
{
    card_cell c;
    c.name = "Lineout Playback Switch";
    c.type = cell_type::boolean;
    c.count = 2;
    c.values = {1, 1};
    return c;
}

card_cell enumerated_cell()
{
    card_cell c;
    c.name = "Capture Mux";
    c.type = cell_type::enumerated;
    c.count = 1;
    c.values = {0};
    c.items = {"Decimator", "DSP"};
    return c;
}

TEST(CellValues, TakesTheFormsAmixerTakes)
{
    struct row {
        card_cell shape;
        std::vector<std::string> words;
        std::vector<long> values;
        std::vector<uint8_t> bytes;
    };
    const row rows[] = {
        {integer_cell(), {"40,41"}, {40, 41}, {}},
        {integer_cell(), {"40", "41"}, {40, 41}, {}},
        {integer_cell(), {"12"}, {12, 12}, {}}, // one value for every channel
        {integer_cell(), {"0x3f", "063"}, {63, 63}, {}},
        {boolean_cell(), {"off,ON"}, {0, 1}, {}},
        {boolean_cell(), {"no"}, {0, 0}, {}},
        {enumerated_cell(), {"dsp"}, {1}, {}},
        {enumerated_cell(), {"0"}, {0}, {}},
        {bytes_cell(), {"0x00,0xC7,0xe0,0x0D"}, {}, {0x00, 0xC7, 0xE0, 0x0D}},
        {bytes_cell(), {"0", "199", "0xe0", "13"}, {}, {0x00, 0xC7, 0xE0, 0x0D}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.shape.name + " " + r.words[0]);
        std::string error;
        const auto cell = cell_with_values(r.shape, r.words, error);
        ASSERT_TRUE(cell.has_value()) << error;
        EXPECT_EQ(cell->values, r.shape.type == cell_type::bytes ? r.shape.values : r.values);
        EXPECT_EQ(cell->bytes, r.shape.type == cell_type::bytes ? r.bytes : r.shape.bytes);
        EXPECT_EQ(cell->name, r.shape.name);
    }
}

TEST(CellValues, RefusesWhatTheControlCannotHoldAndSaysWhy)
{
    struct row {
        card_cell shape;
        std::vector<std::string> words;
        const char *reason;
    };
    const row rows[] = {
        {integer_cell(), {"64"}, "'64' is not an integer in 0..63"},
        {integer_cell(), {"-1"}, "'-1' is not an integer in 0..63"},
        {integer_cell(), {"40,64"}, "'64' is not an integer in 0..63"},
        {integer_cell(), {"1.5"}, "'1.5' is not an integer"},
        {integer_cell(), {"1,2,3"}, "takes 2 values, not 3"},
        {integer_cell(), {"1,,2"}, "takes 2 values, not 3"},
        {integer_cell(), {"1,"}, "'' is not an integer"},
        {boolean_cell(), {"maybe"}, "'maybe' is not on/off"},
        {enumerated_cell(), {"ADC"}, "'ADC' is not one of the items 'Decimator', 'DSP'"},
        {enumerated_cell(), {"2"}, "'2' is not one of the items"},
        {bytes_cell(), {"1", "2"}, "takes 4 bytes, not 2"},
        {bytes_cell(), {"0x100,0,0,0"}, "'0x100' is not a byte"},
        {bytes_cell(), {"12"}, "takes 4 bytes, not 1"}, // no byte stands for all
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.reason);
        std::string error;
        EXPECT_FALSE(cell_with_values(r.shape, r.words, error).has_value());
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
}

TEST(CellValues, NamesMatchWithoutRegardToCase)
{
    card_snapshot card;
    card.cells = {integer_cell(), enumerated_cell()};
    std::string error;
    EXPECT_EQ(find_named(card, "capture MUX", error), &card.cells[1]);
    EXPECT_EQ(find_named(card, "Capture Mux", error), &card.cells[1]);
    EXPECT_EQ(find_named(card, "Capture", error), nullptr);
    EXPECT_EQ(error, "no control 'Capture'");

    // Two names equal but for case: the exact one, else neither.
    card_cell other = enumerated_cell();
    other.name = "CAPTURE MUX";
    card.cells.push_back(other);
    EXPECT_EQ(find_named(card, "CAPTURE MUX", error), &card.cells[2]);
    EXPECT_EQ(find_named(card, "capture mux", error), nullptr);
    EXPECT_NE(error.find("names both"), std::string::npos) << error;

    EXPECT_TRUE(contains_ignoring_case("SpEQBand1", "speq"));
    EXPECT_FALSE(contains_ignoring_case("SpEQBand1", "speqd"));
}

} // namespace
