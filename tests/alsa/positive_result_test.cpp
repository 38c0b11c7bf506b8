// SPDX-License-Identifier: MIT
// A ctl_ext card may answer 1 ("changed") to a write, as the emulated codec did before it
// answered as the kernel does. The real alsa-lib write runs; only its non-negative result is
// raised to 1 here, and the library must take that for success.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include "alsa_fixture.h"

namespace {
bool answer_changed = false;
}

// Linked into this executable only: the library's call resolves here, and this hands it on
// to alsa-lib's own function.
extern "C" int snd_hctl_elem_write(snd_hctl_elem_t *elem, snd_ctl_elem_value_t *value)
{
    using write_fn = int (*)(snd_hctl_elem_t *, snd_ctl_elem_value_t *);
    static const auto real = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "snd_hctl_elem_write"));
    const int ret = real(elem, value);
    return answer_changed && ret >= 0 ? 1 : ret;
}

namespace {

TEST_F(AlsaTest, PositiveWriteResultIsSuccess)
{
    answer_changed = true;
    const uint8_t one[4] = {0x00, 0x80, 0x00, 0x00};
    const int32_t volume[2] = {30, 30};
    const uint8_t on[2] = {1, 1};
    EXPECT_EQ(alsa_write_bytes("monomux1940ns5_0", one, 4), VL_OK);
    EXPECT_EQ(alsa_write_integers("Lineout Playback Volume", volume, 2), VL_OK);
    EXPECT_EQ(alsa_write_booleans("Lineout Playback Switch", on, 2), VL_OK);
    answer_changed = false;
    EXPECT_TRUE(logcap::entries().empty());
    // One attempt each, and the bytes are cached as any successful write's.
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 3u);
    EXPECT_NE(alsa_write_cache_find("monomux1940ns5_0"), nullptr);
}

} // namespace
