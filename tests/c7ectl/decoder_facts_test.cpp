// SPDX-License-Identifier: MIT
// The console's decoder against the library's own writers and readers on the emulated codec:
// the library writes (or reads) a cell, and the decoder must read from the card what the
// library was asked for, or what the library read. Every cell of the facts whose words stand
// for a quantity has a case, so a cell added to the facts without one fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "card/cell_decode.h"
#include "card/words.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "vantrel/common.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/alsa_helper.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"
#include "vantrel_emu/emu.h"

using namespace c7ectl;

namespace {

// The cell as the console reads it, from the emulated card.
card_cell from_card(const char *name)
{
    emu_control_info info{};
    EXPECT_EQ(emu_control_get_info(name, &info), 0) << name;
    card_cell c;
    c.name = name;
    c.count = info.count;
    c.minimum = info.min;
    c.maximum = info.max;
    switch (info.type) {
    case EMU_TYPE_BYTES:
        c.type = cell_type::bytes;
        c.bytes.resize(info.count);
        EXPECT_GE(emu_get_bytes(name, c.bytes.data(), c.bytes.size()), 0) << name;
        break;
    case EMU_TYPE_INTEGER:
    case EMU_TYPE_BOOLEAN:
        c.type = info.type == EMU_TYPE_INTEGER ? cell_type::integer : cell_type::boolean;
        c.values.resize(info.count);
        EXPECT_GE(emu_get_values(name, c.values.data(), c.values.size()), 0) << name;
        break;
    default:
        c.type = cell_type::other;
        break;
    }
    return c;
}

// The decoded value of word `index`, and of the word one 5.23 step above it: the writers
// truncate toward zero, so a positive value asked for lies between the two.
std::pair<double, double> word_step(const card_cell &cell, size_t index, bool number)
{
    const decoded_cell here = decode_cell(cell);
    card_cell above = cell;
    const uint32_t next = word_at(cell.bytes, index) + 1;
    for (size_t b = 0; b < word_bytes; ++b)
        above.bytes[index * word_bytes + b] = static_cast<uint8_t>(next >> (8 * (3 - b)));
    const decoded_cell there = decode_cell(above);
    if (number)
        return {here.words.at(index).number, there.words.at(index).number};
    return {here.words.at(index).value, there.words.at(index).value};
}

struct expectation {
    const char *cell;
    std::vector<double> wanted; // per word, in the decoder's unit
    bool number = false;        // compare the plain number instead (no unit)
};

class DecoderFacts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(emu_reset(), 0);
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    }
    void TearDown() override
    {
        emu_clear_signal_levels();
        alsa_free();
    }

    // Each word of the cell as the decoder reads it holds what the library was asked for.
    void expect_decoded(const expectation &e)
    {
        SCOPED_TRACE(e.cell);
        covered.insert(e.cell);
        const card_cell cell = from_card(e.cell);
        const decoded_cell d = decode_cell(cell);
        ASSERT_EQ(d.words.size(), e.wanted.size());
        for (size_t i = 0; i < e.wanted.size(); ++i) {
            const auto [low, high] = word_step(cell, i, e.number);
            const double slack = 1e-9 * std::fabs(e.wanted[i]) + 1e-12;
            EXPECT_LE(std::fmin(low, high) - slack, e.wanted[i]) << "word " << i;
            EXPECT_GE(std::fmax(low, high) + slack, e.wanted[i]) << "word " << i;
        }
    }

    std::set<std::string> covered;
};

double db(double linear) { return 20.0 * std::log10(linear); }

