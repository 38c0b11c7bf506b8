// SPDX-License-Identifier: MIT
#include <functional>

#include "dspmap_fixture.h"

namespace {

const iir_coeffs sample = {0.5, -0.25, 0.125, -1.5, 0.75};
const std::string sample_bytes =
    "00 40 00 00 0F E0 00 00 00 10 00 00 00 C0 00 00 0F A0 00 00";

using BiquadBanks = DspMap;

TEST_F(BiquadBanks, PacksTheDenominatorNegated)
{
    EXPECT_EQ(biquad(sample), sample_bytes);
    EXPECT_EQ(biquad(dsp_def_get_iir_bypass_coeffs()), bypass_biquad);
}

TEST_F(BiquadBanks, ChannelAndBandPickTheCells)
{
    const struct {
        const char *what;
        std::function<int()> call;
        int result;
        std::vector<std::string> cells;
        const char *warning;
    } cases[] = {
        {"speaker all, last AUX band", [] { return alsa_helper_set_speaker_iir_band(-1, &sample, 14); },
         VL_OK, {"SpEQBand13"}, nullptr},
        {"speaker left, first band", [] { return alsa_helper_set_speaker_iir_band(0, &sample, 0); },
         VL_OK, {"SpEQDBand1"}, nullptr},
        {"speaker first AUX band", [] { return alsa_helper_set_speaker_iir_band(-1, &sample, 5); },
         VL_OK, {"SpEQDBand2"}, nullptr},
        {"speaker right: one output channel", [] { return alsa_helper_set_speaker_iir_band(1, &sample, 0); },
         VL_OK, {}, nullptr},
        {"speaker channel 2", [] { return alsa_helper_set_speaker_iir_band(2, &sample, 0); },
         VL_OK, {}, nullptr},
        {"speaker band 15", [] { return alsa_helper_set_speaker_iir_band(0, &sample, 15); },
         VL_ERR_INVALID, {}, "Unsupported band index (15) for left filter bank"},
        {"mic both sides", [] { return alsa_helper_set_mic_iir_band(-1, &sample, 5); },
         VL_OK, {"MicEQDLBand2", "MicEQDRBand2"}, nullptr},
        {"mic right", [] { return alsa_helper_set_mic_iir_band(1, &sample, 5); },
         VL_OK, {"MicEQDRBand2"}, nullptr},
        {"mic left index 1 is band 5", [] { return alsa_helper_set_mic_iir_band(0, &sample, 1); },
         VL_OK, {"MicEQLBand5"}, nullptr},
        {"mic right index 6 is band 3", [] { return alsa_helper_set_mic_iir_band(1, &sample, 6); },
         VL_OK, {"MicEQRBand3"}, nullptr},
        {"mic both, band 15", [] { return alsa_helper_set_mic_iir_band(-1, &sample, 15); },
         VL_ERR_INVALID, {}, "Unsupported band index (15) for left filter bank"},
        {"mic right, band 15", [] { return alsa_helper_set_mic_iir_band(1, &sample, 15); },
         VL_ERR_INVALID, {}, "Unsupported band index (15) for right filter bank"},
        {"mic channel 2", [] { return alsa_helper_set_mic_iir_band(2, &sample, 3); },
         VL_OK, {}, nullptr},
        {"preset band 0", [] { return alsa_helper_set_preset_iir_band(&sample, 0); },
         VL_OK, {"PresetEQDBand1"}, nullptr},
        {"preset band 1", [] { return alsa_helper_set_preset_iir_band(&sample, 1); },
         VL_OK, {"PresetEQBand2"}, nullptr},
        {"preset band 4", [] { return alsa_helper_set_preset_iir_band(&sample, 4); },
         VL_OK, {"PresetEQBand5"}, nullptr},
        {"preset band 5", [] { return alsa_helper_set_preset_iir_band(&sample, 5); },
         VL_ERR_FAILED, {}, "Unsupported band index (5) for preset filter bank"},
        {"protection band 1", [] { return alsa_helper_set_protection_iir_band(0, &sample, 1); },
         VL_OK, {"SpProtectFilterD2"}, nullptr},
        {"protection band 2", [] { return alsa_helper_set_protection_iir_band(0, &sample, 2); },
         VL_ERR_INVALID, {}, "Unsupported band index (2) for left filter bank"},
        {"protection right", [] { return alsa_helper_set_protection_iir_band(1, &sample, 0); },
         VL_OK, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start_case();
        EXPECT_EQ(c.call(), c.result);
        std::vector<device_write> expected;
        for (const auto &cell : c.cells)
            expected.push_back({cell, sample_bytes});
        EXPECT_EQ(writes(), expected);
        if (c.warning != nullptr)
            EXPECT_EQ(logcap::entries(), (std::vector<logcap::entry>{{LOG_WARNING, c.warning}}));
        else
            EXPECT_EQ(logcap_count(), 0u);
    }
}

TEST_F(BiquadBanks, CrossoverHasNoCells)
{
    EXPECT_EQ(alsa_helper_set_xo_iir_band(0, &sample, 0), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, "Blocking ALSA write to unknown control"},
                  {LOG_ERR, "Failed to write IIR filter at No ALSA control defined with error "
                            "invalid argument"}}));

    logcap_clear();
    EXPECT_EQ(alsa_helper_set_xo_iir_band(-1, &sample, 0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_xo_iir_band(2, &sample, 0), VL_ERR_INVALID);
    EXPECT_EQ(alsa_helper_set_xo_iir_band(0, &sample, 3), VL_ERR_INVALID);
    EXPECT_EQ(logcap_count(), 0u);
    EXPECT_TRUE(writes().empty());
}

TEST_F(BiquadBanks, FailedLeftSideStopsBeforeTheRight)
{
    emu_fail_writes("MicEQDLBand2", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_mic_iir_band(-1, &sample, 5), VL_ERR_FAILED);
    EXPECT_EQ(write_attempts("MicEQDRBand2"), 0u);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write IIR filter at MicEQDLBand2 with error "
                                          "operation failed"));
}

TEST_F(BiquadBanks, FailedRightSideKeepsTheLeft)
{
    emu_fail_writes("MicEQDRBand2", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_mic_iir_band(-1, &sample, 5), VL_ERR_FAILED);
    EXPECT_EQ(writes(), (std::vector<device_write>{{"MicEQDLBand2", sample_bytes}}));
}

TEST_F(BiquadBanks, AlsaCodesPassUpUnchanged)
{
    // A card that disappears: the reopen for the retry fails with the open's code.
    ASSERT_EQ(alsa_helper_set_preset_iir_band(&sample, 0), VL_OK);
    emu_unplug(-ENODEV);
    EXPECT_EQ(alsa_helper_set_preset_iir_band(&sample, 1), -ENODEV);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write IIR filter at PresetEQBand2 with error "
                                          "unknown error"));
}

} // namespace
