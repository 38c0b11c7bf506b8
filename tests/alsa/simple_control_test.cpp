// SPDX-License-Identifier: MIT
// Enumerated controls through a simple mixer opened and closed by each call.
#include <cerrno>
#include <cstdlib>

#include "alsa_fixture.h"

using namespace emu_test;
using logcap::entry;

namespace {

// Every handle the call opened was closed again.
void expect_mixer_closed()
{
    EXPECT_EQ(emu_open_handles(), 0u);
    // Only opens that returned 0 are counted, because a failed open hands out no handle and has no
    // close to match it. The two counts are comparable as long as the journal is not cleared
    // between an open and its close.
    size_t opened = 0;
    for (const auto &a : journal_of(EMU_OP_OPEN))
        opened += a.result == 0 ? 1 : 0;
    EXPECT_EQ(opened, emu_journal_count(EMU_OP_CLOSE, nullptr));
}

} // namespace

TEST_F(AlsaTest, WriteSelectsTheItemOnChannelZero)
{
    ASSERT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_OK);
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
    // The mux is first moved to DSP so that selecting AIFIN afterwards is a real change, whatever
    // item it started on.
    ASSERT_EQ(alsa_write_simple_control("DAC Playback Mux", "DSP"), VL_OK);
    ASSERT_EQ(alsa_write_simple_control("DAC Playback Mux", "AIFIN"), VL_OK);
    EXPECT_EQ(enum_item("DAC Playback Mux"), "AIFIN");
    EXPECT_EQ(logcap_count(), 0u);
    expect_mixer_closed();
    // Three writes give three opens: each call opens its own mixer and keeps nothing for the next
    // one.
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 3u);
}

TEST_F(AlsaTest, ItemNamesCompareExactlyAndDuplicatesSelectTheLowestIndex)
{
    // DSP stands at index 1 and again at index 2. The write must pick the first match, so the
    // journal shows the value 1, and the longer DSP2 must not be taken for it.
    const char *items[] = {"Decimator", "DSP", "DSP", "DSP2"};
    ASSERT_EQ(emu_set_enum_items("Capture Mux", items, 4), 0);
    ASSERT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_OK);
    EXPECT_EQ(journal_of(EMU_OP_WRITE).back().values, (std::vector<long>{1}));

    // The wanted names differ from DSP by case, by a missing last letter or by a trailing space,
    // so a case-blind or prefix comparison would wrongly accept one of them.
    for (const char *wanted : {"dsp", "DS", "DSP ", ""}) {
        logcap_clear();
        EXPECT_EQ(alsa_write_simple_control("Capture Mux", wanted), VL_ERR_NOT_FOUND) << wanted;
        EXPECT_EQ(log_lines(),
                  (std::vector<entry>{{LOG_ERR, std::string("Could not find enum ") + wanted}}));
    }
    expect_mixer_closed();
}

// A missing control gives the same VL_ERR_NOT_FOUND as a missing item, but only the missing item
// is logged. The output pointer keeps its null, so the caller has nothing to free.
TEST_F(AlsaTest, UnknownControlIsNotFoundWithoutAMessage)
{
    char *item = nullptr;
    EXPECT_EQ(alsa_write_simple_control("No Such Mux", "DSP"), VL_ERR_NOT_FOUND);
    EXPECT_EQ(alsa_read_simple_control("No Such Mux", &item), VL_ERR_NOT_FOUND);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(logcap_count(), 0u);
    expect_mixer_closed();
}

TEST_F(AlsaTest, ReadReturnsAHeapCopyOfTheCurrentItem)
{
    ASSERT_EQ(emu_set_enum_item("Input Select", "DMIC"), 0);
    char *item = nullptr;
    ASSERT_EQ(alsa_read_simple_control("Input Select", &item), VL_OK);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item, "DMIC");
    // The string belongs to the caller and is released with free, since it comes from the C heap.
    // It remains usable here although the mixer it was read through is already closed.
    std::free(item);
    expect_mixer_closed();
}

