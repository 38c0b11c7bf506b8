// SPDX-License-Identifier: MIT
#include <cmath>
#include <limits>

#include "dspmap/compressor_words.h"
#include "dspmap/limiter_words.h"
#include "dspmap_fixture.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

// Checks the compressor, crossover, soft clip and limiter settings at two levels. Device tests
// call the setters and read the emulator's journal for cells, order and failures; word tests call
// the computing functions directly, which also covers the limiter, whose cells do not exist in
// this program. The compressor remembers its computed words between calls, so one test walks
// through changing settings and compares every result with a fresh computation. Log entries are
// compared too, because some refusals are silent and others are not.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Baseline for the compressor tests. The hold of 3000 lies above the limit on purpose, and the
// gains of 0 and 6 dB give easily recognised words.
compressor_settings settings(int32_t curve, double noise_threshold)
{
    compressor_settings s{};
    s.attack = 1;
    s.hold = 3000;
    s.release = 2000;
    s.noise_threshold = noise_threshold;
    s.curve = curve;
    s.pre_gain = 0.0;
    s.post_gain = 6.0;
    s.enabled = 1;
    return s;
}

// Looks the cell up by its exact name, as the time cells share its prefix. A missing write shows
// up as a size mismatch in the caller.
std::string table_of(const std::vector<device_write> &all, const std::string &cell)
{
    for (const auto &w : all)
        if (w.name == cell)
            return w.data;
    return "";
}

using Compressor = DspMap;

TEST_F(Compressor, WritesTheCellsInOrder)
{
    const compressor_settings s = settings(3, -144.0);
    EXPECT_EQ(alsa_helper_set_compressor(0, &s), VL_OK);
    const auto all = writes();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], (device_write{"MonoNoPostGain1RMS", "00 05 72 2D"}));
    // 3000 ms would be 144000 samples; the word is held at the limit of 96000 = 0x17700, which is
    // 2000 ms.
    EXPECT_EQ(all[1], (device_write{"MonoNoPostGain1hold", "00 01 77 00"}));
    EXPECT_EQ(all[2], (device_write{"MonoNoPostGain1decay", "00 00 00 07"}));
    EXPECT_EQ(all[3].name, "MonoNoPostGain1");
    // The pre-gain of 0 dB is 1.0. The post-gain of 6 dB is 10^(6/20) = 1.9953, or 0x00FF64C1, and
    // goes out last.
    EXPECT_EQ(all[4], (device_write{"Gain1940AlgNS3", one}));
    EXPECT_EQ(all[5], (device_write{"Gain1940AlgNS1", "00 FF 64 C1"}));
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Compressor, GainTables)
{
    // The rows fit one point every 3 dB from -93 dB: a gate at -60 silences words 0 to 11, since
    // -93 + 11 * 3 = -60, and a point equal to the gate is silenced too. For curve 3, word 22 is
    // 0x62CA10 / 0x800000 = 0.772 or -2.25 dB, and word 33 is -27 dB, twelve steps of -2.25 dB
    // after word 21.
    const struct {
        int32_t type;
        int32_t curve;
        double noise_threshold;
        const char *cell;
        std::vector<std::pair<size_t, std::string>> words; // index, word; ranges below
        size_t ones_from, ones_to;                         // words all 1.0, inclusive
        size_t zeros_to;                                   // words 0 .. zeros_to - 1 are 0.0
    } cases[] = {
        {0, 3, -144.0, "MonoNoPostGain1", {{22, "00 62 CA 10"}, {33, "00 05 B7 B1"}}, 0, 21, 0},
        {1, 3, -60.0, "MonoNoPostGain2", {{12, one}}, 12, 21, 12},
        {1, 5, -144.0, "MonoNoPostGain2", {}, 0, 33, 0},
        {0, 5, -94.0, "MonoNoPostGain1", {}, 0, 33, 0},
        // The gate at -93 dB silences the first point.
        {0, 5, -93.0, "MonoNoPostGain1", {{0, zero}}, 1, 33, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " curve " << c.curve << " gate " << c.noise_threshold);
        start_case();
        const compressor_settings s = settings(c.curve, c.noise_threshold);
        ASSERT_EQ(alsa_helper_set_compressor(c.type, &s), VL_OK);
        const std::string table = table_of(writes(), c.cell);
        // 34 words of 11 characters with 33 spaces between them. It is fatal because word_at would
        // read past the end of a shorter text.
        ASSERT_EQ(table.size(), 34u * 12 - 1);
        for (size_t i = 0; i < c.zeros_to; ++i)
            EXPECT_EQ(word_at(table, i), zero) << i;
        for (size_t i = c.ones_from; i <= c.ones_to; ++i)
            EXPECT_EQ(word_at(table, i), one) << i;
        for (const auto &[i, w] : c.words)
            EXPECT_EQ(word_at(table, i), w) << i;
    }
}

