// SPDX-License-Identifier: MIT
// What the benchmarks and the report share: the emulated card selected for alsa-lib, the plug-in
// hosted as the framework hosts it (dlopen, vl_vtable_export, slots), the card's journal read
// back, whole-card images, and a raw replay of journaled accesses through alsa-lib's hctl calls
// made here directly: the limit that the library's own overhead is measured against.
#ifndef VC7E_BENCH_SUPPORT_H
#define VC7E_BENCH_SUPPORT_H

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vantrel/common.h"
#include "vantrel_emu/card_image.h"
#include "vantrel_emu/emu.h"

namespace bench {

// Messages the library has logged in this process (see log_sink.cpp: formatted, then dropped).
unsigned long log_messages();

// The card the benchmarks time: the emulated codec, or the kernel card that VC7E_BENCH_CARD
// names (e.g. "C7E", filled by c7e-kcard), reached with alsa-lib's own configuration. The
// journal that the replays repeat is always the emulated codec's (recorded in a child process
// when a kernel card is timed, since one process reaches only one of the two through "hw:").
const char *card_name();
const char *device_name(); // "hw:<card>"
bool on_kernel_card();

// Points alsa-lib at the emulated card (unless ALSA_CONFIG_PATH is set already, or a kernel
// card is timed), resets the emulated card and turns the virtual clock on, so the mandated
// waits of the library are skipped.
void use_emulated_card();

// The shared object, loaded with dlopen as the framework loads it. Every load starts an
// unloaded library (its records are zero at load); the destructor frees it and unloads it.
class plugin {
  public:
    plugin();
    ~plugin();
    plugin(const plugin &) = delete;
    plugin &operator=(const plugin &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void *symbol(const char *name) const;
    template <typename Fn> Fn fn(const char *name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }
    vl_vtable table(const vl_port &port) const;

  private:
    void *handle_ = nullptr;
};

// Whether the shared object at `path` is mapped (after its dlclose: whether it really unloaded).
bool still_loaded(const char *path);

// The ports a framework manages for this codec, and their tables.
struct port_tables {
    vl_port output = vl_port_device_output(0, 0);
    vl_port input = vl_port_device_input(0, 0);
    vl_port input_ch1 = vl_port_device_input_channel(0, 0, 1);
    vl_port none = vl_port_none(0);
    vl_vtable out{}, in{}, in_ch1{}, no_device{};

    explicit port_tables(const plugin &p);
};

// Initialisation and init-done through the output port's table, as the framework starts the
// library. The library reads its configuration only from the system paths; when none is
// installed there, the repository's shipped file is loaded afterwards through the exported
// config_load, so that every session has the shipped enhancements. VL_OK or the first failure.
vl_error start_library(const plugin &p, const port_tables &t);

// Whether the default configuration file is installed where the initialisation reads it.
bool configuration_installed(const plugin &p);

// One device access of the journal, copied out.
struct access {
    emu_op op;
    unsigned int handle;
    std::string name;
    int result;
    emu_type type;
    std::vector<uint8_t> bytes;
    std::vector<long> values;
};
std::vector<access> journal();

struct access_counts {
    size_t opens = 0, loads = 0, reads = 0, writes = 0, enum_names = 0;
    // Writes by what the card said: changed the control (the minimum: the bytes had to reach
    // the device), left it as it was (byte controls; integer, boolean and enumerated ones),
    // refused.
    size_t changing = 0, unchanged_bytes = 0, unchanged_values = 0, refused = 0;
    // The same accesses on a board's I2C bus at 400 kHz (i2c_microseconds): all of them, and
    // the byte writes that left a cell as it was (the DSP already held the bytes).
    double bus_us = 0, bus_unchanged_bytes_us = 0;
    size_t total() const { return opens + loads + reads + writes + enum_names; }
};

// An estimate of what one access takes on the I2C bus of a board at 400 kHz (2.5 us a bit, 9
// bits a byte with its acknowledge, a start and a stop). A byte control is a run of DSP
// parameter memory, written in one transaction: chip address, two subaddress bytes, the bytes
// (a 4-byte word 162.5 us, a 20-byte biquad 522.5 us); read as a subaddress write, a repeated
// start, the chip address and the bytes. An integer, boolean or enumerated control is taken as
// one codec register of one byte per value, each its own transaction. Opens, loads and item
// queries are answered by the kernel without the bus; a refused access is counted as made.
double i2c_microseconds(const access &a);
access_counts count_accesses(const std::vector<access> &j);

// Every control's bytes or values, by name; and how many controls differ between two images.
using emu_image::card_image;
using emu_image::card_snapshot;
size_t cells_changed(const card_image &before, const card_image &after);

// A session step through the port tables: one operation as the framework calls it.
struct step {
    const char *what;
    std::function<vl_error(const port_tables &)> run;
};
// Every kind of repeated request of a running session: EQ bands of every block, enhancement,
// gains, routing (loopback, tone), mixing and level requests.
std::vector<step> session_steps();
// The same operations with other values, so that alternating the two sets changes the cells
// every time (the write cache and the skip rules cannot help).
std::vector<step> session_steps_alternate();

// Direct alsa-lib access to the card: one hctl handle, opened and loaded once; every write is
// find + write, every read find + read, and nothing else.
class raw_card {
  public:
    raw_card();
    ~raw_card();
    raw_card(const raw_card &) = delete;
    raw_card &operator=(const raw_card &) = delete;

