// SPDX-License-Identifier: MIT
// The emulated card answers as a kernel card does: value events for changing writes only,
// -EPERM for read-only and locked controls, -ENOENT for a control removed under an open
// handle, and add and remove events for program changes.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "emu_fixture.h"

using namespace emu_test;

namespace {

// A control handle that subscribed to events, as alsactl monitor or a mixer UI holds one.
struct watcher {
    snd_ctl_t *ctl = nullptr;
    explicit watcher(bool subscribe = true)
    {
        EXPECT_EQ(snd_ctl_open(&ctl, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
        if (ctl != nullptr && subscribe) {
            EXPECT_EQ(snd_ctl_subscribe_events(ctl, 1), 0);
        }
    }
    ~watcher()
    {
        if (ctl != nullptr)
            snd_ctl_close(ctl);
    }
    watcher(const watcher &) = delete;
    watcher &operator=(const watcher &) = delete;

    // Whether its poll descriptor says events are pending (without waiting).
    bool readable() const
    {
        struct pollfd pfd {};
        if (snd_ctl_poll_descriptors(ctl, &pfd, 1) != 1)
            return false;
        return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0;
    }

    // Every pending event, as (control, mask), in order.
    std::vector<std::pair<std::string, unsigned int>> events() const
    {
        std::vector<std::pair<std::string, unsigned int>> out;
        snd_ctl_event_t *event;
        snd_ctl_event_alloca(&event);
        int got = 0;
        while ((got = snd_ctl_read(ctl, event)) == 1) {
            EXPECT_EQ(snd_ctl_event_get_type(event), SND_CTL_EVENT_ELEM);
            EXPECT_EQ(snd_ctl_event_elem_get_interface(event), SND_CTL_ELEM_IFACE_MIXER);
            out.emplace_back(snd_ctl_event_elem_get_name(event), snd_ctl_event_elem_get_mask(event));
        }
        EXPECT_EQ(got, -EAGAIN);
        return out;
    }
};

using event_list = std::vector<std::pair<std::string, unsigned int>>;

int write_value(snd_ctl_t *ctl, const char *name, const std::vector<long> &values,
                const bytes &data = {})
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_value_set_id(v, id);
    if (!data.empty())
        snd_ctl_elem_set_bytes(v, const_cast<uint8_t *>(data.data()), data.size());
    for (unsigned int i = 0; i < values.size(); ++i)
        snd_ctl_elem_value_set_integer(v, i, values[i]);
    return snd_ctl_elem_write(ctl, v);
}

int write_bytes(snd_ctl_t *ctl, const char *name, const bytes &data)
{
    return write_value(ctl, name, {}, data);
}

int info_of(snd_ctl_t *ctl, const char *name, snd_ctl_elem_info_t *info)
{
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    snd_ctl_elem_info_set_id(info, id);
    return snd_ctl_elem_info(ctl, info);
}

} // namespace

using EmuKernel = EmuTest;

TEST_F(EmuKernel, AChangingWriteIsOneValueEventForEverySubscriberAndASameValueWriteNone)
{
    watcher other;
    watcher deaf(false);
    watcher writer; // the writer hears its own change, as on a kernel card
    ASSERT_FALSE(other.readable());

    EXPECT_EQ(write_bytes(writer.ctl, "SpEQBand1", bytes(20, 0x11)), 0);
    EXPECT_TRUE(other.readable());
    EXPECT_EQ(other.events(), (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_VALUE}}));
    EXPECT_FALSE(other.readable());
    EXPECT_EQ(writer.events(), (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_VALUE}}));
    EXPECT_EQ(deaf.events(), event_list{});

    // Same value again, and refused writes: nothing to tell.
    EXPECT_EQ(write_bytes(writer.ctl, "SpEQBand1", bytes(20, 0x11)), 0);
    EXPECT_EQ(write_value(writer.ctl, "Headphone Playback Volume", {64, 0}), -EINVAL);
    EXPECT_FALSE(other.readable());
    EXPECT_EQ(other.events(), event_list{});

    // Changes not yet read merge per control, in the order the controls first changed.
    EXPECT_EQ(write_value(writer.ctl, "Headphone Playback Volume", {10, 0}), 0);
    EXPECT_EQ(write_bytes(writer.ctl, "SpEQBand2", bytes(20, 0x22)), 0);
    EXPECT_EQ(write_value(writer.ctl, "Headphone Playback Volume", {11, 0}), 0);
    EXPECT_EQ(other.events(), (event_list{{"Headphone Playback Volume", SND_CTL_EVENT_MASK_VALUE},
                                          {"SpEQBand2", SND_CTL_EVENT_MASK_VALUE}}));

    // Unsubscribing stops them.
    ASSERT_EQ(snd_ctl_subscribe_events(other.ctl, 0), 0);
    EXPECT_EQ(write_bytes(writer.ctl, "SpEQBand1", bytes(20, 0x33)), 0);
    EXPECT_EQ(other.events(), event_list{});
}