TEST_F(Compressor, HighBandUsesItsOwnCells)
{
    // Type 1 must not touch any cell of type 0, neither the time and table cells nor the two gain
    // cells.
    const compressor_settings s = settings(0, -144.0);
    EXPECT_EQ(alsa_helper_set_compressor(1, &s), VL_OK);
    EXPECT_EQ(written_names(),
              (std::vector<std::string>{"MonoNoPostGain2RMS", "MonoNoPostGain2hold",
                                        "MonoNoPostGain2decay", "MonoNoPostGain2", "Gain1940AlgNS4",
                                        "Gain1940AlgNS2"}));
}

TEST_F(Compressor, UnknownTypeWritesNothing)
{
    const compressor_settings s = settings(3, -144.0);
    for (int32_t type : {2, -1}) {
        logcap_clear();
        // The type is checked before anything is written and is logged, with VL_ERR_FAILED as the
        // result. An unknown curve differs in all three points, as the next test shows.
        EXPECT_EQ(alsa_helper_set_compressor(type, &s), VL_ERR_FAILED);
        EXPECT_EQ(logcap::entries(),
                  (std::vector<logcap::entry>{
                      {LOG_ERR, "Unknown compressor type " + std::to_string(type)}}));
    }
    // The journal is not cleared inside the loop, so this covers both types.
    EXPECT_TRUE(writes().empty());
}

TEST_F(Compressor, UnknownCurveLeavesTheTimeCellsWritten)
{
    for (int32_t curve : {6, -1}) {
        start_case();
        const compressor_settings s = settings(curve, -144.0);
        // The curve is only rejected when the table is due, after the three time cells have gone
        // out. The caller gets VL_ERR_INVALID with new times beside the old table and gains, and
        // no log entry.
        EXPECT_EQ(alsa_helper_set_compressor(0, &s), VL_ERR_INVALID);
        EXPECT_EQ(written_names(),
                  (std::vector<std::string>{"MonoNoPostGain1RMS", "MonoNoPostGain1hold",
                                            "MonoNoPostGain1decay"}));
    }
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Compressor, FailedWriteStopsTheRest)
{
    // The table is the fourth of six cells, so its failure, after the retry too, has to keep both
    // gains from being tried.
    emu_fail_writes("MonoNoPostGain1", 2, -EIO);
    const compressor_settings s = settings(3, -144.0);
    EXPECT_EQ(alsa_helper_set_compressor(0, &s), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("Gain1940AlgNS3"), 0u);
    EXPECT_EQ(write_attempts("Gain1940AlgNS1"), 0u);
}

// The words a fresh computation gives, as the six writes of compressor `type`.
std::vector<device_write> fresh_writes(int32_t type, const compressor_settings &s)
{
    // The row is picked by the compressor type, so only 0 and 1 are valid here. The columns follow
    // the write order of the setter, which the comparison of whole vectors depends on.
    static const char *const cells[2][6] = {
        {"MonoNoPostGain1RMS", "MonoNoPostGain1hold", "MonoNoPostGain1decay", "MonoNoPostGain1",
         "Gain1940AlgNS3", "Gain1940AlgNS1"},
        {"MonoNoPostGain2RMS", "MonoNoPostGain2hold", "MonoNoPostGain2decay", "MonoNoPostGain2",
         "Gain1940AlgNS4", "Gain1940AlgNS2"},
    };
    // Calls the computation directly and so goes round the words the setter remembers; otherwise a
    // stale word could be compared with itself.
    const vc7e::compressor_words w = vc7e::make_compressor_words(s);
    const char *const *c = cells[type];
    return {{c[0], hex(w.attack.data(), 4)},        {c[1], hex(w.hold.data(), 4)},
            {c[2], hex(w.release.data(), 4)},       {c[3], hex(w.table.data(), w.table.size())},
            {c[4], hex(w.pre_gain.data(), 4)},      {c[5], hex(w.post_gain.data(), 4)}};
}

