/* SPDX-License-Identifier: MIT */
/* The gain slot on an initialised library: what each request kind carries to the output gain
   block, and the ports it refuses. */
#include <gtest/gtest.h>

#include <cmath>

#include "cutils/timer.h"
#include "card_fixture.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_c7e/dsp_def.h"

namespace {

constexpr const char *output_gain_cell = "Gain1940AlgNS6";

using emu_card::linear;

double output_gain() { return emu_card::cell(output_gain_cell); }

vl_gain_request request(uint32_t kind, double gain_db)
{
    vl_gain_request r{};
    r.kind = kind;
    r.value.gain_db = gain_db;
    return r;
}

vl_gain_request mute_request(int32_t muted)
{
    vl_gain_request r{};
    r.kind = VL_GAIN_KIND_MUTE;
    r.value.muted = muted;
    return r;
}

class GainSlot : public CardTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardTest::SetUp());
        ASSERT_EQ(vl_vtable_export(&output, &out), VL_OK);
        ASSERT_EQ(vl_vtable_export(&input, &in), VL_OK);
        ASSERT_EQ(out.init(output, EMU_CARD_NAME), VL_OK);
        out.init_complete(output);
    }
    void TearDown() override { dsp_free(); }

    const vl_port output = vl_port_device_output(0, 0);
    const vl_port input = vl_port_device_input(0, 0);
    vl_vtable out{};
    vl_vtable in{};
};

TEST_F(GainSlot, KindsWithoutAValueReapplyTheStoredGainAndMute)
{
    vl_gain_request r = request(VL_GAIN_KIND_GAIN, -6.0);
    ASSERT_EQ(out.gain_ops[0](output, &r), VL_OK);
    ASSERT_NEAR(output_gain(), linear(-6.0), 1e-6);

    // A request that carries nothing must not read its value field: +3 dB there is ignored.
    for (uint32_t kind : {uint32_t{VL_GAIN_KIND_REAPPLY}, uint32_t{7}}) {
        r = request(kind, 3.0);
        EXPECT_EQ(out.gain_ops[1](output, &r), VL_OK) << kind;
        EXPECT_NEAR(output_gain(), linear(-6.0), 1e-6) << kind;
    }

    r = mute_request(1);
    ASSERT_EQ(out.gain_ops[0](output, &r), VL_OK);
    EXPECT_EQ(output_gain(), 0.0);
    r = request(VL_GAIN_KIND_REAPPLY, 3.0);
    EXPECT_EQ(out.gain_ops[0](output, &r), VL_OK);
    EXPECT_EQ(output_gain(), 0.0) << "the stored mute stays in force";

    r = mute_request(0);
    ASSERT_EQ(out.gain_ops[0](output, &r), VL_OK);
    EXPECT_NEAR(output_gain(), linear(-6.0), 1e-6);
}

TEST_F(GainSlot, InputPortsTakeEveryKind)
{
    for (uint32_t kind : {uint32_t{VL_GAIN_KIND_GAIN}, uint32_t{VL_GAIN_KIND_REAPPLY}}) {
        vl_gain_request r = request(kind, 0.0);
        EXPECT_EQ(in.gain_ops[0](input, &r), VL_OK) << kind;
    }
    vl_gain_request m = mute_request(0);
    EXPECT_EQ(in.gain_ops[1](input, &m), VL_OK);
}

TEST_F(GainSlot, PortWithoutDeviceIsNotSupportedAndWritesNothing)
{
    emu_journal_clear();
    vl_gain_request r = request(VL_GAIN_KIND_GAIN, -6.0);
    EXPECT_EQ(out.gain_ops[0](vl_port_none(0), &r), VL_ERR_NOT_SUPPORTED);
    r = mute_request(1);
    EXPECT_EQ(out.gain_ops[1](vl_port_none(0), &r), VL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
}

TEST_F(GainSlot, NullRequestOrEventIsInvalidAndWritesNothing)
{
    emu_journal_clear();
    EXPECT_EQ(out.gain_ops[0](output, nullptr), VL_ERR_INVALID);
    EXPECT_EQ(in.gain_ops[1](input, nullptr), VL_ERR_INVALID);
    ASSERT_NE(in.notify_input_type, nullptr);
    EXPECT_EQ(in.notify_input_type(input, nullptr), VL_ERR_INVALID);
    ASSERT_NE(in.set_two_way_communication, nullptr);
    EXPECT_EQ(in.set_two_way_communication(input, nullptr), VL_ERR_INVALID);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
}

} // namespace
