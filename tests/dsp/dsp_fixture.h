// SPDX-License-Identifier: MIT
// Set-up for the DSP control tests: the emulated card (card_fixture.h) with a neutral
// signal-chain state set by hand, not by the defaults.
#ifndef VC7E_TEST_DSP_FIXTURE_H
#define VC7E_TEST_DSP_FIXTURE_H

#include <gtest/gtest.h>

#include <syslog.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "card_fixture.h"
#include "dsp/dsp_state.h"
#include "logcapture.h"
#include "vantrel_c7e/alsa.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"
#include "vantrel_emu/emu.h"

namespace dsptest {

using emu_card::bypass;
using emu_card::cell;
using emu_card::cell_word;
using emu_card::index_of;
using emu_card::input_port;
using emu_card::linear;
using emu_card::output_port;
using emu_card::peak;
using emu_card::values;
using emu_card::writes_of;
using emu_card::written;

class DspCore : public CardTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardTest::SetUp());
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
};

} // namespace dsptest

#endif
