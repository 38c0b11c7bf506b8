// SPDX-License-Identifier: MIT
#include <cmath>
#include <limits>

#include "dspmap_fixture.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Gains = DspMap;

TEST_F(Gains, OutputGainSkipsOtherChannels)
{
    const struct {
        vl_port port;
        double gain_db;
        std::vector<device_write> expected;
    } cases[] = {
        {vl_port_device_output(1, 0), 0.0, {{"Gain1940AlgNS6", one}}},
        {vl_port_device_output_channel(1, 0, 0), 6.0, {{"Gain1940AlgNS6", "00 FF 64 C1"}}},
        {vl_port_device_output(1, 0), -144.0, {{"Gain1940AlgNS6", zero}}},
        {vl_port_device_output_channel(1, 0, 1), 3.0, {}},
    };
    for (const auto &c : cases) {
        emu_journal_clear();
        EXPECT_EQ(alsa_helper_set_mixer_output_gain(c.port, c.gain_db), VL_OK);
        EXPECT_EQ(writes(), c.expected) << c.gain_db;
    }
}

TEST_F(Gains, InputGainIsSplitAcrossThreeBlocks)
{
    const vl_port mic0 = vl_port_device_input_channel(1, 0, 0);
    const struct {
        double gain_db;
        std::string b0, b1, b2;
    } cases[] = {
        {30.0, "07 EC A9 CD", "00 FF 64 C1", one},
        {-200.0, zero, "00 00 33 EF", one},
        {72.0, "07 EC A9 CD", "07 EC A9 CD", "07 EC A9 CD"},
        {-432.0, zero, zero, zero},
        {0.0, one, one, one},
    };
    for (const auto &c : cases) {
        start_case();
        EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, c.gain_db), VL_OK);
        EXPECT_EQ(writes(), (std::vector<device_write>{{"Gain1940AlgNS8", c.b0},
                                                       {"Gain1940AlgNS10", c.b1},
                                                       {"Gain1940AlgNS12", c.b2}}))
            << c.gain_db;
    }
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Gains, FailedBlockHandsItsShareOn)
{
    const vl_port mic0 = vl_port_device_input_channel(1, 0, 0);
    emu_fail_writes("Gain1940AlgNS8", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, 10.0), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"Gain1940AlgNS10", "01 94 C5 83"},
                                                   {"Gain1940AlgNS12", one}}));
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to write input gain block #0"));

    // 50 dB with the middle block failing: 24 + 24 leaves 2 dB that nobody took.
    emu_fail_writes("Gain1940AlgNS10", 2, -EIO);
    logcap_clear();
    EXPECT_EQ(alsa_helper_set_dsp_input_gain(mic0, 50.0), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to write input gain block #1"));
    EXPECT_EQ(write_attempts("Gain1940AlgNS12"), 2u);
}

TEST_F(Gains, InputGainRefusals)
{
    const struct {
        vl_port port;
        double gain_db;
        const char *error;
    } cases[] = {
        {vl_port_device_input_channel(1, 0, 0), 72.5,
         "Input gain '72.50' is not in supported gain range [-432, 72]"},
        {vl_port_device_input_channel(1, 0, 0), -432.5,
         "Input gain '-432.50' is not in supported gain range [-432, 72]"},
        {vl_port_device_input_channel(1, 0, 0), nan,
         "Input gain 'nan' is not in supported gain range [-432, 72]"},
        {vl_port_device_input(1, 0), 0.0, nullptr},
        {vl_port_device_input_channel(1, 0, 1), 0.0, nullptr},
    };
    for (const auto &c : cases) {
        logcap_clear();
        EXPECT_EQ(alsa_helper_set_dsp_input_gain(c.port, c.gain_db), VL_ERR_INVALID);
        if (c.error != nullptr)
            EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{{LOG_ERR, c.error}}));
        else
            EXPECT_EQ(logcap_count(), 0u);
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(Gains, ComfortNoise)
{
    EXPECT_EQ(alsa_helper_set_comfort_noise_gain(0.0), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"Gain1940AlgNS5", "00 DD B3 D7"}}));
}

TEST_F(Gains, DigitalInputFollowsInputSelect)
{
    ASSERT_EQ(emu_set_enum_item("Input Select", "DMIC"), 0);
    EXPECT_TRUE(alsa_helper_using_digital_input());
    ASSERT_EQ(emu_set_enum_item("Input Select", "ADC"), 0);
    EXPECT_FALSE(alsa_helper_using_digital_input());
    ASSERT_EQ(emu_set_enum_item("Input Select", "DMIC"), 0);
    emu_fail_mixer_step(EMU_MIXER_ATTACH, -EIO);
    EXPECT_FALSE(alsa_helper_using_digital_input());
}

