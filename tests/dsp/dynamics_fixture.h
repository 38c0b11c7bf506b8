// SPDX-License-Identifier: MIT
// Set-up for the dynamics, levels and defaults tests: the emulated card with the library in its
// neutral state (the real defaults) and a small configuration of enhancements.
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
#include "emu_fixture.h"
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

// Names of the successful element writes since the journal was cleared, in order.
inline std::vector<std::string> written() { return emu_test::accepted_writes(); }
using emu_test::index_of;
using emu_test::reads_of;
using emu_test::writes_of;
// The first word of a byte control, decoded from 5.23.
inline double cell(const char *name) { return emu_test::word_523(name); }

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

inline vl_port output_port(int32_t channel = -1)
{
    return channel < 0 ? vl_port_device_output(0, 0) : vl_port_device_output_channel(0, 0, channel);
}

inline vl_port input_port(int32_t channel = -1)
{
    return channel < 0 ? vl_port_device_input(0, 0) : vl_port_device_input_channel(0, 0, channel);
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

class Dynamics : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(emu_reset(), 0);
        cu_clock_use_virtual(true);
        cu_clock_reset_counters();
        ASSERT_TRUE(alsa_set_device_name("emu"));
        ASSERT_EQ(dsp_set_defaults(), VL_OK);
        ASSERT_EQ(config_load(fixture("enhancements.json"), missing_file), VL_OK);
        fresh();
    }

    void TearDown() override { dsp_free(); }

    // Drops the library's write cache (a new device name starts afresh), so that every write of
    // the next step reaches the journal; clears journal, log and clock counters.
    static void fresh()
    {
        ASSERT_TRUE(alsa_set_device_name("emu"));
        emu_journal_clear();
        logcap_clear();
        cu_clock_reset_counters();
    }
};

} // namespace dyntest

#endif
