// SPDX-License-Identifier: MIT
// What the library remembers of the card follows the card. A request whose write the card
// refused fails; the library does not retry it within the request, and the next request that
// needs it writes it again. Each case through the port tables of an initialised library.
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "reliability_support.h"
#include "session_script.h"
#include "vantrel_c7e/config.h"

namespace {

class CardRecords : public rel::FreshSession {
  protected:
    void SetUp() override
    {
        FreshSession::SetUp();
        ASSERT_EQ(plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME), VL_OK);
        t_.out.init_complete(t_.output);
        emu_journal_clear();
        logcap_clear();
    }
    rel::port_tables t_;
};

uint32_t word(const char *cell, size_t at = 0)
{
    uint32_t w = 0;
    EXPECT_EQ(emu_get_word(cell, at, &w), 0) << cell;
    return w;
}

// One refused cell per request: the request fails, the same request with the card back
// succeeds and leaves the cell as a run without the fault does.
struct refused_case {
    const char *what;
    const char *cell;
    std::function<vl_error(const rel::port_tables &)> request;
};

TEST_F(CardRecords, RefusedWriteFailsAndTheNextRequestMakesItGood)
{
    using T = const rel::port_tables &;
    const refused_case cases[] = {
        {"levels out flat, readback mixer", "NxNMixer1940Alg2_00_05",
         [](T t) { return rel::read_levels(t.out, t.output, 0, true); }},
        {"levels out high-pass, level filter", "RbLFilter",
         [](T t) { return rel::read_levels(t.out, t.output, 2, true); }},
        {"tone on, DAC mux", "monomux1940ns1_1",
         [](T t) { return t.out.set_tone_gen(t.output, 1, 0, 1000, -20.0); }},
        {"tone on, readback mixer", "NxNMixer1940Alg2_00_00",
         [](T t) { return t.out.set_tone_gen(t.output, 1, 0, 1000, -20.0); }},
        {"tone on, level filter", "RbLFilter",
         [](T t) { return t.out.set_tone_gen(t.output, 1, 0, 1000, -20.0); }},
        {"loopback on, loopback mixer", "NxNMixer1940Alg4_00_02",
         [](T t) { return t.no_device.set_loopback_mode(t.none, 1); }},
        {"input type external, band", "MicEQLBand5",
         [](T t) { return rel::port_event(t.in.notify_input_type, t.input, 1); }},
        {"mic loopback on, mixer", "NxNMixer1940Alg1_00_02",
         [](T t) { return t.no_device.set_mic_loopback_mode(t.none, 1); }},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The card as a run without the fault leaves it.
        SetUp();
        ASSERT_EQ(c.request(t_), VL_OK);
        const rel::card_image want = rel::card_snapshot();
        ASSERT_GT(emu_journal_count(EMU_OP_WRITE, c.cell), 0u);

        SetUp();
        emu_fail_writes(c.cell, 2, -EIO);
        EXPECT_NE(c.request(t_), VL_OK);
        EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, c.cell), 2u); // the write and its retry only
        emu_clear_faults();
        EXPECT_EQ(c.request(t_), VL_OK);
        EXPECT_EQ(rel::join(rel::card_differences(want, rel::card_snapshot())), "");
        TearDown();
    }
}

// The readback mixer refused twice: the level request fails, and the next one reads the signal
// the routing selects instead of the silence the card was left with.
TEST_F(CardRecords, LevelAfterARefusedReadbackMixerMeasuresTheSignal)
{
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, true, -10.0), 0);
    emu_fail_writes("NxNMixer1940Alg2_00_05", 2, -EIO);
    double *levels = nullptr;
    size_t n = 0;
    EXPECT_EQ(t_.out.get_levels(t_.output, 0, true, &levels, &n), VL_ERR_FAILED);
    emu_clear_faults();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(t_.out.get_levels(t_.output, 0, true, &levels, &n), VL_OK);
        ASSERT_GE(n, 1u);
        EXPECT_NEAR(levels[0], -10.0, 0.5);
        std::free(levels);
        levels = nullptr;
    }
}

// A tone whose routing was refused is not reported from the tone's own level until the card
// plays it: the level request does the pass again first.
TEST_F(CardRecords, ToneLevelWaitsForTheRoutingTheCardHolds)
{
    const uint32_t off = word("monomux1940ns1_1");
    emu_fail_writes("monomux1940ns1_1", 2, -EIO);
    EXPECT_EQ(t_.out.set_tone_gen(t_.output, 1, 0, 1000, -20.0), VL_ERR_FAILED);
    EXPECT_EQ(word("monomux1940ns1_1"), off);
    for (const uint32_t kind : {0U, 3U}) {
        SCOPED_TRACE(kind);
        emu_fail_writes("monomux1940ns1_1", 2, -EIO);
        EXPECT_EQ(rel::read_levels(t_.out, t_.output, kind, true), VL_ERR_FAILED);
        EXPECT_EQ(word("monomux1940ns1_1"), off);
    }
    emu_clear_faults();
    EXPECT_EQ(rel::read_levels(t_.out, t_.output, 0, true), VL_OK);
    EXPECT_NE(word("monomux1940ns1_1"), off);
    emu_journal_clear();
    EXPECT_EQ(rel::read_levels(t_.out, t_.output, 3, true), VL_OK);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u); // the card holds it now
}

// A mixer-mode request the card refused keeps the stored gains: the next loopback toggle
// writes the gains of the last request that went through, not the refused ones.
TEST_F(CardRecords, RefusedMixerModeDoesNotStoreItsGains)
{
    static const uint32_t channels[] = {0, 1};
    static const double kept[] = {0.0, -6.0};
    static const double refused[] = {-20.0, -20.0};
    ASSERT_EQ(t_.out.set_mixer_mode(t_.output, channels, kept, 2), VL_OK);
    const uint32_t input0 = word("NxNMixer1940Alg1_00_00");
    const uint32_t input1 = word("NxNMixer1940Alg1_00_01");
    emu_fail_writes("NxNMixer1940Alg1_00_01", 2, -EIO);
    EXPECT_EQ(t_.out.set_mixer_mode(t_.output, channels, refused, 2), VL_ERR_FAILED);
    emu_clear_faults();
    ASSERT_EQ(t_.no_device.set_mic_loopback_mode(t_.none, 1), VL_OK);
    ASSERT_EQ(t_.no_device.set_mic_loopback_mode(t_.none, 0), VL_OK);
    EXPECT_EQ(word("NxNMixer1940Alg1_00_00"), input0);
    EXPECT_EQ(word("NxNMixer1940Alg1_00_01"), input1);
}

} // namespace