using CodecGain = DspMap;

std::vector<device_write> codec_writes(const char *volumes, const char *switches)
{
    return {{"Headphone Playback Volume", volumes},
            {"Lineout Playback Volume", volumes},
            {"Headphone Playback Switch", switches},
            {"Lineout Playback Switch", switches}};
}

TEST_F(CodecGain, BothChannelsAreWrittenWithTheStoredState)
{
    EXPECT_EQ(alsa_helper_set_codec_output_gain(0, false, 0.0), VL_OK);
    EXPECT_EQ(writes(), codec_writes("57 0", "1 0"));
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_codec_output_gain(1, true, -57.0), VL_OK);
    EXPECT_EQ(writes(), codec_writes("57 0", "1 0"));
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_codec_output_gain(1, false, 6.0), VL_OK);
    EXPECT_EQ(writes(), codec_writes("57 63", "1 1"));
}

TEST_F(CodecGain, RoundsHalvesAwayFromZero)
{
    const struct {
        double gain_db;
        const char *volumes;
    } cases[] = {
        {-3.4, "54 0"}, {-2.5, "54 0"}, {2.5, "60 0"}, {-0.5, "56 0"},
        {0.49, "57 0"}, {-57.0, "0 0"}, {nan, "57 0"},
    };
    for (const auto &c : cases) {
        emu_journal_clear();
        EXPECT_EQ(alsa_helper_set_codec_output_gain(0, false, c.gain_db), VL_OK);
        EXPECT_EQ(writes(), codec_writes(c.volumes, "1 0")) << c.gain_db;
    }
}

TEST_F(CodecGain, FailuresDoNotStopTheOtherControls)
{
    // The card refuses a step beyond its range; the switches are written all the same.
    for (double huge : {7.0, 1e300, -1e300}) {
        emu_journal_clear();
        EXPECT_EQ(alsa_helper_set_codec_output_gain(0, true, huge), VL_ERR_FAILED) << huge;
        EXPECT_EQ(written_names(), (std::vector<std::string>{"Headphone Playback Switch",
                                                             "Lineout Playback Switch"}));
    }
    emu_journal_clear();
    emu_fail_writes("Headphone Playback Switch", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_codec_output_gain(0, false, 0.0), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("Lineout Playback Switch"), 1u);
}

TEST_F(CodecGain, ChannelOutsideTheCodecIsRefused)
{
    EXPECT_EQ(alsa_helper_set_codec_output_gain(2, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_codec_output_gain(-1, false, 0.0), VL_ERR_INVALID);
    EXPECT_TRUE(writes().empty());
    // The refused calls changed nothing.
    EXPECT_EQ(alsa_helper_set_codec_output_gain(1, true, 0.0), VL_OK);
    EXPECT_EQ(writes(), codec_writes("0 57", "0 0"));
}

using Mixers = DspMap;

// gains[i] = -i dB, so each cell's word tells which input it got.
template <size_t n> std::array<double, n> numbered()
{
    std::array<double, n> g{};
    for (size_t i = 0; i < n; ++i)
        g[i] = -static_cast<double>(i);
    return g;
}

TEST_F(Mixers, MatricesWriteOnlyTheirCells)
{
    const auto mic = numbered<4>();
    EXPECT_EQ(alsa_helper_input_set_mixer_mic(mic.data()), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"NxNMixer1940Alg3_00_00", gain_word(0)},
                                                   {"NxNMixer1940Alg3_00_01", gain_word(-1)},
                                                   {"NxNMixer1940Alg3_01_00", gain_word(-2)},
                                                   {"NxNMixer1940Alg3_01_01", gain_word(-3)}}));
    emu_journal_clear();
    const auto loopback = numbered<10>();
    EXPECT_EQ(alsa_helper_set_mixer_loopback(loopback.data()), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"NxNMixer1940Alg4_00_00", gain_word(0)},
                                                   {"NxNMixer1940Alg4_00_01", gain_word(-1)},
                                                   {"NxNMixer1940Alg4_00_02", gain_word(-2)},
                                                   {"NxNMixer1940Alg4_01_00", gain_word(-5)},
                                                   {"NxNMixer1940Alg4_01_01", gain_word(-6)},
                                                   {"NxNMixer1940Alg4_01_02", gain_word(-7)}}));
    emu_journal_clear();
    const auto readback = numbered<22>();
    EXPECT_EQ(alsa_helper_set_output_mixer(readback.data()), VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"NxNMixer1940Alg2_00_00", gain_word(0)},
                                                   {"NxNMixer1940Alg2_00_01", gain_word(-1)},
                                                   {"NxNMixer1940Alg2_00_02", gain_word(-2)},
                                                   {"NxNMixer1940Alg2_00_03", gain_word(-3)},
                                                   {"NxNMixer1940Alg2_00_05", gain_word(-6)},
                                                   {"NxNMixer1940Alg2_00_04", gain_word(-9)}}));
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Mixers, MatrixFailureDoesNotStopTheLoop)
{
    emu_fail_writes("NxNMixer1940Alg2_00_00", 2, -EIO);
    const auto readback = numbered<22>();
    EXPECT_EQ(alsa_helper_set_output_mixer(readback.data()), VL_ERR_FAILED);
    EXPECT_EQ(writes().size(), 5u);
}

