// SPDX-License-Identifier: MIT
// The console's own maths: biquad designs, their response after the trip through 5.23 words,
// the decoding of cells and the SVG picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "card/biquad_design.h"
#include "card/cell_decode.h"
#include "card/chains.h"
#include "console_runner.h"
#include "facts/facts.h"
#include "support/parse.h"
#include "card/response.h"
#include "card/svg_plot.h"
#include "vantrel_emu/emu.h"
#include "card/words.h"

using namespace c7ectl;

namespace {

// What the DSP holds: the design packed into a cell and read back.
iir_coeffs through_cell(const iir_coeffs &c)
{
    uint8_t bytes[biquad_bytes];
    encode_biquad(c, bytes);
    return decode_biquad(bytes);
}

iir_coeffs designed(filter_shape shape, double f, double gain, double q)
{
    std::string error;
    const iir_coeffs c = design_biquad({shape, f, gain, q}, error);
    EXPECT_EQ(error, "");
    return c;
}

} // namespace

TEST(BiquadDesign, PeakingBandShowsItsGainAtItsCentreAfterQuantisation)
{
    struct row {
        double f, gain, q;
    };
    for (const row r : {row{1000.0, 6.0, 1.0}, row{1000.0, -12.0, 2.0}, row{100.0, 6.0, 0.7},
                        row{10000.0, 3.0, 4.0}}) {
        const iir_coeffs c = through_cell(designed(filter_shape::peaking, r.f, r.gain, r.q));
        EXPECT_NEAR(chain_magnitude_db({c}, r.f), r.gain, 0.1) << r.f << " Hz " << r.gain << " dB";
        // Far from the centre the band is flat.
        EXPECT_NEAR(chain_magnitude_db({c}, r.f > 1000.0 ? 20.0 : 20000.0), 0.0, 0.5);
    }
}

TEST(BiquadDesign, ShelvesAndPassFiltersHaveTheirTextbookShape)
{
    const iir_coeffs low = designed(filter_shape::low_shelf, 200.0, 6.0, 1.0);
    EXPECT_NEAR(chain_magnitude_db({low}, 20.0), 6.0, 0.2);
    EXPECT_NEAR(chain_magnitude_db({low}, 200.0), 3.0, 0.1);
    EXPECT_NEAR(chain_magnitude_db({low}, 20000.0), 0.0, 0.1);

    const iir_coeffs high = designed(filter_shape::high_shelf, 5000.0, -6.0, 1.0);
    EXPECT_NEAR(chain_magnitude_db({high}, 20.0), 0.0, 0.1);
    EXPECT_NEAR(chain_magnitude_db({high}, 5000.0), -3.0, 0.1);
    EXPECT_NEAR(chain_magnitude_db({high}, 23000.0), -6.0, 0.3);

    const iir_coeffs hp = designed(filter_shape::high_pass, 100.0, 0.0, M_SQRT1_2);
    EXPECT_NEAR(chain_magnitude_db({hp}, 100.0), -3.01, 0.05);
    EXPECT_LT(chain_magnitude_db({hp}, 20.0), -25.0);
    EXPECT_NEAR(chain_magnitude_db({hp}, 5000.0), 0.0, 0.05);

    const iir_coeffs lp = designed(filter_shape::low_pass, 8000.0, 0.0, M_SQRT1_2);
    EXPECT_NEAR(chain_magnitude_db({lp}, 8000.0), -3.01, 0.05);
    EXPECT_NEAR(chain_magnitude_db({lp}, 100.0), 0.0, 0.05);
    // Two identical sections add their dB.
    EXPECT_NEAR(chain_magnitude_db({lp, lp}, 8000.0), -6.02, 0.1);
}

