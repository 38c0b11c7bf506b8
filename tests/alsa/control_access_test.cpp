// SPDX-License-Identifier: MIT
// Byte, integer and boolean element access: the lookup, one retry after re-initialisation,
// the negative ALSA codes of open and load, the guards.
#include <cerrno>
#include <string>
#include <vector>

#include "alsa_fixture.h"

using namespace emu_test;
using logcap::entry;

namespace {

std::vector<emu_op> ops()
{
    std::vector<emu_op> out;
    for (const auto &a : journal())
        out.push_back(a.op);
    return out;
}

} // namespace

TEST_F(AlsaTest, ReadOpensLoadsOnceAndKeepsTheHandle)
{
    uint8_t buffer[4] = {};
    ASSERT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), VL_OK);
    EXPECT_EQ(bytes(buffer, buffer + 4), (bytes{0x00, 0xC7, 0xE0, 0x0D}));
    ASSERT_EQ(alsa_read_bytes("DCInpAlg5", buffer, 4), VL_OK);
    EXPECT_EQ(ops(), (std::vector<emu_op>{EMU_OP_OPEN, EMU_OP_LOAD, EMU_OP_READ, EMU_OP_READ}));
    EXPECT_EQ(logcap_count(), 0u);
    EXPECT_EQ(emu_open_handles(), 1u);
}

TEST_F(AlsaTest, WritesReachTheCard)
{
    const uint8_t gain[] = {0x00, 0x40, 0x00, 0x00};
    ASSERT_EQ(alsa_write_bytes("Gain1940AlgNS6", gain, 4), VL_OK);
    EXPECT_EQ(cell("Gain1940AlgNS6"), bytes(gain, gain + 4));

    const int32_t volume[] = {57, 0};
    ASSERT_EQ(alsa_write_integers("Headphone Playback Volume", volume, 2), VL_OK);
    EXPECT_EQ(values_of("Headphone Playback Volume"), (std::vector<long>{57, 0}));

    const uint8_t on[] = {1, 0};
    ASSERT_EQ(alsa_write_booleans("Lineout Playback Switch", on, 2), VL_OK);
    EXPECT_EQ(values_of("Lineout Playback Switch"), (std::vector<long>{1, 0}));
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(AlsaTest, IntegersSignExtendAndBooleansPassUnchanged)
{
    ASSERT_EQ(emu_program_add(R"(integer "Signed" 3 -100 100 = 0)"), 0);
    const int32_t values[] = {-1, -100, 100};
    ASSERT_EQ(alsa_write_integers("Signed", values, 3), VL_OK);
    EXPECT_EQ(journal_of(EMU_OP_WRITE).back().values, (std::vector<long>{-1, -100, 100}));

    // A byte of 2 reaches the driver as 2, which refuses it (on both attempts).
    const uint8_t two[] = {2, 0};
    EXPECT_EQ(alsa_write_booleans("Headphone Playback Switch", two, 2), VL_ERR_FAILED);
    auto writes = journal_of(EMU_OP_WRITE);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].values, (std::vector<long>{2, 0}));
    EXPECT_EQ(writes[1].result, -EINVAL);
    EXPECT_EQ(values_of("Headphone Playback Switch"), (std::vector<long>{0, 0}));
}

