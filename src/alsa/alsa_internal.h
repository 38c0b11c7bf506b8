/* SPDX-License-Identifier: MIT */
/* Control access internals shared by the files of this layer (and its tests). */
#ifndef VC7E_ALSA_INTERNAL_H
#define VC7E_ALSA_INTERNAL_H

#include <alsa/asoundlib.h>

#include <stddef.h>
#include <stdint.h>

#include "cutils/list.h"
#include "vantrel/common.h"

/* How the data of a write request is laid out. */
enum alsa_value_kind : uint32_t {
    ALSA_VALUE_BYTES = 0,    /* count bytes */
    ALSA_VALUE_INTEGERS = 1, /* count int32_t, sign-extended to long */
    ALSA_VALUE_BOOLEANS = 2, /* count bytes, one per element */
};

/* One write, on the caller's stack. */
struct alsa_write_request {
    alsa_value_kind kind;
    const void *data; /* not owned */
    size_t count;
};

/* The bytes last written with success to one byte control. */
struct alsa_write_cache_entry {
    uint8_t *data;
    size_t length;
    const char *key; /* its key text in the list, kept in the same block as the entry */
};

/* A write-cache entry found recently, by the caller's name pointer: names mostly come from
   constant tables, so a repeated write finds its entry without hashing the name again. A slot
   holds only for the list it was filled from (`generation`) and is checked against the
   entry's own key text. */
struct alsa_write_cache_memo {
    const char *name;
    alsa_write_cache_entry *entry;
    unsigned long generation;
};
constexpr size_t alsa_write_cache_memo_slots = 256;

/* The memo's slots live on the heap, in pages made as their first entry is found and freed
   with the list, so the module's own zero pages stay few (each is a page fault at its first
   touch, on every load of the plug-in), and a page is small enough for glibc to hand out
   without first merging its freed chunks, as a request of the whole table would make it do. */
constexpr size_t alsa_write_cache_memo_page_slots = 32;
constexpr size_t alsa_write_cache_memo_pages =
    alsa_write_cache_memo_slots / alsa_write_cache_memo_page_slots;
struct alsa_write_cache_memo_table {
    alsa_write_cache_memo *pages[alsa_write_cache_memo_pages]; /* each NULL until needed */

    /* Every slot of the pages made, in order. */
    struct iterator {
        const alsa_write_cache_memo_table *table;
        size_t at; /* slot index; alsa_write_cache_memo_slots at the end */
        alsa_write_cache_memo &operator*() const
        {
            return table->pages[at / alsa_write_cache_memo_page_slots]
                               [at % alsa_write_cache_memo_page_slots];
        }
        iterator &operator++()
        {
            ++at;
            skip_missing();
            return *this;
        }
        bool operator!=(const iterator &other) const { return at != other.at; }
        void skip_missing()
        {
            while (at < alsa_write_cache_memo_slots &&
                   table->pages[at / alsa_write_cache_memo_page_slots] == nullptr)
                at += alsa_write_cache_memo_page_slots;
        }
    };
    iterator begin() const
    {
        iterator it{this, 0};
        it.skip_missing();
        return it;
    }
    iterator end() const { return iterator{this, alsa_write_cache_memo_slots}; }
};

/* The element records of the accesses, made once (alsa-lib's alloca macros would clear 1.5 KB
   on the stack for every access) and released by alsa_free. */
struct alsa_element_records {
    snd_ctl_elem_id_t *id;
    snd_ctl_elem_info_t *info;
    snd_ctl_elem_value_t *value;
    size_t value_used; /* bytes of the value's data an earlier access may have set; SIZE_MAX
                          after a read (the device may have filled all of it) */
};

/* Module state: plain and trivially destructible, because the library is dlopen'd. */
struct alsa_module_state {
    char *device_name;                    /* "hw:<card>", owned */
    snd_hctl_t *hctl;                     /* open and loaded, or NULL */
    cu_list *write_cache;                 /* or NULL */
    unsigned long write_cache_generation; /* counts the lists made */
    alsa_write_cache_memo_table write_cache_memo;
    alsa_element_records records;
};
extern alsa_module_state alsa_state;

/* Hands out the open handle, opening and loading it first if needed. */
int alsa_get_hctl(snd_hctl_t **handle_out);
/* Re-initialisation: closes the handle, releases alsa-lib's configuration cache and drops the
   write cache. The device name stays. */
void alsa_reset(void);
void alsa_free_element_records(void);
int alsa_read_once(const char *name, uint8_t *buffer, size_t size);
int alsa_write_once(const char *name, const alsa_write_request *request);
/* The common write path: guards, cache check, one retry, cache record. */
int alsa_write_values(const char *name, const alsa_write_request *request);

/* Write cache. */
cu_list *alsa_get_write_cache(void);
void alsa_write_cache_entry_free(void *entry);
/* The entry of `name`, or NULL; valid until the cache is next changed or dropped. */
alsa_write_cache_entry *alsa_write_cache_find(const char *name);
/* true when `entry` holds exactly these bytes. */
bool alsa_write_cache_hit(const alsa_write_cache_entry *entry, const uint8_t *data, size_t count);
/* Records a successful byte write; `entry` is what alsa_write_cache_find gave before it (NULL
   when none, or when the cache was dropped since). Failures are logged or silent, never
   reported. */
void alsa_write_cache_record(const char *name, const uint8_t *data, size_t count,
                             alsa_write_cache_entry *entry);

/* Enumerated controls: sets `item` when given, else stores a copy of the current item. */
int alsa_simple_control(const char *name, const char *item, char **item_out);

#endif
