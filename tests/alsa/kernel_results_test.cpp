// SPDX-License-Identifier: MIT
// What the library makes of a kernel card's answers: a write refused with -EPERM (a locked or a
// read-only element) is a failure with its log lines and leaves the write cache without it, a
// cell removed under the open handle fails like a missing one, and value events that pile up
// on the library's own handle change nothing.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "alsa_fixture.h"

using namespace emu_test;
using logcap::entry;

namespace {

std::vector<entry> refused_write_log(const std::string &cell)
{
    return {{LOG_WARNING, "Failed to write ALSA value " + cell},
            {LOG_WARNING, "Failed to write to ALSA control '" + cell + "' - retrying"},
            {LOG_WARNING, "Failed to write ALSA value " + cell},
            {LOG_ERR, "Failed to write to ALSA control '" + cell + "' after re-init"}};
}

std::vector<int> write_results(const std::string &cell)
{
    std::vector<int> out;
    for (const auto &a : journal_of(EMU_OP_WRITE))
        if (a.name == cell)
            out.push_back(a.result);
    return out;
}

} // namespace

TEST_F(AlsaTest, WriteToALockedOrReadOnlyElementFailsAndIsNotCached)
{
    struct row {
        const char *what;
        int (*refuse)(const char *, bool);
        const char *cell;
        int (*write)(const char *cell, bool second); // the write, with one of two values
    };
    static const uint8_t gains[2][4] = {{0x00, 0x40, 0x00, 0x00}, {0x00, 0x20, 0x00, 0x00}};
    auto bytes_write = [](const char *cell, bool second) {
        return alsa_write_bytes(cell, gains[second ? 1 : 0], 4);
    };
    auto integer_write = [](const char *cell, bool second) {
        const int32_t volume[2] = {second ? 40 : 30, 0};
        return alsa_write_integers(cell, volume, 2);
    };
    auto boolean_write = [](const char *cell, bool second) {
        const uint8_t on[2] = {1, static_cast<uint8_t>(second ? 1 : 0)};
        return alsa_write_booleans(cell, on, 2);
    };
    const row rows[] = {
        {"locked bytes", emu_set_locked, "Gain1940AlgNS5", bytes_write},
        {"read-only bytes", emu_set_read_only, "Gain1940AlgNS5", bytes_write},
        {"locked integers", emu_set_locked, "Headphone Playback Volume", integer_write},
        {"read-only booleans", emu_set_read_only, "Lineout Playback Switch", boolean_write},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(emu_reset(), 0);
        alsa_free();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        ASSERT_EQ(r.write(r.cell, false), VL_OK); // cached, for byte cells
        const bytes card_bytes = cell(r.cell);
        const std::vector<long> card_values = values_of(r.cell);
        emu_journal_clear();
        logcap_clear();

        ASSERT_EQ(r.refuse(r.cell, true), 0);
        EXPECT_EQ(r.write(r.cell, true), VL_ERR_FAILED);
        EXPECT_EQ(log_lines(), refused_write_log(r.cell));
        EXPECT_EQ(write_results(r.cell), (std::vector<int>{-EPERM, -EPERM}));
        EXPECT_EQ(cell(r.cell), card_bytes);
        EXPECT_EQ(values_of(r.cell), card_values);

        // Released: the refused value is written in full, and so is the first value again,
        // since nothing of the refused write was taken for written.
        ASSERT_EQ(r.refuse(r.cell, false), 0);
        emu_journal_clear();
        logcap_clear();
        EXPECT_EQ(r.write(r.cell, true), VL_OK);
        EXPECT_EQ(r.write(r.cell, false), VL_OK);
        EXPECT_EQ(write_results(r.cell), (std::vector<int>{1, 1}));
        EXPECT_EQ(cell(r.cell), card_bytes);
        EXPECT_EQ(values_of(r.cell), card_values);
        EXPECT_EQ(logcap_count(), 0u);
    }
}

TEST_F(AlsaTest, MixerSelectionOfALockedOrReadOnlyElementFailsAndReadsStillWork)
{
    for (auto refuse : {emu_set_locked, emu_set_read_only}) {
        logcap_clear();
        ASSERT_EQ(refuse("Capture Mux", true), 0);
        EXPECT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_ERR_FAILED);
        EXPECT_EQ(log_lines(),
                  (std::vector<entry>{{LOG_ERR, "Failed to set Capture Mux to DSP"}}));
        EXPECT_EQ(enum_item("Capture Mux"), "Decimator");
        char *item = nullptr;
        EXPECT_EQ(alsa_read_simple_control("Capture Mux", &item), VL_OK);
        EXPECT_STREQ(item, "Decimator");
        std::free(item);
        ASSERT_EQ(refuse("Capture Mux", false), 0);
    }
    EXPECT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_OK);
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
}

