// SPDX-License-Identifier: MIT
// The neutral state: what the defaults write, in which order, and where they stop.
#include <cstring>
#include <set>

#include "dynamics_fixture.h"

namespace dyntest {
namespace {

class Defaults : public CardTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardTest::SetUp());
        // The selector is written only when it changes: start from echo cancellation.
        ASSERT_EQ(emu_set_word("monomux1940ns6_0", 0, 0x00800000), 0);
        ASSERT_EQ(emu_set_word("monomux1940ns6_1", 0, 0), 0);
        logcap_clear();
    }
    void TearDown() override { dsp_free(); }
};

TEST_F(Defaults, WriteNeutralChainInOrder)
{
    ASSERT_EQ(dsp_set_defaults(), VL_OK);
    const std::vector<std::string> w = written();
    const std::vector<std::string> order = {
        "monomux1940ns5_1",          // Compressor off
        "monomux1940ns8_1",          // Limiter off
        "monomux1940ns1_1",          // tone generator not routed to the DAC
        "EMAFilterLF",               // readback smoothing
        "LowCutFilter",              // pass filter bypassed
        "NxNMixer1940Alg2_00_02",    // readback mixer: input after processing
        "NxNMixer1940Alg4_00_00",    // loopback mixer
        "RbLFilter",                 // flat readback filter
        "NxNMixer1940Alg3_00_00",    // straight capture mixer
        "ParamToneIndexAlgFix1_0b0", // dynamic EQ
        "ParamToneIndexAlgFix3_0b0",
        "monomux1940ns6_1", // source "audio"
    };
    size_t last = 0;
    for (const std::string &name : order) {
        const size_t at = index_of(w, name);
        ASSERT_LT(at, w.size()) << name;
        EXPECT_GE(at, last) << name;
        last = at;
    }
    for (const char *bank :
         {"ParamToneIndexAlgFix1_0b0", "ParamToneIndexAlgFix2_0b0", "ParamToneIndexAlgFix3_0b0"})
        EXPECT_EQ(writes_of(bank), 1u) << bank;
    EXPECT_EQ(writes_of("NxNMixer1940Alg1_00_00"), 0u); // mixing gains are only recorded

    EXPECT_TRUE(compressor_off());
    EXPECT_TRUE(limiter_off());
    EXPECT_TRUE(mux_on("monomux1940ns6_1", "monomux1940ns6_0"));
    EXPECT_NEAR(cell("NxNMixer1940Alg2_00_02"), std::pow(10.0, 12.0 / 20.0), 1e-6); // +12 dB
}

TEST_F(Defaults, LeaveStateNeutral)
{
    dsp_state.mixer.mic_loopback = true;
    dsp_state.routing.echo_cancellation = true;
    ASSERT_EQ(dsp_set_defaults(), VL_OK);

    EXPECT_TRUE(dsp_state.stereo_input);
    EXPECT_FALSE(dsp_state.stereo_output);
    EXPECT_EQ(dsp_state.routing.mode, 1u);
    EXPECT_EQ(std::memcmp(&dsp_state.routing, &dsp_state.routing_applied, sizeof(output_routing)),
              0);
    EXPECT_TRUE(dsp_state.routing.echo_cancellation); // kept
    EXPECT_TRUE(dsp_state.mixer.mic_loopback);        // kept
    EXPECT_EQ(dsp_state.level_filter_applied.mode, 2u);
    EXPECT_EQ(dsp_state.limiter_lowest_freq_hz, 20);
    EXPECT_EQ(dsp_state.enhancement_low_hz, -1);
    EXPECT_EQ(dsp_state.supported_high_hz, -1);
    for (const auto &row : dsp_state.mixer.gains)
        for (double g : row)
            EXPECT_DOUBLE_EQ(g, DSP_SILENCE_DB);
    for (const auto &bank : dsp_state.dynamic_eq)
        for (const iir_coeffs &band : bank)
            EXPECT_TRUE(dsp_is_bypass(&band));
    for (int id = 0; id < DSP_SWITCH_COUNT; ++id)
        EXPECT_FALSE(dsp_state.switch_enabled[id]) << id;
    EXPECT_NE(dsp_state.ema_timer, nullptr);
    // The pop suppression of the dynamic EQ write.
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
}

