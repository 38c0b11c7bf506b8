/* SPDX-License-Identifier: MIT */
/* The write cache: the bytes last written with success to each byte control, so that a
   rewrite of unchanged bytes skips the device. Dropped whole on every re-initialisation. */
#include <cstdint>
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
    // An entry's key text lives in the entry's own block: freeing the entry frees both.
    cu_list_register_destroy_value_func(cache, alsa_write_cache_entry_free);
    alsa_state.write_cache = cache;
    ++alsa_state.write_cache_generation; // what the memo holds was of an earlier list
    return cache;
}

void alsa_write_cache_entry_free(void *entry)
{
    if (entry == nullptr)
        return;
    std::free(entry);
}

namespace {

size_t memo_index(const char *name)
{
    return (reinterpret_cast<uintptr_t>(name) >> 3) % alsa_write_cache_memo_slots;
}

// The slot of `name`, or NULL while its page is not made.
alsa_write_cache_memo *memo_slot(const char *name)
{
    const size_t at = memo_index(name);
    alsa_write_cache_memo *page =
        alsa_state.write_cache_memo.pages[at / alsa_write_cache_memo_page_slots];
    return page == nullptr ? nullptr : &page[at % alsa_write_cache_memo_page_slots];
}

// Without memory for the page every lookup of its names goes to the list, as a memo miss does.
alsa_write_cache_memo *memo_slot_to_fill(const char *name)
{
    alsa_write_cache_memo *&page =
        alsa_state.write_cache_memo.pages[memo_index(name) / alsa_write_cache_memo_page_slots];
    if (page == nullptr)
        page = static_cast<alsa_write_cache_memo *>(
            std::calloc(alsa_write_cache_memo_page_slots, sizeof(alsa_write_cache_memo)));
    return memo_slot(name);
}

// Before an entry is freed: no slot may keep pointing at it.
void forget(const alsa_write_cache_entry *entry)
{
    for (alsa_write_cache_memo &m : alsa_state.write_cache_memo)
        if (m.entry == entry)
            m = alsa_write_cache_memo{};
}

} // namespace

alsa_write_cache_entry *alsa_write_cache_find(const char *name)
{
    cu_list *cache = alsa_get_write_cache();
    if (cache == nullptr)
        return nullptr;
    const alsa_write_cache_memo *m = memo_slot(name);
    if (m != nullptr && m->name == name && m->entry != nullptr &&
        m->generation == alsa_state.write_cache_generation && std::strcmp(m->entry->key, name) == 0)
        return m->entry;
    void *value = nullptr;
    if (!cu_list_get_key(cache, name, &value) || value == nullptr)
        return nullptr;
    auto *entry = static_cast<alsa_write_cache_entry *>(value);
    if (alsa_write_cache_memo *slot = memo_slot_to_fill(name); slot != nullptr)
        *slot = alsa_write_cache_memo{name, entry, alsa_state.write_cache_generation};
    return entry;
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
    // Without one from the lookup before the write the list holds none: the write changed
    // nothing in the cache but what drops it whole.
    if (entry != nullptr) {
        forget(entry);
        cu_list_remove_key(cache, name);
    }

    // One block: the entry, then its bytes, then its key text.
    const size_t key_size = std::strlen(name) + 1;
    if (count > SIZE_MAX - sizeof(alsa_write_cache_entry) - key_size)
        return;
    void *block = std::malloc(sizeof(alsa_write_cache_entry) + count + key_size);
    if (block == nullptr)
        return;
    entry = static_cast<alsa_write_cache_entry *>(block);
    entry->data = static_cast<uint8_t *>(block) + sizeof(alsa_write_cache_entry);
    entry->length = count;
    std::memcpy(entry->data, data, count);
    char *key = reinterpret_cast<char *>(entry->data + count);
    std::memcpy(key, name, key_size);
    entry->key = key;
    if (!cu_list_add_key(cache, key, entry)) {
        lib_log(LOG_WARNING, "Failed to cache write for ALSA control '%s' with length %zu bytes",
                name, count);
        alsa_write_cache_entry_free(entry);
    }
}
