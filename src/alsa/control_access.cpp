/* SPDX-License-Identifier: MIT */
/* Byte, integer and boolean control elements: one attempt each, and the exported reads and
   writes with one retry after re-initialisation. */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "alsa/alsa_internal.h"
#include "common/log.h"
#include "vantrel_c7e/alsa.h"

namespace {

// An element value record holds at most this many integers or booleans (alsa-lib aborts, or
// writes past the record, for a higher index). Only a byte control's count can match more.
constexpr size_t max_element_values = 128;

// Finds the element `name` and checks that it holds `count` values. The id, info and value
// records live on the caller's stack (alsa-lib's alloca macros), so nothing is allocated.
int lookup(const char *name, size_t count, snd_ctl_elem_id_t *id, snd_ctl_elem_info_t *info,
           snd_ctl_elem_value_t *value, snd_hctl_elem_t **elem_out)
{
    snd_hctl_t *hctl = nullptr;
    int ret = alsa_get_hctl(&hctl);
    if (ret != VL_OK)
        return ret;

    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name);
    snd_hctl_elem_t *elem = snd_hctl_find_elem(hctl, id);
    if (elem == nullptr) {
        lib_log(LOG_WARNING, "Failed to find element %s", name);
        return VL_ERR_FAILED;
    }
    if (snd_hctl_elem_info(elem, info) != 0) {
        lib_log(LOG_WARNING, "Failed to retrieve information about %s", name);
        return VL_ERR_FAILED;
    }
    size_t element_count = snd_ctl_elem_info_get_count(info);
    if (element_count != count) {
        lib_log(LOG_WARNING, "Element count does not match provided length of %zu", count);
        return VL_ERR_FAILED;
    }
    snd_ctl_elem_value_set_id(value, id);
    *elem_out = elem;
    return VL_OK;
}

// Hands out the kept element records, cleared as fresh ones would be for an access that sets
// `extent` bytes of the value's data: the id and info whole (they are small), the value as far
// as earlier accesses used it. false when they cannot be made (the caller then uses records on
// its stack).
bool kept_records(size_t extent, snd_ctl_elem_id_t **id, snd_ctl_elem_info_t **info,
                  snd_ctl_elem_value_t **value)
{
    alsa_element_records &r = alsa_state.records;
    if (r.value == nullptr) {
        if (snd_ctl_elem_id_malloc(&r.id) < 0 || snd_ctl_elem_info_malloc(&r.info) < 0 ||
            snd_ctl_elem_value_malloc(&r.value) < 0) {
            alsa_free_element_records();
            return false;
        }
        r.value_used = 0; // alsa-lib's malloc clears them
    }
    snd_ctl_elem_id_clear(r.id);
    snd_ctl_elem_info_clear(r.info);
    if (r.value_used == SIZE_MAX) {
        snd_ctl_elem_value_clear(r.value);
    } else if (r.value_used > extent) {
        // The data area starts at the bytes (integers overlay them) and holds every extent.
        auto *data =
            static_cast<uint8_t *>(const_cast<void *>(snd_ctl_elem_value_get_bytes(r.value)));
        std::memset(data + extent, 0, r.value_used - extent);
    }
    r.value_used = extent;
    *id = r.id;
    *info = r.info;
    *value = r.value;
    return true;
}

} // namespace

void alsa_free_element_records(void)
{
    alsa_element_records &r = alsa_state.records;
    snd_ctl_elem_id_free(r.id);
    snd_ctl_elem_info_free(r.info);
    snd_ctl_elem_value_free(r.value);
    r = alsa_element_records{};
}

int alsa_read_once(const char *name, uint8_t *buffer, size_t size)
{
    snd_ctl_elem_id_t *id = nullptr;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    if (!kept_records(0, &id, &info, &value)) {
        snd_ctl_elem_id_alloca(&id);
        snd_ctl_elem_info_alloca(&info);
        snd_ctl_elem_value_alloca(&value);
    }
    if (value == alsa_state.records.value)
        alsa_state.records.value_used = SIZE_MAX;

    snd_hctl_elem_t *elem = nullptr;
    int ret = lookup(name, size, id, info, value, &elem);
    if (ret != VL_OK)
        return ret;
    if (snd_hctl_elem_read(elem, value) < 0) {
        lib_log(LOG_WARNING, "Failed to read ALSA value from %s", name);
        return VL_ERR_FAILED;
    }
    std::memcpy(buffer, snd_ctl_elem_value_get_bytes(value), size);
    return VL_OK;
}

