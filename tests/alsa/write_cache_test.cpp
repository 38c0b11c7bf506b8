// SPDX-License-Identifier: MIT
// The write cache: unchanged byte writes skip the device; every re-initialisation drops it.
#include <cerrno>
#include <cstdio>

#include "alsa_fixture.h"

using namespace emu_test;

namespace {

const uint8_t one[4] = {0x00, 0x80, 0x00, 0x00};
const uint8_t zero[4] = {0x00, 0x00, 0x00, 0x00};

// A null cache counts as empty: it exists only from the first successful byte write until the next
// re-initialisation.
size_t cache_size()
{
    return alsa_state.write_cache == nullptr ? 0 : cu_list_size(alsa_state.write_cache);
}

} // namespace

TEST_F(AlsaTest, RepeatedBytesReachTheDeviceOnce)
{
    open_now();
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_0", one, 4), VL_OK);
    // The size covers every kind of journaled access, not just writes, so a hit that still looked
    // up the element on the card would show as growth.
    size_t accesses = emu_journal_size();
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_0", one, 4), VL_OK);
    EXPECT_EQ(emu_journal_size(), accesses); // no device access at all
    EXPECT_EQ(logcap_count(), 0u);
    EXPECT_EQ(writes_to("monomux1940ns5_0"), (std::vector<bytes>{bytes(one, one + 4)}));
}

TEST_F(AlsaTest, ChangedBytesAreWrittenEachTime)
{
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_1", one, 4), VL_OK);
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_1", zero, 4), VL_OK);
    // The same bytes as the first write, yet still a device write: the cache keeps only the last
    // bytes written to a cell, not earlier ones.
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_1", one, 4), VL_OK);
    EXPECT_EQ(writes_to("monomux1940ns5_1").size(), 3u);
}