// Every cell the defaults reach, and the dynamic EQ detector set for 0 dB: the loudness
// weighting bypassed, the detector table falling from 1 to 0 over the 30 dB below -2 dB, and its
// fixed time constants.
TEST_F(Defaults, WriteEveryCellOfTheChainAndTheDetectorAtZeroDb)
{
    ASSERT_EQ(dsp_set_defaults(), VL_OK);
    std::set<std::string> cells;
    for (const std::string &name : written())
        cells.insert(name);
    const std::set<std::string> expected = {
        "EMAFilterLF", "EMAVadSlew", "LdWeightEQD1", "LowCutFilter", "RbLFilter",
        "Headphone Playback Switch", "Headphone Playback Volume", "Lineout Playback Switch",
        "Lineout Playback Volume", "NxNMixer1940Alg2_00_00", "NxNMixer1940Alg2_00_01",
        "NxNMixer1940Alg2_00_02", "NxNMixer1940Alg2_00_03", "NxNMixer1940Alg2_00_04",
        "NxNMixer1940Alg2_00_05", "NxNMixer1940Alg3_00_00", "NxNMixer1940Alg3_00_01",
        "NxNMixer1940Alg3_01_00", "NxNMixer1940Alg3_01_01", "NxNMixer1940Alg4_00_00",
        "NxNMixer1940Alg4_00_01", "NxNMixer1940Alg4_00_02", "NxNMixer1940Alg4_01_00",
        "NxNMixer1940Alg4_01_01", "NxNMixer1940Alg4_01_02", "ParamToneIndexAlgFix1_0b0",
        "ParamToneIndexAlgFix2_0b0", "ParamToneIndexAlgFix3_0b0", "RMSTableExtRangeFixAlg1",
        "RMSTableExtRangeFixAlg1RMS", "RMSTableExtRangeFixAlg1decay",
        "RMSTableExtRangeFixAlg1hold", "SoftClipAlg1alpha", "SoftClipAlg1alpham1",
        "monomux1940ns1_0", "monomux1940ns1_1", "monomux1940ns5_0", "monomux1940ns5_1",
        "monomux1940ns6_0", "monomux1940ns6_1", "monomux1940ns8_0", "monomux1940ns8_1"};
    EXPECT_EQ(cells, expected);

    EXPECT_EQ(writes_of("LdWeightEQD1"), 1u);
    EXPECT_EQ(bytes_of("LdWeightEQD1", 20), biquad_image(dsp_def_get_iir_bypass_coeffs()));
    // Point i is the input level 3 i - 96 dB; the table is 1 up to 30 dB below -2 dB.
    std::vector<uint8_t> table;
    for (int i = 0; i < 41; ++i) {
        const int t = 3 * i - 96 + 2;
        const double v = t < -30 ? 1.0 : t < 0 ? t / -30.0 : 0.0;
        const auto w = static_cast<uint32_t>(std::trunc(v * 8388608.0));
        for (int shift : {24, 16, 8, 0})
            table.push_back(static_cast<uint8_t>(w >> shift));
    }
    EXPECT_EQ(writes_of("RMSTableExtRangeFixAlg1"), 1u);
    EXPECT_EQ(bytes_of("RMSTableExtRangeFixAlg1", 164), table);
    for (const char *constant :
         {"RMSTableExtRangeFixAlg1RMS", "RMSTableExtRangeFixAlg1hold",
          "RMSTableExtRangeFixAlg1decay"})
        EXPECT_EQ(writes_of(constant), 1u) << constant;
}

TEST_F(Defaults, FailingSwitchStopsAtOnce)
{
    dsp_state.switch_enabled[DSP_SWITCH_LIMITER] = true;
    emu_fail_writes("monomux1940ns8_1", 2, -EIO);
    EXPECT_NE(dsp_set_defaults(), VL_OK);
    EXPECT_FALSE(dsp_state.switch_enabled[DSP_SWITCH_COMPRESSOR]); // written before
    EXPECT_TRUE(dsp_state.switch_enabled[DSP_SWITCH_LIMITER]);     // not recorded
    EXPECT_EQ(writes_of("monomux1940ns1_1"), 0u);
    EXPECT_EQ(writes_of("EMAFilterLF") + writes_of("EMAVadSlew"), 0u);
    EXPECT_EQ(writes_of("LowCutFilter"), 0u);
}

TEST_F(Defaults, FailingPassFilterStopsBeforeRouting)
{
    emu_fail_writes("LowCutFilter", 2, -EIO);
    EXPECT_EQ(dsp_set_defaults(), VL_ERR_FAILED);
    EXPECT_EQ(writes_of("NxNMixer1940Alg2_00_02"), 0u);
    EXPECT_EQ(dsp_state.ema_timer, nullptr);
}

// The last steps all run, and the first failure among them is the result: a written source
// selector does not hide a card left without its dynamic EQ or its detector.
TEST_F(Defaults, DynamicEqOrDetectorFailureFailsAfterTheSourceIsWritten)
{
    for (const char *cell : {"ParamToneIndexAlgFix1_0b0", "RMSTableExtRangeFixAlg1",
                             "RMSTableExtRangeFixAlg1RMS", "RMSTableExtRangeFixAlg1hold"}) {
        SCOPED_TRACE(cell);
        TearDown();
        SetUp();
        emu_fail_writes(cell, 2, -EIO);
        EXPECT_EQ(dsp_set_defaults(), VL_ERR_FAILED);
        EXPECT_TRUE(mux_on("monomux1940ns6_1", "monomux1940ns6_0"));
        const bool banks = std::strncmp(cell, "ParamTone", 9) == 0;
        EXPECT_EQ(logcap::contains(LOG_WARNING, "Failed to bypass Dynamic EQ filter bank 2, index 10"),
                  banks);
        emu_clear_faults();
    }
}

TEST_F(Defaults, SourceSelectorFailureIsTheResult)
{
    emu_fail_writes("monomux1940ns6_1", 2, -EIO);
    EXPECT_NE(dsp_set_defaults(), VL_OK);
    EXPECT_EQ(writes_of("ParamToneIndexAlgFix3_0b0"), 1u); // everything before it was done
}

} // namespace
} // namespace dyntest
