// SPDX-License-Identifier: MIT
#include <limits>

#include "dspmap_fixture.h"
#include "sigproc/filt.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Drives the setters for the dynamic EQ, its level detector, the level filter, voice activity
// detection, the averaging filters and the pass filter against the emulated codec. The journal
// shows the cells, their order and their bytes, and injected write failures show which later cells
// are still attempted. Expected filters are often computed with the same design functions the
// library offers, so those tests pin the chosen design and its arguments and not the coefficients
// themselves. Where a test repeats a setter, start_case or a journal clear separates the runs.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const iir_coeffs sample = {0.5, -0.25, 0.125, -1.5, 0.75};
// The last two words are the negated -1.5 and 0.75, in a format with 23 fraction bits where 1.0 is
// 00 80 00 00.
const std::string sample_bytes = "00 40 00 00 0F E0 00 00 00 10 00 00 00 C0 00 00 0F A0 00 00";

using DynamicEq = DspMap;

TEST_F(DynamicEq, MissingBiquadsArePassThrough)
{
    // With a count of 0 the pointer is not used for data: sample does not appear in the cell, and
    // all 11 places are filled with the pass-through biquad.
    EXPECT_EQ(alsa_helper_write_dynamic_eq(1, &sample, 0), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{
                            {"ParamToneIndexAlgFix2_0b0", repeat(bypass_biquad, 11)}}));

    emu_journal_clear();
    const iir_coeffs four[4] = {sample, sample, sample, sample};
    // A cell is written whole, so 4 given biquads are followed by 7 pass-through ones, and no
    // filter of an earlier, longer setting can stay behind.
    EXPECT_EQ(alsa_helper_write_dynamic_eq(0, four, 4), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{
                            {"ParamToneIndexAlgFix1_0b0",
                             repeat(sample_bytes, 4) + " " + repeat(bypass_biquad, 7)}}));

    emu_journal_clear();
    iir_coeffs eleven[11];
    for (auto &c : eleven)
        c = sample;
    // Eleven is the full capacity, the largest count that is accepted.
    EXPECT_EQ(alsa_helper_write_dynamic_eq(2, eleven, 11), VL_OK);
    EXPECT_EQ(writes(),
              (std::vector<device_write>{{"ParamToneIndexAlgFix3_0b0", repeat(sample_bytes, 11)}}));
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(DynamicEq, BankOrCountBeyondTheCellIsRefused)
{
    iir_coeffs twelve[12] = {};
    // Banks 0 to 2 exist. SIZE_MAX on the next line would slip through a check that adds one to
    // the index first, because the sum wraps to 0.
    EXPECT_EQ(alsa_helper_write_dynamic_eq(3, twelve, 1), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_write_dynamic_eq(SIZE_MAX, twelve, 1), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_write_dynamic_eq(0, twelve, 12), VL_ERR_INVALID);
    // A null pointer is refused only when the count says there is something to read; with a count
    // of 0 it is valid, as the last call shows.
    EXPECT_EQ(alsa_helper_write_dynamic_eq(0, nullptr, 3), VL_ERR_INVALID);
    // Has to come before the last call, which does write.
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(alsa_helper_write_dynamic_eq(0, nullptr, 0), VL_OK);
}

using Detector = DspMap;

// Picks the weighting table out of the journal by its exact name, since the three time cells start
// with the same text. If no such write was accepted, the size check in Tables stops the case
// before word_at can run past the end.
std::string table_written()
{
    for (const auto &w : writes())
        if (w.name == "RMSTableExtRangeFixAlg1")
            return w.data;
    return "";
}

