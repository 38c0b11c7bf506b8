// SPDX-License-Identifier: MIT
// The parameter map's facts against the DSP program the emulated codec presents (the program
// file that c7e-kcard also reads) and against what the library declares and writes: a bank, a
// count or a cell changed in one place only fails here.
#include <cmath>
#include <map>
#include <span>

#include "dspmap/compressor_words.h"
#include "facts/cells.h"
#include "facts/facts.h"
#include "dspmap_fixture.h"

namespace {

using Facts = DspMap;

struct bank_table {
    const char *what;
    std::span<const char *const> cells;
    unsigned int bytes; // of every named cell
};

std::vector<bank_table> bank_tables()
{
    constexpr auto biquad = static_cast<unsigned int>(vc7e::biquad_bytes);
    std::vector<bank_table> tables = {
        {"speaker left", vc7e::speaker_eq_left, biquad},
        {"speaker right", vc7e::speaker_eq_right, biquad},
        {"mic left", vc7e::mic_eq_left, biquad},
        {"mic right", vc7e::mic_eq_right, biquad},
        {"preset", vc7e::preset_eq, biquad},
        {"protection left", vc7e::protection_eq_left, biquad},
        {"protection right", vc7e::protection_eq_right, biquad},
        {"pass filters", vc7e::pass_filters, biquad},
        {"dynamic EQ", vc7e::dynamic_eq_banks,
         static_cast<unsigned int>(vc7e::dynamic_eq_bank_bytes)},
    };
    for (const auto &channel : vc7e::crossover_eq)
        tables.push_back({"crossover", channel, biquad});
    return tables;
}

TEST_F(Facts, EveryBankCellIsAByteCellOfTheProgramWithItsSize)
{
    for (const auto &table : bank_tables()) {
        for (size_t i = 0; i < table.cells.size(); ++i) {
            const char *cell = table.cells[i];
            if (cell == nullptr)
                continue;
            SCOPED_TRACE(testing::Message() << table.what << " " << i << " " << cell);
            emu_control_info info{};
            ASSERT_EQ(emu_control_get_info(cell, &info), 0);
            EXPECT_EQ(info.type, EMU_TYPE_BYTES);
            EXPECT_EQ(info.count, table.bytes);
        }
    }
}

// The other way round: every EQ cell of the program is in exactly one slot of the facts, so
// that a band the program has and the facts forgot (or a count cut short) shows.
TEST_F(Facts, EveryEqCellOfTheProgramHasOneSlot)
{
    std::map<std::string, int> slots;
    for (const auto &table : bank_tables()) {
        for (const char *cell : table.cells) {
            if (cell != nullptr)
                ++slots[cell];
        }
    }
    const std::vector<std::string> families = {"SpEQ", "MicEQ", "PresetEQ", "SpProtectFilter",
                                               "ParamToneIndexAlgFix", "LowCutFilter"};
    size_t program_cells = 0;
    for (size_t i = 0; i < emu_control_count(); ++i) {
        const std::string name = emu_control_name(i);
        bool eq_cell = false;
        for (const auto &family : families)
            eq_cell = eq_cell || name.starts_with(family);
        if (!eq_cell)
            continue;
        ++program_cells;
        EXPECT_EQ(slots[name], 1) << name;
    }
    EXPECT_GT(program_cells, 0u);
    for (const auto &[name, count] : slots)
        EXPECT_EQ(count, 1) << name << " is in more than one slot";
}

TEST_F(Facts, LibraryDefinitionCountsTheBanks)
{
    EXPECT_EQ(dsp_def_get_speaker_comp_eq_bands(), vc7e::eq_compensation_bands);
    EXPECT_EQ(dsp_def_get_speaker_aux_eq_bands(), vc7e::eq_aux_bands);
    EXPECT_EQ(dsp_def_get_mic_comp_eq_bands(), vc7e::eq_compensation_bands);
    EXPECT_EQ(dsp_def_get_mic_aux_eq_bands(), vc7e::eq_aux_bands);
    EXPECT_EQ(dsp_def_get_protection_eq_bands(), vc7e::protection_eq_left.size());
    // Every band the definition counts is a cell the writers reach.
    EXPECT_EQ(vc7e::speaker_eq_left.size(),
              dsp_def_get_speaker_comp_eq_bands() + dsp_def_get_speaker_aux_eq_bands());
    EXPECT_EQ(vc7e::mic_eq_left.size(),
              dsp_def_get_mic_comp_eq_bands() + dsp_def_get_mic_aux_eq_bands());
}

// Each curve's table, word by word: the grid's input levels, and the knee and ratio of the
// curve above it (the gate is off).
TEST_F(Facts, CompressorTablesFollowTheCurvesOnTheGrid)
{
    emu_control_info info{};
    ASSERT_EQ(emu_control_get_info("MonoNoPostGain1", &info), 0);
    EXPECT_EQ(info.count, vc7e::compressor_table_points * vc7e::word_size);
    EXPECT_EQ(vc7e::compressor_table_input_db(0), -93.0);
    EXPECT_EQ(vc7e::compressor_table_input_db(vc7e::compressor_table_points - 1), 6.0);

    for (size_t curve = 0; curve < vc7e::compressor_curves.size(); ++curve) {
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        compressor_settings s{};
        s.curve = static_cast<int32_t>(curve);
        s.noise_threshold = -144.0;
        const vc7e::compressor_words w = vc7e::make_compressor_words(s);
        ASSERT_TRUE(w.curve_known);
        const auto [threshold, ratio] = vc7e::compressor_curves[curve];
        for (size_t i = 0; i < vc7e::compressor_table_points; ++i) {
            const double x = -93.0 + 3.0 * static_cast<double>(i);
            const double out = x <= threshold ? x : threshold + (x - threshold) / ratio;
            const double expected = std::pow(10.0, (out - x) / 20.0);
            const double got = vc7e::decode_523(&w.table[i * vc7e::word_size]);
            EXPECT_NEAR(got, expected, 2.5e-7) << "input " << x << " dB";
        }
    }
    compressor_settings beyond{};
    beyond.curve = static_cast<int32_t>(vc7e::compressor_curves.size());
    EXPECT_FALSE(vc7e::make_compressor_words(beyond).curve_known);
}

// The catalogue of cells against the program, both ways: every parameter cell of the program
// is described once, as a byte cell of a size its format allows, and every described cell is
// one of the program's.
TEST_F(Facts, EveryCellOfTheProgramIsDescribedWithItsFormat)
{
    for (const vc7e::cell_fact &fact : vc7e::cell_facts) {
        SCOPED_TRACE(fact.name);
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(fact.name, &info), 0);
        EXPECT_EQ(info.type, EMU_TYPE_BYTES);
        const size_t unit = fact.format == vc7e::cell_format::biquads ? vc7e::biquad_bytes
                                                                        : vc7e::word_size;
        EXPECT_GT(info.count, 0u);
        EXPECT_EQ(info.count % unit, 0u);
    }
    for (size_t i = 0; i < emu_control_count(); ++i) {
        const char *name = emu_control_name(i);
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(name, &info), 0);
        if (info.type == EMU_TYPE_BYTES) {
            EXPECT_NE(vc7e::find_cell_fact(name), nullptr) << name << " is not in the facts";
        }
    }
}