TEST_F(Mixers, MixerModeWritesOneRow)
{
    const auto gains = numbered<4>();
    EXPECT_EQ(alsa_helper_set_mixer_mode(vl_port_device_output_channel(1, 0, 0), gains.data(), 4),
              VL_OK);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"NxNMixer1940Alg1_00_00", gain_word(0)},
                                                   {"NxNMixer1940Alg1_00_01", gain_word(-1)},
                                                   {"NxNMixer1940Alg1_00_02", gain_word(-2)},
                                                   {"NxNMixer1940Alg1_00_03", gain_word(-3)}}));
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_mixer_mode(vl_port_device_output_channel(1, 0, 1), gains.data(), 4),
              VL_OK);
    EXPECT_EQ(alsa_helper_set_mixer_mode(vl_port_device_output(1, 0), gains.data(), 4),
              VL_ERR_INVALID);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Mixers, MixerModeRefusalsAndFailures)
{
    const auto gains = numbered<4>();
    const vl_port ch0 = vl_port_device_output_channel(1, 0, 0);
    EXPECT_EQ(alsa_helper_set_mixer_mode(ch0, gains.data(), 3), VL_ERR_INVALID);
    EXPECT_TRUE(
        logcap::contains(LOG_ERR, "Invalid input while writing mixer (number of gains: '3')"));
    EXPECT_EQ(alsa_helper_set_mixer_mode(ch0, nullptr, 4), VL_ERR_INVALID);
    EXPECT_TRUE(
        logcap::contains(LOG_ERR, "Invalid input while writing mixer (number of gains: '4')"));
    EXPECT_TRUE(writes().empty());

    // The first failure ends the row, reported as a plain failure whatever the device said.
    emu_unplug(-ENODEV);
    EXPECT_EQ(alsa_helper_set_mixer_mode(ch0, gains.data(), 4), VL_ERR_FAILED);
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 2u) << "one cell, two attempts";
}

using Crossover = DspMap;

TEST_F(Crossover, GainAndDelayHaveNoCells)
{
    EXPECT_EQ(alsa_helper_set_xo_gain(0, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_xo_gain(1, true, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(logcap::count_of(LOG_WARNING, "Blocking ALSA write to unknown control"), 2u);
    logcap_clear();
    EXPECT_EQ(alsa_helper_set_xo_gain(2, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_xo_gain(-1, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_xo_gain(INT32_MAX, false, 0.0), VL_ERR_INVALID);
    EXPECT_EQ(logcap_count(), 0u);
    for (int32_t ch : {0, 1, -1})
        EXPECT_EQ(alsa_helper_set_xo_delay(ch, 1.0), VL_ERR_INVALID);
    EXPECT_TRUE(writes().empty());
}

using ToneGenerator = DspMap;

TEST_F(ToneGenerator, SwitchThenIncrement)
{
    const struct {
        int32_t muted;
        int32_t frequency_hz;
        std::string on, increment;
    } cases[] = {
        {0, 1000, one, "00 05 55 55"},
        {0, 440, one, "00 02 58 BF"},
        {1, 440, zero, "00 02 58 BF"},
        {0, 24000, one, one},
    };
    for (const auto &c : cases) {
        start_case();
        EXPECT_EQ(alsa_helper_set_tone_gen(c.muted, c.frequency_hz), VL_OK);
        EXPECT_EQ(writes(),
                  (std::vector<device_write>{{"sin_lookupAlg19401ison", c.on},
                                             {"sin_lookupAlg19401increment", c.increment}}));
    }
    emu_fail_writes("sin_lookupAlg19401ison", 2, -EIO);
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_tone_gen(1, 100), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("sin_lookupAlg19401increment"), 0u);
}

} // namespace
