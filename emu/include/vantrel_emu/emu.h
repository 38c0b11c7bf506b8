/* SPDX-License-Identifier: MIT */
/* The emulated codec: the card "emu" that alsa-lib reaches through the ctl_vantrel_emu module.
   Card model, journal of device accesses, fault injection and signal model, for tests and the
   console. The state lives in this library for the life of the process, so it survives alsa-lib
   unloading the module. Not thread-safe: call from one thread, as the library under test does.
   With VANTREL_EMU_STATE=FILE in the environment the card also starts from FILE (when it
   exists) and is saved there after every change, under a lock on the file's latest values, so
   another process (such as `amixer -D hw:emu contents` in another shell) sees what this one
   wrote and neither loses the other's writes. A change that cannot be saved fails with the
   save's errno and is put back (emu/README.md has the rules for the file).

   The card answers as a kernel card does: a write returns 0 whether or not it changed the
   value; a changing write queues one value event (SND_CTL_EVENT_MASK_VALUE) for every handle
   that subscribed (snd_ctl_subscribe_events; snd_hctl_load and the simple mixer subscribe),
   a same-value write none, and events pending for one control merge into one; a control added
   or removed through this API queues an add or remove event. A write to a read-only or a
   locked control is -EPERM; an out-of-range value -EINVAL; a control removed while a handle is
   open -ENOENT. Events stay within the process, and reading one when none is pending answers
   -EAGAIN at once even on a blocking handle (a kernel card's read would wait for one).

   Results: 0 (or a count) on success, a negative errno code on failure (-ENOENT: no such
   control, -EINVAL: bad argument or value). */
#ifndef VANTREL_EMU_EMU_H
#define VANTREL_EMU_EMU_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EMU_CARD_NAME "emu"
#define EMU_DEVICE_NAME "hw:emu"
/* alsa-lib limits: bytes in a byte control, values in any other control, name length. */
#define EMU_MAX_BYTES 512
#define EMU_MAX_VALUES 128
#define EMU_NAME_MAX 44
#define EMU_ITEM_NAME_MAX 64

/* Element types, numbered as SND_CTL_ELEM_TYPE_*. */
typedef enum emu_type {
    EMU_TYPE_BOOLEAN = 1,
    EMU_TYPE_INTEGER = 2,
    EMU_TYPE_ENUMERATED = 3,
    EMU_TYPE_BYTES = 4,
} emu_type;

/* ---- Program and values ------------------------------------------------------------------- */

/* Back to the default program with its initial values; clears the journal (and its access
   counter), every fault, the signal levels, and replugs the card. */
int emu_reset(void);
/* Replaces the program (controls and values) with a program file or text. Journal and faults
   are kept. On failure nothing changes; emu_last_error() says why (with the line number).
   Format, one control a line, '#' starts a comment, names and items in double quotes:
     bytes      "Name" COUNT [= HEX...]            (HEX: the first bytes, the rest are zero)
     integer    "Name" COUNT MIN MAX [STEP] [= V...]
     boolean    "Name" COUNT [= V...]
     enumerated "Name" COUNT "Item0" "Item1" ... [= V...]
   One value sets every element; otherwise COUNT values. Omitted values are MIN (0). */
int emu_load_program(const char *path);
int emu_load_program_text(const char *text);
/* Writes the loaded program with its current values, in the same format. */
int emu_save_program(const char *path);
/* Adds one control in the program format, or replaces the control of that name. */
int emu_program_add(const char *line);
/* Variants of the loaded program: remove a cell, change its element count (values are cut or
   zero-filled), or set the version word held in "DCInpAlg1". A handle loaded before a change
   keeps its element list (a removed cell then answers -ENOENT to every access, and a remove
   event is queued): make variants before the library opens the card, or let it reopen. */
int emu_program_remove(const char *name);
int emu_program_set_count(const char *name, unsigned int count);
int emu_set_version(uint32_t version);
/* Access of a control, as a kernel card has it: a read-only control (no write access in its
   info) and a control locked by another handle (snd_ctl_elem_lock elsewhere; its info shows
   the lock) refuse every write with -EPERM and keep their value. Reads are unaffected. Both
   are cleared by emu_reset() and by loading a program. */