// Each row follows the one before: a repeated row reuses the remembered words, a changed one
// (every input in turn) must give what a fresh computation gives.
TEST_F(Compressor, RememberedWordsMatchAFreshComputation)
{
    const compressor_settings base = settings(0, -60.0);
    // Each row starts again from a copy of base, so changes do not add up by themselves. That is
    // why the hold row repeats the attack change: it then differs from the row before it in the
    // hold alone.
    const auto with = [&](auto change) {
        compressor_settings s = base;
        change(s);
        return s;
    };
    // The order of the rows is part of the test. The NaN rows matter because NaN is unequal to
    // itself, so a plain comparison of settings never finds a match, yet the words must still be
    // right. The last row returns to compressor 0 after several calls for compressor 1, to show
    // that the two do not overwrite each other's remembered words.
    const struct {
        const char *what;
        int32_t type;
        compressor_settings s;
    } rows[] = {
        {"first", 0, base},
        {"repeated", 0, base},
        {"gate", 0, with([](auto &s) { s.noise_threshold = -30.0; })},
        {"gate repeated", 0, with([](auto &s) { s.noise_threshold = -30.0; })},
        {"curve", 0, with([](auto &s) { s.noise_threshold = -30.0; s.curve = 4; })},
        {"attack", 0, with([](auto &s) { s.attack = 40; })},
        {"hold", 0, with([](auto &s) { s.attack = 40; s.hold = 10; })},
        {"release", 0, with([](auto &s) { s.attack = 40; s.hold = 10; s.release = 50; })},
        {"pre-gain", 0, with([](auto &s) { s.pre_gain = -3.0; })},
        {"post-gain", 0, with([](auto &s) { s.pre_gain = -3.0; s.post_gain = 0.0; })},
        {"back to the first", 0, base},
        {"other compressor, same settings", 1, base},
        {"gate NaN", 1, with([](auto &s) { s.noise_threshold = nan; })},
        {"gate NaN repeated", 1, with([](auto &s) { s.noise_threshold = nan; })},
        {"gate infinite", 1, with([](auto &s) { s.noise_threshold = -inf; })},
        {"first compressor kept its own", 0, base},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Drops the write cache, so that a repeated row still sends all six cells and can be
        // compared in full.
        start_case();
        ASSERT_EQ(alsa_helper_set_compressor(r.type, &r.s), VL_OK);
        EXPECT_EQ(writes(), fresh_writes(r.type, r.s));
    }

    // An unknown curve remembered for a compressor still writes only its time cells.
    compressor_settings bad = base;
    bad.curve = 6;
    // The second round meets whatever the first one left remembered for this curve; it must
    // neither succeed nor write a table.
    for (int i = 0; i < 2; ++i) {
        start_case();
        EXPECT_EQ(alsa_helper_set_compressor(0, &bad), VL_ERR_INVALID);
        EXPECT_EQ(written_names(),
                  (std::vector<std::string>{"MonoNoPostGain1RMS", "MonoNoPostGain1hold",
                                            "MonoNoPostGain1decay"}));
    }
}

using Crossover = DspMap;

TEST_F(Crossover, TwoIdenticalSectionsPerBand)
{
    EXPECT_EQ(alsa_helper_set_compressor_crossover(200, 2000), VL_OK);
    const auto all = writes();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(written_names(),
              (std::vector<std::string>{"XOLow1", "XOLow2", "XOHigh1", "XOHigh2"}));
    // Each band is built from two equal sections, low cells first. The inequality below guards
    // against one design being sent to both bands.
    EXPECT_EQ(all[0].data, all[1].data);
    EXPECT_EQ(all[2].data, all[3].data);
    EXPECT_NE(all[0].data, all[2].data);
}