TEST_F(Detector, WritesWeightingTableAndTimeConstants)
{
    EXPECT_EQ(alsa_helper_write_dynamic_eq_detector(0.0), VL_OK);
    EXPECT_EQ(written_names(),
              (std::vector<std::string>{"LdWeightEQD1", "RMSTableExtRangeFixAlg1",
                                        "RMSTableExtRangeFixAlg1RMS", "RMSTableExtRangeFixAlg1hold",
                                        "RMSTableExtRangeFixAlg1decay"}));
    const auto all = writes();
    EXPECT_EQ(all[0].data, bypass_biquad);
    // Attack, hold and release come from fixed times, not from the level. The hold word is a
    // sample count: 2000 ms at 48 samples per ms is 96000, or 0x17700.
    EXPECT_EQ(all[2].data, "00 06 47 89");
    EXPECT_EQ(all[3].data, "00 01 77 00");
    EXPECT_EQ(all[4].data, "00 00 00 07");
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Detector, Tables)
{
    // The table is 1.0 up to a ramp that falls by 0.1 a word, then 0.0. At level 0 word 22 is
    // 0x777777 / 0x800000 = 0.933 and word 31, nine steps on, is 0.033. Lowering the level by 40
    // dB moves the ramp down by 13 1/3 words, so a word spans 3 dB. Levels above 0 give the table
    // of level 0.
    const struct {
        double level_db;
        size_t ones_to;                                    // words 0 .. ones_to - 1 are 1.0
        std::vector<std::pair<size_t, std::string>> words; // others
        size_t zeros_from;                                 // words from here on are 0.0
    } cases[] = {
        {0.0, 22, {{22, "00 77 77 77"}, {31, "00 04 44 44"}}, 32},
        {+40.0, 22, {{22, "00 77 77 77"}, {31, "00 04 44 44"}}, 32},
        {inf, 22, {{22, "00 77 77 77"}, {31, "00 04 44 44"}}, 32},
        {-40.0, 9, {{9, "00 73 33 33"}, {17, "00 0C CC CC"}}, 18},
        {-142.0, 0, {}, 0},
        {-1000.0, 0, {}, 0},
        {-inf, 0, {}, 0},
        // Rounding halves away from zero: -41.5 - 2 rounds to -44.
        {-41.5, 8, {{8, "00 77 77 77"}}, 18},
        // NaN is taken as a detector level of 0 dB.
        {nan, 23, {{31, "00 0C CC CC"}}, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level_db);
        start_case();
        ASSERT_EQ(alsa_helper_write_dynamic_eq_detector(c.level_db), VL_OK);
        const std::string table = table_written();
        // 41 words of 11 characters with 40 spaces between them: 41 * 12 - 1.
        ASSERT_EQ(table.size(), 41u * 12 - 1);
        // Only the flat parts and the listed ramp words are compared; the words between the two
        // ends of a ramp are not.
        for (size_t i = 0; i < c.ones_to; ++i)
            EXPECT_EQ(word_at(table, i), one) << i;
        for (const auto &[i, w] : c.words)
            EXPECT_EQ(word_at(table, i), w) << i;
        for (size_t i = c.zeros_from; i < 41; ++i)
            EXPECT_EQ(word_at(table, i), zero) << i;
    }
}

TEST_F(Detector, FailuresOfTheTimeCells)
{
    const struct {
        const char *cell;
        int result;
        const char *warning;
        size_t decay_attempts; // two when the retry is made too
    } cases[] = {
        // Attack and hold: the rest is still written, and the refusal is the result.
        {"RMSTableExtRangeFixAlg1RMS", VL_ERR_FAILED,
         "Failed to write attack time 0.0000000000000000 ms", 1},
        {"RMSTableExtRangeFixAlg1hold", VL_ERR_FAILED, "Failed to write hold time 2000 ms", 1},
        {"RMSTableExtRangeFixAlg1decay", VL_ERR_FAILED,
         "Failed to write release time 2000.0000000000000000 ms", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        start_case();
        // The write and its single retry use up both failures, so none is left over for the next
        // row.
        emu_fail_writes(c.cell, 2, -EIO);
        // A failed attack or hold cell does not stop the sequence but still decides the result,
        // unlike a failed weight or table cell in the next test.
        EXPECT_EQ(alsa_helper_write_dynamic_eq_detector(-20.0), c.result);
        EXPECT_TRUE(logcap::contains(LOG_WARNING, c.warning));
        EXPECT_EQ(write_attempts("RMSTableExtRangeFixAlg1decay"), c.decay_attempts);
    }
}

TEST_F(Detector, FailedTableStopsTheDetector)
{
    emu_fail_writes("RMSTableExtRangeFixAlg1", 2, -EIO);
    EXPECT_EQ(alsa_helper_write_dynamic_eq_detector(0.0), VL_ERR_FAILED);
    // The time cells depend on the table having been written: a table failure ends the call before
    // the first of them.
    EXPECT_EQ(write_attempts("RMSTableExtRangeFixAlg1RMS"), 0u);

    // The weight cell is the first in the order, so its failure must keep the table from being
    // attempted.
    emu_fail_writes("LdWeightEQD1", 2, -EIO);
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_write_dynamic_eq_detector(-10.0), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("RMSTableExtRangeFixAlg1"), 0u);
}

using LevelFilter = DspMap;

TEST_F(LevelFilter, ModesChooseTheDesign)
{
    iir_coeffs peak{}, hp{};
    // Reference designs for the table: mode 0 has to give the peaking filter at 1000, and mode 1
    // the high-pass at 250, a quarter of the frequency in the settings.
    util_sigma_peaking_filter(48000, 1000, &peak.b0, &peak.b1, &peak.b2, &peak.a1, &peak.a2);
    sp_filt_hp(&hp.b0, &hp.b1, &hp.b2, &hp.a1, &hp.a2, 48000.0, 250.0, 0.4);

    const struct {
        level_filter_settings settings;
        std::string bytes;
    } cases[] = {
        {{0, 1000}, biquad(peak)},
        {{1, 1000}, biquad(hp)},
        {{2, 1000}, bypass_biquad},
    };
    for (const auto &c : cases) {
        // Clearing the journal is enough here, because consecutive rows put different bytes into
        // the one cell and the write cache cannot swallow them.
        emu_journal_clear();
        EXPECT_EQ(alsa_helper_set_level_filter(&c.settings), VL_OK);
        EXPECT_EQ(writes(), (std::vector<device_write>{{"RbLFilter", c.bytes}}));
    }
    const level_filter_settings bad = {3, 1000};
    emu_journal_clear();
    // An unknown mode is refused without a write and without a log entry, so the cell keeps its
    // last filter.
    EXPECT_EQ(alsa_helper_set_level_filter(&bad), VL_ERR_INVALID);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(logcap_count(), 0u);
}

