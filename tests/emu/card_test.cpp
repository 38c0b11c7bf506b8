// SPDX-License-Identifier: MIT
// The emulated card through the real alsa-lib: what a driver accepts and refuses, the journal,
// the faults, state that outlives handles, and the simple mixer's view.
#include <alsa/asoundlib.h>
#include <malloc.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "emu_fixture.h"

using namespace emu_test;

namespace {

struct hctl_closer {
    void operator()(snd_hctl_t *h) const
    {
        snd_hctl_close(h);
    }
};
using hctl_ptr = std::unique_ptr<snd_hctl_t, hctl_closer>;

hctl_ptr open_card(const char *device = EMU_DEVICE_NAME, int *err_out = nullptr)
{
    snd_hctl_t *h = nullptr;
    int err = snd_hctl_open(&h, device, 0);
    if (err_out != nullptr)
        *err_out = err;
    if (err < 0)
        return nullptr;
    err = snd_hctl_load(h);
    if (err_out != nullptr)
        *err_out = err;
    if (err < 0) {
        snd_hctl_close(h);
        return nullptr;
    }
    return hctl_ptr(h);
}

snd_hctl_elem_t *elem(snd_hctl_t *h, const char *name)
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    return snd_hctl_find_elem(h, id);
}

int write_bytes(snd_hctl_t *h, const char *name, const bytes &data)
{
    snd_hctl_elem_t *e = elem(h, name);
    if (e == nullptr)
        return -ENOENT;
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_set_bytes(v, const_cast<uint8_t *>(data.data()), data.size());
    return snd_hctl_elem_write(e, v);
}

int read_bytes(snd_hctl_t *h, const char *name, bytes &out, size_t n)
{
    snd_hctl_elem_t *e = elem(h, name);
    if (e == nullptr)
        return -ENOENT;
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    int err = snd_hctl_elem_read(e, v);
    if (err >= 0) {
        const auto *p = static_cast<const uint8_t *>(snd_ctl_elem_value_get_bytes(v));
        out.assign(p, p + n);
    }
    return err;
}

int write_integers(snd_hctl_t *h, const char *name, std::initializer_list<long> values)
{
    snd_hctl_elem_t *e = elem(h, name);
    if (e == nullptr)
        return -ENOENT;
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    unsigned int i = 0;
    for (long x : values)
        snd_ctl_elem_value_set_integer(v, i++, x);
    return snd_hctl_elem_write(e, v);
}

int write_enum(snd_hctl_t *h, const char *name, unsigned int item)
{
    snd_hctl_elem_t *e = elem(h, name);
    if (e == nullptr)
        return -ENOENT;
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_value_set_enumerated(v, 0, item);
    return snd_hctl_elem_write(e, v);
}

} // namespace

using EmuCard = EmuTest;