TEST_F(AlsaTest, CellRemovedUnderTheOpenHandleFailsLikeAMissingOne)
{
    open_now();
    ASSERT_EQ(emu_program_remove("Gain1940AlgNS5"), 0);
    const uint8_t gain[4] = {0x00, 0x40, 0x00, 0x00};
    EXPECT_EQ(alsa_write_bytes("Gain1940AlgNS5", gain, 4), VL_ERR_FAILED);
    // The open handle still lists the element, so its first attempt finds it and the card
    // answers -ENOENT; the reopened handle no longer has it.
    EXPECT_EQ(log_lines(),
              (std::vector<entry>{
                  {LOG_WARNING, "Failed to retrieve information about Gain1940AlgNS5"},
                  {LOG_WARNING, "Failed to write to ALSA control 'Gain1940AlgNS5' - retrying"},
                  {LOG_WARNING, "Failed to find element Gain1940AlgNS5"},
                  {LOG_ERR, "Failed to write to ALSA control 'Gain1940AlgNS5' after re-init"}}));
    EXPECT_EQ(writes_of("Gain1940AlgNS5"), 0u);

    ASSERT_EQ(emu_program_remove("DCInpAlg5"), 0);
    logcap_clear();
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(alsa_read_bytes("DCInpAlg5", buffer, 4), VL_ERR_FAILED);
    EXPECT_EQ(log_lines(),
              (std::vector<entry>{
                  {LOG_WARNING, "Failed to retrieve information about DCInpAlg5"},
                  {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg5' - retrying"},
                  {LOG_WARNING, "Failed to find element DCInpAlg5"},
                  {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg5' after re-init"}}));
    EXPECT_EQ(bytes(buffer, buffer + 4), (bytes{0xAA, 0xAA, 0xAA, 0xAA}));

    // The neighbours are untouched and still reachable.
    EXPECT_EQ(alsa_write_bytes("Gain1940AlgNS6", gain, 4), VL_OK);
    EXPECT_EQ(cell("Gain1940AlgNS6"), bytes(gain, gain + 4));
}

TEST_F(AlsaTest, ValueEventsOnTheLibrarysHandleChangeNothing)
{
    snd_ctl_t *watcher = nullptr;
    ASSERT_EQ(snd_ctl_open(&watcher, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
    ASSERT_EQ(snd_ctl_subscribe_events(watcher, 1), 0);
    open_now();
    // Hundreds of changes queue events on the library's handle, which never reads them.
    for (int i = 0; i < 300; ++i) {
        const uint8_t gain[4] = {0x00, static_cast<uint8_t>(i), 0x00, 0x01};
        ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS5", gain, 4), VL_OK);
        const int32_t volume[2] = {i % 64, 0};
        ASSERT_EQ(alsa_write_integers("Headphone Playback Volume", volume, 2), VL_OK);
    }
    ASSERT_EQ(alsa_write_simple_control("Capture Mux", "DSP"), VL_OK);
    uint8_t buffer[4] = {};
    ASSERT_EQ(alsa_read_bytes("Gain1940AlgNS5", buffer, 4), VL_OK);
    EXPECT_EQ(bytes(buffer, buffer + 4), (bytes{0x00, 43, 0x00, 0x01})); // 299 & 0xFF
    EXPECT_EQ(values_of("Headphone Playback Volume"), (std::vector<long>{299 % 64, 0}));
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
    EXPECT_EQ(logcap_count(), 0u);
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 1u); // the mixer's own; no reopen

    // Another client sees each changed control once, whatever the number of changes.
    snd_ctl_event_t *event;
    snd_ctl_event_alloca(&event);
    std::vector<std::string> changed;
    while (snd_ctl_read(watcher, event) == 1)
        changed.emplace_back(snd_ctl_event_elem_get_name(event));
    EXPECT_EQ(changed, (std::vector<std::string>{"Gain1940AlgNS5", "Headphone Playback Volume",
                                                 "Capture Mux"}));
    snd_ctl_close(watcher);
}