TEST_F(Crossover, FailureAtTheSecondLowSectionLeavesTheHighCells)
{
    // The first low section has already been written at this point and stays; the call stops
    // before the high band.
    emu_fail_writes("XOLow2", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_compressor_crossover(200, 2000), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("XOHigh1"), 0u);
    EXPECT_EQ(write_attempts("XOHigh2"), 0u);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write IIR filter at XOLow2 with error "
                                          "operation failed"));
}

using SoftClip = DspMap;

TEST_F(SoftClip, AlphaAndItsInverse)
{
    // The second cell holds the reciprocal: 1 / 0.5 = 2.0, which is 01 00 00 00 when 1.0 is 00 80
    // 00 00.
    EXPECT_EQ(alsa_helper_set_soft_clip(0.5), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"SoftClipAlg1alpha", "00 40 00 00"},
                                                   {"SoftClipAlg1alpham1", "01 00 00 00"}}));
    emu_fail_writes("SoftClipAlg1alpha", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_soft_clip(0.25), VL_ERR_FAILED);
    // The journal still holds the first call, so the one attempt counted is from there. The second
    // call stopped at the failed alpha and did not try the inverse.
    EXPECT_EQ(write_attempts("SoftClipAlg1alpham1"), 1u);
}

using LimiterWithDelay = DspMap;

TEST_F(LimiterWithDelay, HasNoCellsInThisProgram)
{
    const double xo[2] = {-3.0, -3.0};
    // A single log entry shows that the setter gives up at its first cell and does not run through
    // the rest.
    EXPECT_EQ(alsa_helper_set_limiter_with_delay(10, 100, true, true, xo, -1.0), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{
                                     {LOG_WARNING, "Blocking ALSA write to unknown control"}}));
    EXPECT_TRUE(writes().empty());
}

std::string bytes_of(const vc7e::word_bytes &w) { return hex(w.data(), w.size()); }