int emu_set_read_only(const char *name, bool read_only);
int emu_set_locked(const char *name, bool locked);
/* The ALSA configuration that serves the card (for ALSA_CONFIG_PATH): the build tree's for the
   library in the build tree, the installed one for the installed library. */
const char *emu_alsa_config_path(void);
/* The file of the default program, in the source tree or installed beside the ALSA
   configuration (informative: the default is built in). */
const char *emu_default_program_path(void);
/* Why the last failing call of this API failed (cleared by a successful program load). */
const char *emu_last_error(void);

/* The controls of the loaded program, in card order. */
size_t emu_control_count(void);
const char *emu_control_name(size_t index);
typedef struct emu_control_info {
    emu_type type;
    unsigned int count;  /* bytes for a byte control, values otherwise */
    long min, max, step; /* integer controls; 0..1 for booleans; 0..items-1 for enums */
    unsigned int items;  /* enumerated controls */
    bool read_only;      /* emu_set_read_only */
    bool locked;         /* emu_set_locked */
} emu_control_info;
int emu_control_get_info(const char *name, emu_control_info *info);
bool emu_has_control(const char *name);

/* Byte controls. get copies min(size, count) bytes and returns the control's byte count; set
   needs exactly the control's byte count. The readback cell "ReadBackAlgSigma2009" reads as the
   signal model's word while the model is active (see below); setting it turns the model off. */
int emu_get_bytes(const char *name, uint8_t *buffer, size_t size);
int emu_set_bytes(const char *name, const uint8_t *data, size_t count);
/* One 4-byte word of a byte control (most significant byte first), at word index `word`. */
int emu_get_word(const char *name, size_t word, uint32_t *value);
int emu_set_word(const char *name, size_t word, uint32_t value);
/* Integer, boolean and enumerated controls (enum values are item indices). Values are checked
   as the driver checks them. get returns the control's value count. */
int emu_get_values(const char *name, long *values, size_t size);
int emu_set_values(const char *name, const long *values, size_t count);
/* Enumerated controls by item name (value 0, the first channel). get copies the current item's
   name into `buffer` of `size` bytes. */
int emu_get_enum_item(const char *name, char *buffer, size_t size);
int emu_set_enum_item(const char *name, const char *item);
/* Replaces the items of an enumerated control (duplicates allowed); values beyond the new items
   become 0. */
int emu_set_enum_items(const char *name, const char *const *items, size_t count);

/* ---- Journal -------------------------------------------------------------------------------- */

typedef enum emu_op {
    EMU_OP_OPEN = 0,      /* name: the card asked for; result: 0 or the open's error */
    EMU_OP_LOAD = 1,      /* element list of a handle (snd_hctl_load / snd_mixer_load) */
    EMU_OP_READ = 2,      /* element read: name, the values or bytes read */
    EMU_OP_WRITE = 3,     /* element write: name, the values or bytes asked; result 1 changed,
                             0 unchanged (the card answers 0 to alsa-lib for both), negative
                             refused */
    EMU_OP_CLOSE = 4,     /* handle closed (not counted as an access, never fails) */
    EMU_OP_ENUM_NAME = 5, /* item name query of an enumerated control: values[0] item index,
                             item the name given */
} emu_op;

typedef struct emu_access {
    emu_op op;
    unsigned long seq;   /* access number since the last reset or journal clear, from 1;
                            0 for a close */
    unsigned int handle; /* which open handle made the access */
    int result;
    char name[EMU_NAME_MAX]; /* control (or card, for an open); "" for load and close */
    emu_type type;           /* element type of a read or write */
    unsigned int count;      /* bytes (byte controls) or values in the record */
    uint8_t bytes[EMU_MAX_BYTES];
    long values[EMU_MAX_VALUES];
    char item[EMU_ITEM_NAME_MAX];
} emu_access;

size_t emu_journal_size(void);
/* Entry `index` (0 = oldest), or NULL; valid until the journal changes. */
const emu_access *emu_journal_at(size_t index);
/* Entries of one op, for one control (name NULL: any). */
size_t emu_journal_count(emu_op op, const char *name);
/* Clears the journal and restarts the access counter. */
void emu_journal_clear(void);
/* Accesses counted so far (opens, loads, reads, writes, enum name queries). */
unsigned long emu_access_counter(void);
/* Print every access on stderr as it happens (also VANTREL_EMU_TRACE=1). */
void emu_journal_set_echo(bool on);

