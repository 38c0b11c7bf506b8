// SPDX-License-Identifier: MIT
// Set-up for the dynamics, levels and defaults tests: the emulated card (card_fixture.h) with the
// library in its neutral state (the real defaults) and a small configuration of enhancements.
#ifndef VC7E_TEST_DYNAMICS_FIXTURE_H
#define VC7E_TEST_DYNAMICS_FIXTURE_H

#include <gtest/gtest.h>
#include <syslog.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "card_fixture.h"
#include "dsp/dsp_state.h"
#include "logcapture.h"
#include "plugin/lifecycle.h"
#include "sigproc/filt.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/config.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_c7e/util.h"
#include "vantrel_emu/emu.h"

namespace dyntest {

inline const char *fixture(const char *name)
{
    static std::string path;
    path = std::string(VC7E_DYNAMICS_FIXTURES) + "/" + name;
    return path.c_str();
}

constexpr const char *missing_file = "/nonexistent/vantrel/c7e.json";

using emu_card::cell;
using emu_card::index_of;
using emu_card::input_port;
using emu_card::output_port;
using emu_card::reads_of;
using emu_card::writes_of;
using emu_card::written;

inline std::vector<uint8_t> bytes_of(const char *name, size_t size)
{
    std::vector<uint8_t> b(size);
    EXPECT_EQ(emu_get_bytes(name, b.data(), b.size()), static_cast<int>(size)) << name;
    return b;
}

// A biquad as the DSP holds it: b0, b1, b2, -a1, -a2, each a 5.23 word.
inline std::vector<uint8_t> biquad_image(const iir_coeffs &c)
{
    std::vector<uint8_t> b(20);
    const std::array<double, 5> v = {c.b0, c.b1, c.b2, -c.a1, -c.a2};
    for (size_t i = 0; i < v.size(); ++i)
        util_to_523(&b[4 * i], v[i]);
    return b;
}

inline iir_coeffs high_pass(double corner)
{
    iir_coeffs c{};
    sp_filt_hp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, 48000.0, corner, 0.7071);
    return c;
}

inline iir_coeffs low_pass(double corner)
{
    iir_coeffs c{};
    sp_filt_lp(&c.b0, &c.b1, &c.b2, &c.a1, &c.a2, 48000.0, corner, 0.7071);
    return c;
}

// A mux cell pair holds "enabled" when input 0 passes (1.0) and input 1 is closed (0.0).
inline bool mux_on(const char *in0, const char *in1)
{
    return cell(in0) == 1.0 && cell(in1) == 0.0;
}
inline bool compressor_on() { return mux_on("monomux1940ns5_0", "monomux1940ns5_1"); }
inline bool compressor_off() { return mux_on("monomux1940ns5_1", "monomux1940ns5_0"); }
inline bool limiter_on() { return mux_on("monomux1940ns8_0", "monomux1940ns8_1"); }
inline bool limiter_off() { return mux_on("monomux1940ns8_1", "monomux1940ns8_0"); }

class Dynamics : public CardTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardTest::SetUp());
        ASSERT_EQ(dsp_set_defaults(), VL_OK);
        ASSERT_EQ(config_load(fixture("enhancements.json"), missing_file), VL_OK);
        fresh();
    }

    void TearDown() override { dsp_free(); }
};

} // namespace dyntest

#endif
