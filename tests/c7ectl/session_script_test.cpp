// SPDX-License-Identifier: MIT
// The words of a saved session read back as they were written: a quoted word splits back into
// itself, a number into the same double, and a cell's `controls set` line into the same values.
#include <gtest/gtest.h>

#include <cmath>

#include "card/cell_values.h"
#include "support/parse.h"
#include "commands/session_script.h"

namespace {

using namespace c7ectl;

// Writes values to text with join_words, exact_number and cell_set_command, then reads that text
// back with split_line, parse_double and cell_with_values and compares the result with the start
// value. Writer and reader are tested as a pair, so a change to quoting or number format on one
// side alone fails here. A few literal expectations also fix how the text looks. The cells are
// built in memory, with the type, count and range that cell_with_values is handed as its template.
TEST(SessionScript, EveryWordSplitsBackIntoItself)
{
    const std::vector<std::string> words = {
        "plain",         "Headphone Playback Volume", "it's",  "say \"hi\"", "both ' and \"",
        "a;b",           "#hash",                     "",      "tab\there",  "'",
        "\"",            "0x00,0x80",                 "-6.5",
    };
    for (const auto &w : words) {
        // The word under test sits between "set" and "1", so a split in the wrong place changes a
        // count: "a;b" must not make a second command, and an empty word must still leave four
        // words.
        const std::string line = join_words({"controls", "set", w, "1"});
        const auto parsed = split_line(line);
        ASSERT_EQ(parsed.size(), 1U) << line;
        ASSERT_EQ(parsed[0].size(), 4U) << line;
        EXPECT_EQ(parsed[0][2], w) << line;
    }
    EXPECT_EQ(quote_word("plain"), "plain") << "plain words stay bare, for the reader";
}

TEST(SessionScript, NumbersReadBackAsTheSameDouble)
{
    const double values[] = {0.0,     -0.0,    1.0,    0.1,           -6.02,       1000.0,
                             1.0 / 3, 1e-300,  -1e300, 0.70710678118, 15.99999988, -16.0,
                             4.5,     -1.84978574e-7};
    for (double v : values) {
        const std::string text = exact_number(v);
        const auto back = parse_double(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, v) << text;
        // -0.0 == 0.0 holds for doubles, so the comparison above would pass a lost minus sign; the
        // sign bit is compared on its own.
        EXPECT_EQ(std::signbit(*back), std::signbit(v)) << text;
    }
    // 0.10000000000000001 would read back as the same double too; these two lines ask for the
    // short form.
    EXPECT_EQ(exact_number(1000.0), "1000");
    EXPECT_EQ(exact_number(0.1), "0.1");
}

card_cell enumerated(std::vector<std::string> items, std::vector<long> values)
{
    card_cell c;
    c.name = "Capture Mux";
    c.type = cell_type::enumerated;
    // The count must be taken before the next line moves the vector away.
    c.count = static_cast<unsigned int>(values.size());
    c.values = std::move(values);
    c.items = std::move(items);
    return c;
}

TEST(SessionScript, ACellsSetCommandWritesItsValuesBack)
{
    card_cell bytes;
    bytes.name = "SpEQDBand1";
    bytes.type = cell_type::bytes;
    bytes.count = 4;
    bytes.bytes = {0x00, 0x80, 0xff, 0x01};
    card_cell integer;
    integer.name = "Headphone Playback Volume";
    integer.type = cell_type::integer;
    integer.count = 2;
    integer.values = {-3, 63};
    integer.minimum = -10;
    integer.maximum = 63;
    card_cell boolean;
    boolean.name = "Lineout Playback Switch";
    boolean.type = cell_type::boolean;
    boolean.count = 2;
    boolean.values = {1, 0};
    const card_cell cells[] = {
        bytes,
        integer,
        boolean,
        enumerated({"ADC", "DMIC"}, {1}),
        // Items that a name would not give back: a comma, a duplicate, an empty name.
        enumerated({"Left, Right", "Mono"}, {0}),
        enumerated({"Same", "Same"}, {1}),
        enumerated({"", "DSP"}, {0}),
    };
    for (const auto &cell : cells) {
        const std::string line = cell_set_command(cell);
        const auto parsed = split_line(line);
        ASSERT_EQ(parsed.size(), 1U) << line;
        const std::vector<std::string> &words = parsed[0];
        ASSERT_GE(words.size(), 4U) << line;
        EXPECT_EQ(words[0], "controls");
        EXPECT_EQ(words[1], "set");
        EXPECT_EQ(words[2], cell.name);
        std::string error;
        // Words 0 to 2 are the command and the cell's name, so the values start at word 3.
        const auto back =
            cell_with_values(cell, std::vector<std::string>(words.begin() + 3, words.end()), error);
        ASSERT_TRUE(back.has_value()) << line << ": " << error;
        EXPECT_EQ(back->bytes, cell.bytes) << line;
        EXPECT_EQ(back->values, cell.values) << line;
    }
    // With distinct plain names, index 1 is written as its item, DMIC.
    EXPECT_EQ(cell_set_command(enumerated({"ADC", "DMIC"}, {1})), "controls set \"Capture Mux\" DMIC");
}

} // namespace