TEST_F(EmuCard, ServesOnlyTheCardEmu)
{
    for (const char *device : {"hw:foo", "hw:0", "hw:emu2"}) {
        int err = 0;
        EXPECT_EQ(open_card(device, &err), nullptr) << device;
        EXPECT_EQ(err, -ENODEV) << device;
    }
    int err = 0;
    EXPECT_NE(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST_F(EmuCard, ListsEveryControlOfTheProgram)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(snd_hctl_get_count(h.get()), emu_control_count());
    for (size_t i = 0; i < emu_control_count(); ++i)
        EXPECT_NE(elem(h.get(), emu_control_name(i)), nullptr) << emu_control_name(i);
}

TEST_F(EmuCard, WriteAnswersZeroWhetherOrNotTheValueChanged)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(write_bytes(h.get(), "monomux1940ns5_0", word(0)), 0);
    EXPECT_EQ(write_bytes(h.get(), "monomux1940ns5_0", word(0)), 0);
    EXPECT_EQ(cell("monomux1940ns5_0"), word(0));
    EXPECT_EQ(write_integers(h.get(), "Headphone Playback Volume", {57, 0}), 0);
    EXPECT_EQ(write_integers(h.get(), "Headphone Playback Volume", {57, 0}), 0);
    // The journal still tells which writes changed the value.
    std::vector<int> results;
    for (const auto &a : journal_of(EMU_OP_WRITE))
        results.push_back(a.result);
    EXPECT_EQ(results, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(EmuCard, RefusesWhatADriverRefusesAndChangesNothing)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(write_integers(h.get(), "Lineout Playback Volume", {10, 20}), 0);
    struct row {
        const char *name;
        std::initializer_list<long> values;
    };
    const row rows[] = {
        {"Lineout Playback Volume", {64, 20}},
        {"Lineout Playback Volume", {10, -1}},
        {"Lineout Playback Switch", {2, 0}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(write_integers(h.get(), r.name, r.values), -EINVAL) << r.name;
    EXPECT_EQ(values_of("Lineout Playback Volume"), (std::vector<long>{10, 20}));
    EXPECT_EQ(values_of("Lineout Playback Switch"), (std::vector<long>{0, 0}));

    EXPECT_EQ(write_enum(h.get(), "Capture Mux", 2), -EINVAL);
    EXPECT_EQ(enum_item("Capture Mux"), "Decimator");
    EXPECT_EQ(write_enum(h.get(), "Capture Mux", 1), 0);
    EXPECT_EQ(enum_item("Capture Mux"), "DSP");
}

TEST_F(EmuCard, ElementCountsAreTheProgramsAndBytesStopAt512)
{
    ASSERT_EQ(emu_program_add(R"(bytes "Big" 512)"), 0);
    EXPECT_EQ(emu_program_add(R"(bytes "Bigger" 513)"), -EINVAL);
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    for (auto [name, count] :
         {std::pair{"Big", 512u}, {"MonoNoPostGain1", 136u}, {"ParamToneIndexAlgFix1_0b0", 220u}}) {
        ASSERT_EQ(snd_hctl_elem_info(elem(h.get(), name), info), 0);
        EXPECT_EQ(snd_ctl_elem_info_get_count(info), count) << name;
        EXPECT_EQ(snd_ctl_elem_info_get_type(info), SND_CTL_ELEM_TYPE_BYTES);
    }
}

TEST_F(EmuCard, JournalRecordsEveryAccessInOrder)
{
    {
        auto h = open_card();
        ASSERT_NE(h, nullptr);
        bytes got;
        ASSERT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
        ASSERT_EQ(write_bytes(h.get(), "Gain1940AlgNS6", word(0x00400000)), 0);
        ASSERT_EQ(write_integers(h.get(), "Headphone Playback Volume", {64, 0}), -EINVAL);
    }
    auto j = journal();
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[0].op, EMU_OP_OPEN);
    EXPECT_EQ(j[0].name, "emu");
    EXPECT_EQ(j[1].op, EMU_OP_LOAD);
    EXPECT_EQ(j[2].op, EMU_OP_READ);
    EXPECT_EQ(j[2].name, "DCInpAlg1");
    EXPECT_EQ(j[2].data, (bytes{0x00, 0xC7, 0xE0, 0x0D}));
    EXPECT_EQ(j[3].op, EMU_OP_WRITE);
    EXPECT_EQ(j[3].data, word(0x00400000));
    EXPECT_EQ(j[3].result, 1); // the journal tells a change; the card answered 0
    EXPECT_EQ(j[4].values, (std::vector<long>{64, 0}));
    EXPECT_EQ(j[4].result, -EINVAL);
    EXPECT_EQ(j[5].op, EMU_OP_CLOSE);
    EXPECT_EQ(emu_journal_at(4)->seq, 5u);
    EXPECT_EQ(emu_journal_at(5)->seq, 0u);
    EXPECT_EQ(emu_access_counter(), 5u);
    EXPECT_EQ(emu_open_handles(), 0u);

    emu_journal_clear();
    EXPECT_EQ(emu_journal_size(), 0u);
    EXPECT_EQ(emu_access_counter(), 0u);
}

TEST_F(EmuCard, AResetGivesBackWhatTheCardGrew)
{
    // What one test or fuzz input grows (journal, faults, the lists of handles since closed)
    // must not stay with the card: the next one's allocations would then outnumber its frees,
    // which is how libFuzzer decides to look for a leak.
    auto in_use = [] {
        snd_config_update_free_global();
        emu_reset();
        return mallinfo2().uordblks;
    };
    auto grow = [](int writes) {
        auto h = open_card();
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < writes; ++i)
            ASSERT_EQ(write_bytes(h.get(), "SpEQBand1", bytes(20, static_cast<uint8_t>(i))), 0);
        for (int i = 0; i < 50; ++i)
            emu_fail_writes("SpEQBand1", 1, -EIO);
        emu_fail_reads(nullptr, 1, -EIO);
        emu_fail_info(nullptr, 1, -EIO);
    };
    grow(1); // what the first open of a process keeps (alsa-lib's and libc's own)
    const size_t before = in_use();
    grow(500);
    EXPECT_GT(emu_journal_size(), 500u);
    const size_t after = in_use();
    // A few KB of alsa-lib's and libc's own come and go; the journal of 500 writes alone is
    // ten times that.
    EXPECT_LE(after, before + 8192) << "before " << before << ", after " << after;
}

TEST_F(EmuCard, StateOutlivesHandlesAndConfigurationRelease)
{
    {
        auto h = open_card();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(write_bytes(h.get(), "SpEQBand1", bytes(20, 0x11)), 0);
    }
    // With no handle open this may unload the module; the card lives in libvantrel_emu.
    snd_config_update_free_global();
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    bytes got;
    ASSERT_EQ(read_bytes(h.get(), "SpEQBand1", got, 20), 0);
    EXPECT_EQ(got, bytes(20, 0x11));
    // A second handle sees the same card.
    auto second = open_card();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(read_bytes(second.get(), "SpEQBand1", got, 20), 0);
    EXPECT_EQ(got, bytes(20, 0x11));
    EXPECT_EQ(emu_open_handles(), 2u);
}

TEST_F(EmuCard, ReadEventAnswersAgain)
{
    snd_ctl_t *ctl = nullptr;
    ASSERT_EQ(snd_ctl_open(&ctl, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
    snd_ctl_event_t *event;
    snd_ctl_event_alloca(&event);
    EXPECT_EQ(snd_ctl_read(ctl, event), -EAGAIN);
    snd_ctl_close(ctl);
}

TEST_F(EmuCard, ReadAndWriteFaultsHitTheNamedControlOrAll)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    bytes got;
    emu_fail_reads("DCInpAlg1", 2, -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg5", got, 4), 0);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);

    emu_fail_writes(nullptr, 1, -EBUSY);
    EXPECT_EQ(write_bytes(h.get(), "SpEQBand2", bytes(20, 1)), -EBUSY);
    EXPECT_EQ(cell("SpEQBand2")[0], 0x00); // unchanged: still pass-through
    EXPECT_EQ(write_bytes(h.get(), "SpEQBand2", bytes(20, 1)), 0);

    emu_fail_info("SpEQBand3", 1, -EIO);
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    EXPECT_EQ(snd_hctl_elem_info(elem(h.get(), "SpEQBand3"), info), -EIO);
    EXPECT_EQ(snd_hctl_elem_info(elem(h.get(), "SpEQBand3"), info), 0);
}

TEST_F(EmuCard, AccessSweepFailsTheKthAccessesFromNow)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    bytes got;
    emu_fail_access(2, 2, -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -EIO);
    EXPECT_EQ(write_bytes(h.get(), "DCInpAlg5", word(1)), -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
    int err = 0;
    emu_fail_access(1, 1, -EPERM);
    EXPECT_EQ(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, -EPERM);
}

TEST_F(EmuCard, OpenAndLoadFaults)
{
    int err = 0;
    emu_fail_opens(1, -EBUSY);
    EXPECT_EQ(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, -EBUSY);
    emu_fail_loads(1, -EIO);
    EXPECT_EQ(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, -EIO);
    EXPECT_NE(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(emu_journal_count(EMU_OP_OPEN, nullptr), 3u);
    EXPECT_EQ(emu_journal_count(EMU_OP_LOAD, nullptr), 2u);
    EXPECT_EQ(emu_journal_count(EMU_OP_CLOSE, nullptr), 2u);
}

TEST_F(EmuCard, UnpluggedCardFailsOpensAndOpenHandlesUntilReplugged)
{
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    emu_unplug(-ENODEV);
    int err = 0;
    EXPECT_EQ(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, -ENODEV);
    emu_unplug(-EIO);
    EXPECT_EQ(open_card(EMU_DEVICE_NAME, &err), nullptr);
    EXPECT_EQ(err, -EIO);
    bytes got;
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -ENODEV);
    EXPECT_EQ(write_bytes(h.get(), "DCInpAlg5", word(1)), -ENODEV);
    emu_replug();
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
    EXPECT_NE(open_card(), nullptr);
}

TEST_F(EmuCard, SimpleMixerSeesTheEnumerationsAndTheirFaults)
{
    snd_mixer_t *m = nullptr;
    ASSERT_EQ(snd_mixer_open(&m, 0), 0);
    ASSERT_EQ(snd_mixer_attach(m, EMU_DEVICE_NAME), 0);
    ASSERT_EQ(snd_mixer_selem_register(m, nullptr, nullptr), 0);
    ASSERT_EQ(snd_mixer_load(m), 0);
    snd_mixer_selem_id_t *sid;
    snd_mixer_selem_id_alloca(&sid);
    for (const char *name : {"DAC Playback Mux", "Capture Mux", "Input Select"}) {
        snd_mixer_selem_id_set_name(sid, name);
        snd_mixer_elem_t *e = snd_mixer_find_selem(m, sid);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_TRUE(snd_mixer_selem_is_enumerated(e)) << name;
        EXPECT_EQ(snd_mixer_selem_get_enum_items(e), 2) << name;
    }
    snd_mixer_selem_id_set_name(sid, "Input Select");
    snd_mixer_elem_t *e = snd_mixer_find_selem(m, sid);
    char item[64];
    emu_fail_enum_name("Input Select", 1, -EIO);
    EXPECT_EQ(snd_mixer_selem_get_enum_item_name(e, 0, sizeof item, item), 0);
    EXPECT_STREQ(item, "ADC");
    const emu_access *query = emu_journal_at(emu_journal_size() - 1);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->op, EMU_OP_ENUM_NAME);
    EXPECT_STREQ(query->name, "Input Select");
    EXPECT_EQ(query->values[0], 0);
    EXPECT_STREQ(query->item, "ADC");
    // The info query fails; the simple mixer swallows that and hands out an empty name.
    EXPECT_EQ(snd_mixer_selem_get_enum_item_name(e, 1, sizeof item, item), 0);
    EXPECT_STREQ(item, "");
    EXPECT_EQ(journal().back().op, EMU_OP_ENUM_NAME);
    EXPECT_EQ(journal().back().result, -EIO);

    EXPECT_GE(snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, 1), 0);
    EXPECT_EQ(enum_item("Input Select"), "DMIC");
    emu_fail_mixer_step(EMU_MIXER_SET, -EIO);
    EXPECT_LT(snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, 0), 0);
    EXPECT_EQ(enum_item("Input Select"), "DMIC");
    unsigned int index = 9;
    emu_fail_mixer_step(EMU_MIXER_GET, -EIO);
    EXPECT_LT(snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &index), 0);
    EXPECT_EQ(snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &index), 0);
    EXPECT_EQ(index, 1u);
    snd_mixer_close(m);
    EXPECT_EQ(emu_open_handles(), 0u);
}

