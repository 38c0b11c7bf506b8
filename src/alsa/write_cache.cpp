/* SPDX-License-Identifier: MIT */
/* The write cache: the bytes last written with success to each byte control, so that a
   rewrite of unchanged bytes skips the device. Dropped whole on every re-initialisation. */
#include <cstdlib>
#include <cstring>

#include "alsa/alsa_internal.h"
#include "common/log.h"

cu_list *alsa_get_write_cache(void)
{
    if (alsa_state.write_cache != nullptr)
        return alsa_state.write_cache;
    cu_list *cache = cu_list_new();
    if (cache == nullptr) {
        lib_log(LOG_WARNING, "Failed to create write cache - continuing without it");
        return nullptr;
    }
    cu_list_register_destroy_key_func(cache, std::free);
    cu_list_register_destroy_value_func(cache, alsa_write_cache_entry_free);
    alsa_state.write_cache = cache;
    return cache;
}

void alsa_write_cache_entry_free(void *entry)
{
    if (entry == nullptr)
        return;
    auto *e = static_cast<alsa_write_cache_entry *>(entry);
    std::free(e->data);
    std::free(e);
}

alsa_write_cache_entry *alsa_write_cache_find(const char *name)
{
    cu_list *cache = alsa_get_write_cache();
    void *value = nullptr;
    if (cache == nullptr || !cu_list_get_key(cache, name, &value))
        return nullptr;
    return static_cast<alsa_write_cache_entry *>(value);
}

bool alsa_write_cache_hit(const alsa_write_cache_entry *entry, const uint8_t *data, size_t count)
{
    return entry != nullptr && entry->length == count && std::memcmp(entry->data, data, count) == 0;
}

void alsa_write_cache_record(const char *name, const uint8_t *data, size_t count,
                             alsa_write_cache_entry *entry)
{
    cu_list *cache = alsa_get_write_cache();
    if (cache == nullptr)
        return;
    // An entry of the same length takes the new bytes in place: nothing is allocated, so
    // nothing can fail half-way and the entry holds either the old bytes or the new ones.
    if (entry != nullptr && entry->length == count) {
        std::memcpy(entry->data, data, count);
        return;
    }
    // The old entry goes first, so a failure below leaves no entry rather than a stale one.
    cu_list_remove_key(cache, name);

    entry = static_cast<alsa_write_cache_entry *>(std::calloc(1, sizeof(alsa_write_cache_entry)));
    if (entry == nullptr)
        return;
    entry->data = static_cast<uint8_t *>(std::malloc(count));
    if (entry->data == nullptr) {
        std::free(entry);
        return;
    }
    std::memcpy(entry->data, data, count);
    entry->length = count;
    char *key = strdup(name);
    if (key == nullptr) {
        alsa_write_cache_entry_free(entry);
        return;
    }
    if (!cu_list_add_key(cache, key, entry)) {
        lib_log(LOG_WARNING, "Failed to cache write for ALSA control '%s' with length %zu bytes",
                name, count);
        alsa_write_cache_entry_free(entry);
        std::free(key);
    }
}