TEST_F(AlsaTest, UnreadableItemNameNeverMatches)
{
    // alsa-lib hands the simple mixer's caller an empty name for an item it could not read.
    emu_fail_enum_name("Capture Mux", 1, -EIO);
    // With the name of item 1 unreadable, no item compares equal to DSP. The call ends as not
    // found instead of passing the read error on, and the selection stays on Decimator.
    EXPECT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_ERR_NOT_FOUND);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Could not find enum DSP"));
    EXPECT_EQ(enum_item("Capture Mux"), "Decimator");
    expect_mixer_closed();
}

TEST_F(AlsaTest, MixerFailuresAreReportedAndTheHandleClosed)
{
    struct row {
        const char *what;
        void (*inject)();
        bool write;
        int result;
        // The whole expected log, compared line for line. Each row has a single error line and no
        // warning, because mixer calls do not retry the way byte, integer and boolean writes do.
        std::vector<entry> log;
    };
    const std::vector<row> rows = {
        {"attach",
         [] { emu_fail_mixer_step(EMU_MIXER_ATTACH, -ENODEV); },
         true,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to attach mixer to hw:emu"}}},
        {"unplugged",
         [] { emu_unplug(-ENODEV); },
         false,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to attach mixer to hw:emu"}}},
        {"load",
         [] { emu_fail_mixer_step(EMU_MIXER_LOAD, -EIO); },
         true,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to load mixer elements"}}},
        {"set",
         [] { emu_fail_mixer_step(EMU_MIXER_SET, -EIO); },
         true,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to set Capture Mux to DSP"}}},
        {"get",
         [] { emu_fail_mixer_step(EMU_MIXER_GET, -EIO); },
         false,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to retrieve currently selected element from 'Capture Mux'"}}},
        {"write refused by the driver",
         [] { emu_fail_writes("Capture Mux", 1, -EINVAL); },
         true,
         VL_ERR_FAILED,
         {{LOG_ERR, "Failed to set Capture Mux to DSP"}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Clears the failure injected by the previous row and puts the mux back on Decimator,
        // which the check after the call relies on. Without it the rows would depend on their
        // order.
        emu_reset();
        logcap_clear();
        r.inject();
        // Starts as null so that a failing read can be seen to leave it alone; a caller that frees
        // it after an error then does no harm.
        char *item = nullptr;
        int result = r.write ? alsa_write_simple_control("Capture Mux", "DSP")
                             : alsa_read_simple_control("Capture Mux", &item);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(item, nullptr);
        EXPECT_EQ(log_lines(), r.log);
        EXPECT_EQ(enum_item("Capture Mux"), "Decimator");
        expect_mixer_closed();
    }
}

TEST_F(AlsaTest, RefusesBeforeOpeningAnything)
{
    char *item = nullptr;
    EXPECT_EQ(alsa_write_simple_control(nullptr, "DSP"), VL_ERR_INVALID);
    EXPECT_EQ(alsa_read_simple_control(nullptr, &item), VL_ERR_INVALID);
    EXPECT_EQ(alsa_read_simple_control("Capture Mux", nullptr), VL_ERR_INVALID);
    EXPECT_EQ(alsa_write_simple_control("Capture Mux", nullptr), VL_ERR_INVALID);
    // From here on the arguments are valid, so the result changes from VL_ERR_INVALID to
    // VL_ERR_FAILED: after alsa_free there is no device to open until a name is set again.
    alsa_free();
    EXPECT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_ERR_FAILED);
    EXPECT_EQ(alsa_read_simple_control("Input Select", &item), VL_ERR_FAILED);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(emu_journal_size(), 0u);
    EXPECT_EQ(logcap_count(), 0u);
}

// When both a value to set and an output pointer are given, setting wins. The output stays null,
// so a caller must make a second call to read the item back.
TEST_F(AlsaTest, SetAndGetTogetherSetsAndReadsNothing)
{
    char *item = nullptr;
    ASSERT_EQ(alsa_simple_control("Capture Mux", "DSP", &item), VL_OK);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
}

TEST_F(AlsaTest, MixerCallsLeaveTheControlHandleAlone)
{
    open_now();
    ASSERT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_OK);
    EXPECT_EQ(emu_open_handles(), 1u); // the hctl handle stays open
    uint8_t b[4];
    // The read goes through the control handle that is still open. Had the mixer call closed or
    // reset it, this read would add a second open to the journal.
    ASSERT_EQ(alsa_read_bytes("DCInpAlg1", b, 4), VL_OK);
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 1u); // only the mixer's
}