int alsa_write_once(const char *name, const alsa_write_request *request)
{
    snd_ctl_elem_id_t *id = nullptr;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    const size_t extent = request->kind == ALSA_VALUE_BYTES
                              ? request->count
                              : std::min(request->count, max_element_values) * sizeof(long);
    if (!kept_records(extent, &id, &info, &value)) {
        snd_ctl_elem_id_alloca(&id);
        snd_ctl_elem_info_alloca(&info);
        snd_ctl_elem_value_alloca(&value);
    }

    snd_hctl_elem_t *elem = nullptr;
    int ret = lookup(name, request->count, id, info, value, &elem);
    if (ret != VL_OK)
        return ret;

    if (request->kind != ALSA_VALUE_BYTES && request->count > max_element_values)
        return VL_ERR_INVALID;

    switch (request->kind) {
    case ALSA_VALUE_BYTES:
        // alsa-lib only copies from the pointer; its prototype lacks the const.
        snd_ctl_elem_set_bytes(value, const_cast<void *>(request->data), request->count);
        break;
    case ALSA_VALUE_INTEGERS: {
        const auto *values = static_cast<const int32_t *>(request->data);
        for (size_t i = 0; i < request->count; ++i)
            snd_ctl_elem_value_set_integer(value, static_cast<unsigned int>(i),
                                           static_cast<long>(values[i]));
        break;
    }
    case ALSA_VALUE_BOOLEANS: {
        const auto *values = static_cast<const uint8_t *>(request->data);
        for (size_t i = 0; i < request->count; ++i)
            snd_ctl_elem_value_set_boolean(value, static_cast<unsigned int>(i),
                                           static_cast<long>(values[i]));
        break;
    }
    default:
        return VL_ERR_INVALID;
    }

    // A non-negative result is success (1 means the value changed).
    if (snd_hctl_elem_write(elem, value) < 0) {
        lib_log(LOG_WARNING, "Failed to write ALSA value %s", name);
        return VL_ERR_FAILED;
    }
    return VL_OK;
}

int alsa_write_values(const char *name, const alsa_write_request *request)
{
    if (name == nullptr) {
        lib_log(LOG_WARNING, "Blocking ALSA write to unknown control");
        return VL_ERR_INVALID;
    }
    if (request == nullptr || request->count == 0) {
        lib_log(LOG_WARNING, "Blocking ALSA write to '%s' with zero length", name);
        return VL_ERR_INVALID;
    }
    if (request->data == nullptr) {
        lib_log(LOG_WARNING, "Blocking ALSA write to '%s' with NULL data buffer", name);
        return VL_ERR_INVALID;
    }

    const bool bytes = request->kind == ALSA_VALUE_BYTES;
    const auto *data = static_cast<const uint8_t *>(request->data);
    // One lookup serves the check and the record of the write.
    alsa_write_cache_entry *cached = bytes ? alsa_write_cache_find(name) : nullptr;
    if (alsa_write_cache_hit(cached, data, request->count))
        return VL_OK;

    int ret = alsa_write_once(name, request);
    if (ret != VL_OK) {
        lib_log(LOG_WARNING, "Failed to write to ALSA control '%s' - retrying", name);
        alsa_reset();
        cached = nullptr; // the reset dropped the cache
        ret = alsa_write_once(name, request);
        if (ret != VL_OK) {
            lib_log(LOG_ERR, "Failed to write to ALSA control '%s' after re-init", name);
            return ret;
        }
    }

    if (bytes)
        alsa_write_cache_record(name, data, request->count, cached);
    return VL_OK;
}

extern "C" {

VC7E_API int alsa_read_bytes(const char *name, uint8_t *buffer, size_t size)
{
    if (name == nullptr) {
        lib_log(LOG_WARNING, "Blocking NULL read from ALSA with requested size %zu", size);
        return VL_ERR_INVALID;
    }
    if (buffer == nullptr) {
        lib_log(LOG_WARNING, "Blocking ALSA read from '%s' into NULL buffer", name);
        return VL_ERR_INVALID;
    }

    int ret = alsa_read_once(name, buffer, size);
    if (ret == VL_OK)
        return VL_OK;
    lib_log(LOG_WARNING, "Failed to read bytes from ALSA control '%s' - retrying", name);
    alsa_reset();
    ret = alsa_read_once(name, buffer, size);
    if (ret != VL_OK)
        lib_log(LOG_ERR, "Failed to read bytes from ALSA control '%s' after re-init", name);
    return ret;
}

VC7E_API int alsa_write_bytes(const char *name, const uint8_t *data, size_t count)
{
    const alsa_write_request request = {ALSA_VALUE_BYTES, data, count};
    return alsa_write_values(name, &request);
}

VC7E_API int alsa_write_integers(const char *name, const int32_t *values, size_t count)
{
    const alsa_write_request request = {ALSA_VALUE_INTEGERS, values, count};
    return alsa_write_values(name, &request);
}

VC7E_API int alsa_write_booleans(const char *name, const uint8_t *values, size_t count)
{
    const alsa_write_request request = {ALSA_VALUE_BOOLEANS, values, count};
    return alsa_write_values(name, &request);
}

} // extern "C"