// A hit needs the same length as well as the same bytes: a shorter or longer write whose bytes
// match the cached ones as far as they go still reaches the count check and fails.
TEST_F(AlsaTest, CacheHitNeedsTheSameLength)
{
    // The first four bytes equal the cached ones, so both a 3-byte and an 8-byte write agree with
    // the entry over the part they share.
    const uint8_t eight[8] = {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(alsa_write_bytes("monomux1940ns5_0", one, 4), VL_OK);
    for (const size_t count : {size_t{3}, size_t{8}}) {
        SCOPED_TRACE(count);
        // The failed write of the previous round re-initialised the access and dropped the cache,
        // so the entry has to be made again before the next length is tried.
        ASSERT_EQ(alsa_write_bytes("monomux1940ns5_0", one, 4), VL_OK); // cached again
        logcap_clear();
        EXPECT_EQ(alsa_write_bytes("monomux1940ns5_0", eight, count), VL_ERR_FAILED);
        // Two warnings mean that the first attempt and the retry both got as far as the count
        // check. A false hit would have returned VL_OK with no warning.
        EXPECT_EQ(logcap::count_of(LOG_WARNING, "Element count does not match provided length "
                                                "of " +
                                                    std::to_string(count)),
                  2u);
    }
}

TEST_F(AlsaTest, ChangedBytesOverwriteTheirEntryInPlace)
{
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_0", one, 4), VL_OK);
    const alsa_write_cache_entry *entry = alsa_write_cache_find("monomux1940ns6_0");
    ASSERT_NE(entry, nullptr);
    // Both pointers are kept across the next write, which is valid only because the length stays
    // 4. A write of another length replaces the entry and frees the old one.
    const uint8_t *data = entry->data;
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_0", zero, 4), VL_OK);
    // The same entry and buffer, now holding the new bytes: nothing was freed or allocated.
    EXPECT_EQ(alsa_write_cache_find("monomux1940ns6_0"), entry);
    EXPECT_EQ(entry->data, data);
    EXPECT_EQ(bytes(entry->data, entry->data + entry->length), bytes(zero, zero + 4));
    EXPECT_EQ(cache_size(), 1u);
    // This one is a hit and leaves no record, so the four writes after and including the first
    // show up as only three: one, zero, one.
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_0", zero, 4), VL_OK);
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_0", one, 4), VL_OK);
    EXPECT_EQ(writes_to("monomux1940ns6_0"),
              (std::vector<bytes>{bytes(one, one + 4), bytes(zero, zero + 4), bytes(one, one + 4)}));
}

TEST_F(AlsaTest, AFailedWriteLeavesItsEntryAsItWas)
{
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_1", one, 4), VL_OK);
    // Two failures are needed to make the call fail, one for the first attempt and one for the
    // retry. With one, the retry would succeed and cache the new bytes.
    emu_fail_writes("monomux1940ns6_1", 2, -EIO);
    EXPECT_NE(alsa_write_bytes("monomux1940ns6_1", zero, 4), VL_OK);
    // The retry's re-initialisation dropped the cache; nothing of the failed bytes is kept.
    EXPECT_EQ(alsa_write_cache_find("monomux1940ns6_1"), nullptr);
    ASSERT_EQ(alsa_write_bytes("monomux1940ns6_1", one, 4), VL_OK);
    // Failed attempts are journaled too: one first write, two refused attempts and one final write
    // make 4. The final one reaches the device although its bytes match the first, because the
    // entry is gone.
    EXPECT_EQ(writes_to("monomux1940ns6_1").size(), 4u);
}

TEST_F(AlsaTest, ANameBufferReusedForAnotherCellFindsThatCellsEntry)
{
    // Entries are remembered by the caller's name pointer; the same buffer holding another
    // name must not find the first cell's entry.
    char name[EMU_NAME_MAX];
    std::snprintf(name, sizeof name, "%s", "monomux1940ns8_0");
    ASSERT_EQ(alsa_write_bytes(name, zero, 4), VL_OK);
    ASSERT_EQ(alsa_write_bytes(name, zero, 4), VL_OK); // found in the cache, and remembered
    // Both cells get the same zero bytes on purpose. If the remembered pointer alone decided, this
    // write would look unchanged and never reach the second cell.
    std::snprintf(name, sizeof name, "%s", "monomux1940ns8_1");
    ASSERT_EQ(alsa_write_bytes(name, zero, 4), VL_OK);
    EXPECT_EQ(writes_to("monomux1940ns8_1"), (std::vector<bytes>{bytes(zero, zero + 4)}));
    EXPECT_EQ(cache_size(), 2u);
}

TEST_F(AlsaTest, EachWriteHandsTheDeviceARecordClearedBeyondItsValues)
{
    // The element records are kept between accesses; what a longer write left in them is
    // cleared before a shorter one, so each record is what a fresh one would be.
    const std::vector<uint8_t> bank(220, 0x5A);
    // The long write has to come first: it fills 220 bytes of the kept record with 0x5A, of which
    // the next write replaces only 4. Bytes 4 to 219 are the ones that would betray a missing
    // clear.
    ASSERT_EQ(alsa_write_bytes("ParamToneIndexAlgFix1_0b0", bank.data(), bank.size()), VL_OK);
    ASSERT_EQ(alsa_write_bytes("monomux1940ns1_0", one, 4), VL_OK);
    ASSERT_NE(alsa_state.records.value, nullptr);
    const auto *data = static_cast<const uint8_t *>(snd_ctl_elem_value_get_bytes(alsa_state.records.value));
    EXPECT_EQ(bytes(data, data + 4), bytes(one, one + 4));
    EXPECT_EQ(bytes(data + 4, data + 512), bytes(508, 0));
    const int32_t volume[2] = {30, 30};
    ASSERT_EQ(alsa_write_integers("Lineout Playback Volume", volume, 2), VL_OK);
    EXPECT_EQ(snd_ctl_elem_value_get_integer(alsa_state.records.value, 1), 30);
    // Integer values are stored as longs in the same memory the byte view shows. Two of them take
    // 16 bytes where a long has 8, so the remaining 496 must be zero.
    EXPECT_EQ(bytes(data + 2 * sizeof(long), data + 512), bytes(512 - 2 * sizeof(long), 0));
}

TEST_F(AlsaTest, IntegerAndBooleanWritesNeverUseTheCache)
{
    const int32_t volume[2] = {30, 30};
    const uint8_t on[2] = {1, 1};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(alsa_write_integers("Lineout Playback Volume", volume, 2), VL_OK);
        ASSERT_EQ(alsa_write_booleans("Lineout Playback Switch", on, 2), VL_OK);
    }
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, "Lineout Playback Volume"), 2u);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, "Lineout Playback Switch"), 2u);
    // Only byte writes create the cache, so it is still null after four successful writes of the
    // other kinds.
    EXPECT_EQ(alsa_state.write_cache, nullptr);
}

TEST_F(AlsaTest, ReadsNeitherCreateNorChangeEntries)
{
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS3", one, 4), VL_OK);
    // Someone else changes the cell; the cache does not notice.
    ASSERT_EQ(emu_set_bytes("Gain1940AlgNS3", zero, 4), 0);
    uint8_t back[4];
    ASSERT_EQ(alsa_read_bytes("Gain1940AlgNS3", back, 4), VL_OK);
    EXPECT_EQ(bytes(back, back + 4), bytes(zero, zero + 4));
    EXPECT_EQ(cache_size(), 1u);
    // The entry still holds the bytes of the first write, so this is a hit and the cell keeps the
    // other client's zeros. Such a change is overwritten only after a different write or a
    // re-initialisation.
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS3", one, 4), VL_OK);
    EXPECT_EQ(writes_to("Gain1940AlgNS3").size(), 1u);
    EXPECT_EQ(cell("Gain1940AlgNS3"), bytes(zero, zero + 4));
}