TEST_F(DecoderFacts, ReadsWhatTheWritersWereAskedFor)
{
    // The two compressors, each with its own times and gains.
    const compressor_settings compressors[2] = {
        {20, 30, 1000, -144.0, 1, -3.0, 2.0, 1},
        {5, 10, 400, -60.0, 3, 1.5, -4.0, 1},
    };
    for (size_t t = 0; t < 2; ++t) {
        const compressor_settings &s = compressors[t];
        ASSERT_EQ(alsa_helper_set_compressor(static_cast<int32_t>(t), &s), VL_OK);
        const vc7e::compressor_cells &cells = vc7e::compressor_cell_sets[t];
        expect_decoded({cells.attack, {static_cast<double>(s.attack)}});
        expect_decoded({cells.hold, {static_cast<double>(s.hold)}});
        expect_decoded({cells.release, {static_cast<double>(s.release)}});
        expect_decoded({cells.pre_gain, {s.pre_gain}});
        expect_decoded({cells.post_gain, {s.post_gain}});
        // The gain table: the gains the library's curve gives on the grid.
        const vc7e::compressor_curve &curve = vc7e::compressor_curves[static_cast<size_t>(s.curve)];
        std::vector<double> table;
        for (size_t i = 0; i < vc7e::compressor_table_points; ++i) {
            double out_db = 0.0;
            double out_gain = 0.0;
            util_calc_comp_table_entry(&out_db, &out_gain, vc7e::compressor_table_input_db(i),
                                       s.noise_threshold, curve.threshold_db, curve.ratio);
            table.push_back(out_gain > 0.0 ? db(out_gain) : -INFINITY);
        }
        expect_decoded({cells.table, table});
    }

    // The dynamic EQ's detector: its fixed times.
    ASSERT_EQ(alsa_helper_write_dynamic_eq_detector(-30.0), VL_OK);
    expect_decoded({vc7e::dynamic_eq_detector.attack, {vc7e::attack_floor_ms}});
    expect_decoded({vc7e::dynamic_eq_detector.hold, {2000.0}});
    expect_decoded({vc7e::dynamic_eq_detector.release, {2000.0}});

    // The VAD: hang time in samples, the noise reference with its factor.
    const vad_parameters vad{600, -36.0, 200};
    ASSERT_EQ(alsa_helper_set_vad_parameters(&vad), VL_OK);
    expect_decoded({vc7e::vad_cells.hang_time, {600.0}});
    expect_decoded({vc7e::vad_cells.noise_ref, {vad.noise_ref + db(vc7e::noise_gain_factor)}});
    ASSERT_EQ(alsa_helper_set_comfort_noise_gain(-50.0), VL_OK);
    expect_decoded({vc7e::comfort_noise_cell, {-50.0 + db(vc7e::noise_gain_factor)}});

    // The soft clip: alpha and its inverse as they stand.
    ASSERT_EQ(alsa_helper_set_soft_clip(2.5), VL_OK);
    expect_decoded({vc7e::soft_clip_alpha_cell, {2.5}, true});
    expect_decoded({vc7e::soft_clip_inverse_cell, {0.4}, true});

    // Gains: the output gain, the input gain spread over its blocks.
    ASSERT_EQ(alsa_helper_set_mixer_output_gain(vl_port_device_output(1, 0), -7.5), VL_OK);
    expect_decoded({vc7e::output_gain_cells[0], {-7.5}});
    ASSERT_EQ(alsa_helper_set_dsp_input_gain(vl_port_device_input_channel(1, 0, 0), 30.0), VL_OK);
    expect_decoded({vc7e::input_gain_blocks[0], {24.0}});
    expect_decoded({vc7e::input_gain_blocks[1], {6.0}});
    expect_decoded({vc7e::input_gain_blocks[2], {0.0}});

    // Every mixer: each slot its own gain.
    const auto gain_of = [](size_t row, size_t column) {
        return -1.25 * static_cast<double>(row * 16 + column) - 0.5;
    };
    const auto expect_matrix = [&](const auto &matrix) {
        for (size_t r = 0; r < matrix.size(); ++r) {
            for (size_t c = 0; c < matrix[r].size(); ++c) {
                if (matrix[r][c] != nullptr)
                    expect_decoded({matrix[r][c], {gain_of(r, c)}});
            }
        }
    };
    const auto gains_for = [&](const auto &matrix) {
        std::vector<double> gains;
        for (size_t r = 0; r < matrix.size(); ++r)
            for (size_t c = 0; c < matrix[r].size(); ++c)
                gains.push_back(gain_of(r, c));
        return gains;
    };
    std::vector<double> gains = gains_for(vc7e::mode_mixer);
    ASSERT_EQ(alsa_helper_set_mixer_mode(vl_port_device_output_channel(1, 0, 0), gains.data(),
                                         vc7e::mode_mixer_inputs),
              VL_OK);
    expect_matrix(vc7e::mode_mixer);
    gains = gains_for(vc7e::mic_mixer);
    ASSERT_EQ(alsa_helper_input_set_mixer_mic(gains.data()), VL_OK);
    expect_matrix(vc7e::mic_mixer);
    gains = gains_for(vc7e::loopback_mixer);
    ASSERT_EQ(alsa_helper_set_mixer_loopback(gains.data()), VL_OK);
    expect_matrix(vc7e::loopback_mixer);
    gains = gains_for(vc7e::readback_mixer);
    ASSERT_EQ(alsa_helper_set_output_mixer(gains.data()), VL_OK);
    expect_matrix(vc7e::readback_mixer);

    // The tone generator: on, and its frequency.
    ASSERT_EQ(alsa_helper_set_tone_gen(0, 1000), VL_OK);
    expect_decoded({vc7e::tone_on_cell, {1.0}, true});
    expect_decoded({vc7e::tone_increment_cell, {1000.0}});

    // The block switches pass their own input, the source selector the echo-cancelled one.
    for (size_t id = 0; id < vc7e::switch_muxes.size(); ++id) {
        const vc7e::mux_cells &mux = vc7e::switch_muxes[id];
        if (mux.input0 == nullptr)
            continue;
        ASSERT_EQ(alsa_helper_enable_switch(static_cast<int>(id), true, false), VL_OK);
        expect_decoded({mux.input0, {1.0}, true});
        expect_decoded({mux.input1, {0.0}, true});
    }
    ASSERT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_ECHO_CANCELLATION), VL_OK);
    expect_decoded({vc7e::source_mux.input0, {1.0}, true});
    expect_decoded({vc7e::source_mux.input1, {0.0}, true});

    // Every cell whose words the facts give a quantity other than biquads (the detector's table
    // holds a curve of plain numbers) had a case.
    for (const vc7e::cell_fact &fact : vc7e::cell_facts) {
        using q = vc7e::cell_quantity;
        const bool has_case = fact.quantity != q::biquads && fact.quantity != q::version &&
                              fact.quantity != q::level && fact.quantity != q::count &&
                              fact.name != std::string_view(vc7e::dynamic_eq_detector.table);
        if (has_case) {
            EXPECT_EQ(covered.count(fact.name), 1u) << fact.name << " has no case";
        }
    }
}

