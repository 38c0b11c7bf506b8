// SPDX-License-Identifier: MIT
// The alsa-lib calls that the library's interfaces prescribe for a journal's accesses, made
// directly. Built into the benchmarks, and on its own into a module that the timed
// initialisation loads afresh for every replay (prescribed_module.cpp), so that the limit
// runs from code as cold as the freshly loaded plug-in's.
#include <alsa/asoundlib.h>

#include "support.h"

namespace bench {

// Repeats a journal's accesses through alsa-lib on the named card. replay() sends enumerated
// writes to enumerated_write(), which opens and closes a simple mixer for each one, and the rest
// to element_access(), which opens one hctl handle at first use and keeps it until close() or
// destruction. A failed access makes the result false, and replay() still goes on with the next
// one.
prescribed_card::prescribed_card(const char *device) : device_(device) {}

prescribed_card::~prescribed_card() { close(); }

void prescribed_card::close()
{
    if (hctl_ != nullptr)
        snd_hctl_close(hctl_);
    hctl_ = nullptr;
    // alsa-lib keeps its parsed configuration in a global cache; once it is released, the next
    // open has to parse the files again.
    snd_config_update_free_global();
}

bool prescribed_card::element_access(const access &a)
{
    if (hctl_ == nullptr) {
        const int ret = snd_hctl_open(&hctl_, device_.c_str(), 0);
        snd_config_update_free_global();
        if (ret < 0) {
            hctl_ = nullptr;
            return false;
        }
        if (snd_hctl_load(hctl_) < 0) {
            // Closing resets hctl_ to null; otherwise the next access would take a handle without
            // loaded elements as ready.
            close();
            return false;
        }
    }
    snd_ctl_elem_id_t *id = nullptr;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    // These macros allocate on the stack of this call, so the early returns below have nothing to
    // free.
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, a.name.c_str());
    snd_hctl_elem_t *elem = snd_hctl_find_elem(hctl_, id);
    if (elem == nullptr || snd_hctl_elem_info(elem, info) != 0)
        return false;
    // The recorded payload must fill the control exactly: 20 recorded bytes are refused by a
    // control of 24 before anything is read or written.
    const size_t count = a.type == EMU_TYPE_BYTES ? a.bytes.size() : a.values.size();
    if (snd_ctl_elem_info_get_count(info) != count)
        return false;
    snd_ctl_elem_value_set_id(value, id);
    if (a.op == EMU_OP_READ)
        return snd_hctl_elem_read(elem, value) >= 0;
    if (a.type == EMU_TYPE_BYTES) {
        snd_ctl_elem_set_bytes(value, const_cast<uint8_t *>(a.bytes.data()), a.bytes.size());
    } else {
        for (size_t i = 0; i < a.values.size(); ++i) {
            const auto index = static_cast<unsigned>(i);
            if (a.type == EMU_TYPE_BOOLEAN)
                snd_ctl_elem_value_set_boolean(value, index, a.values[i]);
            else
                snd_ctl_elem_value_set_integer(value, index, a.values[i]);
        }
    }
    return snd_hctl_elem_write(elem, value) >= 0;
}

bool prescribed_card::enumerated_write(const access &a)
{
    if (a.values.empty())
        return false;
    snd_mixer_t *mixer = nullptr;
    const int ret = snd_mixer_open(&mixer, 0);
    snd_config_update_free_global();
    if (ret < 0)
        return false;
    // The simple element class must be registered before the load that creates its elements. The
    // chain stops at the first failure, and the mixer is still closed below.
    bool ok = snd_mixer_attach(mixer, device_.c_str()) == 0 &&
              snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 && snd_mixer_load(mixer) == 0;
    snd_mixer_elem_t *elem = nullptr;
    if (ok) {
        snd_mixer_selem_id_t *sid = nullptr;
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_index(sid, 0);
        snd_mixer_selem_id_set_name(sid, a.name.c_str());
        elem = snd_mixer_find_selem(mixer, sid);
        ok = elem != nullptr;
    }
    if (ok) {
        // The item is found by name: every name up to the wanted one is asked for.
        const auto wanted = static_cast<unsigned>(a.values[0]);
        const int items = snd_mixer_selem_get_enum_items(elem);
        char name[64];
        // Item 3 of 5 asks for names 0 to 3; item 7 of 5 stops after name 4.
        for (unsigned i = 0; i <= wanted && static_cast<int>(i) < items; ++i)
            snd_mixer_selem_get_enum_item_name(elem, i, sizeof name, name);
        ok = snd_mixer_selem_set_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, wanted) >= 0;
    }
    snd_mixer_close(mixer);
    snd_config_update_free_global();
    return ok;
}

bool prescribed_card::replay(const std::vector<access> &set)
{
    bool ok = true;
    // The &= operator does not short-circuit, so an earlier failure skips no later access.
    for (const access &a : set)
        ok &= a.op == EMU_OP_WRITE && a.type == EMU_TYPE_ENUMERATED ? enumerated_write(a)
                                                                    : element_access(a);
    return ok;
}

} // namespace bench