TEST_F(EmuKernel, HctlAndTheSimpleMixerSeeValueEventsThroughTheirOwnHandling)
{
    watcher writer(false);
    snd_hctl_t *h = nullptr;
    ASSERT_EQ(snd_hctl_open(&h, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
    ASSERT_EQ(snd_hctl_load(h), 0); // subscribes
    EXPECT_EQ(snd_hctl_handle_events(h), 0);
    ASSERT_EQ(write_value(writer.ctl, "Lineout Playback Switch", {1, 1}), 0);
    EXPECT_EQ(snd_hctl_handle_events(h), 1);
    EXPECT_EQ(snd_hctl_handle_events(h), 0);
    snd_hctl_close(h);

    // Handling events reads until none is left, which blocks on a blocking kernel handle: the
    // mixer gets a non-blocking one, as an event loop would.
    snd_hctl_t *mh = nullptr;
    ASSERT_EQ(snd_hctl_open(&mh, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
    snd_mixer_t *m = nullptr;
    ASSERT_EQ(snd_mixer_open(&m, 0), 0);
    ASSERT_EQ(snd_mixer_attach_hctl(m, mh), 0);
    ASSERT_EQ(snd_mixer_selem_register(m, nullptr, nullptr), 0);
    ASSERT_EQ(snd_mixer_load(m), 0);
    snd_mixer_selem_id_t *sid;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_name(sid, "Capture Mux");
    snd_mixer_elem_t *e = snd_mixer_find_selem(m, sid);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(write_value(writer.ctl, "Capture Mux", {1}), 0);
    EXPECT_GE(snd_mixer_handle_events(m), 1);
    unsigned int item = 0;
    ASSERT_EQ(snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &item), 0);
    EXPECT_EQ(item, 1u); // the mixer re-read the control on the event
    snd_mixer_close(m);
}

TEST_F(EmuKernel, ReadOnlyAndLockedControlsRefuseWritesWithEpermAndKeepTheirValue)
{
    struct row {
        const char *what;
        int (*set)(const char *, bool);
        const char *name;
        std::vector<long> values; // empty: a byte write
    };
    const row rows[] = {
        {"read-only bytes", emu_set_read_only, "SpEQBand1", {}},
        {"locked bytes", emu_set_locked, "SpEQBand1", {}},
        {"read-only integer", emu_set_read_only, "Headphone Playback Volume", {20, 20}},
        {"locked integer", emu_set_locked, "Headphone Playback Volume", {20, 20}},
        // Access is checked before the range, as the kernel does.
        {"locked, out of range", emu_set_locked, "Headphone Playback Volume", {99, 0}},
        {"locked enumerated", emu_set_locked, "Capture Mux", {1}},
    };
    watcher other;
    watcher writer(false);
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(emu_reset(), 0);
        other.events(); // the last row's
        const bytes data(20, 0x5A);
        auto write = [&] {
            return r.values.empty() ? write_bytes(writer.ctl, r.name, data)
                                    : write_value(writer.ctl, r.name, r.values);
        };
        const bytes cell_before = cell(r.name);
        const std::vector<long> values_before = values_of(r.name);
        ASSERT_EQ(r.set(r.name, true), 0);

        ASSERT_EQ(info_of(writer.ctl, r.name, info), 0);
        const bool read_only = r.set == emu_set_read_only;
        EXPECT_EQ(snd_ctl_elem_info_is_writable(info) != 0, !read_only);
        EXPECT_TRUE(snd_ctl_elem_info_is_readable(info));
        EXPECT_EQ(snd_ctl_elem_info_is_locked(info) != 0, !read_only);
        emu_control_info ci{};
        ASSERT_EQ(emu_control_get_info(r.name, &ci), 0);
        EXPECT_EQ(ci.read_only, read_only);
        EXPECT_EQ(ci.locked, !read_only);

        emu_journal_clear();
        EXPECT_EQ(write(), -EPERM);
        EXPECT_EQ(cell(r.name), cell_before);
        EXPECT_EQ(values_of(r.name), values_before);
        ASSERT_EQ(journal().size(), 1u);
        EXPECT_EQ(journal()[0].op, EMU_OP_WRITE);
        EXPECT_EQ(journal()[0].result, -EPERM);
        EXPECT_EQ(other.events(), event_list{});

        ASSERT_EQ(r.set(r.name, false), 0);
        if (r.values != std::vector<long>{99, 0}) {
            EXPECT_EQ(write(), 0); // unlocked: writable again
        }
    }
    EXPECT_EQ(emu_set_locked("NoSuchCell", true), -ENOENT);
    EXPECT_EQ(emu_set_read_only(nullptr, true), -ENOENT);

    // A reset gives every control its write access back.
    ASSERT_EQ(emu_set_locked("SpEQBand1", true), 0);
    ASSERT_EQ(emu_reset(), 0);
    EXPECT_EQ(write_bytes(writer.ctl, "SpEQBand1", bytes(20, 1)), 0);
}

TEST_F(EmuKernel, AControlRemovedUnderAnOpenHandleIsEnoentAndARemoveEvent)
{
    watcher other;
    snd_hctl_t *h = nullptr;
    ASSERT_EQ(snd_hctl_open(&h, EMU_DEVICE_NAME, SND_CTL_NONBLOCK), 0);
    ASSERT_EQ(snd_hctl_load(h), 0);
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, "SpEQBand1");
    snd_hctl_elem_t *e = snd_hctl_find_elem(h, id);
    ASSERT_NE(e, nullptr);

    ASSERT_EQ(emu_program_remove("SpEQBand1"), 0);
    // The handle still lists the element until it handles the event; every access is -ENOENT.
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_value_t *v;
    snd_ctl_elem_value_alloca(&v);
    snd_ctl_elem_value_set_id(v, id);
    EXPECT_EQ(snd_hctl_elem_info(e, info), -ENOENT);
    EXPECT_EQ(snd_hctl_elem_read(e, v), -ENOENT);
    EXPECT_EQ(snd_hctl_elem_write(e, v), -ENOENT);
    EXPECT_EQ(other.events(), (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_REMOVE}}));
    EXPECT_EQ(snd_hctl_handle_events(h), 1);
    EXPECT_EQ(snd_hctl_find_elem(h, id), nullptr);

    // A control added to the program is announced the same way.
    ASSERT_EQ(emu_program_add(R"(bytes "SpEQBand1" 20)"), 0);
    EXPECT_EQ(other.events(), (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_ADD}}));
    EXPECT_EQ(snd_hctl_handle_events(h), 1);
    EXPECT_NE(snd_hctl_find_elem(h, id), nullptr);

    // Removed and added again before the reader looks: two elements, two events, in order; a
    // handle that took the removal alone would drop a control that is there.
    ASSERT_EQ(emu_program_remove("SpEQBand1"), 0);
    ASSERT_EQ(emu_program_add(R"(bytes "SpEQBand1" 20)"), 0);
    EXPECT_EQ(other.events(), (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_REMOVE},
                                          {"SpEQBand1", SND_CTL_EVENT_MASK_ADD}}));
    EXPECT_GE(snd_hctl_handle_events(h), 1);
    EXPECT_NE(snd_hctl_find_elem(h, id), nullptr);

    // Added, then changed: one element, its masks merged.
    ASSERT_EQ(emu_program_remove("SpEQBand1"), 0);
    other.events();
    ASSERT_EQ(emu_program_add(R"(bytes "SpEQBand1" 20)"), 0);
    ASSERT_EQ(write_bytes(other.ctl, "SpEQBand1", bytes(20, 0x11)), 0);
    EXPECT_EQ(other.events(),
              (event_list{{"SpEQBand1", SND_CTL_EVENT_MASK_ADD | SND_CTL_EVENT_MASK_VALUE}}));
    snd_hctl_close(h);
}

