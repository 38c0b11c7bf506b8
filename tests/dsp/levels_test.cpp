// SPDX-License-Identifier: MIT
// Level requests against the emulator's signal model, computed levels while the tone plays, the
// capture-channel swap, and the texts of the switch list and the diagnostic dump.
#include <cstdlib>

#include "dynamics_fixture.h"

namespace dyntest {
namespace {

// One level request; the array is freed here.
struct reading {
    vl_error result = VL_ERR_FAILED;
    std::vector<double> levels;
    size_t count = 0;
};

reading request(const vl_port &port, uint32_t kind, bool processed)
{
    reading r;
    double *values = nullptr;
    r.count = 99;
    r.result = dsp_get_levels(&port, kind, processed, &values, &r.count);
    if (r.result == VL_OK) {
        r.levels.assign(values, values + r.count);
        std::free(values);
    } else {
        EXPECT_EQ(values, nullptr);
    }
    return r;
}

void tone(int enable, int muted, double gain_db)
{
    const vl_port port = output_port();
    ASSERT_EQ(dsp_set_tone_gen(&port, enable, muted, 1000, gain_db), VL_OK);
}

using Levels = Dynamics;

TEST_F(Levels, MeasuredLevelsMatchSignalModel)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -20.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, false, -30.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, true, -25.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, true, -35.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, false, -10.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, true, -15.0), 0);

    struct Case {
        vl_port port;
        bool processed;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {input_port(), true, {-25.0, -35.0}}, {input_port(), false, {-20.0, -30.0}},
        {input_port(0), true, {-25.0}},       {input_port(0), false, {-20.0}},
        {output_port(), true, {-15.0}},       {output_port(), false, {-10.0}},
        {output_port(0), true, {-15.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.port.output_device) + "/" +
                     std::to_string(c.port.input_device) + " channel " +
                     std::to_string(c.port.channel) + (c.processed ? " processed" : " raw"));
        const reading r = request(c.port, LEVEL_KIND_FLAT, c.processed);
        ASSERT_EQ(r.result, VL_OK);
        ASSERT_EQ(r.count, c.expected.size());
        for (size_t i = 0; i < r.count; ++i)
            EXPECT_NEAR(r.levels[i], c.expected[i], 0.1) << i;
    }
}

TEST_F(Levels, SecondInputChannelIsReadThroughSwappedCapture)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -20.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, false, -40.0), 0);
    const reading r = request(input_port(), LEVEL_KIND_FLAT, true);
    ASSERT_EQ(r.result, VL_OK);
    ASSERT_EQ(r.count, 2u);
    EXPECT_NEAR(r.levels[0], -20.0, 0.1);
    EXPECT_NEAR(r.levels[1], -40.0, 0.1);

    // Read channel 0, swap, read channel 0 again, swap back.
    std::vector<std::string> steps;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        const std::string name = a->name;
        if (a->op == EMU_OP_READ && name == "ReadBackAlgSigma2009")
            steps.push_back("read");
        else if (a->op == EMU_OP_WRITE && name == "NxNMixer1940Alg3_00_00")
            steps.push_back(emu_word_to_523(static_cast<uint32_t>(a->bytes[0]) << 24 |
                                            static_cast<uint32_t>(a->bytes[1]) << 16 |
                                            static_cast<uint32_t>(a->bytes[2]) << 8 |
                                            a->bytes[3]) == 0.0
                                ? "swap"
                                : "straight");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"read", "swap", "read", "straight"}));
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_00_00"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_01_01"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_00_01"), 0.0);
    // The settling wait before the first reading and the one after the swap.
    EXPECT_EQ(cu_clock_wait_count(), 2u);
}

TEST_F(Levels, FailedSwapIsReported)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -20.0), 0);
    emu_fail_writes("NxNMixer1940Alg3_00_00", 2, -EIO);
    EXPECT_NE(request(input_port(), LEVEL_KIND_FLAT, true).result, VL_OK);
    EXPECT_TRUE(
        logcap::contains(LOG_WARNING, "Failed to swap the input channels when reading levels"));
}

// A failed reading while the microphones are exchanged must not leave them exchanged: the same
// mixer carries the captured audio to the framework.
TEST_F(Levels, FailedReadingAfterSwapRestoresCapture)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -20.0), 0);
    const vl_port port = input_port();
    ASSERT_EQ(request(port, LEVEL_KIND_FLAT, true).result, VL_OK);

    // Where the reading after the swap falls in an identical request.
    fresh();
    ASSERT_EQ(request(port, LEVEL_KIND_FLAT, true).result, VL_OK);
    unsigned long second_read = 0;
    for (size_t i = 0, reads = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op == EMU_OP_READ && std::string(a->name) == "ReadBackAlgSigma2009" && ++reads == 2)
            second_read = a->seq;
    }
    ASSERT_NE(second_read, 0u);

    // That reading and the reopen of its retry fail.
    fresh();
    emu_fail_access(second_read, 2, -EIO);
    EXPECT_NE(request(port, LEVEL_KIND_FLAT, true).result, VL_OK);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_00_00"), 1.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_00_01"), 0.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_01_00"), 0.0);
    EXPECT_DOUBLE_EQ(cell("NxNMixer1940Alg3_01_01"), 1.0);
}

