// SPDX-License-Identifier: MIT
// Values that must be refused before they are stored: non-finite numbers from the framework and
// amplifier gains the codec cannot take. A refusal writes nothing and changes no state, so the
// requests after it behave as if it had never been made.
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp_fixture.h"
#include "refusals.h"

namespace dsptest {
namespace {

constexpr const char *master = "Gain1940AlgNS6";
using refusals::non_finite;
using refusals::state_bytes;

class RefusedValues : public DspCore {
protected:
    void SetUp() override
    {
        DspCore::SetUp();
        dsp_state.init_done = true;
    }
};

// A NaN reference used to silence every later gain, +Inf to pin it at +24 dB even when muted.
TEST_F(RefusedValues, NonFiniteNoiseReferenceIsRefusedAndLaterGainsStayRight)
{
    const vl_port out = output_port();
    const double gain = -6.0;
    for (const double ref : non_finite) {
        SCOPED_TRACE(ref);
        fresh();
        const std::vector<unsigned char> before = state_bytes();
        EXPECT_EQ(dsp_set_bg_noise_ref(&out, ref), VL_ERR_INVALID);
        EXPECT_EQ(state_bytes(), before);
        EXPECT_TRUE(written().empty());
        EXPECT_TRUE(
            logcap::contains(LOG_WARNING, "Refusing non-finite background-noise reference"));

        EXPECT_EQ(dsp_set_mixer_output_gain(&out, &gain, nullptr), VL_OK);
        EXPECT_NEAR(cell(master), linear(-6.0), 1e-6);
        const int32_t muted = 1;
        EXPECT_EQ(dsp_set_mixer_output_gain(&out, nullptr, &muted), VL_OK);
        EXPECT_EQ(cell_word(master), 0u);
        const int32_t unmuted = 0;
        EXPECT_EQ(dsp_set_mixer_output_gain(&out, nullptr, &unmuted), VL_OK);
    }
}

// A NaN gain used to mute the port for good: unmuting re-applied the stored NaN.
TEST_F(RefusedValues, NonFiniteGainIsRefusedAndTheStoredGainStays)
{
    const vl_port out = output_port();
    const vl_port in = input_port();
    const double gain = -6.0;
    ASSERT_EQ(dsp_set_mixer_output_gain(&out, &gain, nullptr), VL_OK);
    for (const double bad : non_finite) {
        SCOPED_TRACE(bad);
        fresh();
        const std::vector<unsigned char> before = state_bytes();
        EXPECT_EQ(dsp_set_mixer_output_gain(&out, &bad, nullptr), VL_ERR_INVALID);
        EXPECT_EQ(dsp_set_codec_output_gain(&out, &bad, nullptr), VL_ERR_INVALID);
        EXPECT_EQ(dsp_update_input_gain_reference(&in, &bad, nullptr), VL_ERR_INVALID);
        EXPECT_EQ(state_bytes(), before);
        EXPECT_TRUE(written().empty());
        EXPECT_TRUE(logcap::contains(LOG_WARNING, "Refusing non-finite gain"));

        const int32_t muted = 1, unmuted = 0;
        EXPECT_EQ(dsp_set_mixer_output_gain(&out, nullptr, &muted), VL_OK);
        EXPECT_EQ(dsp_set_mixer_output_gain(&out, nullptr, &unmuted), VL_OK);
        EXPECT_NEAR(cell(master), linear(-6.0), 1e-6);
    }
}

// Amplifier and tone gains end up as the codec's volume: a non-finite one, or one outside the
// codec's steps, is refused with nothing stored. Before, a NaN moved the codec to 0 dB with
// VL_OK, and +Inf or 1e300 answered VL_ERR_FAILED but stuck: loopback off then left the codec
// at -57 dB with the line out off, and every amplifier update failed.
TEST_F(RefusedValues, AmplifierGainTheCodecCannotTakeIsRefusedAndNotKept)
{
    const vl_port out = output_port();
    const vl_port none = vl_port_none(0);
    ASSERT_EQ(dsp_set_amp_gain(&out, -40.0), VL_OK);
    ASSERT_EQ(values("Headphone Playback Volume"), (std::vector<long>{17, 17}));

    const double bad_gains[] = {non_finite[0], non_finite[1], non_finite[2], 1e300, -1e300,
                                6.5,           -57.5,         100.0};
    for (const double bad : bad_gains) {
        SCOPED_TRACE(bad);
        fresh();
        const std::vector<unsigned char> before = state_bytes();
        EXPECT_EQ(dsp_set_amp_gain(&out, bad), VL_ERR_INVALID);
        EXPECT_EQ(dsp_set_tone_gen(&out, 1, 0, 1000, bad), VL_ERR_INVALID);
        EXPECT_EQ(state_bytes(), before);
        EXPECT_TRUE(written().empty());
        if (std::isfinite(bad)) {
            char text[96];
            std::snprintf(text, sizeof text, "Refusing amplifier gain '%g' dB outside [-57, 6] dB",
                          bad);
            EXPECT_TRUE(logcap::contains(LOG_WARNING, text)) << text;
        } else {
            EXPECT_TRUE(logcap::contains(LOG_WARNING, "Refusing non-finite amplifier gain"));
        }

        // The last valid gain is what the amplifier goes back to.
        EXPECT_EQ(dsp_set_loopback_mode(&none, 1), VL_OK);
        EXPECT_EQ(dsp_set_loopback_mode(&none, 0), VL_OK);
        EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{17, 17}));
        EXPECT_EQ(values("Lineout Playback Switch"), (std::vector<long>{1, 1}));
        EXPECT_EQ(dsp_set_tone_gen(&out, 1, 0, 1000, -20.0), VL_OK);
        EXPECT_EQ(dsp_set_tone_gen(&out, 0, 0, 1000, -20.0), VL_OK);
        EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{17, 17}));
    }
    // The edges of the codec's steps are still taken.
    EXPECT_EQ(dsp_set_amp_gain(&out, -57.4), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{0, 0}));
    EXPECT_EQ(dsp_set_amp_gain(&out, 6.4), VL_OK);
    EXPECT_EQ(values("Headphone Playback Volume"), (std::vector<long>{63, 63}));
}