TEST_F(EmuKernel, AHandleThatListsAgainGetsTheProgramAsItIsNow)
{
    watcher a(false);
    watcher b(false);
    auto names_of = [](snd_ctl_t *ctl) {
        std::vector<std::string> names;
        snd_ctl_elem_list_t *list = nullptr;
        if (snd_ctl_elem_list_malloc(&list) < 0)
            return names;
        if (snd_ctl_elem_list(ctl, list) == 0 &&
            snd_ctl_elem_list_alloc_space(list, snd_ctl_elem_list_get_count(list)) == 0 &&
            snd_ctl_elem_list(ctl, list) == 0) {
            for (unsigned int i = 0; i < snd_ctl_elem_list_get_used(list); ++i)
                names.emplace_back(snd_ctl_elem_list_get_name(list, i));
        }
        snd_ctl_elem_list_free_space(list);
        snd_ctl_elem_list_free(list);
        return names;
    };
    const std::vector<std::string> before = names_of(a.ctl);
    ASSERT_EQ(before.size(), emu_control_count());
    EXPECT_EQ(names_of(b.ctl), before);

    ASSERT_EQ(emu_program_remove("SpEQBand1"), 0);
    std::vector<std::string> expected = before;
    std::erase(expected, "SpEQBand1");
    EXPECT_EQ(names_of(a.ctl), expected);

    ASSERT_EQ(emu_program_add(R"(bytes "SpEQBand1" 20)"), 0);
    expected.emplace_back("SpEQBand1");
    EXPECT_EQ(names_of(a.ctl), expected);
    EXPECT_EQ(names_of(b.ctl), expected);
}