// The codec's volume: the step the library writes reads as the gain it was asked for, within
// the codec's range, on every channel.
TEST_F(DecoderFacts, ReadsTheCodecVolumeTheLibraryWrote)
{
    for (const double gain : {vc7e::codec_volume_min_db, -20.0, 0.0, vc7e::codec_volume_max_db}) {
        SCOPED_TRACE(gain);
        ASSERT_EQ(alsa_helper_set_codec_output_gain(0, false, gain), VL_OK);
        ASSERT_EQ(alsa_helper_set_codec_output_gain(1, false, gain), VL_OK);
        for (const char *name : vc7e::codec_volume_controls) {
            const decoded_cell d = decode_cell(from_card(name));
            EXPECT_EQ(d.meaning, cell_meaning::codec_volume) << name;
            EXPECT_EQ(d.values_in_unit, (std::vector<double>{gain, gain})) << name;
        }
        for (const char *name : vc7e::codec_switch_controls)
            EXPECT_EQ(decode_cell(from_card(name)).meaning, cell_meaning::codec_switch) << name;
    }
}

// What the library reads: the level readback, the headroom counter and the program's version,
// as the decoder shows the same cells.
TEST_F(DecoderFacts, ReadsTheReadbacksAsTheLibraryReadsThem)
{
    const char *level_cell = vc7e::level_cells[0];
    for (const uint32_t word : {0x00800000u, 0x00200000u, 0x00000001u, 0x07FFFFFFu, 0x00012345u}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        ASSERT_EQ(emu_set_word(level_cell, 0, word), 0);
        double level = 0.0;
        ASSERT_EQ(alsa_helper_get_level(0, &level), VL_OK);
        const decoded_cell d = decode_cell(from_card(level_cell));
        EXPECT_EQ(d.meaning, cell_meaning::level);
        EXPECT_NEAR(d.words.at(0).value, level, 1e-9);
    }
    // A silent readback reads as the floor in both.
    ASSERT_EQ(emu_set_word(level_cell, 0, 0), 0);
    double level = 0.0;
    ASSERT_EQ(alsa_helper_get_level(0, &level), VL_OK);
    EXPECT_EQ(decode_cell(from_card(level_cell)).words.at(0).value, level);

    ASSERT_EQ(emu_set_headroom_steps(5), 0);
    double headroom = 0.0;
    ASSERT_EQ(alsa_helper_get_headroom_levels(&headroom), VL_OK);
    const decoded_cell counter = decode_cell(from_card(vc7e::headroom_cell));
    EXPECT_EQ(counter.meaning, cell_meaning::count);
    EXPECT_EQ(-vc7e::headroom_step_db * counter.words.at(0).number, headroom);

    ASSERT_EQ(alsa_helper_check_version(dsp_def_get_library_version()), VL_OK);
    const decoded_cell version = decode_cell(from_card(vc7e::version_cell));
    EXPECT_EQ(version.meaning, cell_meaning::version);
    EXPECT_EQ(version.words.at(0).raw, dsp_def_get_library_version());
}

} // namespace