// Every other operation that takes a gain, level, delay or coefficient refuses a non-finite one
// before storing or writing anything.
TEST_F(RefusedValues, EveryOperationRefusesNonFiniteNumbers)
{
    const vl_port out = output_port();
    const vl_port out0 = output_port(0);
    const vl_port in = input_port();
    const uint32_t channels[] = {0, 1};
    for (const double bad : non_finite) {
        SCOPED_TRACE(bad);
        fresh();
        const std::vector<unsigned char> before = state_bytes();
        const struct {
            const char *what;
            vl_error result;
        } cases[] = {
            {"IIR band b0",
             [&] {
                 const iir_coeffs c{bad, 0, 0, 0, 0};
                 return dsp_set_iir_band(&out, EQ_BLOCK_COMPENSATION, 0, 0, &c);
             }()},
            {"IIR band a2",
             [&] {
                 const iir_coeffs c{1, 0, 0, 0, bad};
                 return dsp_set_iir_band(&in, EQ_BLOCK_DYNAMIC, 2, 10, &c);
             }()},
            {"mixer mode",
             [&] {
                 const double gains[] = {0.0, bad};
                 return dsp_set_mixer_mode(&out, channels, gains, 2);
             }()},
            {"crossover gain", dsp_set_xo_gain(&out0, false, bad)},
            {"crossover delay", dsp_set_xo_delay(&out0, bad)},
            {"AEC gain limit", dsp_set_aec_gain_limit(true, bad)},
            {"input noise reference", dsp_set_bg_noise_ref(&in, bad)},
            {"limiter", [&] {
                 limiter_settings l{};
                 l.threshold = bad;
                 return dsp_set_limiter_settings(&l);
             }()},
            {"VAD", [&] {
                 vad_parameters v{500, bad, 200};
                 return dsp_set_vad_parameters(&v);
             }()},
        };
        for (const auto &c : cases)
            EXPECT_EQ(c.result, VL_ERR_INVALID) << c.what;
        EXPECT_EQ(state_bytes(), before);
        EXPECT_TRUE(written().empty());
    }
}

} // namespace
} // namespace dsptest