TEST_F(Levels, SecondChannelAloneNeedsRightReadback)
{
    const reading r = request(input_port(1), LEVEL_KIND_FLAT, true);
    EXPECT_EQ(r.result, VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(r.count, 1u); // written before the reading
    EXPECT_EQ(reads_of("ReadBackAlgSigma2009"), 0u);
}

TEST_F(Levels, RepeatedRequestWritesNothingAndDoesNotWait)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, false, -10.0), 0);
    const vl_port port = output_port();
    ASSERT_EQ(request(port, LEVEL_KIND_FLAT, false).result, VL_OK);
    EXPECT_FALSE(written().empty()); // the readback was pointed at the output
    cu_clock_advance_ms(750);
    emu_journal_clear();
    cu_clock_reset_counters();

    const reading again = request(port, LEVEL_KIND_FLAT, false);
    ASSERT_EQ(again.result, VL_OK);
    EXPECT_NEAR(again.levels[0], -10.0, 0.1);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(cu_clock_waited_ms(), 0u);
}

TEST_F(Levels, ChangedRoutingWaitsForSettling)
{
    const vl_port port = output_port();
    cu_clock_advance_ms(10000);
    cu_clock_reset_counters();
    ASSERT_EQ(request(port, LEVEL_KIND_HIGH_PASS, true).result, VL_OK);
    EXPECT_EQ(cu_clock_waited_ms(), 750u);
    EXPECT_EQ(dsp_state.level_filter_applied.mode, 1u);
}

TEST_F(Levels, HeadroomFromToneOrReadback)
{
    struct Case {
        bool tone_on;
        int muted;
        double gain_db;
        double expected;
    };
    const Case cases[] = {
        {true, 0, -40.0, -30.0},
        {true, 0, -10.0, -10.0},
        {true, 1, -10.0, -30.0},
        {false, 0, 0.0, -15.0}, // 5 steps of 3 dB from the headroom cell
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.gain_db) + (c.muted ? " muted" : ""));
        ASSERT_EQ(emu_set_headroom_steps(5), 0);
        tone(c.tone_on ? 1 : 0, c.muted, c.gain_db);
        emu_journal_clear();
        const reading r = request(vl_port_none(0), LEVEL_KIND_HEADROOM, true);
        ASSERT_EQ(r.result, VL_OK);
        ASSERT_EQ(r.count, 1u);
        EXPECT_DOUBLE_EQ(r.levels[0], c.expected);
        EXPECT_EQ(reads_of("ReadBackAlgSigma2004"), c.tone_on ? 0u : 1u);
    }
}

