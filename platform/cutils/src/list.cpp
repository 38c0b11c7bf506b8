/* SPDX-License-Identifier: MIT */
/* Keyed list: a hash map from the owned key text to the entry, so lookups stay fast with
   hundreds of entries. */
#include <new>
#include <string_view>
#include <unordered_map>

#include "cutils/list.h"

namespace {

struct entry {
    char *key;
    void *value;
};

} // namespace

struct cu_list {
    // The map's keys view the entry's own key text, which lives as long as the entry.
    std::unordered_map<std::string_view, entry> entries;
    cu_destroy_fn destroy_key = nullptr;
    cu_destroy_fn destroy_value = nullptr;
};

namespace {

void destroy_entry(const cu_list &list, const entry &e)
{
    if (list.destroy_key != nullptr)
        list.destroy_key(e.key);
    if (list.destroy_value != nullptr)
        list.destroy_value(e.value);
}

} // namespace

extern "C" {

CU_API cu_list *cu_list_new(void)
{
    try {
        return new cu_list();
    } catch (...) {
        return nullptr;
    }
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
    try {
        // emplace leaves the map unchanged when the key exists or allocation fails.
        return list->entries.emplace(std::string_view(key), entry{key, value}).second;
    } catch (...) {
        return false;
    }
}

CU_API bool cu_list_get_key(const cu_list *list, const char *key, void **value)
{
    if (list == nullptr || key == nullptr)
        return false;
    const auto found = list->entries.find(std::string_view(key));
    if (found == list->entries.end())
        return false;
    if (value != nullptr)
        *value = found->second.value;
    return true;
}

CU_API void cu_list_remove_key(cu_list *list, const char *key)
{
    if (list == nullptr || key == nullptr)
        return;
    const auto found = list->entries.find(std::string_view(key));
    if (found == list->entries.end())
        return;
    // Unlink first: the map's key views the text that the destroy function frees.
    const entry removed = found->second;
    list->entries.erase(found);
    destroy_entry(*list, removed);
}

CU_API unsigned long cu_list_size(const cu_list *list)
{
    return list == nullptr ? 0ul : static_cast<unsigned long>(list->entries.size());
}

CU_API void cu_list_free(cu_list *list)
{
    if (list == nullptr)
        return;
    for (const auto &item : list->entries)
        destroy_entry(*list, item.second);
    list->entries.clear();
    delete list;
}

} // extern "C"
