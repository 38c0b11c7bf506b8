// SPDX-License-Identifier: MIT
// A control's values as typed for `controls set`, checked against the control's shape before
// anything reaches the card, and names found without regard to case or by amixer's addresses.
#include <gtest/gtest.h>

#include <cmath>

#include "card/cell_decode.h"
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

// An integer control without the codec volume's dB scale.
card_cell plain_integer_cell()
{
    card_cell c = integer_cell();
    c.name = "Tone Steps";
    c.maximum = 10;
    c.values = {5, 5};
    return c;
}

// A 5.23 cell of a given name (the name gives its decoding) and word count.
card_cell word_cell(const char *name, size_t words = 1)
{
    card_cell c;
    c.name = name;
    c.type = cell_type::bytes;
    c.count = static_cast<unsigned int>(words * 4);
    c.bytes.assign(words * 4, 0);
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
        // One value a word, in the word's own numbers or in the unit of its decoding.
        {bytes_cell(), {"0xC7E00D"}, {}, {0x00, 0xC7, 0xE0, 0x0D}},
        {bytes_cell(), {"12"}, {}, {0, 0, 0, 12}},
        {word_cell("DCInpAlg5"), {"10ms"}, {}, {0, 0, 0x01, 0xE0}}, // 480 samples at 48 kHz
        {word_cell("Gain1940AlgNS6"), {"-0.5"}, {}, {0x0F, 0xC0, 0x00, 0x00}},
        {word_cell("Gain1940AlgNS6"), {"-6dB"}, {}, {0x00, 0x40, 0x26, 0xE7}},
        {word_cell("Gain1940AlgNS6"), {"-infdB"}, {}, {0, 0, 0, 0}},
        {word_cell("NxNMixer1940Alg1_00_00", 2), {"0.5,1"}, {}, {0, 0x40, 0, 0, 0, 0x80, 0, 0}},
        {word_cell("NxNMixer1940Alg1_00_00", 2), {"0dB"}, {}, {0, 0x80, 0, 0, 0, 0x80, 0, 0}},
        {word_cell("sin_lookupAlg19401increment"), {"1000Hz"}, {}, {0x00, 0x05, 0x55, 0x55}},
        // amixer's forms for an integer control: percent of the range, dB on a dB scale,
        // relative steps kept inside the range (the cell holds 47).
        {integer_cell(), {"50%"}, {32, 32}, {}},
        {integer_cell(), {"100%,0%"}, {63, 0}, {}},
        {integer_cell(), {"-3dB"}, {54, 54}, {}},
        {integer_cell(), {"5+"}, {52, 52}, {}},
        {integer_cell(), {"5-,50+"}, {42, 63}, {}},
        {integer_cell(), {"3dB-"}, {44, 44}, {}},
        {integer_cell(), {"10%+"}, {53, 53}, {}},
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
        {bytes_cell(), {"1", "2"}, "takes 4 bytes or 1 value, not 2"},
        {bytes_cell(), {"0x100,0,0,0"}, "'0x100' is not a byte"},
        // A value its word cannot hold, or a unit its decoding does not have.
        {bytes_cell(), {"-1"}, "which no 28.0 word holds"},
        {bytes_cell(), {"1.5"}, "'1.5' is not a 28.0 integer"},
        {word_cell("Gain1940AlgNS6"), {"99"}, "'99' is 99, which no 5.23 word holds (-16 <= x < 16)"},
        {word_cell("Gain1940AlgNS6"), {"16"}, "which no 5.23 word holds"},
        {word_cell("Gain1940AlgNS6"), {"30dB"}, "which no 5.23 word holds"},
        {word_cell("Gain1940AlgNS6"), {"5ms"}, "'5ms' is not a 5.23 number or a value in dB"},
        {word_cell("ReadBackAlgSigma2009"), {"-20dBFS"}, "no value a dBFS word can be written"},
        {word_cell("NxNMixer1940Alg1_00_00", 2), {"1,2,3"}, "takes 8 bytes or 2 values, not 3"},
        {plain_integer_cell(), {"-3dB"}, "'-3dB': the control has no dB scale"},
        {integer_cell(), {"5%x"}, "'5%x' is not an integer"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.reason);
        std::string error;
        EXPECT_FALSE(cell_with_values(r.shape, r.words, error).has_value());
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
}

// amixer's addresses: numid=, iface=, name= (quoted or not, holding commas), index=; a text
// that starts with no key is a name.
TEST(CellValues, AddressesNameControlsAsAmixerDoes)
{
    const std::vector<control_id> controls = {
        {1, "MIXER", "DCInpAlg1", 0, 0, 0},
        {2, "MIXER", "Capture Mux", 0, 0, 0},
        {3, "MIXER", "Capture Mux", 1, 0, 0},
        {4, "CARD", "Jack, Left", 0, 0, 0},
        {5, "MIXER", "capture mux", 0, 0, 0},
    };
    struct row {
        std::string text;
        unsigned int numid; // 0: none found
        const char *error;
    };
    const row rows[] = {
        {"numid=3", 3, ""},
        {"numid=0x4", 4, ""},
        {"name='DCInpAlg1'", 1, ""},
        {"name=dcinpalg1", 1, ""},
        {"DCInpAlg1", 1, ""},
        {"iface=mixer,name=Capture Mux,index=1", 3, ""},
        {"iface=CARD,name=Jack, Left", 4, ""},
        {"name=\"Jack, Left\"", 4, ""},
        {"iface=MIXER,name=DCInpAlg1,numid=1", 1, ""},
        {"numid=99", 0, "no control 'numid=99'"},
        {"iface=PCM,name=DCInpAlg1", 0, "no control 'DCInpAlg1'"},
        {"name=Capture Mux", 0, "names both 'Capture Mux' and 'Capture Mux' (give its index"},
        {"name=CAPTURE MUX", 0, "(give the name's case)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        std::string error;
        const auto address = parse_control_address(r.text, error);
        ASSERT_TRUE(address.has_value()) << error;
        const control_id *found = find_addressed(controls, *address, error);
        EXPECT_EQ(found != nullptr ? found->numid : 0u, r.numid);
        if (r.numid == 0) {
            EXPECT_NE(error.find(r.error), std::string::npos) << error;
        }
    }
    for (const char *bad : {"numid=x", "numid=3,colour=red", "index=-1"}) {
        std::string error;
        EXPECT_FALSE(parse_control_address(bad, error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// A word whose top bits are neither clear nor its sign holds no 5.23 number: shown so, not as
// the number the bits would make.
TEST(CellValues, AWordNoFiveTwentyThreeWordHoldsIsShownSo)
{
    card_cell gain = word_cell("Gain1940AlgNS6");
    gain.bytes = {0x31, 0x80, 0x00, 0x00}; // what 99.0 becomes when written unchecked
    EXPECT_NE(format_cell(gain).find("5.23 [31 80 00 00: not a 5.23 word] (?)"),
              std::string::npos)
        << format_cell(gain);
    gain.bytes = {0xFF, 0xC0, 0x00, 0x00}; // -0.5 sign-extended to 32 bits
    EXPECT_NE(format_cell(gain).find("5.23 -0.500000"), std::string::npos) << format_cell(gain);
    gain.bytes = {0x0F, 0xC0, 0x00, 0x00}; // -0.5 as the library writes it
    EXPECT_NE(format_cell(gain).find("5.23 -0.500000"), std::string::npos) << format_cell(gain);
    EXPECT_EQ(describe_words_written(gain), "5.23 -0.500000 (0F C0 00 00)");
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
