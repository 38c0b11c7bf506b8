/* SPDX-License-Identifier: MIT */
/* alsa-lib external control plug-in: serves the emulated card "emu" from libvantrel_emu. */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "device.h"
#include "vantrel_emu/emu.h"

namespace {

// SNDRV_CTL_ELEM_ACCESS_LOCK: the element is locked by another handle.
constexpr unsigned int access_lock = 1u << 9;
static_assert(SND_CTL_EVENT_MASK_VALUE == 1u << 0 && SND_CTL_EVENT_MASK_ADD == 1u << 2 &&
                  SND_CTL_EVENT_MASK_REMOVE == ~0u,
              "the card queues events with the kernel's masks");

// The handle's poll descriptor is an epoll set: its own eventfd, signalled while events are
// pending, and while it is subscribed the card's watch on the state file, so that a write by
// another process wakes it too.
struct emu_ctl {
    snd_ctl_ext_t ext;
    unsigned int handle;
    int event_fd = -1;
};

unsigned int handle_of(snd_ctl_ext_t *ext)
{
    return static_cast<emu_ctl *>(ext->private_data)->handle;
}

void emu_close(snd_ctl_ext_t *ext)
{
    auto *ctl = static_cast<emu_ctl *>(ext->private_data);
    emu_dev_close(ctl->handle);
    if (ext->poll_fd >= 0)
        close(ext->poll_fd);
    if (ctl->event_fd >= 0)
        close(ctl->event_fd);
    delete ctl;
}

int emu_elem_count(snd_ctl_ext_t *ext) { return emu_dev_elem_count(handle_of(ext)); }

int emu_elem_list(snd_ctl_ext_t *ext, unsigned int offset, snd_ctl_elem_id_t *id)
{
    char name[EMU_NAME_MAX];
    int err = emu_dev_elem_list(handle_of(ext), offset, name, sizeof name);
    if (err < 0)
        return err;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    return 0;
}

snd_ctl_ext_key_t emu_find_elem(snd_ctl_ext_t *, const snd_ctl_elem_id_t *id)
{
    const char *name = snd_ctl_elem_id_get_name(id);
    size_t key = EMU_DEV_NO_KEY;
    if (name != nullptr && name[0] != '\0') {
        if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER ||
            snd_ctl_elem_id_get_index(id) != 0 || snd_ctl_elem_id_get_device(id) != 0 ||
            snd_ctl_elem_id_get_subdevice(id) != 0)
            return SND_CTL_EXT_KEY_NOT_FOUND;
        key = emu_dev_find(name);
    } else {
        unsigned int numid = snd_ctl_elem_id_get_numid(id);
        if (numid > 0 && numid <= emu_control_count())
            key = numid - 1;
    }
    return key == EMU_DEV_NO_KEY ? SND_CTL_EXT_KEY_NOT_FOUND : key;
}

int emu_get_attribute(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int *type, unsigned int *acc,
                      unsigned int *count)
{
    int err = emu_dev_attribute(handle_of(ext), key, type, count);
    if (err < 0)
        return err;
    bool read_only = false, locked = false;
    err = emu_dev_access(key, &read_only, &locked);
    if (err < 0)
        return err;
    // alsa-lib copies this into the element info as it is, so the kernel's lock bit shows too.
    *acc = (read_only ? SND_CTL_EXT_ACCESS_READ : SND_CTL_EXT_ACCESS_READWRITE) |
           (locked ? access_lock : 0u);
    return 0;
}

int emu_get_integer_info(snd_ctl_ext_t *, snd_ctl_ext_key_t key, long *imin, long *imax,
                         long *istep)
{
    return emu_dev_integer_info(key, imin, imax, istep);
}

int emu_get_enumerated_info(snd_ctl_ext_t *, snd_ctl_ext_key_t key, unsigned int *items)
{
    return emu_dev_enum_count(key, items);
}

int emu_get_enumerated_name(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int item,
                            char *name, size_t name_max_len)
{
    return emu_dev_enum_name(handle_of(ext), key, item, name, name_max_len);
}

int emu_read_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    return emu_dev_read_values(handle_of(ext), key, value);
}

int emu_write_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
    return emu_dev_write_values(handle_of(ext), key, value);
}

int emu_read_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
    long values[EMU_MAX_VALUES] = {};
    int err = emu_dev_read_values(handle_of(ext), key, values);
    if (err < 0)
        return err;
    unsigned int count = 0;
    int type = 0;
    if (emu_dev_attribute(handle_of(ext), key, &type, &count) < 0)
        count = 1;
    for (unsigned int i = 0; i < count && i < EMU_MAX_VALUES; ++i)
        items[i] = static_cast<unsigned int>(values[i]);
    return err;
}

int emu_write_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
    long values[EMU_MAX_VALUES] = {};
    for (unsigned int i = 0; i < EMU_MAX_VALUES; ++i)
        values[i] = static_cast<long>(items[i]);
    return emu_dev_write_values(handle_of(ext), key, values);
}

