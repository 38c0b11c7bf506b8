// SPDX-License-Identifier: MIT
// Opens, writes, resets and frees repeatedly; run under valgrind to show nothing leaks.
#include <cerrno>
#include <cstdlib>

#include "alsa_fixture.h"

// Every round ends with alsa_free, so the next must set the device name again and build its
// handles and cache from nothing.
TEST_F(AlsaTest, RepeatedOpenWriteResetFreeReleasesEverything)
{
    const uint8_t word[4] = {0x00, 0x80, 0x00, 0x00};
    const int32_t volume[2] = {57, 57};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        uint8_t biquad[20] = {static_cast<uint8_t>(i)};
        ASSERT_EQ(alsa_write_bytes("SpEQBand1", biquad, 20), VL_OK);
        ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS6", word, 4), VL_OK);
        ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS6", word, 4), VL_OK); // cache hit
        ASSERT_EQ(alsa_write_integers("Headphone Playback Volume", volume, 2), VL_OK);
        emu_fail_writes("Gain1940AlgNS5", 1, -EIO); // forces a reset and reopen
        ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS5", word, 4), VL_OK);
        // Both attempts fail for a missing cell, so this adds another re-initialisation to the
        // round.
        ASSERT_EQ(alsa_write_bytes("NoSuchCell", word, 4), VL_ERR_FAILED);
        ASSERT_EQ(alsa_write_simple_control("Capture Mux", i % 2 ? "DSP" : "Decimator"), VL_OK);
        char *item = nullptr;
        ASSERT_EQ(alsa_read_simple_control("Input Select", &item), VL_OK);
        std::free(item);
        // Unlike alsa_free, a reset keeps the device name: the read that follows reopens the card
        // without setting it again.
        alsa_reset();
        ASSERT_EQ(alsa_read_bytes("SpEQBand1", biquad, 20), VL_OK);
        alsa_free();
    }
    // Counts the emulated card's handles after the last alsa_free; lost heap memory is left to
    // valgrind.
    EXPECT_EQ(emu_open_handles(), 0u);
}