// Needs no device, as the words are computed without writing. Holds are sample counts at 48 per
// ms, limited to 96000 (0x17700). The frequency hold is half a period, 1000 / (2 * f) ms, rounded
// up to whole ms: 50 Hz gives 10 ms or 480 samples (0x1E0), and 7 Hz gives 71.4, so 72 ms or 3456
// samples (0xD80).
TEST(LimiterWords, HoldsAndDelay)
{
    const double xo[2] = {0.0, 0.0};
    const struct {
        int32_t delay_ms;
        bool delay_enabled;
        int32_t lowest_hz;
        const char *delay, *delay_hold, *freq_hold;
    } cases[] = {
        {10, true, 50, "00 33 33 33", "00 00 01 E0", "00 00 01 E0"},
        {10, false, 7, zero.c_str(), zero.c_str(), "00 00 0D 80"},
        // A zero frequency makes h infinite; the hold limit applies.
        {0, true, 0, zero.c_str(), zero.c_str(), "00 01 77 00"},
        // The doubling wraps as 32-bit arithmetic: INT32_MIN doubles to 0 and 2^30 to INT32_MIN.
        {0, true, INT32_MIN, zero.c_str(), zero.c_str(), "00 01 77 00"},
        {0, true, 0x40000000, zero.c_str(), zero.c_str(), zero.c_str()},
        {0, true, INT32_MAX, zero.c_str(), zero.c_str(), zero.c_str()},
        // A negative h is no hold at all.
        {0, true, -10, zero.c_str(), zero.c_str(), zero.c_str()},
        {3000, true, 1, "4C 00 00 00", "00 01 77 00", "00 00 5D C0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.delay_ms << " " << c.delay_enabled << " " << c.lowest_hz);
        // The lowest frequency comes before the enable flag here, while the table lists them the
        // other way round.
        const auto w =
            vc7e::make_limiter_words(c.delay_ms, c.lowest_hz, c.delay_enabled, false, xo, 0.0);
        EXPECT_EQ(bytes_of(w.delay), c.delay);
        EXPECT_EQ(bytes_of(w.delay_hold), c.delay_hold);
        EXPECT_EQ(bytes_of(w.freq_hold), c.freq_hold);
        EXPECT_EQ(bytes_of(w.unity), one);
        // Both release words are the constant 3000, whatever the delay and frequency.
        EXPECT_EQ(bytes_of(w.delay_release), "00 00 0B B8");
        EXPECT_EQ(bytes_of(w.freq_release), "00 00 0B B8");
        // Smoothing must be pass-through exactly when there is no delay, either switched off or
        // not positive. Comparing two booleans also fails a case that bypasses when it should
        // filter.
        const bool bypass = c.delay_enabled ? c.delay_ms <= 0 : true;
        EXPECT_EQ(biquad(w.smoothing) == bypass_biquad, bypass);
    }
}

TEST(LimiterWords, SelectorAndThresholds)
{
    // The infinite second threshold must not disturb the first pair, which is the only one
    // compared.
    const double xo[2] = {-6.0, inf};
    // At most one selector is 1.0. With both limiters on, only select_both is set and the two
    // single ones stay 0.0; with neither on, all three are 0.0.
    const struct {
        bool delay, hard;
        const char *select_hard, *select_both, *select_delay;
    } cases[] = {
        {false, false, zero.c_str(), zero.c_str(), zero.c_str()},
        {false, true, one.c_str(), zero.c_str(), zero.c_str()},
        {true, true, zero.c_str(), one.c_str(), zero.c_str()},
        {true, false, zero.c_str(), zero.c_str(), one.c_str()},
    };
    for (const auto &c : cases) {
        const auto w = vc7e::make_limiter_words(5, 100, c.delay, c.hard, xo, 0.0);
        EXPECT_EQ(bytes_of(w.select_hard), c.select_hard);
        EXPECT_EQ(bytes_of(w.select_both), c.select_both);
        EXPECT_EQ(bytes_of(w.select_delay), c.select_delay);
        EXPECT_EQ(bytes_of(w.threshold), one);
        EXPECT_EQ(bytes_of(w.one), one);
        // A pair is the linear threshold followed by its negative in 28 bits: 1.0, then -1.0 as
        // 0x0F800000.
        EXPECT_EQ(hex(w.threshold_pair.data(), 8), one + " 0F 80 00 00");
        // -6 dB is 0.5012, or 0x004026E7, and 0x10000000 less that is 0x0FBFD919.
        EXPECT_EQ(hex(w.xo_pairs[0].data(), 8), "00 40 26 E7 0F BF D9 19");
    }
}

TEST(CrossoverBypass, IndexIsRoundedUpAndLimited)
{
    // One index step is 3 dB below zero, rounded up: -3.5 gives 1.17 and so 2, and -30 gives
    // exactly 10 without a warning. -31 would be 11 and is limited to 10 with one. Positive
    // thresholds and NaN give 0 silently.
    const struct {
        double threshold;
        int32_t index;
        bool limited;
    } cases[] = {
        {-31.0, 10, true}, {-30.0, 10, false}, {6.0, 0, false},   {-3.0, 1, false},
        {-3.5, 2, false},  {0.0, 0, false},    {nan, 0, false},   {inf, 0, false},
        {-inf, 10, true},  {-1e300, 10, true}, {1e300, 0, false},
    };
    for (const auto &c : cases) {
        logcap_clear();
        EXPECT_EQ(vc7e::crossover_bypass_index(c.threshold), c.index) << c.threshold;
        EXPECT_EQ(logcap::contains(LOG_WARNING, "Limiting the crossover bypass index to 0x0A"),
                  c.limited)
            << c.threshold;
    }
}

using CrossoverBypassCells = DspMap;

TEST_F(CrossoverBypassCells, HaveNoCellsInThisProgram)
{
    // The index is worked out and limited before the write is refused, so both warnings appear, in
    // this order.
    EXPECT_EQ(alsa_helper_write_crossover_bypass_threshold(-31.0), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{
                                     {LOG_WARNING, "Limiting the crossover bypass index to 0x0A"},
                                     {LOG_WARNING, "Blocking ALSA write to unknown control"}}));
}

} // namespace
