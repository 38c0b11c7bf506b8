// SPDX-License-Identifier: MIT
#include "dspmap_fixture.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

using Switches = DspMap;

TEST_F(Switches, TheSwitchedOnInputIsWrittenFirst)
{
    const struct {
        int id;
        bool enabled, muted;
        std::vector<device_write> expected;
    } cases[] = {
        {4, true, false, {{"monomux1940ns5_0", one}, {"monomux1940ns5_1", zero}}},
        {4, false, false, {{"monomux1940ns5_1", one}, {"monomux1940ns5_0", zero}}},
        {5, true, true, {{"monomux1940ns8_0", zero}, {"monomux1940ns8_1", zero}}},
        {5, false, false, {{"monomux1940ns8_1", one}, {"monomux1940ns8_0", zero}}},
        {10, true, false, {{"monomux1940ns1_0", one}, {"monomux1940ns1_1", zero}}},
        {10, false, true, {{"monomux1940ns1_1", zero}, {"monomux1940ns1_0", zero}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.enabled << " " << c.muted);
        start_case();
        EXPECT_EQ(alsa_helper_enable_switch(c.id, c.enabled, c.muted), VL_OK);
        EXPECT_EQ(writes(), c.expected);
    }
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(Switches, SwitchesWithoutCellsAreRefused)
{
    for (int id : {0, 1, 2, 3, 6, 7, 8, 9, -1, 11}) {
        logcap_clear();
        EXPECT_EQ(alsa_helper_enable_switch(id, id % 2 == 0, id == 9), VL_ERR_INVALID);
        EXPECT_EQ(logcap::entries(),
                  (std::vector<logcap::entry>{
                      {LOG_ERR, "Switch " + std::to_string(id) + " not recognized"}}));
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(Switches, FailedFirstCellStopsTheSwitch)
{
    emu_fail_writes("monomux1940ns1_0", 2, -EIO);
    EXPECT_EQ(alsa_helper_enable_switch(10, true, true), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("monomux1940ns1_1"), 0u);
    EXPECT_TRUE(
        logcap::contains(LOG_WARNING, "Failed to enable switch Tone generator routed to DAC"));

    emu_fail_writes("monomux1940ns5_0", 2, -EIO);
    EXPECT_EQ(alsa_helper_enable_switch(4, false, false), VL_ERR_FAILED);
    EXPECT_EQ(writes().back(), (device_write{"monomux1940ns5_1", one}));
    EXPECT_TRUE(logcap::contains(LOG_WARNING, "Failed to disable switch Compressor"));
}

TEST_F(Switches, RepeatedStateReachesTheDeviceOnce)
{
    EXPECT_EQ(alsa_helper_enable_switch(5, true, false), VL_OK);
    EXPECT_EQ(alsa_helper_enable_switch(5, true, false), VL_OK);
    EXPECT_EQ(writes().size(), 2u);
}

using SourceSelector = DspMap;

TEST_F(SourceSelector, ReadRules)
{
    const struct {
        uint32_t input0, input1;
        int result;
        unsigned int source;
    } cases[] = {
        {0x00800000, 0x00800000, VL_OK, DSP_SOURCE_AUDIO},
        {0x00000000, 0x00800000, VL_OK, DSP_SOURCE_AUDIO},
        {0x00800000, 0x00400000, VL_OK, DSP_SOURCE_ECHO_CANCELLATION},
        {0x00800000, 0x00000000, VL_OK, DSP_SOURCE_ECHO_CANCELLATION},
        {0x00000000, 0x00000000, VL_ERR_FAILED, 99},
        // Only the exact image of 1.0 counts as on.
        {0x00800001, 0x007FFFFF, VL_ERR_FAILED, 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.input0 << " " << c.input1);
        logcap_clear();
        set_cell("monomux1940ns6_0", c.input0);
        set_cell("monomux1940ns6_1", c.input1);
        unsigned int source = 99;
        EXPECT_EQ(alsa_helper_get_source_selector(&source), c.result);
        EXPECT_EQ(source, c.source);
        if (c.result == VL_OK)
            EXPECT_EQ(logcap_count(), 0u);
        else
            EXPECT_EQ(logcap::entries(),
                      (std::vector<logcap::entry>{
                          {LOG_ERR,
                           "None of audio or VAD switches were enabled, sound might be muted"}}));
    }
}

TEST_F(SourceSelector, FailedReadIsReported)
{
    emu_fail_reads("monomux1940ns6_1", 2, -EIO);
    unsigned int source = 99;
    EXPECT_EQ(alsa_helper_get_source_selector(&source), VL_ERR_FAILED);
    EXPECT_EQ(source, 99u);
    EXPECT_TRUE(logcap::contains(
        LOG_ERR, "Failed to get status of audio switch (error: 'operation failed')"));
}

TEST_F(SourceSelector, WritesOnlyWhenTheSourceChanges)
{
    set_cell("monomux1940ns6_0", 0);
    set_cell("monomux1940ns6_1", 0x00800000);
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_AUDIO), VL_OK);
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, nullptr), 2u);
    EXPECT_TRUE(writes().empty());

    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_ECHO_CANCELLATION), VL_OK);
    EXPECT_EQ(writes(),
              (std::vector<device_write>{{"monomux1940ns6_0", one}, {"monomux1940ns6_1", zero}}));
    emu_journal_clear();
    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_AUDIO), VL_OK);
    EXPECT_EQ(writes(),
              (std::vector<device_write>{{"monomux1940ns6_0", zero}, {"monomux1940ns6_1", one}}));
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(SourceSelector, UnreadableSourceIsWrittenAnyway)
{
    set_cell("monomux1940ns6_0", 0);
    set_cell("monomux1940ns6_1", 0);
    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_AUDIO), VL_OK);
    EXPECT_EQ(writes(),
              (std::vector<device_write>{{"monomux1940ns6_0", zero}, {"monomux1940ns6_1", one}}));
    EXPECT_TRUE(logcap::contains(
        LOG_ERR, "None of audio or VAD switches were enabled, sound might be muted"));
}

