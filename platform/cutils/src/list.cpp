/* SPDX-License-Identifier: MIT */
/* Keyed list: an open-addressed hash table of slots that point at the owned key text, so
   lookups stay fast with hundreds of entries and an entry costs no allocation of its own.
   Linear probing; a removal shifts the following run back, so no slot is ever a tombstone. */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cutils/list.h"

namespace {

struct slot {
    char *key; /* NULL: empty */
    void *value;
    uint64_t hash;
};

// Most lists hold tens of entries: the first table takes them without growing.
constexpr size_t first_capacity = 64;

// Eight bytes at a time, after one strlen: the keys are control names of 10 to 40 characters.
uint64_t hash_of(const char *key)
{
    const size_t length = std::strlen(key);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, key + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, key + i, length - i);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

} // namespace

struct cu_list {
    slot *slots = nullptr; /* capacity slots, a power of two; NULL until the first add */
    size_t capacity = 0;
    size_t count = 0;
    cu_destroy_fn destroy_key = nullptr;
    cu_destroy_fn destroy_value = nullptr;
};

namespace {

void destroy_entry(const cu_list &list, const slot &s)
{
    if (list.destroy_key != nullptr)
        list.destroy_key(s.key);
    if (list.destroy_value != nullptr)
        list.destroy_value(s.value);
}

// The slot holding `key`, or the empty slot where it would go.
size_t probe(const cu_list &list, const char *key, uint64_t hash)
{
    const size_t mask = list.capacity - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        const slot &s = list.slots[i];
        if (s.key == nullptr || (s.hash == hash && std::strcmp(s.key, key) == 0))
            return i;
    }
}

// Moves every entry into a table of `capacity` slots; false (nothing changed) without memory.
bool resize(cu_list &list, size_t capacity)
{
    auto *slots = static_cast<slot *>(std::calloc(capacity, sizeof(slot)));
    if (slots == nullptr)
        return false;
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < list.capacity; ++i) {
        const slot &s = list.slots[i];
        if (s.key == nullptr)
            continue;
        size_t j = static_cast<size_t>(s.hash) & mask;
        while (slots[j].key != nullptr)
            j = (j + 1) & mask;
        slots[j] = s;
    }
    std::free(list.slots);
    list.slots = slots;
    list.capacity = capacity;
    return true;
}

const slot *find(const cu_list *list, const char *key)
{
    if (list == nullptr || key == nullptr || list->count == 0)
        return nullptr;
    const slot &s = list->slots[probe(*list, key, hash_of(key))];
    return s.key != nullptr ? &s : nullptr;
}

} // namespace

extern "C" {

CU_API cu_list *cu_list_new(void)
{
    auto *list = static_cast<cu_list *>(std::malloc(sizeof(cu_list)));
    if (list != nullptr)
        *list = cu_list{};
    return list;
}

CU_API void cu_list_register_destroy_key_func(cu_list *list, cu_destroy_fn fn)
{
    if (list != nullptr)
        list->destroy_key = fn;
}

CU_API void cu_list_register_destroy_value_func(cu_list *list, cu_destroy_fn fn)
{
    if (list != nullptr)
        list->destroy_value = fn;
}

CU_API bool cu_list_add_key(cu_list *list, char *key, void *value)
{
    if (list == nullptr || key == nullptr)
        return false;
    // At most three quarters full, so a miss ends soon at an empty slot.
    if ((list->count + 1) * 4 > list->capacity * 3) {
        const size_t capacity = list->capacity == 0 ? first_capacity : list->capacity * 2;
        if (capacity < list->capacity || capacity > SIZE_MAX / sizeof(slot) ||
            !resize(*list, capacity))
            return false;
    }
    const uint64_t hash = hash_of(key);
    slot &s = list->slots[probe(*list, key, hash)];
    if (s.key != nullptr)
        return false;
    s = slot{key, value, hash};
    ++list->count;
    return true;
}

CU_API bool cu_list_get_key(const cu_list *list, const char *key, void **value)
{
    const slot *s = find(list, key);
    if (s == nullptr)
        return false;
    if (value != nullptr)
        *value = s->value;
    return true;
}

CU_API void cu_list_remove_key(cu_list *list, const char *key)
{
    const slot *found = find(list, key);
    if (found == nullptr)
        return;
    // Unlink first, then destroy: the destroy function may free the text the slot points at.
    const slot removed = *found;
    const size_t mask = list->capacity - 1;
    size_t hole = static_cast<size_t>(found - list->slots);
    // Every entry of the run after the hole whose home is not between the hole and itself
    // moves into the hole, which keeps each entry reachable from its home.
    for (size_t i = (hole + 1) & mask; list->slots[i].key != nullptr; i = (i + 1) & mask) {
        const size_t home = static_cast<size_t>(list->slots[i].hash) & mask;
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            list->slots[hole] = list->slots[i];
            hole = i;
        }
    }
    list->slots[hole] = slot{};
    --list->count;
    destroy_entry(*list, removed);
}

CU_API unsigned long cu_list_size(const cu_list *list)
{
    return list == nullptr ? 0ul : static_cast<unsigned long>(list->count);
}

CU_API void cu_list_free(cu_list *list)
{
    if (list == nullptr)
        return;
    for (size_t i = 0; i < list->capacity; ++i)
        if (list->slots[i].key != nullptr)
            destroy_entry(*list, list->slots[i]);
    std::free(list->slots);
    std::free(list);
}

} // extern "C"
