// SPDX-License-Identifier: MIT
#include <set>

#include "facts/facts.h"
#include "dspmap_fixture.h"

namespace {

// Sends one sample filter through the writers of the equalizer banks and checks which control
// cells receive it, with which bytes, return code and log entries. A table covers channel and band
// selection, a sweep over the bands then looks for gaps and shared cells, and the remaining tests
// cover a bank without cells and failing writes. The expected bytes come from one packed constant,
// which the first test checks against the packing function.
const iir_coeffs sample = {0.5, -0.25, 0.125, -1.5, 0.75};
// Five big-endian words in which 1.0 is 00 80 00 00. The first three hold 0.5, -0.25 and 0.125 as
// given; the last two have their sign turned, so -1.5 is stored as 1.5 (00 C0 00 00) and 0.75 as
// -0.75 (0F A0 00 00).
const std::string sample_bytes = "00 40 00 00 0F E0 00 00 00 10 00 00 00 C0 00 00 0F A0 00 00";

using BiquadBanks = DspMap;

TEST_F(BiquadBanks, PacksTheDenominatorNegated)
{
    EXPECT_EQ(biquad(sample), sample_bytes);
    EXPECT_EQ(biquad(dsp_def_get_iir_bypass_coeffs()), bypass_biquad);
}

using bank_writer = int (*)(int, const iir_coeffs *, size_t);

// The preset bank takes no channel; dropping the argument here gives it the bank_writer signature,
// so it can share the table.
int preset(int, const iir_coeffs *coeffs, size_t band)
{
    return alsa_helper_set_preset_iir_band(coeffs, band);
}

constexpr bank_writer speaker = alsa_helper_set_speaker_iir_band;
constexpr bank_writer mic = alsa_helper_set_mic_iir_band;
constexpr bank_writer protection = alsa_helper_set_protection_iir_band;

TEST_F(BiquadBanks, ChannelAndBandPickTheCells)
{
    // Channel -1 means all channels, so mic band 5 goes to a left and a right cell. A channel the
    // bank does not have gives VL_OK and no write, whereas a bad band is an error. Band numbers do
    // not follow cell numbers: speaker band 5 is SpEQDBand2 and mic band 1 on the left is
    // MicEQLBand5.
    const struct {
        bank_writer writer;
        int channel;
        size_t band;
        int result;
        std::vector<std::string> cells;
        // Null means that the case must log nothing at all.
        const char *warning;
    } cases[] = {
        {speaker, -1, 14, VL_OK, {"SpEQBand13"}, nullptr},
        {speaker, 0, 0, VL_OK, {"SpEQDBand1"}, nullptr},
        {speaker, -1, 5, VL_OK, {"SpEQDBand2"}, nullptr},
        // One output channel: the right side is never written.
        {speaker, 1, 0, VL_OK, {}, nullptr},
        {speaker, 2, 0, VL_OK, {}, nullptr},
        {speaker, 0, 15, VL_ERR_INVALID, {}, "Unsupported band index (15) for left filter bank"},
        {mic, -1, 5, VL_OK, {"MicEQDLBand2", "MicEQDRBand2"}, nullptr},
        {mic, 1, 5, VL_OK, {"MicEQDRBand2"}, nullptr},
        {mic, 0, 1, VL_OK, {"MicEQLBand5"}, nullptr},
        {mic, 1, 6, VL_OK, {"MicEQRBand3"}, nullptr},
        {mic, 0, 14, VL_OK, {"MicEQLBand15"}, nullptr},
        {mic, -1, 15, VL_ERR_INVALID, {}, "Unsupported band index (15) for left filter bank"},
        {mic, 1, 15, VL_ERR_INVALID, {}, "Unsupported band index (15) for right filter bank"},
        {mic, 2, 3, VL_OK, {}, nullptr},
        {preset, 0, 0, VL_OK, {"PresetEQDBand1"}, nullptr},
        {preset, 0, 1, VL_OK, {"PresetEQBand2"}, nullptr},
        {preset, 0, 4, VL_OK, {"PresetEQBand5"}, nullptr},
        {preset, 0, 5, VL_ERR_FAILED, {}, "Unsupported band index (5) for preset filter bank"},
        {protection, 0, 1, VL_OK, {"SpProtectFilterD2"}, nullptr},
        {protection, -1, 0, VL_OK, {"SpProtectFilterD1"}, nullptr},
        {protection, 0, 2, VL_ERR_INVALID, {}, "Unsupported band index (2) for left filter bank"},
        {protection, 1, 0, VL_OK, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " band " << c.band);
        // Rows reuse cells with the same bytes, such as MicEQDRBand2, so the write cache has to be
        // dropped or a repeated write might never reach the device.
        start_case();
        EXPECT_EQ(c.writer(c.channel, &sample, c.band), c.result);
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

TEST_F(BiquadBanks, EveryBandReachesACellOfTheProgram)
{
    // As many bands as the library definition counts.
    const size_t bank_bands = dsp_def_get_speaker_comp_eq_bands() + dsp_def_get_speaker_aux_eq_bands();
    // One loop below drives both banks, so their band counts must agree.
    ASSERT_EQ(bank_bands, dsp_def_get_mic_comp_eq_bands() + dsp_def_get_mic_aux_eq_bands());
    for (size_t band = 0; band < bank_bands; ++band) {
        EXPECT_EQ(alsa_helper_set_speaker_iir_band(-1, &sample, band), VL_OK) << band;
        EXPECT_EQ(alsa_helper_set_mic_iir_band(-1, &sample, band), VL_OK) << band;
    }
    for (size_t band = 0; band < vc7e::preset_eq.size(); ++band)
        EXPECT_EQ(alsa_helper_set_preset_iir_band(&sample, band), VL_OK) << band;
    for (size_t band = 0; band < dsp_def_get_protection_eq_bands(); ++band)
        EXPECT_EQ(alsa_helper_set_protection_iir_band(-1, &sample, band), VL_OK) << band;
    const auto names = written_names();
    // Each band costs one speaker write, left only, and two mic writes. With the 15, 5 and 2 bands
    // the table above accepts, that is 45 + 5 + 2 = 52.
    EXPECT_EQ(names.size(), bank_bands * 3 + vc7e::preset_eq.size() +
                                dsp_def_get_protection_eq_bands());
    // The set drops duplicates, so equal sizes prove that no two bands share a cell.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(BiquadBanks, CrossoverHasNoCells)
{
    // Channel and band are in range here, so the call gets as far as the write, which is refused
    // for want of a control name.
    EXPECT_EQ(alsa_helper_set_xo_iir_band(0, &sample, 0), VL_ERR_INVALID);
    EXPECT_EQ(logcap::entries(),
              (std::vector<logcap::entry>{
                  {LOG_WARNING, "Blocking ALSA write to unknown control"},
                  {LOG_ERR, "Failed to write IIR filter at No ALSA control defined with error "
                            "invalid argument"}}));

    logcap_clear();
    // Here -1 does not stand for all channels. These three calls are refused before a write is
    // tried, hence the empty log.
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
    // Counts attempts, because writes() lists only accepted writes and would also miss a right
    // side that was tried and failed.
    EXPECT_EQ(write_attempts("MicEQDRBand2"), 0u);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write IIR filter at MicEQDLBand2 with error "
                                          "operation failed"));
}

TEST_F(BiquadBanks, FailedRightSideKeepsTheLeft)
{
    emu_fail_writes("MicEQDRBand2", 2, -EIO);
    EXPECT_EQ(alsa_helper_set_mic_iir_band(-1, &sample, 5), VL_ERR_FAILED);
    // Nothing is rolled back: the call reports failure although the left cell already holds the
    // new filter.
    EXPECT_EQ(writes(), (std::vector<device_write>{{"MicEQDLBand2", sample_bytes}}));
}

TEST_F(BiquadBanks, AlsaCodesPassUpUnchanged)
{
    // A card that disappears: the reopen for the retry fails with the open's code.
    ASSERT_EQ(alsa_helper_set_preset_iir_band(&sample, 0), VL_OK);
    emu_unplug(-ENODEV);
    // Uses another band than the first call, since the same bytes for band 0 could be answered
    // from the write cache without touching the card.
    EXPECT_EQ(alsa_helper_set_preset_iir_band(&sample, 1), -ENODEV);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to write IIR filter at PresetEQBand2 with error "
                                          "unknown error"));
}

} // namespace
