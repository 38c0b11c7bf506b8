/* SPDX-License-Identifier: MIT */
/* What the ctl_ext module asks of the card. Exported from libvantrel_emu for the module only;
   keys are control indices valid within one alsa-lib callback sequence. */
#ifndef VANTREL_EMU_DEVICE_H
#define VANTREL_EMU_DEVICE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
constexpr size_t EMU_DEV_NO_KEY = SIZE_MAX;
#endif

/* 0 and a handle id, or the open's negative code (-ENODEV for a card not served). */
int emu_dev_open(const char *card, unsigned int *handle);
void emu_dev_close(unsigned int handle);
int emu_dev_elem_count(unsigned int handle);
/* Name of control `offset`; the first call at offset 0 on a handle is its load. */
int emu_dev_elem_list(unsigned int handle, unsigned int offset, char *name, size_t size);
size_t emu_dev_find(const char *name);
int emu_dev_attribute(unsigned int handle, size_t key, int *type, unsigned int *count);
/* Access of control `key`: whether it is read-only, and whether another handle locked it. */
int emu_dev_access(size_t key, bool *read_only, bool *locked);
int emu_dev_integer_info(size_t key, long *min, long *max, long *step);
int emu_dev_enum_count(size_t key, unsigned int *items);
int emu_dev_enum_name(unsigned int handle, size_t key, unsigned int item, char *name, size_t size);
int emu_dev_read_values(unsigned int handle, size_t key, long *values);
int emu_dev_write_values(unsigned int handle, size_t key, const long *values);
int emu_dev_read_bytes(unsigned int handle, size_t key, uint8_t *data, size_t size);
int emu_dev_write_bytes(unsigned int handle, size_t key, const uint8_t *data, size_t size);
/* Events: `poll_fd` (an eventfd, or -1) is signalled while events are pending for the handle.
   read_event answers 1 with the control's name and the event mask, or -EAGAIN. */
void emu_dev_subscribe(unsigned int handle, bool on, int poll_fd);
/* Readable when another process may have changed the shared card (VANTREL_EMU_STATE), or -1:
   polled beside a subscriber's own descriptor. */
int emu_dev_watch_fd(void);
int emu_dev_read_event(unsigned int handle, char *name, size_t size, unsigned int *mask);

#ifdef __cplusplus
}
#endif

#endif
