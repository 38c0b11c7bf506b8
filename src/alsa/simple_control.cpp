/* SPDX-License-Identifier: MIT */
/* The codec's enumerated controls, through a simple mixer opened for each call. */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "alsa/alsa_internal.h"
#include "common/log.h"
#include "vantrel_c7e/alsa.h"

namespace {

constexpr size_t item_name_size = 64;

struct mixer_closer {
    void operator()(snd_mixer_t *mixer) const noexcept
    {
        snd_mixer_close(mixer);
        snd_config_update_free_global();
    }
};
using mixer_ptr = std::unique_ptr<snd_mixer_t, mixer_closer>;

int open_mixer(mixer_ptr &out)
{
    snd_mixer_t *mixer = nullptr;
    int ret = snd_mixer_open(&mixer, 0);
    snd_config_update_free_global();
    if (ret < 0) {
        lib_log(LOG_ERR, "Failed to open mixer");
        return VL_ERR_FAILED;
    }
    out.reset(mixer);

    if (snd_mixer_attach(mixer, alsa_state.device_name) < 0) {
        lib_log(LOG_ERR, "Failed to attach mixer to %s", alsa_state.device_name);
        return VL_ERR_FAILED;
    }
    if (snd_mixer_selem_register(mixer, nullptr, nullptr) < 0) {
        lib_log(LOG_ERR, "Failed to register mixer");
        return VL_ERR_FAILED;
    }
    if (snd_mixer_load(mixer) < 0) {
        lib_log(LOG_ERR, "Failed to load mixer elements");
        return VL_ERR_FAILED;
    }
    return VL_OK;
}

int select_item(snd_mixer_elem_t *elem, const char *name, const char *item)
{
    int items = snd_mixer_selem_get_enum_items(elem);
    if (items <= 0) {
        lib_log(LOG_ERR, "Could not find enum %s", item);
        return VL_ERR_NOT_FOUND;
    }
    for (int i = 0; i < items; ++i) {
        char item_name[item_name_size] = {};
        if (snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned int>(i), item_name_size,
                                               item_name) < 0) {
            lib_log(LOG_WARNING, "Failed to retrieve enum name for index %d, continuing", i);
            continue;
        }
        if (std::strcmp(item_name, item) != 0)
            continue;
        // The first matching index wins, so duplicates select the lowest.
        if (snd_mixer_selem_set_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT,
                                          static_cast<unsigned int>(i)) < 0) {
            lib_log(LOG_ERR, "Failed to set %s to %s", name, item);
            return VL_ERR_FAILED;
        }
        return VL_OK;
    }
    lib_log(LOG_ERR, "Could not find enum %s", item);
    return VL_ERR_NOT_FOUND;
}

int read_item(snd_mixer_elem_t *elem, const char *name, char **item_out)
{
    unsigned int index = 0;
    if (snd_mixer_selem_get_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, &index) < 0) {
        lib_log(LOG_ERR, "Failed to retrieve currently selected element from '%s'", name);
        return VL_ERR_FAILED;
    }
    char item_name[item_name_size] = {};
    if (snd_mixer_selem_get_enum_item_name(elem, index, item_name_size, item_name) < 0) {
        lib_log(LOG_ERR, "Failed to retrieve element name from '%s' index '%u'", name, index);
        return VL_ERR_FAILED;
    }
    // A failed copy stores NULL, which callers read as no item.
    *item_out = strdup(item_name);
    return VL_OK;
}

} // namespace

int alsa_simple_control(const char *name, const char *item, char **item_out)
{
    if (alsa_state.device_name == nullptr)
        return VL_ERR_FAILED;
    if (name == nullptr || (item == nullptr && item_out == nullptr))
        return VL_ERR_INVALID;

    mixer_ptr mixer;
    int ret = open_mixer(mixer);
    if (ret != VL_OK)
        return ret;

    snd_mixer_selem_id_t *sid = nullptr;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, name);
    snd_mixer_elem_t *elem = snd_mixer_find_selem(mixer.get(), sid);
    if (elem == nullptr)
        return VL_ERR_NOT_FOUND;

    if (item != nullptr)
        return select_item(elem, name, item);
    return read_item(elem, name, item_out);
}

extern "C" {

VC7E_API int alsa_write_simple_control(const char *name, const char *item)
{
    return alsa_simple_control(name, item, nullptr);
}

VC7E_API int alsa_read_simple_control(const char *name, char **item_out)
{
    return alsa_simple_control(name, nullptr, item_out);
}

} // extern "C"