using Vad = DspMap;

TEST_F(Vad, Parameters)
{
    const vad_parameters vad = {500, -36.0, 100};
    EXPECT_EQ(alsa_helper_set_vad_parameters(&vad), VL_OK);
    const auto all = writes();
    ASSERT_EQ(all.size(), 4u);
    // The hang time is stored in samples: 500 ms * 48 = 24000 = 0x5DC0.
    EXPECT_EQ(all[0], (device_write{"DCInpAlg5", "00 00 5D C0"}));
    // The word is 0x038384 / 0x800000 = 0.02745, while -36 dB as a plain linear gain would be
    // 0.01585. The cell therefore does not hold the usual gain conversion; it is larger by a
    // factor of about 1.732.
    EXPECT_EQ(all[1], (device_write{"Gain1940AlgNS7", "00 03 83 84"}));
    iir_coeffs hp{};
    sp_filt_hp(&hp.b0, &hp.b1, &hp.b2, &hp.a1, &hp.a2, 48000.0, 100.0, -1.0);
    EXPECT_EQ(all[2], (device_write{"VadHpf", biquad(hp)}));
    // Both high-pass cells must receive the same design.
    EXPECT_EQ(all[3], (device_write{"VadHpfSpRef", biquad(hp)}));
}

TEST_F(Vad, HangTimeWrapsAs32BitArithmetic)
{
    // The product with 48 keeps its low 32 bits. 100000000 * 48 = 4800000000, less 2^32 is
    // 505032704 = 0x1E1A3000. -1 gives -48, INT32_MAX gives -48 as well, and INT32_MIN gives 0.
    const struct {
        int32_t hang_time;
        const char *bytes;
    } cases[] = {
        {100000000, "1E 1A 30 00"},
        {-1, "FF FF FF D0"},
        {INT32_MAX, "FF FF FF D0"},
        {INT32_MIN, zero.c_str()},
    };
    for (const auto &c : cases) {
        // Two neighbouring rows give the same bytes, so without forgetting the write cache the
        // second would not have to reach the device.
        start_case();
        const vad_parameters vad = {c.hang_time, -36.0, 100};
        EXPECT_EQ(alsa_helper_set_vad_parameters(&vad), VL_OK);
        EXPECT_EQ(writes().at(0), (device_write{"DCInpAlg5", c.bytes})) << c.hang_time;
    }
}

TEST_F(Vad, FailedCellStopsTheRest)
{
    emu_fail_writes("Gain1940AlgNS7", 2, -EIO);
    const vad_parameters vad = {500, -36.0, 100};
    EXPECT_EQ(alsa_helper_set_vad_parameters(&vad), VL_ERR_FAILED);
    // The gain is the second of four cells; the hang time before it stays written and the filters
    // after it are not tried.
    EXPECT_EQ(write_attempts("VadHpf"), 0u);
}

using EmaFilters = DspMap;

TEST_F(EmaFilters, SlewThenLevel)
{
    iir_coeffs slew{}, level{};
    sp_filt_rma(&slew.b0, &slew.b1, &slew.b2, &slew.a1, &slew.a2, 48000.0, 0.005);
    sp_filt_rma(&level.b0, &level.b1, &level.b2, &level.a1, &level.a2, 48000.0, 0.05);
    EXPECT_EQ(alsa_helper_set_default_ema_filters(), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"EMAVadSlew", biquad(slew)},
                                                   {"EMAFilterLF", biquad(level)}}));

    // The second run sends the same coefficients, so the cache must be empty for the injected
    // failure to be met.
    start_case();
    emu_fail_writes("EMAVadSlew", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_default_ema_filters(), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("EMAFilterLF"), 0u);
}

using PassFilter = DspMap;

TEST_F(PassFilter, OnlyIndexZeroExists)
{
    EXPECT_EQ(alsa_helper_set_pass_filter(&sample, 0), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"LowCutFilter", sample_bytes}}));
    emu_journal_clear();
    // The index is checked before the device is touched: one error entry and no write, even though
    // the coefficients are the same valid ones.
    EXPECT_EQ(alsa_helper_set_pass_filter(&sample, 1), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_ERR, "Avoid call to set pass filter with index '1' which doesn't exist"}}));
    EXPECT_TRUE(writes().empty());
}

} // namespace