TEST_F(EmuCard, MixerAttachAndLoadCanFail)
{
    snd_mixer_t *m = nullptr;
    ASSERT_EQ(snd_mixer_open(&m, 0), 0);
    emu_fail_mixer_step(EMU_MIXER_ATTACH, -ENODEV);
    EXPECT_LT(snd_mixer_attach(m, EMU_DEVICE_NAME), 0);
    snd_mixer_close(m);

    ASSERT_EQ(snd_mixer_open(&m, 0), 0);
    ASSERT_EQ(snd_mixer_attach(m, EMU_DEVICE_NAME), 0);
    ASSERT_EQ(snd_mixer_selem_register(m, nullptr, nullptr), 0);
    emu_fail_mixer_step(EMU_MIXER_LOAD, -EIO);
    EXPECT_LT(snd_mixer_load(m), 0);
    snd_mixer_close(m);
    EXPECT_EQ(emu_open_handles(), 0u);
}

TEST_F(EmuCard, SignalModelPresentsTheSelectedMeanSquare)
{
    auto set_gain = [](const char *cell_name, double g) {
        ASSERT_EQ(emu_set_word(cell_name, 0, emu_523_to_word(g)), 0);
    };
    const double g12 = std::pow(10.0, 12.0 / 20.0);
    auto h = open_card();
    ASSERT_NE(h, nullptr);
    auto level = [&] {
        bytes got;
        EXPECT_EQ(read_bytes(h.get(), "ReadBackAlgSigma2009", got, 4), 0);
        uint32_t w =
            (uint32_t{got[0]} << 24) | (uint32_t{got[1]} << 16) | (uint32_t{got[2]} << 8) | got[3];
        return emu_word_to_523(w);
    };

    // Without levels the cell holds what was set.
    ASSERT_EQ(emu_set_word("ReadBackAlgSigma2009", 0, 0x00200000), 0);
    EXPECT_DOUBLE_EQ(level(), 0.25);

    // Mic 0 at 0 dBFS, capture mixer identity, readback column 00 at +12 dB: about 15.85.
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC0, false, 0.0), 0);
    set_gain("NxNMixer1940Alg2_00_00", g12);
    EXPECT_NEAR(level(), 15.849, 0.001);

    // Mic 1 at -20 dBFS mixed into capture channel 0 at half gain adds 0.25 * 0.01.
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, false, -20.0), 0);
    set_gain("NxNMixer1940Alg2_00_00", 1.0);
    set_gain("NxNMixer1940Alg3_00_01", 0.5);
    EXPECT_NEAR(level(), 1.0 + 0.25 * 0.01, 1e-6);

    // Processed columns use the processed level, falling back to the unprocessed one.
    set_gain("NxNMixer1940Alg2_00_00", 0.0);
    set_gain("NxNMixer1940Alg2_00_03", 1.0); // capture channel 1 processed = mic 1
    EXPECT_NEAR(level(), 0.01, 1e-6);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_MIC1, true, -30.0), 0);
    EXPECT_NEAR(level(), 0.001, 1e-6);

    // Output columns, and saturation just below 16.0.
    set_gain("NxNMixer1940Alg2_00_03", 0.0);
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, false, 6.0), 0);
    set_gain("NxNMixer1940Alg2_00_04", g12);
    EXPECT_NEAR(level(), 16.0, 1e-6);
    EXPECT_EQ(cell("ReadBackAlgSigma2009"), word(0x07FFFFFF));
    ASSERT_EQ(emu_set_signal_level(EMU_SIGNAL_OUTPUT, true, -INFINITY), 0);
    set_gain("NxNMixer1940Alg2_00_04", 0.0);
    set_gain("NxNMixer1940Alg2_00_05", 1.0);
    EXPECT_EQ(level(), 0.0);

    // Setting the cell turns the model off.
    ASSERT_EQ(emu_set_word("ReadBackAlgSigma2009", 0, 0x00100000), 0);
    EXPECT_FALSE(emu_signal_model_active());
    EXPECT_DOUBLE_EQ(level(), 0.125);
}

TEST_F(EmuCard, HeadroomCellIsSettable)
{
    ASSERT_EQ(emu_set_headroom_steps(5), 0);
    EXPECT_EQ(cell("ReadBackAlgSigma2004"), word(5));
}

TEST_F(EmuCard, JournalClearKeepsAPendingSweepInPlace)
{
    auto h = open_card(); // accesses 1 (open) and 2 (load)
    ASSERT_NE(h, nullptr);
    bytes got;
    emu_fail_access(2, 2, -EIO); // the 2nd and 3rd accesses from now
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -EIO);
    emu_journal_clear();
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), -EIO);
    EXPECT_EQ(read_bytes(h.get(), "DCInpAlg1", got, 4), 0);
    EXPECT_EQ(emu_journal_at(0)->seq, 1u);
}