// The codec's own controls: the volume's range is the facts' range in whole steps, the
// switches and the muxes are there with the items the library writes.
TEST_F(Facts, CodecControlsHaveTheFactsRange)
{
    for (const char *name : vc7e::codec_volume_controls) {
        SCOPED_TRACE(name);
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(name, &info), 0);
        EXPECT_EQ(info.type, EMU_TYPE_INTEGER);
        EXPECT_EQ(info.count, vc7e::codec_channels);
        EXPECT_EQ(info.min, 0);
        EXPECT_EQ(info.max, vc7e::codec_volume_top_step);
    }
    EXPECT_EQ(vc7e::codec_volume_min_db +
                  vc7e::codec_volume_step_db * static_cast<double>(vc7e::codec_volume_zero_step),
              0.0);
    for (const char *name : vc7e::codec_switch_controls) {
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(name, &info), 0) << name;
        EXPECT_EQ(info.type, EMU_TYPE_BOOLEAN) << name;
        EXPECT_EQ(info.count, vc7e::codec_channels) << name;
    }
    const struct {
        const char *control;
        std::vector<const char *> items;
    } enumerations[] = {
        {vc7e::codec_output_mux, {vc7e::dsp_in_path.output, vc7e::dsp_bypassed.output}},
        {vc7e::codec_input_mux, {vc7e::dsp_in_path.input, vc7e::dsp_bypassed.input}},
        {vc7e::codec_input_select, {vc7e::codec_digital_input_item}},
    };
    for (const auto &e : enumerations) {
        emu_control_info info{};
        ASSERT_EQ(emu_control_get_info(e.control, &info), 0) << e.control;
        EXPECT_EQ(info.type, EMU_TYPE_ENUMERATED) << e.control;
        for (const char *item : e.items) {
            ASSERT_EQ(emu_set_enum_item(e.control, item), 0) << e.control << ": " << item;
        }
    }
}

} // namespace
