/* SPDX-License-Identifier: MIT */
/* The statically linked library on the emulated codec (link a layer from src/alsa up and
   vantrel_emu). CardTest starts every case from the default program on the virtual clock, with
   the library's device named and journal, log and clock counters empty; the readers below are
   the card's cells and the ports in the shapes the DSP and plug-in suites compare. */
#ifndef VC7E_TEST_CARD_FIXTURE_H
#define VC7E_TEST_CARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "emu_fixture.h"
#include "logcapture.h"
#include "vantrel/common.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_emu/emu.h"

namespace emu_card {

inline double linear(double db) { return std::pow(10.0, db / 20.0); }

// Names of the successful element writes since the journal was cleared, in order.
inline std::vector<std::string> written() { return emu_test::accepted_writes(); }
using emu_test::index_of;
using emu_test::reads_of;
using emu_test::writes_of;
// The first word of a byte control, decoded from 5.23.
inline double cell(const char *name) { return emu_test::word_523(name); }

inline uint32_t cell_word(const char *name)
{
    uint32_t word = 0;
    EXPECT_EQ(emu_get_word(name, 0, &word), 0) << name;
    return word;
}

// The two values of a codec control pair.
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

} // namespace emu_card

/* The library's state beyond its device (DSP records, configuration) is the suite's to set up
   and to free; TearDown here forgets the device and its write cache. */
class CardTest : public EmuTest {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EmuTest::SetUp());
        cu_clock_use_virtual(true);
        fresh();
    }
    void TearDown() override { alsa_free(); }

    // Drops the library's write cache (naming the device starts it afresh), so that every write
    // the next step makes reaches the journal; clears journal, log and clock counters.
    static void fresh()
    {
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        emu_journal_clear();
        logcap_clear();
        cu_clock_reset_counters();
    }
};

#endif