TEST_F(Levels, UnsupportedKindsAndPorts)
{
    EXPECT_EQ(request(output_port(), LEVEL_KIND_HEADROOM, false).result, VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(request(output_port(), 1, true).result, VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(request(output_port(), 4, true).result, VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(request(vl_port_none(0), LEVEL_KIND_FLAT, true).result, VL_ERR_BAD_PORT);
    // Beyond the two-entry readback table.
    EXPECT_EQ(request(input_port(2), LEVEL_KIND_FLAT, true).result, VL_ERR_BAD_CHANNEL);
    EXPECT_TRUE(written().empty());

    const vl_port port = output_port();
    double *values = nullptr;
    size_t count = 0;
    EXPECT_EQ(dsp_get_levels(nullptr, LEVEL_KIND_FLAT, true, &values, &count), VL_ERR_INVALID);
    EXPECT_EQ(dsp_get_levels(&port, LEVEL_KIND_FLAT, true, nullptr, &count), VL_ERR_INVALID);
    EXPECT_EQ(dsp_get_levels(&port, LEVEL_KIND_HEADROOM, true, &values, nullptr), VL_ERR_INVALID);
    EXPECT_EQ(values, nullptr);
}

TEST_F(Levels, ComputedWhileTonePlays)
{
    struct Case {
        vl_port port;
        bool loopback;
        int muted;
        size_t count;
        double expected;
    };
    const Case cases[] = {
        {output_port(), false, 0, 1, -9.010299957},
        {output_port(), false, 1, 1, -96.0},
        {input_port(), true, 0, 2, -9.010299957},
        {input_port(1), true, 0, 1, -9.010299957},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.port.input_device) + " " + std::to_string(c.port.channel));
        const vl_port none = vl_port_none(0);
        ASSERT_EQ(dsp_set_loopback_mode(&none, c.loopback ? 1 : 0), VL_OK);
        tone(1, c.muted, -6.0);
        emu_journal_clear();
        const reading r = request(c.port, LEVEL_KIND_FLAT, true);
        ASSERT_EQ(r.result, VL_OK);
        ASSERT_EQ(r.count, c.count);
        for (double level : r.levels)
            EXPECT_DOUBLE_EQ(level, c.expected);
        EXPECT_EQ(emu_journal_size(), 0u); // no readback at all
    }
}

TEST_F(Levels, HighPassWhileToneKeepsPeakingFilter)
{
    tone(1, 0, -20.0);
    ASSERT_EQ(dsp_state.level_filter_applied.mode, 0u);
    emu_journal_clear();
    ASSERT_EQ(request(input_port(0), LEVEL_KIND_HIGH_PASS, true).result, VL_OK);
    EXPECT_EQ(dsp_state.level_filter_applied.mode, 0u);
    EXPECT_EQ(dsp_state.level_filter_applied.frequency_hz, 1000);
    EXPECT_EQ(writes_of("RbLFilter"), 0u);
}

using Printing = Dynamics;

std::vector<std::string> info_lines()
{
    std::vector<std::string> lines;
    for (const logcap::entry &e : logcap::entries())
        if (e.priority == LOG_INFO)
            lines.push_back(e.text);
    return lines;
}

TEST_F(Printing, SwitchListSkipsBlocksTheVariantLacks)
{
    const vl_port none = vl_port_none(0);
    ASSERT_EQ(dsp_set_loopback_mode(&none, 1), VL_OK);
    tone(1, 0, -20.0); // loopback and tone together: the tone's route is muted
    logcap_clear();
    dsp_print_switches();
    EXPECT_EQ(info_lines(), (std::vector<std::string>{
                                "Switch status:",
                                "Compensation EQ: OFF",
                                "AUX EQ: OFF",
                                "Preset EQ: OFF",
                                "Dynamic EQ: OFF",
                                "Compressor: OFF",
                                "Limiter: ON",
                                "Pass-filters: OFF",
                                "Microphone EQ: OFF",
                                "Protection EQ: OFF",
                                "Tone generator routed to DAC: ON (muted)",
                            }));
}

TEST_F(Printing, DebugDumpTexts)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, true, -20.0), 0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, true, -30.0), 0);
    // Processed output follows the unprocessed level until set.
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, false, -12.0), 0);
    ASSERT_EQ(emu_set_word("Gain1940AlgNS6", 0, 0x00400000), 0); // 0.5
    logcap_clear();
    ASSERT_EQ(dsp_print_debug(nullptr), VL_OK);

    std::vector<std::string> lines = info_lines();
    // The channel lines carry measured values; check them apart.
    std::vector<double> channel_levels;
    std::vector<std::string> texts;
    for (const std::string &line : lines) {
        if (line.rfind("Channel ", 0) == 0) {
            texts.push_back(line.substr(0, line.find(':') + 1));
            channel_levels.push_back(std::strtod(line.c_str() + line.find(':') + 1, nullptr));
            EXPECT_EQ(line.substr(line.size() - 3), " dB");
        } else {
            texts.push_back(line);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "--- Switch status ---",
                         "Switch status:",
                         "Compensation EQ: OFF",
                         "AUX EQ: OFF",
                         "Preset EQ: OFF",
                         "Dynamic EQ: OFF",
                         "Compressor: OFF",
                         "Limiter: ON",
                         "Pass-filters: OFF",
                         "Microphone EQ: OFF",
                         "Protection EQ: OFF",
                         "Tone generator routed to DAC: OFF",
                         "VAD: OFF",
                         "Speaker loopback: OFF",
                         "Microphone loopback: OFF",
                         "--- Master gain ---",
                         "Output (left): -6.02 dB",
                         "--- Limiter settings ---",
                         "Enabled: false",
                         "--- Input levels (processed) ---",
                         "Input levels for 2 channels: ",
                         "Channel 0:",
                         "Channel 1:",
                         "--- Input levels (unprocessed) ---",
                         "Input levels for 2 channels: ",
                         "Channel 0:",
                         "Channel 1:",
                         "--- Output levels (processed) ---",
                         "Output levels for 1 channels: ",
                         "Channel 0:",
                         "--- Output levels (unprocessed) ---",
                         "Output levels for 1 channels: ",
                         "Channel 0:",
                     }));
    const std::vector<double> expected = {-20.0, -30.0, -96.0, -96.0, -12.0, -12.0};
    ASSERT_EQ(channel_levels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(channel_levels[i], expected[i], 0.1) << i;
}

TEST_F(Printing, DebugDumpGoesOnPastFailedReads)
{
    emu_fail_reads("Gain1940AlgNS6", 2, -EIO);
    emu_fail_reads("monomux1940ns6_0", 2, -EIO);
    ASSERT_EQ(dsp_print_debug(nullptr), VL_OK);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to fetch left master gain"));
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to fetch VAD status"));
    EXPECT_TRUE(logcap::contains(LOG_INFO, "--- Output levels (unprocessed) ---"));
}

TEST_F(Printing, LevelsOfSingleChannelAreNumberedByChannel)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, -20.0), 0);
    const vl_port port = input_port(0);
    dsp_print_levels(&port, false);
    EXPECT_TRUE(logcap::contains(LOG_INFO, "Input levels for 1 channels: "));
    // Channel 1 alone is refused by the readback: nothing printed.
    logcap_clear();
    const vl_port second = input_port(1);
    dsp_print_levels(&second, false);
    EXPECT_TRUE(info_lines().empty());
}

} // namespace
} // namespace dyntest