TEST_F(SourceSelector, ToneGeneratorAndUnknownSourcesAreNotSupported)
{
    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_TONE_GENERATOR), VL_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(logcap::contains(
        LOG_WARNING, "Failed to set source 'toneGenerator' - not supported in source selector"));
    EXPECT_EQ(alsa_helper_set_source_selector(7), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(alsa_helper_set_source_selector(-1), VL_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(writes().empty());
}

TEST_F(SourceSelector, FailedFirstCellStopsTheWrite)
{
    set_cell("monomux1940ns6_0", 0);
    set_cell("monomux1940ns6_1", 0x00800000);
    emu_fail_writes("monomux1940ns6_0", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_source_selector(DSP_SOURCE_ECHO_CANCELLATION), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("monomux1940ns6_1"), 0u);
}

class VersionCheck : public DspMap {
  protected:
    static std::string item(const char *control)
    {
        char text[EMU_ITEM_NAME_MAX] = "";
        EXPECT_GE(emu_get_enum_item(control, text, sizeof text), 0);
        return text;
    }
};

TEST_F(VersionCheck, MatchingProgramStaysInDspMode)
{
    EXPECT_EQ(alsa_helper_check_version(dsp_def_get_library_version()), VL_OK);
    EXPECT_EQ(item("DAC Playback Mux"), "DSP");
    EXPECT_EQ(item("Capture Mux"), "DSP");
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, "DCInpAlg1"), 1u);
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(VersionCheck, MismatchBypassesTheDsp)
{
    ASSERT_EQ(emu_set_version(0xC7E00E), 0);
    EXPECT_EQ(alsa_helper_check_version(0xC7E00D), VL_ERR_VERSION);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_ERR, "DSP version control failed. Binary: C7E00E, library: C7E00D"}}));
    EXPECT_EQ(item("DAC Playback Mux"), "AIFIN");
    EXPECT_EQ(item("Capture Mux"), "Decimator");
}

TEST_F(VersionCheck, OutputMuxFailureSkipsTheCell)
{
    emu_fail_mixer_step(EMU_MIXER_SET, -EIO);
    // The version was never read: a failed check, not another program.
    EXPECT_EQ(alsa_helper_check_version(0xC7E00D), VL_ERR_FAILED);
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, "DCInpAlg1"), 0u);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to set DSP in DSP mode for output"));
    EXPECT_FALSE(logcap::contains(LOG_ERR, "Failed to set DSP in DSP mode for input"));
    // Capture Mux was never set to "DSP"; both end up bypassed.
    for (const auto &w : writes())
        EXPECT_FALSE(w.name == "Capture Mux" && w.data == "1") << w;
    EXPECT_EQ(item("DAC Playback Mux"), "AIFIN");
    EXPECT_EQ(item("Capture Mux"), "Decimator");
}

TEST_F(VersionCheck, UnreadableCellFailsTheCheckWithTheReadsResult)
{
    emu_fail_reads("DCInpAlg1", 2, -EIO);
    EXPECT_EQ(alsa_helper_check_version(0xC7E00D), VL_ERR_FAILED);
    EXPECT_FALSE(
        logcap::contains(LOG_ERR, "DSP version control failed. Binary: 0, library: C7E00D"));
    EXPECT_EQ(item("DAC Playback Mux"), "AIFIN");
    EXPECT_EQ(item("Capture Mux"), "Decimator");
}

TEST_F(VersionCheck, DspModeInputFailure)
{
    ASSERT_EQ(emu_set_version(1), 0);
    emu_fail_writes("Capture Mux", 1, -EIO);
    EXPECT_EQ(alsa_helper_check_version(0xC7E00D), VL_ERR_FAILED);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to set DSP in DSP mode for input"));
    EXPECT_EQ(emu_journal_count(EMU_OP_READ, "DCInpAlg1"), 0u);
}

} // namespace