TEST_F(AlsaTest, EveryReinitialisationDropsTheWholeCache)
{
    struct row {
        const char *what;
        // Each action must end without a successful byte write, since that would create a new
        // cache and hide that the old one was dropped.
        void (*drop)();
    };
    const row rows[] = {
        {"failed first read of another control",
         [] {
             // Only the first read fails, so the retry succeeds and the caller sees VL_OK. The
             // re-initialisation in between still costs the entries of cells that had nothing to
             // do with the read.
             emu_fail_reads("DCInpAlg1", 1, -EIO);
             uint8_t b[4];
             ASSERT_EQ(alsa_read_bytes("DCInpAlg1", b, 4), VL_OK);
         }},
        {"write to a missing cell",
         [] { ASSERT_EQ(alsa_write_bytes("NoSuchCell", one, 4), VL_ERR_FAILED); }},
        {"failed first integer write",
         [] {
             emu_fail_writes("Headphone Playback Volume", 1, -EIO);
             const int32_t v[2] = {1, 1};
             ASSERT_EQ(alsa_write_integers("Headphone Playback Volume", v, 2), VL_OK);
         }},
        {"set device name", [] { ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME)); }},
        {"free",
         [] {
             alsa_free();
             ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Removes leftover injected failures and entries, so each row starts from exactly the two
        // entries written below.
        emu_reset();
        alsa_free();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        ASSERT_EQ(alsa_write_bytes("SoftClipAlg1alpha", zero, 4), VL_OK);
        ASSERT_EQ(alsa_write_bytes("SoftClipAlg1alpham1", zero, 4), VL_OK);
        ASSERT_EQ(cache_size(), 2u);
        r.drop();
        EXPECT_EQ(alsa_state.write_cache, nullptr);
        emu_journal_clear();
        // The same bytes are written again, so each name in the journal proves that its entry was
        // gone; a surviving entry would have left its name out.
        ASSERT_EQ(alsa_write_bytes("SoftClipAlg1alpha", zero, 4), VL_OK);
        ASSERT_EQ(alsa_write_bytes("SoftClipAlg1alpham1", zero, 4), VL_OK);
        EXPECT_EQ(written_names(),
                  (std::vector<std::string>{"SoftClipAlg1alpha", "SoftClipAlg1alpham1"}));
    }
}

TEST_F(AlsaTest, WriteFailingOnceLeavesACacheOfOnlyThatWrite)
{
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS1", zero, 4), VL_OK);
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS2", zero, 4), VL_OK);
    emu_fail_writes("Gain1940AlgNS4", 1, -EIO);
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS4", zero, 4), VL_OK);
    // The first attempt fails, re-initialisation drops the entries of the two earlier cells, and
    // the successful retry adds its own: 2 entries become 0, then 1.
    EXPECT_EQ(cache_size(), 1u);

    emu_journal_clear();
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS4", zero, 4), VL_OK); // hit
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS1", zero, 4), VL_OK); // gone: written again
    EXPECT_EQ(written_names(), (std::vector<std::string>{"Gain1940AlgNS1"}));
}

TEST_F(AlsaTest, WriteFailingTwiceLeavesNoCache)
{
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS1", zero, 4), VL_OK);
    // Here the retry fails as well, so nothing is written after the cache was dropped and it stays
    // null.
    emu_fail_writes("Gain1940AlgNS4", 2, -EIO);
    EXPECT_EQ(alsa_write_bytes("Gain1940AlgNS4", zero, 4), VL_ERR_FAILED);
    EXPECT_EQ(alsa_state.write_cache, nullptr);
    // The next byte write creates a new cache.
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS4", zero, 4), VL_OK);
    EXPECT_EQ(cache_size(), 1u);
}

TEST_F(AlsaTest, FailedLoadLeavesNoHandleAndNoCache)
{
    emu_fail_loads(2, -EIO);
    // The load's own error code comes back instead of VL_ERR_FAILED, so callers should compare
    // with VL_OK and not with one particular failure value.
    EXPECT_EQ(alsa_write_bytes("Gain1940AlgNS1", zero, 4), -EIO);
    EXPECT_EQ(alsa_state.write_cache, nullptr);
    // The open itself had succeeded before the load failed, so the handle must be closed and the
    // pointer cleared, or a later access would use a handle without elements.
    EXPECT_EQ(alsa_state.hctl, nullptr);
    EXPECT_EQ(emu_open_handles(), 0u);
}

TEST_F(AlsaTest, EntryFreeAcceptsNull)
{
    alsa_write_cache_entry_free(nullptr);
}