    bool open(); // snd_hctl_open and snd_hctl_load
    void close();
    bool ok() const { return hctl_ != nullptr; }
    // One journaled read or write replayed; false when alsa-lib refused it. `checked` adds the
    // element info query and count check before the access.
    bool replay(const access &a, bool checked = false);
    bool write_bytes(const char *name, const uint8_t *data, size_t count);
    // find + info + write: what a write costs with the element count check.
    bool write_bytes_checked(const char *name, const uint8_t *data, size_t count);

  private:
    snd_hctl_elem_t *find(const char *name);

    snd_hctl_t *hctl_ = nullptr;
    snd_ctl_elem_id_t *id_ = nullptr;
    snd_ctl_elem_value_t *value_ = nullptr;
    snd_ctl_elem_info_t *info_ = nullptr;
};

// The alsa-lib calls that the library's interfaces prescribe for the same accesses, made here
// directly: the element lookup by name with its info query before every read and write on one
// long-lived hctl handle (opened on first use, alsa-lib's configuration cache released after
// the open), and for every enumerated control a whole simple-mixer session (open, attach,
// register, load, find, item names up to the wanted one, set, close). Replays a journal of the
// library; what the library adds beyond this is its own overhead.
class prescribed_card {
  public:
    explicit prescribed_card(const char *device = device_name());
    ~prescribed_card();
    prescribed_card(const prescribed_card &) = delete;
    prescribed_card &operator=(const prescribed_card &) = delete;

    // The library's reads and writes of a journal (element_accesses), replayed in order.
    bool replay(const std::vector<access> &set);
    void close();

  private:
    bool element_access(const access &a);
    bool enumerated_write(const access &a);

    std::string device_;
    snd_hctl_t *hctl_ = nullptr;
};

// The same calls run from a freshly loaded copy of their code (the module
// vc7e_bench_prescribed, prescribed_module.cpp), each object used for one replay: loading and
// closing are not part of it. `files`: Jansson's own load of each of these configuration files
// after the accesses (json_load_file; a missing file is a failing open, as for the library).
class cold_prescribed {
  public:
    cold_prescribed();
    ~cold_prescribed();
    cold_prescribed(const cold_prescribed &) = delete;
    cold_prescribed &operator=(const cold_prescribed &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    bool replay(const std::vector<access> &set, const std::vector<std::string> &files = {});
    void close(); // the handle closed and alsa-lib's configuration released; then unloaded

  private:
    void *handle_ = nullptr;
};

// The configuration files the library reads at its initialisation (the default and the
// override path), for the limit's Jansson load.
std::vector<std::string> configuration_files(const plugin &p);

// What a raw replay repeats of a journal: every element write, and the reads of byte controls
// (the library's own reads: the version cell, readbacks). Opens, loads, enum name queries and
// the simple mixer's reads of the elements it loads are dropped.
std::vector<access> element_accesses(const std::vector<access> &j);

// The journal of one initialisation (and init-done when `with_init_done`) of a freshly loaded
// library on a reset card.
std::vector<access> initialisation_journal(bool with_init_done);

} // namespace bench

#endif