int emu_read_bytes(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned char *data, size_t max_bytes)
{
    return emu_dev_read_bytes(handle_of(ext), key, data, max_bytes);
}

int emu_write_bytes(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned char *data,
                    size_t max_bytes)
{
    return emu_dev_write_bytes(handle_of(ext), key, data, max_bytes);
}

void emu_subscribe_events(snd_ctl_ext_t *ext, int subscribe)
{
    auto *ctl = static_cast<emu_ctl *>(ext->private_data);
    emu_dev_subscribe(ctl->handle, subscribe != 0, ctl->event_fd);
    const int watch = emu_dev_watch_fd();
    if (watch < 0 || ext->poll_fd < 0)
        return;
    epoll_event wanted{};
    wanted.events = EPOLLIN;
    wanted.data.fd = watch;
    // Added twice or removed when absent, epoll says so and nothing changes.
    epoll_ctl(ext->poll_fd, subscribe != 0 ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, watch, &wanted);
}

int emu_read_event(snd_ctl_ext_t *ext, snd_ctl_elem_id_t *id, unsigned int *event_mask)
{
    char name[EMU_NAME_MAX];
    int got = emu_dev_read_event(handle_of(ext), name, sizeof name, event_mask);
    if (got <= 0)
        return got;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    return 1;
}

const snd_ctl_ext_callback_t emu_callbacks = [] {
    snd_ctl_ext_callback_t cb{};
    cb.close = emu_close;
    cb.elem_count = emu_elem_count;
    cb.elem_list = emu_elem_list;
    cb.find_elem = emu_find_elem;
    cb.get_attribute = emu_get_attribute;
    cb.get_integer_info = emu_get_integer_info;
    cb.get_enumerated_info = emu_get_enumerated_info;
    cb.get_enumerated_name = emu_get_enumerated_name;
    cb.read_integer = emu_read_integer;
    cb.read_enumerated = emu_read_enumerated;
    cb.read_bytes = emu_read_bytes;
    cb.write_integer = emu_write_integer;
    cb.write_enumerated = emu_write_enumerated;
    cb.write_bytes = emu_write_bytes;
    cb.subscribe_events = emu_subscribe_events;
    cb.read_event = emu_read_event;
    return cb;
}();

// The card from the configuration: a string, or a number alsa-lib parsed as such.
int card_of(snd_config_t *conf, char *card, size_t size)
{
    snd_config_iterator_t i, next;
    card[0] = '\0';
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
            std::strcmp(id, "hint") == 0)
            continue;
        if (std::strcmp(id, "card") == 0) {
            const char *s = nullptr;
            long v = 0;
            if (snd_config_get_string(n, &s) >= 0)
                std::snprintf(card, size, "%s", s);
            else if (snd_config_get_integer(n, &v) >= 0)
                std::snprintf(card, size, "%ld", v);
            else
                return -EINVAL;
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    return 0;
}

} // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(vantrel_emu)
{
    (void)root;
    char card[64];
    int err = card_of(conf, card, sizeof card);
    if (err < 0)
        return err;
    unsigned int handle = 0;
    err = emu_dev_open(card, &handle);
    if (err < 0)
        return err;

    auto *ctl = new (std::nothrow) emu_ctl{};
    if (ctl == nullptr) {
        emu_dev_close(handle);
        return -ENOMEM;
    }
    ctl->handle = handle;
    snd_ctl_ext_t &ext = ctl->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::snprintf(ext.id, sizeof ext.id, "%s", EMU_CARD_NAME);
    std::snprintf(ext.driver, sizeof ext.driver, "%s", "vantrel_emu");
    std::snprintf(ext.name, sizeof ext.name, "%s", "Vantrel C7E (emulated)");
    std::snprintf(ext.longname, sizeof ext.longname, "%s",
                  "Vantrel C7E codec with SigmaDSP, emulated");
    std::snprintf(ext.mixername, sizeof ext.mixername, "%s", "Vantrel C7E");
    // Readable while events are pending for this handle.
    ctl->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ext.poll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (ctl->event_fd >= 0 && ext.poll_fd >= 0) {
        epoll_event pending{};
        pending.events = EPOLLIN;
        pending.data.fd = ctl->event_fd;
        epoll_ctl(ext.poll_fd, EPOLL_CTL_ADD, ctl->event_fd, &pending);
    }
    ext.callback = &emu_callbacks;
    ext.private_data = ctl;

    err = snd_ctl_ext_create(&ext, name, mode);
    if (err < 0) {
        if (ext.poll_fd >= 0)
            close(ext.poll_fd);
        if (ctl->event_fd >= 0)
            close(ctl->event_fd);
        emu_dev_close(handle);
        delete ctl;
        return err;
    }
    *handlep = ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(vantrel_emu)

} // extern "C"