TEST(BiquadDesign, RefusesWhatTheDspCannotHold)
{
    struct row {
        filter_description d;
        const char *why;
    };
    const row rows[] = {
        {{filter_shape::peaking, 0.0, 6.0, 1.0}, "frequency"},
        {{filter_shape::peaking, 24000.0, 6.0, 1.0}, "frequency"},
        {{filter_shape::high_pass, 100.0, 0.0, 0.0}, "quality"},
        {{filter_shape::low_shelf, 100.0, 6.0, -1.0}, "slope"},
        {{filter_shape::peaking, 1000.0, 200.0, 1.0}, "5.23"},
    };
    for (const auto &r : rows) {
        std::string error;
        design_biquad(r.d, error);
        EXPECT_NE(error.find(r.why), std::string::npos) << error;
    }
    EXPECT_TRUE(fits_523({15.9, -16.0, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(fits_523({16.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(fits_523({NAN, 0.0, 0.0, 0.0, 0.0}));
}

TEST(Words, DecodesTheDspWordFormats)
{
    struct row {
        uint32_t word;
        double value;
    };
    for (const row r : {row{0x00800000, 1.0}, row{0x0F800000, -1.0}, row{0x00000001, 0x1p-23},
                        row{0x0FFFFFFF, -0x1p-23}, row{0x08000000, -16.0},
                        row{0x07FFFFFF, 16.0 - 0x1p-23}, row{0x00000000, 0.0}})
        EXPECT_EQ(decode_523(r.word), r.value) << std::hex << r.word;

    // The example biquad cell of the parameter map: (0.5, -0.25, 0.125, -1.5, 0.75).
    const uint8_t cell[biquad_bytes] = {0x00, 0x40, 0x00, 0x00, 0x0F, 0xE0, 0x00, 0x00, 0x00, 0x10,
                                        0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00};
    const iir_coeffs c = decode_biquad(cell);
    EXPECT_EQ(c.b0, 0.5);
    EXPECT_EQ(c.b1, -0.25);
    EXPECT_EQ(c.b2, 0.125);
    EXPECT_EQ(c.a1, -1.5);
    EXPECT_EQ(c.a2, 0.75);
    uint8_t packed[biquad_bytes];
    encode_biquad(c, packed);
    EXPECT_EQ(0, std::memcmp(packed, cell, sizeof cell));
}

TEST(CellDecode, ShowsEachCellInItsUnit)
{
    const struct {
        card_cell cell;
        const char *line;
    } cases[] = {
        {{"DCInpAlg1", cell_type::bytes, 4, {0x00, 0xC7, 0xE0, 0x0D}, {}, {}, 0, 0},
         "DCInpAlg1 [bytes 4] 28.0 13099021 (0xC7E00D) (version C7E00D)"},
        {{"Gain1940AlgNS6", cell_type::bytes, 4, {0x00, 0x40, 0x26, 0xE7}, {}, {}, 0, 0},
         "Gain1940AlgNS6 [bytes 4] 5.23 0.501187 (-6.00 dB)"},
        {{"NxNMixer1940Alg1_00_01", cell_type::bytes, 4, {0, 0, 0, 0}, {}, {}, 0, 0},
         "NxNMixer1940Alg1_00_01 [bytes 4] 5.23 0.000000 (-inf dB)"},
        // 20 ms of hold at 48 kHz; a 20 ms attack coefficient.
        {{"MonoNoPostGain1hold", cell_type::bytes, 4, {0x00, 0x00, 0x03, 0xC0}, {}, {}, 0, 0},
         "MonoNoPostGain1hold [bytes 4] 28.0 960 (0x3C0) (20.00 ms)"},
        {{"MonoNoPostGain1RMS", cell_type::bytes, 4, {0x00, 0x00, 0x44, 0x56}, {}, {}, 0, 0},
         "MonoNoPostGain1RMS [bytes 4] 5.23 0.002085 (20.00 ms)"},
        // The release coefficient of about 830 ms; the VAD's hang time of 600 ms.
        {{"MonoNoPostGain1decay", cell_type::bytes, 4, {0x00, 0x00, 0x00, 0x13}, {}, {}, 0, 0},
         "MonoNoPostGain1decay [bytes 4] 5.23 0.000002 (832.04 ms)"},
        {{"DCInpAlg5", cell_type::bytes, 4, {0x00, 0x00, 0x70, 0x80}, {}, {}, 0, 0},
         "DCInpAlg5 [bytes 4] 28.0 28800 (0x7080) (600.00 ms)"},
        // A full-scale mean square reads 12 dB down, as the library reads it; silence as the
        // floor; the headroom counter as it stands.
        {{"ReadBackAlgSigma2009", cell_type::bytes, 4, {0x00, 0x80, 0x00, 0x00}, {}, {}, 0, 0},
         "ReadBackAlgSigma2009 [bytes 4] 5.23 1.000000 (-12.00 dBFS)"},
        {{"ReadBackAlgSigma2009", cell_type::bytes, 4, {0, 0, 0, 0}, {}, {}, 0, 0},
         "ReadBackAlgSigma2009 [bytes 4] 5.23 0.000000 (-96.00 dBFS)"},
        {{"ReadBackAlgSigma2004", cell_type::bytes, 4, {0, 0, 0, 2}, {}, {}, 0, 0},
         "ReadBackAlgSigma2004 [bytes 4] 28.0 2 (0x2)"},
        // A cell the facts do not name: plain words, or biquads by its size.
        {{"SomeOtherCell", cell_type::bytes, 4, {0x00, 0x40, 0x00, 0x00}, {}, {}, 0, 0},
         "SomeOtherCell [bytes 4] 5.23 0.500000"},
        {{"sin_lookupAlg19401increment", cell_type::bytes, 4, {0x00, 0x05, 0x55, 0x55}, {}, {}, 0,
          0},
         "sin_lookupAlg19401increment [bytes 4] 5.23 0.041667 (1000.00 Hz)"},
        {{"monomux1940ns5_0", cell_type::bytes, 4, {0x00, 0x80, 0x00, 0x00}, {}, {}, 0, 0},
         "monomux1940ns5_0 [bytes 4] 5.23 1.000000 (on)"},
        {{"SoftClipAlg1alpha", cell_type::bytes, 4, {0x00, 0xC0, 0x00, 0x00}, {}, {}, 0, 0},
         "SoftClipAlg1alpha [bytes 4] 5.23 1.500000"},
        {{"DAC Playback Mux", cell_type::enumerated, 1, {}, {1}, {"AIFIN", "DSP"}, 0, 0},
         "DAC Playback Mux [enumerated 2 items: AIFIN | DSP] DSP"},
        {{"Headphone Playback Volume", cell_type::integer, 2, {}, {57, 0}, {}, 0, 63},
         "Headphone Playback Volume [integer 2, 0..63] 57 0 (0.00 dB, -57.00 dB)"},
        {{"Lineout Playback Switch", cell_type::boolean, 2, {}, {1, 0}, {}, 0, 0},
         "Lineout Playback Switch [boolean 2] on off"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_cell(c.cell), c.line);

    card_cell band{"SpEQBand1", cell_type::bytes, 20, std::vector<uint8_t>(20, 0), {}, {}, 0, 0};
    band.bytes[1] = 0x80;
    EXPECT_EQ(format_cell(band), "SpEQBand1 [bytes 20] biquad b0=1.000000 b1=0.000000 b2=0.000000 "
                                 "a1=0.000000 a2=0.000000 (bypass)");
    card_cell bank{"ParamToneIndexAlgFix1_0b0", cell_type::bytes, 220, {}, {}, {}, 0, 0};
    for (int s = 0; s < 11; ++s)
        bank.bytes.insert(bank.bytes.end(), band.bytes.begin(), band.bytes.end());
    bank.bytes[10 * 20 + 1] = 0x40;
    EXPECT_EQ(format_cell(bank),
              "ParamToneIndexAlgFix1_0b0 [bytes 220] biquad"
              "\n    [0-9] b0=1.000000 b1=0.000000 b2=0.000000 a1=0.000000 a2=0.000000 (bypass)"
              "\n    [10] b0=0.500000 b1=0.000000 b2=0.000000 a1=0.000000 a2=0.000000");
    EXPECT_EQ(format_of("ParamToneIndexAlgFix1_0b0", 220), word_format::biquads);
    EXPECT_EQ(format_of("MonoNoPostGain1", 136), word_format::fixed_523);
    EXPECT_EQ(format_of("MonoNoPostGain1hold", 4), word_format::integer_280);

    // A compressor's gain table: the gains at a few input levels of its grid.
    card_cell table{"MonoNoPostGain1", cell_type::bytes, 136, {}, {}, {}, 0, 0};
    table.bytes.assign(136, 0);
    const uint8_t tops[] = {0x80, 0x40, 0x20, 0x10}; // 1, 1/2, 1/4, 1/8
    for (size_t k = 0; k < 4; ++k)
        table.bytes[11 * k * 4 + 1] = tops[k];
    EXPECT_EQ(format_value(table),
              "-93 dB in: 0.00 dB, -60 dB in: -6.02 dB, -27 dB in: -12.04 dB, +6 dB in: -18.06 dB");
}

// Every design, through the DSP's words and back, is recognised with its parameters.
TEST(CellDecode, RecognisesTheDesignOfABiquadAfterTheTripThroughTheWords)
{
    const struct {
        filter_description design;
        const char *shape;
        const char *text;
    } cases[] = {
        {{filter_shape::peaking, 1000.0, 6.0, 1.0}, "peaking", "peaking 1000 Hz +6.00 dB Q 1.00"},
        {{filter_shape::peaking, 120.0, -9.5, 4.0}, "peaking", "peaking 120 Hz -9.50 dB Q 4.00"},
        {{filter_shape::low_shelf, 200.0, 3.0, 1.0}, "low-shelf", "low-shelf 200 Hz +3.00 dB S 1.00"},
        {{filter_shape::high_shelf, 6000.0, -3.0, 0.8}, "high-shelf",
         "high-shelf 6000 Hz -3.00 dB S 0.80"},
        {{filter_shape::high_pass, 90.0, 0.0, M_SQRT1_2}, "high-pass", "high-pass 90 Hz Q 0.71"},
        {{filter_shape::low_pass, 9000.0, 0.0, 0.6}, "low-pass", "low-pass 9000 Hz Q 0.60"},
    };
    for (const auto &c : cases) {
        std::string error;
        const iir_coeffs designed = design_biquad(c.design, error);
        ASSERT_TRUE(error.empty()) << c.text;
        uint8_t words[biquad_bytes];
        encode_biquad(designed, words);
        const biquad_fit fit = fit_biquad(decode_biquad(words));
        EXPECT_EQ(fit.shape, c.shape) << c.text;
        EXPECT_EQ(describe_fit(fit), c.text);
    }
    // The level filter's band-pass and the readback smoothing filter.
    EXPECT_EQ(describe_fit(fit_biquad({0.0064840, 0.0, -0.0064840, -1.9700327, 0.9870320})),
              "band-pass 1000 Hz Q 10.00");
    EXPECT_EQ(describe_fit(fit_biquad({0.00041658, 0.0, 0.0, -0.99958342, 0.0})),
              "smoothing, time constant 50 ms");
    // Coefficients of no known shape stay plain coefficients.
    EXPECT_EQ(fit_biquad({0.5, -0.25, 0.125, -1.5, 0.75}).shape, "biquad");
}

TEST(CellDecode, SortsNamesNaturally)
{
    EXPECT_TRUE(natural_less("SpEQBand2", "SpEQBand10"));
    EXPECT_FALSE(natural_less("SpEQBand10", "SpEQBand2"));
    EXPECT_TRUE(natural_less("MicEQLBand9", "MicEQRBand1"));
    EXPECT_TRUE(natural_less("Gain1940AlgNS6", "Gain1940AlgNS12"));
    EXPECT_TRUE(natural_less("NxNMixer1940Alg1_00_03", "NxNMixer1940Alg1_01_00"));
    EXPECT_TRUE(natural_less("SpEQBand", "SpEQBand1"));
    EXPECT_FALSE(natural_less("SpEQBand1", "SpEQBand1"));
    EXPECT_TRUE(natural_less("x01y", "x1z")) << "equal runs go on to the next character";
}

TEST(Chains, ReadTheirCellsInBandOrderAndNoteMissingOnes)
{
    card_snapshot card;
    std::vector<uint8_t> bypass(20, 0);
    bypass[1] = 0x80;
    card.cells.push_back({"MicEQDLBand1", cell_type::bytes, 20, bypass, {}, {}, 0, 0});
    card.cells.push_back({"MicEQLBand5", cell_type::bytes, 4, {0, 0, 0, 0}, {}, {}, 0, 0});
    const chain_sections left = read_chain(card, *find_chain("mic0"));
    EXPECT_EQ(left.sections.size(), 1u);
    EXPECT_EQ(left.missing.size(), 14u);
    EXPECT_EQ(left.missing.front(), "MicEQLBand5"); // wrong size counts as missing
    EXPECT_EQ(find_chain("speaker")->cells.size(), 23u);
    EXPECT_EQ(find_chain("woofer"), nullptr);
}

// The chains are the parameter map's banks in band order, and every cell of them is a biquad
// cell of the DSP program (the emulated codec's).
TEST(Chains, AreTheParameterMapsBanksAndCellsOfTheProgram)
{
    std::vector<std::string_view> speaker(vc7e::speaker_eq_left.begin(),
                                          vc7e::speaker_eq_left.end());
    speaker.insert(speaker.end(), vc7e::preset_eq.begin(), vc7e::preset_eq.end());
    speaker.insert(speaker.end(), vc7e::protection_eq_left.begin(),
                   vc7e::protection_eq_left.end());
    speaker.insert(speaker.end(), vc7e::pass_filters.begin(), vc7e::pass_filters.end());
    const auto cells_of = [](const char *name) {
        const auto cells = find_chain(name)->cells;
        return std::vector<std::string_view>(cells.begin(), cells.end());
    };
    EXPECT_EQ(cells_of("speaker"), speaker);
    EXPECT_EQ(cells_of("mic0"), std::vector<std::string_view>(vc7e::mic_eq_left.begin(),
                                                              vc7e::mic_eq_left.end()));
    EXPECT_EQ(cells_of("mic1"), std::vector<std::string_view>(vc7e::mic_eq_right.begin(),
                                                              vc7e::mic_eq_right.end()));

    ASSERT_EQ(emu_reset(), 0);
    for (const auto &chain : chain_definitions()) {
        for (auto cell : chain.cells) {
            emu_control_info info{};
            ASSERT_EQ(emu_control_get_info(std::string(cell).c_str(), &info), 0) << cell;
            EXPECT_EQ(info.count, biquad_bytes) << cell;
        }
    }
}

TEST(SvgPlot, IsWellFormedAndSpansTheAudioBand)
{
    plot_curve curve;
    curve.label = "Speaker <EQ> & \"chain\"";
    curve.frequencies_hz = log_frequencies(plot_low_hz, plot_high_hz, 50);
    for (double f : curve.frequencies_hz)
        curve.magnitudes_db.push_back(f > 1000.0 ? -40.0 : 3.0);
    ASSERT_EQ(curve.frequencies_hz.front(), 20.0);
    ASSERT_EQ(curve.frequencies_hz.back(), 24000.0);
    const std::string svg = render_svg("hw:emu", {curve});
    EXPECT_EQ(svg.find("<EQ>"), std::string::npos) << "label must be escaped";
    EXPECT_NE(svg.find("Speaker &lt;EQ&gt; &amp; &quot;chain&quot;"), std::string::npos);
    EXPECT_NE(svg.find("-42"), std::string::npos) << "the dB axis grows to the data";
    EXPECT_NE(svg.find("<polyline"), std::string::npos);

    const std::string path = temp_path("plot.svg");
    write_file(path, svg);
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
}

TEST(Parse, SplitsLinesIntoCommands)
{
    using words = std::vector<std::string>;
    const auto parsed = split_line("init emu; eq out comp 0 bypass  # comment; not a command");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], (words{"init", "emu"}));
    EXPECT_EQ(parsed[1], (words{"eq", "out", "comp", "0", "bypass"}));
    EXPECT_EQ(split_line("enhancement \"late night\"")[0], (words{"enhancement", "late night"}));
    EXPECT_TRUE(split_line("   # only a comment").empty());
    EXPECT_THROW(split_line("enhancement \"open"), usage_error);
    // Single quotes as a shell has them; each kind of quote keeps the other.
    EXPECT_EQ(split_line("controls get 'Headphone Playback Volume'")[0],
              (words{"controls", "get", "Headphone Playback Volume"}));
    EXPECT_EQ(split_line("x 'say \"hi\"' \"it's\" a'b c'd")[0],
              (words{"x", "say \"hi\"", "it's", "ab cd"}));
    EXPECT_EQ(split_line("x 'a;b#c'; y")[1], (words{"y"}));
    EXPECT_THROW(split_line("controls get 'open"), usage_error);

    EXPECT_EQ(parse_double("-6.5"), -6.5);
    for (const char *bad : {"", "abc", "1.5x", "nan", "inf", "1e999"})
        EXPECT_FALSE(parse_double(bad).has_value()) << bad;
    EXPECT_EQ(parse_int("0xC7E00D"), 0xC7E00D);
    EXPECT_EQ(parse_int("010"), 10) << "a leading zero is not octal";
    EXPECT_EQ(parse_int("-0x10"), -16);
    EXPECT_FALSE(parse_int("0x").has_value());
    EXPECT_FALSE(parse_int("12.5").has_value());
    EXPECT_FALSE(parse_int("99999999999999999999").has_value());
}
