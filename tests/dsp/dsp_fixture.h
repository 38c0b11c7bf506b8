// SPDX-License-Identifier: MIT
// Shared set-up for the DSP control tests: the emulated card, a neutral signal-chain state, and
// readers for what reached the device.
#ifndef VC7E_TEST_DSP_FIXTURE_H
#define VC7E_TEST_DSP_FIXTURE_H

#include <gtest/gtest.h>

#include <syslog.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "emu_fixture.h"
#include "dsp/dsp_state.h"
#include "logcapture.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_emu/emu.h"

namespace dsptest {

inline double linear(double db) { return std::pow(10.0, db / 20.0); }

// Names of the successful element writes since the journal was cleared, in order.
inline std::vector<std::string> written() { return emu_test::accepted_writes(); }
using emu_test::index_of;
using emu_test::writes_of;
// The first word of a byte control, decoded from 5.23.
inline double cell(const char *name) { return emu_test::word_523(name); }

inline uint32_t cell_word(const char *name)
{
    uint32_t word = 0;
    EXPECT_EQ(emu_get_word(name, 0, &word), 0) << name;
    return word;
}

inline std::vector<long> values(const char *name)
{
    long v[2] = {-1, -1};
    EXPECT_EQ(emu_get_values(name, v, 2), 2) << name;
    return {v[0], v[1]};
}

inline vl_port output_port(int32_t channel = -1)
{
    return channel < 0 ? vl_port_device_output(0, 0) : vl_port_device_output_channel(0, 0, channel);
}

inline vl_port input_port(int32_t channel = -1, uint32_t connection_type = 0)
{
    vl_port p = channel < 0 ? vl_port_device_input(0, 0)
                            : vl_port_device_input_channel(0, 0, channel);
    p.connection_type = connection_type;
    return p;
}

inline iir_coeffs peak() { return {1.2, -1.9, 0.8, -1.9, 0.9}; }
inline iir_coeffs bypass() { return dsp_def_get_iir_bypass_coeffs(); }

class DspCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(emu_reset(), 0);
        cu_clock_use_virtual(true);
        cu_clock_reset_counters();
        ASSERT_TRUE(alsa_set_device_name("emu"));
        // What the defaults leave for this variant (one output channel, two inputs).
        dsp_state.stereo_output = dsp_def_get_output_channels() > 1;
        dsp_state.stereo_input = dsp_def_get_input_channels() > 1;
        dsp_state.routing.mode = 1;
        dsp_state.level_filter.mode = 2;
        dsp_state.level_filter_applied.mode = 2;
        for (auto &bank : dsp_state.dynamic_eq)
            for (auto &band : bank)
                band = bypass();
        for (auto &row : dsp_state.mixer.gains)
            for (double &g : row)
                g = DSP_SILENCE_DB;
        fresh();
    }

    void TearDown() override
    {
        cu_list_free(dsp_state.eq_list);
        dsp_state.eq_list = nullptr;
        cu_timer_free(dsp_state.ema_timer);
        dsp_state.ema_timer = nullptr;
        alsa_free();
    }

    // Drops the library's write cache (a new device name starts afresh), so that every write the
    // next step makes reaches the journal, and clears journal and log.
    static void fresh()
    {
        ASSERT_TRUE(alsa_set_device_name("emu"));
        emu_journal_clear();
        logcap_clear();
    }
};

} // namespace dsptest

#endif