/* ---- Faults --------------------------------------------------------------------------------- */
/* `code` is the negative errno the device answers (e.g. -EIO). Faults stay until used up,
   emu_clear_faults() or emu_reset(). */

/* The next n reads / writes of the control `name` (NULL: of any control) fail. */
void emu_fail_reads(const char *name, unsigned int n, int code);
void emu_fail_writes(const char *name, unsigned int n, int code);
/* The next n attribute queries of `name` (NULL: any) fail. Every element info query, read and
   write starts with one, so an info query fails first ("Failed to retrieve information"). */
void emu_fail_info(const char *name, unsigned int n, int code);
/* Accesses number k .. k+n-1, counted from this call (k = 1: the next access), fail: a fault
   sweep over opens, loads, reads, writes and enum name queries. */
void emu_fail_access(unsigned long k, unsigned int n, int code);
/* The next n opens / loads fail. */
void emu_fail_opens(unsigned int n, int code);
void emu_fail_loads(unsigned int n, int code);
/* Card unplugged: every open fails with `code` and every access of an open handle fails with
   -ENODEV, until emu_replug(). */
void emu_unplug(int code);
void emu_replug(void);
bool emu_is_plugged(void);
/* The name of item `item` of enumerated control `name` cannot be read (code) until cleared.
   The element info query fails; alsa-lib's simple mixer (1.2.8) does not pass that on from
   snd_mixer_selem_get_enum_item_name, so there the item reads as an empty name. alsa-lib asks
   for item 0 whenever it queries an enumerated element. */
void emu_fail_enum_name(const char *name, unsigned int item, int code);

/* Steps of the simple mixer (snd_mixer_*) that the device can fail, once. Registering the
   simple element class makes no device access and cannot be failed here. */
typedef enum emu_mixer_step {
    EMU_MIXER_ATTACH = 0, /* next open */
    EMU_MIXER_LOAD = 1,   /* next load */
    EMU_MIXER_GET = 2,    /* next read of an enumerated control after the mixer's load
                             (a handle's first read of each one is the load's) */
    EMU_MIXER_SET = 3,    /* next write of an enumerated control */
} emu_mixer_step;
void emu_fail_mixer_step(emu_mixer_step step, int code);
void emu_clear_faults(void);

/* ---- Handles -------------------------------------------------------------------------------- */

/* Handles open now, and opens made since the last reset. */
unsigned int emu_open_handles(void);
unsigned long emu_open_count(void);

/* ---- Signal model --------------------------------------------------------------------------- */
/* Levels in dBFS of the two microphone inputs and of the output signal, unprocessed and
   processed (processed is the unprocessed level until set). -INFINITY or NaN: silence (the
   default). Setting a level turns the model on: "ReadBackAlgSigma2009" then reads as the mean
   square that the capture mixer "NxNMixer1940Alg3_r_c" and readback mixer row 0
   "NxNMixer1940Alg2_00_j" select, as written (5.23 gains; signals add as uncorrelated, mean
   squares weighted by gain squared): column 00/01 capture channel 0/1 unprocessed, 02/03
   capture channel 0/1 processed, 04 output unprocessed, 05 output processed. The word is
   5.23, saturated just below 16.0. */
typedef enum emu_signal {
    EMU_SIGNAL_MIC0 = 0,
    EMU_SIGNAL_MIC1 = 1,
    EMU_SIGNAL_OUTPUT = 2,
} emu_signal;
int emu_set_signal_level(emu_signal signal, bool processed, double dbfs);
void emu_clear_signal_levels(void);
bool emu_signal_model_active(void);
/* The mean square (linear) that the readback cell presents now under the model. */
double emu_readback_mean_square(void);
/* The headroom cell "ReadBackAlgSigma2004": its last byte counts 3 dB steps. */
int emu_set_headroom_steps(uint8_t steps);

/* ---- 5.23 helpers for tests and the console ------------------------------------------------ */
/* 28-bit two's complement words, upper four bits zero; decode ignores the upper bits. */
double emu_word_to_523(uint32_t word);
uint32_t emu_523_to_word(double value);

#ifdef __cplusplus
}
#endif

#endif