// One retry after re-initialisation, whatever the first failure was.
TEST_F(AlsaTest, FailedAttemptIsRetriedOnceAfterReinit)
{
    struct row {
        const char *what;
        void (*inject)();
        bool write; // else read
        const char *cell;
        size_t count;
        int result;
        std::vector<entry> log;
        size_t attempts; // element reads or writes that reached the card
    };
    const uint8_t data[8] = {0, 0x80, 0, 0};
    const std::vector<row> rows = {
        {"write fails once",
         [] { emu_fail_writes("Gain1940AlgNS5", 1, -EIO); },
         true,
         "Gain1940AlgNS5",
         4,
         VL_OK,
         {{LOG_WARNING, "Failed to write ALSA value Gain1940AlgNS5"},
          {LOG_WARNING, "Failed to write to ALSA control 'Gain1940AlgNS5' - retrying"}},
         2},
        {"write fails twice",
         [] { emu_fail_writes("Gain1940AlgNS5", 5, -EIO); },
         true,
         "Gain1940AlgNS5",
         4,
         VL_ERR_FAILED,
         {{LOG_WARNING, "Failed to write ALSA value Gain1940AlgNS5"},
          {LOG_WARNING, "Failed to write to ALSA control 'Gain1940AlgNS5' - retrying"},
          {LOG_WARNING, "Failed to write ALSA value Gain1940AlgNS5"},
          {LOG_ERR, "Failed to write to ALSA control 'Gain1940AlgNS5' after re-init"}},
         2},
        {"write to a missing cell",
         [] {},
         true,
         "NoSuchCell",
         4,
         VL_ERR_FAILED,
         {{LOG_WARNING, "Failed to find element NoSuchCell"},
          {LOG_WARNING, "Failed to write to ALSA control 'NoSuchCell' - retrying"},
          {LOG_WARNING, "Failed to find element NoSuchCell"},
          {LOG_ERR, "Failed to write to ALSA control 'NoSuchCell' after re-init"}},
         0},
        {"write one byte too many",
         [] {},
         true,
         "Gain1940AlgNS5",
         5,
         VL_ERR_FAILED,
         {{LOG_WARNING, "Element count does not match provided length of 5"},
          {LOG_WARNING, "Failed to write to ALSA control 'Gain1940AlgNS5' - retrying"},
          {LOG_WARNING, "Element count does not match provided length of 5"},
          {LOG_ERR, "Failed to write to ALSA control 'Gain1940AlgNS5' after re-init"}},
         0},
        {"info fails once",
         [] { emu_fail_info("Gain1940AlgNS5", 1, -EIO); },
         true,
         "Gain1940AlgNS5",
         4,
         VL_OK,
         {{LOG_WARNING, "Failed to retrieve information about Gain1940AlgNS5"},
          {LOG_WARNING, "Failed to write to ALSA control 'Gain1940AlgNS5' - retrying"}},
         1},
        {"read fails once",
         [] { emu_fail_reads("DCInpAlg5", 1, -EIO); },
         false,
         "DCInpAlg5",
         4,
         VL_OK,
         {{LOG_WARNING, "Failed to read ALSA value from DCInpAlg5"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg5' - retrying"}},
         2},
        {"read fails twice",
         [] { emu_fail_reads(nullptr, 2, -EIO); },
         false,
         "DCInpAlg5",
         4,
         VL_ERR_FAILED,
         {{LOG_WARNING, "Failed to read ALSA value from DCInpAlg5"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg5' - retrying"},
          {LOG_WARNING, "Failed to read ALSA value from DCInpAlg5"},
          {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg5' after re-init"}},
         2},
        {"read one byte short",
         [] {},
         false,
         "DCInpAlg5",
         3,
         VL_ERR_FAILED,
         {{LOG_WARNING, "Element count does not match provided length of 3"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg5' - retrying"},
          {LOG_WARNING, "Element count does not match provided length of 3"},
          {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg5' after re-init"}},
         0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        emu_reset();
        alsa_set_device_name(EMU_CARD_NAME);
        open_now();
        r.inject();
        uint8_t buffer[8] = {};
        int result = r.write ? alsa_write_bytes(r.cell, data, r.count)
                             : alsa_read_bytes(r.cell, buffer, r.count);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(log_lines(), r.log);
        EXPECT_EQ(emu_journal_count(r.write ? EMU_OP_WRITE : EMU_OP_READ, r.cell), r.attempts);
        // The re-initialisation closed the handle and opened a new one.
        EXPECT_EQ(emu_journal_count(EMU_OP_CLOSE, nullptr), 1u);
        EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 1u);
        EXPECT_EQ(emu_open_handles(), 1u);
    }
}

TEST_F(AlsaTest, FailedReadLeavesTheBufferUntouched)
{
    emu_fail_reads("DCInpAlg1", 2, -EIO);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), VL_ERR_FAILED);
    EXPECT_EQ(bytes(buffer, buffer + 4), bytes(4, 0xAA));
}

TEST_F(AlsaTest, OpenAndLoadFailuresPassTheNegativeCodeUp)
{
    struct row {
        const char *what;
        void (*inject)();
        int result;
        std::vector<entry> log;
    };
    const std::vector<row> rows = {
        {"open fails twice",
         [] { emu_fail_opens(2, -EBUSY); },
         -EBUSY,
         {{LOG_ERR, "Failed to open ALSA device hw:emu"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg1' - retrying"},
          {LOG_ERR, "Failed to open ALSA device hw:emu"},
          {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg1' after re-init"}}},
        {"load fails twice",
         [] { emu_fail_loads(2, -EIO); },
         -EIO,
         {{LOG_ERR, "Failed to load elements"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg1' - retrying"},
          {LOG_ERR, "Failed to load elements"},
          {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg1' after re-init"}}},
        {"load fails once",
         [] { emu_fail_loads(1, -EIO); },
         VL_OK,
         {{LOG_ERR, "Failed to load elements"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg1' - retrying"}}},
        {"card unplugged",
         [] { emu_unplug(-ENODEV); },
         -ENODEV,
         {{LOG_ERR, "Failed to open ALSA device hw:emu"},
          {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg1' - retrying"},
          {LOG_ERR, "Failed to open ALSA device hw:emu"},
          {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg1' after re-init"}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        emu_reset();
        alsa_free();
        alsa_set_device_name(EMU_CARD_NAME);
        logcap_clear();
        r.inject();
        uint8_t buffer[4];
        EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), r.result);
        EXPECT_EQ(log_lines(), r.log);
        // A failed load closes its handle.
        EXPECT_EQ(emu_open_handles(), r.result == VL_OK ? 1u : 0u);
    }
}

TEST_F(AlsaTest, CardUnpluggedAfterOpenReturnsTheReopensCode)
{
    open_now();
    emu_unplug(-EIO);
    const uint8_t data[] = {0, 0, 0, 1};
    EXPECT_EQ(alsa_write_bytes("DCInpAlg5", data, 4), -EIO);
    EXPECT_EQ(log_lines(),
              (std::vector<entry>{
                  {LOG_WARNING, "Failed to retrieve information about DCInpAlg5"},
                  {LOG_WARNING, "Failed to write to ALSA control 'DCInpAlg5' - retrying"},
                  {LOG_ERR, "Failed to open ALSA device hw:emu"},
                  {LOG_ERR, "Failed to write to ALSA control 'DCInpAlg5' after re-init"}}));
    emu_replug();
    logcap_clear();
    EXPECT_EQ(alsa_write_bytes("DCInpAlg5", data, 4), VL_OK);
    EXPECT_EQ(logcap_count(), 0u);
}

TEST_F(AlsaTest, GuardsRefuseWithoutTouchingTheDevice)
{
    const uint8_t data[4] = {};
    const int32_t ints[1] = {};
    const std::vector<std::pair<int, entry>> rows = {
        {alsa_write_bytes(nullptr, data, 4),
         {LOG_WARNING, "Blocking ALSA write to unknown control"}},
        {alsa_write_integers(nullptr, ints, 1),
         {LOG_WARNING, "Blocking ALSA write to unknown control"}},
        {alsa_write_booleans(nullptr, data, 1),
         {LOG_WARNING, "Blocking ALSA write to unknown control"}},
        {alsa_write_bytes("DCInpAlg5", data, 0),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with zero length"}},
        {alsa_write_integers("DCInpAlg5", ints, 0),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with zero length"}},
        {alsa_write_booleans("DCInpAlg5", nullptr, 0),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with zero length"}},
        {alsa_write_bytes("DCInpAlg5", nullptr, 4),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with NULL data buffer"}},
        {alsa_write_integers("DCInpAlg5", nullptr, 1),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with NULL data buffer"}},
        {alsa_write_booleans("DCInpAlg5", nullptr, 2),
         {LOG_WARNING, "Blocking ALSA write to 'DCInpAlg5' with NULL data buffer"}},
        {alsa_read_bytes(nullptr, nullptr, 4),
         {LOG_WARNING, "Blocking NULL read from ALSA with requested size 4"}},
        {alsa_read_bytes("DCInpAlg1", nullptr, 4),
         {LOG_WARNING, "Blocking ALSA read from 'DCInpAlg1' into NULL buffer"}},
    };
    auto log = log_lines();
    ASSERT_EQ(log.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, VL_ERR_INVALID) << i;
        EXPECT_EQ(log[i], rows[i].second) << i;
    }
    EXPECT_EQ(emu_journal_size(), 0u);
}

TEST_F(AlsaTest, UnknownValueKindIsRefusedWithoutAWrite)
{
    open_now();
    const uint8_t data[4] = {};
    const alsa_write_request request = {static_cast<alsa_value_kind>(7), data, 4};
    EXPECT_EQ(alsa_write_values("DCInpAlg5", &request), VL_ERR_INVALID);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
}

// A value record holds at most 128 integers or booleans; a wider request (which only a byte
// control's count can match) is refused on each attempt instead of overrunning the record.
TEST_F(AlsaTest, MoreValuesThanAValueRecordHoldsAreRefusedWithoutAWrite)
{
    ASSERT_EQ(emu_program_add(R"(integer "Wide" 128 0 10 = 0)"), 0);
    std::vector<int32_t> ints(220, 1);
    std::vector<uint8_t> flags(220, 1);
    ASSERT_EQ(alsa_write_integers("Wide", ints.data(), 128), VL_OK);
    EXPECT_EQ(values_of("Wide"), std::vector<long>(128, 1));

    open_now();
    EXPECT_EQ(alsa_write_integers("ParamToneIndexAlgFix1_0b0", ints.data(), ints.size()),
              VL_ERR_INVALID);
    EXPECT_EQ(alsa_write_booleans("ParamToneIndexAlgFix1_0b0", flags.data(), flags.size()),
              VL_ERR_INVALID);
    EXPECT_EQ(emu_journal_count(EMU_OP_WRITE, nullptr), 0u);
    EXPECT_EQ(cell("ParamToneIndexAlgFix1_0b0").size(), 220u);
    EXPECT_EQ(log_lines(),
              (std::vector<entry>{
                  {LOG_WARNING, "Failed to write to ALSA control 'ParamToneIndexAlgFix1_0b0' - "
                                "retrying"},
                  {LOG_ERR, "Failed to write to ALSA control 'ParamToneIndexAlgFix1_0b0' after "
                            "re-init"},
                  {LOG_WARNING, "Failed to write to ALSA control 'ParamToneIndexAlgFix1_0b0' - "
                                "retrying"},
                  {LOG_ERR, "Failed to write to ALSA control 'ParamToneIndexAlgFix1_0b0' after "
                            "re-init"}}));
}

TEST_F(AlsaTest, WithoutDeviceNameEveryAccessFailsAfterTwoSilentAttempts)
{
    alsa_free();
    uint8_t buffer[4];
    EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), VL_ERR_FAILED);
    const int32_t ints[2] = {1, 2};
    EXPECT_EQ(alsa_write_integers("Headphone Playback Volume", ints, 2), VL_ERR_FAILED);
    EXPECT_EQ(
        log_lines(),
        (std::vector<entry>{
            {LOG_WARNING, "Failed to read bytes from ALSA control 'DCInpAlg1' - retrying"},
            {LOG_ERR, "Failed to read bytes from ALSA control 'DCInpAlg1' after re-init"},
            {LOG_WARNING, "Failed to write to ALSA control 'Headphone Playback Volume' - retrying"},
            {LOG_ERR, "Failed to write to ALSA control 'Headphone Playback Volume' after "
                      "re-init"}}));
    EXPECT_EQ(emu_journal_size(), 0u);
}

TEST_F(AlsaTest, SetDeviceNameRefusesEmptyAndKeepsTheHandle)
{
    open_now();
    EXPECT_FALSE(alsa_set_device_name(nullptr));
    EXPECT_FALSE(alsa_set_device_name(""));
    EXPECT_STREQ(alsa_state.device_name, "hw:emu");
    uint8_t buffer[4];
    EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), VL_OK);
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 0u);
    EXPECT_EQ(emu_journal_count(EMU_OP_CLOSE, nullptr), 0u);
}

TEST_F(AlsaTest, SetDeviceNameSwitchesTheCard)
{
    open_now();
    ASSERT_TRUE(alsa_set_device_name("other"));
    EXPECT_STREQ(alsa_state.device_name, "hw:other");
    EXPECT_EQ(emu_open_handles(), 0u);
    uint8_t buffer[4];
    EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), -ENODEV);
    EXPECT_TRUE(logcap::contains(LOG_ERR, "Failed to open ALSA device hw:other"));
}

TEST_F(AlsaTest, FreeIsSafeTwiceAndForgetsTheDevice)
{
    open_now();
    alsa_free();
    alsa_free();
    EXPECT_EQ(alsa_state.device_name, nullptr);
    EXPECT_EQ(alsa_state.hctl, nullptr);
    EXPECT_EQ(emu_open_handles(), 0u);
    uint8_t buffer[4];
    EXPECT_EQ(alsa_read_bytes("DCInpAlg1", buffer, 4), VL_ERR_FAILED);
}

TEST_F(AlsaTest, CardStateSurvivesReopenAndConfigurationRelease)
{
    const uint8_t data[20] = {0, 0x40};
    ASSERT_EQ(alsa_write_bytes("SpEQBand7", data, 20), VL_OK);
    alsa_free(); // closes the handle and releases alsa-lib's configuration (module unloaded)
    ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
    uint8_t back[20] = {};
    ASSERT_EQ(alsa_read_bytes("SpEQBand7", back, 20), VL_OK);
    EXPECT_EQ(bytes(back, back + 20), bytes(data, data + 20));
}

// Any single failing device access, wherever it falls, is absorbed by the one retry.
TEST_F(AlsaTest, SweepOfSingleFailuresIsAbsorbedByTheRetry)
{
    const uint8_t coeffs[20] = {0x00, 0x40};
    auto run = [&] {
        uint8_t version[4] = {};
        int r1 = alsa_write_bytes("SpEQBand9", coeffs, 20);
        int r2 = alsa_read_bytes("DCInpAlg1", version, 4);
        const int32_t volume[2] = {50, 51};
        int r3 = alsa_write_integers("Headphone Playback Volume", volume, 2);
        return std::vector<int>{r1, r2, r3};
    };
    ASSERT_EQ(run(), (std::vector<int>{VL_OK, VL_OK, VL_OK}));
    const unsigned long accesses = emu_access_counter();
    ASSERT_EQ(accesses, 5u); // open, load, write, read, write

    for (unsigned long k = 1; k <= accesses; ++k) {
        SCOPED_TRACE("failing access " + std::to_string(k));
        emu_reset();
        alsa_free();
        ASSERT_TRUE(alsa_set_device_name(EMU_CARD_NAME));
        logcap_clear();
        emu_fail_access(k, 1, -EIO);
        EXPECT_EQ(run(), (std::vector<int>{VL_OK, VL_OK, VL_OK}));
        EXPECT_EQ(cell("SpEQBand9"), bytes(coeffs, coeffs + 20));
        EXPECT_EQ(values_of("Headphone Playback Volume"), (std::vector<long>{50, 51}));
        EXPECT_EQ(logcap::count_of(LOG_ERR, "Failed to load elements") +
                      logcap::count_of(LOG_ERR, "Failed to open ALSA device hw:emu"),
                  k <= 2 ? 1u : 0u);
    }
}
