/* SPDX-License-Identifier: MIT */
/* The device name and the long-lived control handle: open, re-initialise, free. */
#include <cstdlib>
#include <type_traits>

#include "alsa/alsa_internal.h"
#include "common/log.h"
#include "cutils/strutil.h"
#include "vantrel_c7e/alsa.h"

alsa_module_state alsa_state;
static_assert(std::is_trivially_destructible_v<alsa_module_state>,
              "the library is dlclosed: no destructor may run on its state");

namespace {

void close_handle()
{
    if (alsa_state.hctl != nullptr) {
        snd_hctl_close(alsa_state.hctl);
        alsa_state.hctl = nullptr;
    }
}

void drop_write_cache()
{
    if (alsa_state.write_cache != nullptr) {
        cu_list_free(alsa_state.write_cache);
        alsa_state.write_cache = nullptr;
    }
    // Its slots name entries of that list only.
    for (alsa_write_cache_memo *&page : alsa_state.write_cache_memo.pages) {
        std::free(page);
        page = nullptr;
    }
}

} // namespace

int alsa_get_hctl(snd_hctl_t **handle_out)
{
    if (alsa_state.hctl != nullptr) {
        *handle_out = alsa_state.hctl;
        return VL_OK;
    }
    if (alsa_state.device_name == nullptr)
        return VL_ERR_FAILED;

    snd_hctl_t *hctl = nullptr;
    int ret = snd_hctl_open(&hctl, alsa_state.device_name, 0);
    // alsa-lib caches its parsed configuration globally; release it at once.
    snd_config_update_free_global();
    if (ret < 0) {
        lib_log(LOG_ERR, "Failed to open ALSA device %s", alsa_state.device_name);
        *handle_out = nullptr;
        return ret;
    }
    alsa_state.hctl = hctl;

    ret = snd_hctl_load(hctl);
    if (ret < 0) {
        lib_log(LOG_ERR, "Failed to load elements");
        alsa_reset();
        *handle_out = nullptr;
        return ret;
    }
    *handle_out = hctl;
    return VL_OK;
}

void alsa_reset(void)
{
    close_handle();
    snd_config_update_free_global();
    drop_write_cache();
}

extern "C" {

VC7E_API void alsa_free(void)
{
    close_handle();
    snd_config_update_free_global();
    drop_write_cache();
    alsa_free_element_records();
    std::free(alsa_state.device_name);
    alsa_state.device_name = nullptr;
}

VC7E_API bool alsa_set_device_name(const char *card)
{
    if (card == nullptr || card[0] == '\0')
        return false;
    alsa_free();
    alsa_state.device_name = cu_strdup_printf("hw:%s", card);
    return true;
}

} // extern "C"
