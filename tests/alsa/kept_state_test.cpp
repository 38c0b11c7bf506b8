// SPDX-License-Identifier: MIT
// What the control access keeps between accesses and must clear or release: the write cache's
// memo of an entry that a longer rewrite replaced, the element records after a read, and
// alsa-lib's parsed configuration right after each open.
#include <alsa/asoundlib.h>

#include <vector>

#include "alsa_fixture.h"

using namespace emu_test;

namespace {

const uint8_t one[4] = {0x00, 0x80, 0x00, 0x00};

// Every memo slot of the current cache names an entry that the cache still holds.
void expect_memo_matches_cache()
{
    for (const alsa_write_cache_memo &m : alsa_state.write_cache_memo) {
        if (m.entry == nullptr || m.generation != alsa_state.write_cache_generation)
            continue;
        void *held = nullptr;
        ASSERT_NE(alsa_state.write_cache, nullptr);
        EXPECT_TRUE(cu_list_get_key(alsa_state.write_cache, m.name, &held) && held == m.entry)
            << m.name;
    }
}

// A cell whose element count grew is rewritten with its new length: the old entry is freed, so
// the memo slot that found it must let go (a later lookup would read the freed entry).
TEST_F(AlsaTest, CellRewrittenWithAnotherLengthDropsItsMemo)
{
    static const char *const cell = "monomux1940ns5_0";
    ASSERT_EQ(alsa_write_bytes(cell, one, 4), VL_OK);
    ASSERT_EQ(alsa_write_bytes(cell, one, 4), VL_OK); // found, and remembered
    ASSERT_NE(alsa_write_cache_find(cell), nullptr);
    ASSERT_EQ(emu_program_set_count(cell, 400), 0);
    // Far longer, so the new entry cannot take the freed block's place.
    const std::vector<uint8_t> longer(400, 0x11);
    ASSERT_EQ(alsa_write_bytes(cell, longer.data(), longer.size()), VL_OK);
    expect_memo_matches_cache();
    emu_journal_clear();
    ASSERT_EQ(alsa_write_bytes(cell, longer.data(), longer.size()), VL_OK);
    EXPECT_TRUE(writes_to(cell).empty()); // the new entry is the one found
}

// A read fills the kept value record with the cell's bytes; the next write hands the device a
// record cleared beyond its own values, as after a longer write. The integer write's extent is
// its longs, not its count.
TEST_F(AlsaTest, WriteAfterAReadOrAnIntegerWriteHandsOverAClearedRecord)
{
    static std::vector<uint8_t> bank(220, 0x5A);
    ASSERT_EQ(alsa_write_bytes("ParamToneIndexAlgFix1_0b0", bank.data(), bank.size()), VL_OK);
    const struct {
        const char *what;
        const char *next; // a cell not yet cached, so the write reaches the device
        void (*before)();
    } cases[] = {
        {"read", "monomux1940ns1_1",
         [] {
             ASSERT_EQ(alsa_read_bytes("ParamToneIndexAlgFix1_0b0", bank.data(), bank.size()),
                       VL_OK);
         }},
        {"integer write", "monomux1940ns5_1",
         [] {
             static const int32_t volume[2] = {30, 30};
             ASSERT_EQ(alsa_write_integers("Lineout Playback Volume", volume, 2), VL_OK);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        emu_journal_clear();
        ASSERT_EQ(alsa_write_bytes("monomux1940ns1_0", one, 4), VL_OK); // a short extent first
        c.before();
        ASSERT_EQ(alsa_write_bytes(c.next, one, 4), VL_OK);
        ASSERT_NE(alsa_state.records.value, nullptr);
        const auto *data =
            static_cast<const uint8_t *>(snd_ctl_elem_value_get_bytes(alsa_state.records.value));
        EXPECT_EQ(bytes(data, data + 4), bytes(one, one + 4));
        EXPECT_EQ(bytes(data + 4, data + 512), bytes(508, 0));
        EXPECT_EQ(writes_to(c.next).size(), 1u);
    }
}

// alsa-lib's parsed configuration is released right after the open, not only at the free.
TEST_F(AlsaTest, ConfigurationIsReleasedRightAfterTheOpen)
{
    uint8_t version[4];
    ASSERT_EQ(alsa_read_bytes("DCInpAlg1", version, sizeof version), VL_OK);
    ASSERT_NE(alsa_state.hctl, nullptr);
    EXPECT_EQ(snd_config, nullptr);
}

} // namespace
