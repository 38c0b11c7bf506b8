// SPDX-License-Identifier: MIT
// Shared pieces of the benchmarks and the report: hosting the plug-in, the journal, card images,
// the session steps and the raw alsa-lib replay.
#include "support.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cutils/timer.h"

namespace bench {

// Hosts the plug-in for the benchmarks: chooses the card, loads the library, fetches its function
// tables, runs scripted requests and copies the emulator's journal into records that can be
// counted, filtered and replayed. A process calls use_emulated_card() first, then builds a plugin
// and its port_tables, then calls start_library(). The tables point into the loaded library, so
// the plugin must outlive their use. raw_card and cold_prescribed make recorded accesses without
// the library, for comparison.
const char *card_name()
{
    const char *card = std::getenv("VC7E_BENCH_CARD");
    return card != nullptr && card[0] != '\0' ? card : EMU_CARD_NAME;
}

const char *device_name()
{
    // The static string keeps the returned pointer valid after the call, but the next call
    // rewrites it. A card named Foo gives "hw:Foo".
    static std::string name;
    name = std::string("hw:") + card_name();
    return name.c_str();
}

bool on_kernel_card() { return std::strcmp(card_name(), EMU_CARD_NAME) != 0; }

void use_emulated_card()
{
    (void)log_messages(); // the log sink is part of every benchmark process
    // The last argument 0 keeps an ALSA_CONFIG_PATH that is already set. alsa-lib must find the
    // variable when it first loads its configuration, so this comes before a card is opened.
    if (!on_kernel_card())
        setenv("ALSA_CONFIG_PATH", emu_alsa_config_path(), 0);
    emu_reset();
    cu_clock_use_virtual(true);
}

// RTLD_NOW resolves the symbols here, so that no lazy binding falls into a timed call. A failed
// load leaves a null handle, which symbol() and the destructor accept.
plugin::plugin() { handle_ = dlopen(VC7E_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL); }

plugin::~plugin()
{
    if (handle_ == nullptr)
        return;
    // dsp_free has to run while the library is still mapped, hence before dlclose().
    if (auto free_fn = fn<void (*)()>("dsp_free"))
        free_fn();
    dlclose(handle_);
}

void *plugin::symbol(const char *name) const
{
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

bool still_loaded(const char *path)
{
    // RTLD_NOLOAD gives a handle only when the object is already in the process. That handle holds
    // a reference of its own, which the dlclose() below gives back; without it this check would
    // keep the object loaded.
    void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

vl_vtable plugin::table(const vl_port &port) const
{
    // Zeroed, so that a library without the export function yields a table of null entries instead
    // of indeterminate ones.
    vl_vtable t{};
    if (auto export_fn = fn<vl_vtable_export_fn>("vl_vtable_export"))
        export_fn(&port, &t);
    return t;
}

port_tables::port_tables(const plugin &p)
    : out(p.table(output)), in(p.table(input)), in_ch1(p.table(input_ch1)), no_device(p.table(none))
{
}

bool configuration_installed(const plugin &p)
{
    const auto path = p.fn<const char *(*)()>("dsp_def_get_conf_path");
    // Installed means that the file can be opened for reading at this moment; its content is not
    // looked at.
    return path != nullptr && std::ifstream(path()).good();
}

std::vector<std::string> configuration_files(const plugin &p)
{
    std::vector<std::string> files;
    // A function that the library does not export is skipped, so the list may hold fewer than two
    // paths. The default path comes first.
    for (const char *name : {"dsp_def_get_conf_path", "dsp_def_get_user_conf_path"})
        if (const auto path = p.fn<const char *(*)()>(name))
            files.emplace_back(path());
    return files;
}

vl_error start_library(const plugin &p, const port_tables &t)
{
    const vl_error ret = t.out.init(t.output, card_name());
    if (ret != VL_OK)
        return ret;
    t.out.init_complete(t.output);
    // The shipped file is loaded only when no default file is installed, and only after init and
    // init_complete, so its device accesses are not part of the initialisation.
    if (configuration_installed(p))
        return VL_OK;
    const auto load = p.fn<vl_error (*)(const char *, const char *)>("config_load");
    const auto user = p.fn<const char *(*)()>("dsp_def_get_user_conf_path");
    if (load == nullptr || user == nullptr)
        return VL_ERR_FAILED;
    return load(VC7E_SHIPPED_CONF, user());
}

std::vector<access> journal()
{
    std::vector<access> all;
    all.reserve(emu_journal_size());
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        // Closes are dropped, so the result can be shorter than emu_journal_size().
        if (a->op == EMU_OP_CLOSE)
            continue;
        access e{a->op, a->handle, a->name, a->result, a->type, {}, {}};
        // Payloads are copied into the record's own vectors, so they outlast emu_journal_clear().
        // The branch for the other types takes at most EMU_MAX_VALUES entries, even if the count
        // is larger.
        if (a->type == EMU_TYPE_BYTES)
            e.bytes.assign(a->bytes, a->bytes + a->count);
        else
            e.values.assign(a->values, a->values + std::min<unsigned>(a->count, EMU_MAX_VALUES));
        all.push_back(std::move(e));
    }
    return all;
}

double i2c_microseconds(const access &a)
{
    constexpr double bit_us = 2.5; // 400 kHz
    // Each byte takes eight data bits and an acknowledge bit.
    constexpr double byte_bits = 9, start_stop_bits = 2;
    const auto transaction = [&](double bytes, double extra_bits) {
        return (bytes * byte_bits + start_stop_bits + extra_bits) * bit_us;
    };
    const bool bytes = a.type == EMU_TYPE_BYTES;
    const double values = static_cast<double>(a.values.size());
    switch (a.op) {
    case EMU_OP_WRITE:
        // A 20-byte block is one transaction: (3 + 20) * 9 + 2 = 209 bits, 522.5 us. Other types
        // pay for a transaction per value: 4 * 9 + 2 = 38 bits, 95 us each.
        return bytes ? transaction(3 + static_cast<double>(a.bytes.size()), 0)
                     : values * transaction(3 + 1, 0);
    case EMU_OP_READ: // subaddress write, repeated start (1 bit), address and data
        // Reading 20 bytes takes (4 + 20) * 9 + 2 + 1 = 219 bits, 547.5 us; a single value takes
        // 48 bits, 120 us.
        return bytes ? transaction(3 + 1 + static_cast<double>(a.bytes.size()), 1)
                     : values * transaction(3 + 1 + 1, 1);
    default:
        return 0;
    }
}

access_counts count_accesses(const std::vector<access> &j)
{
    access_counts c;
    for (const access &a : j) {
        const double bus = i2c_microseconds(a);
        c.bus_us += bus;
        // Result 0 marks an accepted write that left the control as it was. Only byte writes are
        // summed here, as a share of the bus_us total above.
        if (a.op == EMU_OP_WRITE && a.result == 0 && a.type == EMU_TYPE_BYTES)
            c.bus_unchanged_bytes_us += bus;
        switch (a.op) {
        case EMU_OP_OPEN:
            ++c.opens;
            break;
        case EMU_OP_LOAD:
            ++c.loads;
            break;
        case EMU_OP_READ:
            ++c.reads;
            break;
        case EMU_OP_WRITE:
            ++c.writes;
            // The sign of the result sorts the writes: positive changed the control, negative was
            // refused, and zero is split by type. The four counters therefore add up to writes.
            if (a.result > 0)
                ++c.changing;
            else if (a.result < 0)
                ++c.refused;
            else if (a.type == EMU_TYPE_BYTES)
                ++c.unchanged_bytes;
            else
                ++c.unchanged_values;
            break;
        case EMU_OP_ENUM_NAME:
            ++c.enum_names;
            break;
        case EMU_OP_CLOSE:
            break;
        }
    }
    return c;
}

size_t cells_changed(const card_image &before, const card_image &after)
{
    size_t n = 0;
    for (const auto &[name, values] : after) {
        const auto old = before.find(name);
        // A control missing from the earlier image counts as changed; one missing from the later
        // image is not counted. {A:1, B:2} against {A:1, B:3, C:0} gives 2.
        if (old == before.end() || old->second != values)
            ++n;
    }
    return n;
}

namespace {

vl_error read_levels(const vl_vtable &t, const vl_port &port, uint32_t kind, bool processed)
{
    // The caller releases the array. Starting from null keeps the free() below harmless if the
    // call fails without setting the pointer.
    double *levels = nullptr;
    size_t count = 0;
    const vl_error r = t.get_levels(port, kind, processed, &levels, &count);
    std::free(levels);
    return r;
}

vl_error gain(const vl_vtable &t, const vl_port &port, double gain_db)
{
    vl_gain_request request{};
    request.kind = VL_GAIN_KIND_GAIN;
    request.value.gain_db = gain_db;
    return t.gain_ops[0](port, &request);
}

// Distinct, stable, non-bypass biquads.
iir_coeffs peak(int seed)
{
    // Seed 0 gives {1.02, -1.9, 0.9, -1.9, 0.92}; seed 7 shifts each coefficient by 0.007, giving
    // {1.027, -1.893, 0.893, -1.893, 0.913}.
    const double s = 0.001 * seed;
    return {1.02 + s, -1.9 + s, 0.9 - s, -1.9 + s, 0.92 - s};
}

// One value set of the session; `v` 0 or 1 selects the set.
std::vector<step> steps(int v)
{
    using T = const port_tables &;
    // These tables must be static: the returned steps keep pointers into them and run long after
    // this function has returned.
    static const iir_coeffs coeffs[2] = {peak(0), peak(7)};
    static const uint32_t channels[] = {0, 1};
    static const double mix[2][2] = {{0.0, -6.0}, {-3.0, -9.0}};
    const iir_coeffs *c = &coeffs[v];
    const double *g = mix[v];
    // Set 1 lowers the levels by 4 dB: amplifier -14, output -10, input -7, noise reference -54.
    const double d = v == 0 ? 0.0 : -4.0;
    // Both sets hold the same requests in the same order, so an index names the same request in
    // either.
    return {
        {"compensation EQ band, output",
         [c](T t) { return t.out.set_iir_band(t.output, 0, 0, 0, c); }},
        {"compensation EQ band, input",
         [c](T t) { return t.in.set_iir_band(t.input, 0, 0, 1, c); }},
        {"AUX EQ band", [c](T t) { return t.out.set_iir_band(t.output, 1, 0, 2, c); }},
        {"preset EQ band", [c](T t) { return t.out.set_iir_band(t.output, 2, 0, 1, c); }},
        {"protection EQ band", [c](T t) { return t.out.set_iir_band(t.output, 5, 0, 0, c); }},
        {"enhancement",
         [v](T t) { return t.out.set_enhancement(t.output, v == 0 ? "music" : "speech"); }},
        {"supported range",
         [v](T t) { return t.out.set_supp_freq_range(t.output, v == 0 ? 100 : 150, 16000); }},
        {"amplifier gain", [d](T t) { return t.out.set_amp_gain(t.output, -10.0 + d); }},
        {"output gain", [d](T t) { return gain(t.out, t.output, -6.0 + d); }},
        {"input gain", [d](T t) { return gain(t.in, t.input, -3.0 + d); }},
        {"mixer mode", [g](T t) { return t.out.set_mixer_mode(t.output, channels, g, 2); }},
        {"noise reference, input", [d](T t) { return t.in.set_bg_noise_ref(t.input, -50.0 + d); }},
        {"speaker loopback",
         [v](T t) { return t.no_device.set_loopback_mode(t.none, v == 0 ? 0 : 1); }},
        {"VAD", [v](T t) { return t.in.set_vad(t.input, v == 0 ? 1 : 0); }},
        {"levels, output flat", [](T t) { return read_levels(t.out, t.output, 0, true); }},
        {"levels, input high-pass", [](T t) { return read_levels(t.in, t.input, 2, true); }},
    };
}

} // namespace

std::vector<step> session_steps() { return steps(0); }

std::vector<step> session_steps_alternate() { return steps(1); }

raw_card::raw_card()
{
    // The three objects are allocated once and reused by later calls, so a timed replay does not
    // include their allocation.
    snd_ctl_elem_id_malloc(&id_);
    snd_ctl_elem_value_malloc(&value_);
    snd_ctl_elem_info_malloc(&info_);
}

raw_card::~raw_card()
{
    close();
    snd_ctl_elem_id_free(id_);
    snd_ctl_elem_value_free(value_);
    snd_ctl_elem_info_free(info_);
}

bool raw_card::open()
{
    // A second open() keeps the loaded handle, so calling it repeatedly is cheap.
    if (hctl_ != nullptr)
        return true;
    if (snd_hctl_open(&hctl_, device_name(), 0) < 0) {
        hctl_ = nullptr;
        return false;
    }
    if (snd_hctl_load(hctl_) < 0) {
        // Drops the handle whose load failed, so that the next open() tries again instead of
        // returning true.
        close();
        return false;
    }
    return true;
}

void raw_card::close()
{
    // Unlike prescribed_card::close(), this leaves alsa-lib's global configuration cached for the
    // next open.
    if (hctl_ != nullptr)
        snd_hctl_close(hctl_);
    hctl_ = nullptr;
}

// Requires a successful open(). When the control is found, value_ carries its id too, so the
// caller only has to fill in the data and write.
snd_hctl_elem_t *raw_card::find(const char *name)
{
    // The id object is shared between lookups; clearing it keeps fields of the previous one out of
    // this search.
    snd_ctl_elem_id_clear(id_);
    snd_ctl_elem_id_set_interface(id_, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id_, name);
    snd_hctl_elem_t *elem = snd_hctl_find_elem(hctl_, id_);
    if (elem != nullptr)
        snd_ctl_elem_value_set_id(value_, id_);
    return elem;
}

bool raw_card::write_bytes(const char *name, const uint8_t *data, size_t count)
{
    snd_hctl_elem_t *elem = find(name);
    if (elem == nullptr)
        return false;
    snd_ctl_elem_set_bytes(value_, const_cast<uint8_t *>(data), count);
    return snd_hctl_elem_write(elem, value_) >= 0;
}

bool raw_card::write_bytes_checked(const char *name, const uint8_t *data, size_t count)
{
    snd_hctl_elem_t *elem = find(name);
    // The null test must come first, since the info request needs an element. The count is
    // compared before the write, at the price of one more request to the card than write_bytes()
    // makes.
    if (elem == nullptr || snd_hctl_elem_info(elem, info_) != 0 ||
        snd_ctl_elem_info_get_count(info_) != count)
        return false;
    snd_ctl_elem_set_bytes(value_, const_cast<uint8_t *>(data), count);
    return snd_hctl_elem_write(elem, value_) >= 0;
}

bool raw_card::replay(const access &a, bool checked)
{
    snd_hctl_elem_t *elem = find(a.name.c_str());
    if (elem == nullptr)
        return false;
    const size_t count = a.type == EMU_TYPE_BYTES ? a.bytes.size() : a.values.size();
    if (checked &&
        (snd_hctl_elem_info(elem, info_) != 0 || snd_ctl_elem_info_get_count(info_) != count))
        return false;
    if (a.op == EMU_OP_READ)
        return snd_hctl_elem_read(elem, value_) >= 0;
    // Opens, loads and item-name queries cannot be replayed on an element and return false;
    // element_accesses() filters them out beforehand.
    if (a.op != EMU_OP_WRITE)
        return false;
    switch (a.type) {
    case EMU_TYPE_BYTES:
        snd_ctl_elem_set_bytes(value_, const_cast<uint8_t *>(a.bytes.data()), a.bytes.size());
        break;
    case EMU_TYPE_INTEGER:
        for (size_t i = 0; i < a.values.size(); ++i)
            snd_ctl_elem_value_set_integer(value_, static_cast<unsigned>(i), a.values[i]);
        break;
    case EMU_TYPE_BOOLEAN:
        for (size_t i = 0; i < a.values.size(); ++i)
            snd_ctl_elem_value_set_boolean(value_, static_cast<unsigned>(i), a.values[i]);
        break;
    // The item is set directly by its index, without the mixer and the name queries of
    // prescribed_card::enumerated_write().
    case EMU_TYPE_ENUMERATED:
        for (size_t i = 0; i < a.values.size(); ++i)
            snd_ctl_elem_value_set_enumerated(value_, static_cast<unsigned>(i),
                                              static_cast<unsigned>(a.values[i]));
        break;
    }
    return snd_hctl_elem_write(elem, value_) >= 0;
}

cold_prescribed::cold_prescribed()
{
    handle_ = dlopen(VC7E_PRESCRIBED_MODULE, RTLD_NOW | RTLD_LOCAL);
}

cold_prescribed::~cold_prescribed() { close(); }

bool cold_prescribed::replay(const std::vector<access> &set, const std::vector<std::string> &files)
{
    using replay_fn =
        bool (*)(const std::vector<access> *, const char *, const char *const *, size_t);
    const auto fn =
        handle_ == nullptr
            ? nullptr
            : reinterpret_cast<replay_fn>(dlsym(handle_, "vc7e_bench_prescribed_replay"));
    if (fn == nullptr)
        return false;
    // These pointers borrow from the strings in files, which stay unchanged until the call below
    // returns.
    std::vector<const char *> paths;
    for (const std::string &f : files)
        paths.push_back(f.c_str());
    return fn(&set, device_name(), paths.data(), paths.size());
}

void cold_prescribed::close()
{
    if (handle_ == nullptr)
        return;
    // The module's card must be destroyed while the module's code is still mapped, so this call
    // comes before dlclose().
    if (const auto fn = reinterpret_cast<void (*)()>(dlsym(handle_, "vc7e_bench_prescribed_close")))
        fn();
    dlclose(handle_);
    // Makes another close(), such as the destructor's, do nothing, and a later replay() return
    // false.
    handle_ = nullptr;
}

std::vector<access> element_accesses(const std::vector<access> &j)
{
    std::vector<access> out;
    // Keeps writes of any type but only byte reads, in their original order. Open, load, integer
    // read, byte read, write becomes byte read, write.
    for (const access &a : j)
        if (a.op == EMU_OP_WRITE || (a.op == EMU_OP_READ && a.type == EMU_TYPE_BYTES))
            out.push_back(a);
    return out;
}

namespace {

std::vector<access> emulated_initialisation_journal(bool with_init_done)
{
    emu_reset();
    plugin p;
    if (!p.loaded())
        return {};
    const port_tables t(p);
    // Starts the journal at the init call, leaving out whatever loading the plug-in recorded.
    emu_journal_clear();
    if (t.out.init(t.output, EMU_CARD_NAME) != VL_OK)
        return {};
    if (with_init_done)
        t.out.init_complete(t.output);
    // The result is built before p is destroyed, so accesses made by dsp_free are not in it.
    return journal();
}

// One access a line: op handle result type, the counts, the bytes in hex, the values, and
// after a colon the name to the end of the line (names of the codec's controls hold spaces).
void write_access(FILE *out, const access &a)
{
    std::fprintf(out, "%d %u %d %d %zu %zu", static_cast<int>(a.op), a.handle, a.result,
                 static_cast<int>(a.type), a.bytes.size(), a.values.size());
    for (uint8_t b : a.bytes)
        std::fprintf(out, " %02x", b);
    for (long v : a.values)
        std::fprintf(out, " %ld", v);
    std::fprintf(out, " :%s\n", a.name.c_str());
}

// Reads one line of write_access(), and returns false at the end of the input or at a field that
// does not parse. The two counts size the vectors first: counts 2 0 are followed by two hex bytes,
// such as 0a ff, and no values.
bool read_access(FILE *in, access &a)
{
    int op = 0, type = 0;
    size_t nbytes = 0, nvalues = 0;
    if (std::fscanf(in, "%d %u %d %d %zu %zu", &op, &a.handle, &a.result, &type, &nbytes,
                    &nvalues) != 6)
        return false;
    a.op = static_cast<emu_op>(op);
    a.type = static_cast<emu_type>(type);
    a.bytes.resize(nbytes);
    a.values.resize(nvalues);
    for (auto &b : a.bytes) {
        unsigned v = 0;
        if (std::fscanf(in, "%x", &v) != 1)
            return false;
        b = static_cast<uint8_t>(v);
    }
    for (auto &v : a.values)
        if (std::fscanf(in, "%ld", &v) != 1)
            return false;
    char name[EMU_NAME_MAX + 2];
    // The format has no conversion, so fscanf() returns 0 unless the input ends. fgets() then
    // takes the rest of the line, because %s would stop at the first space in a name.
    if (std::fscanf(in, " :") != 0 || std::fgets(name, sizeof name, in) == nullptr)
        return false;
    name[std::strcspn(name, "\n")] = '\0';
    a.name = name;
    return true;
}

} // namespace

std::vector<access> initialisation_journal(bool with_init_done)
{
    if (!on_kernel_card())
        return emulated_initialisation_journal(with_init_done);
    // The emulated codec in a child, where alsa-lib is pointed at it before its first use.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The last argument 1 replaces an inherited setting, which in this process belongs to the
        // kernel card.
        setenv("ALSA_CONFIG_PATH", emu_alsa_config_path(), 1);
        setenv("VC7E_BENCH_CARD", EMU_CARD_NAME, 1);
        FILE *out = fdopen(fds[1], "w");
        for (const access &a : emulated_initialisation_journal(with_init_done))
            write_access(out, a);
        // _exit() does not flush stdio buffers, so without this fclose() the last lines would not
        // reach the parent. _exit() also keeps the child from running the parent's exit handlers.
        std::fclose(out);
        _exit(0);
    }
    // The parent must give up its write end, or the read loop would never see the end of the pipe.
    close(fds[1]);
    std::vector<access> all;
    FILE *in = fdopen(fds[0], "r");
    for (access a{}; in != nullptr && read_access(in, a); a = access{})
        all.push_back(a);
    if (in != nullptr)
        std::fclose(in);
    int status = 0;
    // The wait comes after the pipe is drained: a child blocked on a full pipe could not exit. A
    // failed fork or an abnormal end of the child gives an empty journal, even if some lines were
    // read.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return all;
}

} // namespace bench
