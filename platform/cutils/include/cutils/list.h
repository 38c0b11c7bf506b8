/* SPDX-License-Identifier: MIT */
/* Keyed list: string keys, opaque values, destroy functions registered per list. */
#ifndef CUTILS_LIST_H
#define CUTILS_LIST_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CU_API __attribute__((visibility("default")))
#else
#define CU_API
#endif

typedef struct cu_list cu_list;
typedef void (*cu_destroy_fn)(void *);

/* A new empty list, or NULL when out of memory. */
CU_API cu_list *cu_list_new(void);
CU_API void cu_list_register_destroy_key_func(cu_list *list, cu_destroy_fn fn);
CU_API void cu_list_register_destroy_value_func(cu_list *list, cu_destroy_fn fn);
/* true: added, the list owns key and value. false (NULL list or key, duplicate key, out of
   memory): nothing changed and the caller still owns both. */
CU_API bool cu_list_add_key(cu_list *list, char *key, void *value);
/* true when an entry with an equal key exists; *value then points at the list's value. */
CU_API bool cu_list_get_key(const cu_list *list, const char *key, void **value);
/* Removes the entry with that key, if any, destroying its key and value. */
CU_API void cu_list_remove_key(cu_list *list, const char *key);
CU_API unsigned long cu_list_size(const cu_list *list);
/* Destroys every entry with the registered functions, then the list. NULL is a no-op. */
CU_API void cu_list_free(cu_list *list);

#ifdef __cplusplus
}
#endif

#endif
