// SPDX-License-Identifier: MIT
// Hosts the plug-in as the framework does: dlopen the shared object, look up vl_vtable_export,
// make a table per port and call its slots. Exported functions that a test calls besides the
// slots (config_load, alsa_read_bytes) are looked up by name too.
#ifndef VC7E_TEST_PLUGIN_HOST_H
#define VC7E_TEST_PLUGIN_HOST_H

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cutils/timer.h"
#include "emu_fixture.h"
#include "logcapture.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_emu/emu.h"

namespace e2e {

// The card the sessions run on: the emulated codec, or the kernel card that VC7E_TEST_CARD
// names (in the VM, filled with the program's cells by c7e-kcard). Cells are then read back
// through hctl; VC7E_TEST_CARD_RESET (a shell command) gives every case the initial cells.
inline const char *kernel_card()
{
    const char *card = std::getenv("VC7E_TEST_CARD");
    return card != nullptr && card[0] != '\0' ? card : nullptr;
}

inline const char *card() { return kernel_card() != nullptr ? kernel_card() : "emu"; }

// One element of the kernel card read through hctl into `value`; false when it is not there.
inline bool read_kernel_cell(const char *name, snd_ctl_elem_value_t *value,
                             snd_ctl_elem_info_t *info)
{
    snd_hctl_t *hctl = nullptr;
    const std::string device = std::string("hw:") + kernel_card();
    if (snd_hctl_open(&hctl, device.c_str(), 0) < 0)
        return false;
    bool ok = false;
    if (snd_hctl_load(hctl) == 0) {
        snd_ctl_elem_id_t *id = nullptr;
        snd_ctl_elem_id_alloca(&id);
        snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id, name);
        snd_hctl_elem_t *e = snd_hctl_find_elem(hctl, id);
        ok = e != nullptr && snd_hctl_elem_info(e, info) == 0 && snd_hctl_elem_read(e, value) == 0;
    }
    snd_hctl_close(hctl);
    return ok;
}

// Calls fn(value, info) on one element of the kernel card, or answers -1 when it is not there.
template <typename Fn> int with_kernel_cell(const char *name, Fn fn)
{
    snd_ctl_elem_value_t *value = nullptr;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_info_alloca(&info);
    if (!read_kernel_cell(name, value, info))
        return -1;
    return fn(value, info);
}

// The card's bytes of a byte control (count read, or -1), as emu_get_bytes gives them.
inline int card_bytes(const char *name, uint8_t *out, size_t size)
{
    if (kernel_card() == nullptr)
        return emu_get_bytes(name, out, size);
    return with_kernel_cell(name, [&](snd_ctl_elem_value_t *value, snd_ctl_elem_info_t *info) {
        const size_t count = std::min<size_t>(snd_ctl_elem_info_get_count(info), size);
        std::memcpy(out, snd_ctl_elem_value_get_bytes(value), count);
        return static_cast<int>(count);
    });
}

// The values of an integer or boolean control, as emu_get_values gives them.
inline int card_values(const char *name, long *out, size_t size)
{
    if (kernel_card() == nullptr)
        return emu_get_values(name, out, size);
    return with_kernel_cell(name, [&](snd_ctl_elem_value_t *value, snd_ctl_elem_info_t *info) {
        const size_t count = std::min<size_t>(snd_ctl_elem_info_get_count(info), size);
        for (size_t i = 0; i < count; ++i)
            out[i] = snd_ctl_elem_value_get_integer(value, static_cast<unsigned int>(i));
        return static_cast<int>(count);
    });
}

// The selected item's name of an enumerated control, as emu_get_enum_item gives it.
inline int card_enum_item(const char *name, char *out, size_t size)
{
    if (kernel_card() == nullptr)
        return emu_get_enum_item(name, out, size);
    return with_kernel_cell(name, [&](snd_ctl_elem_value_t *value, snd_ctl_elem_info_t *info) {
        snd_ctl_t *ctl = nullptr;
        const std::string device = std::string("hw:") + kernel_card();
        if (snd_ctl_open(&ctl, device.c_str(), 0) < 0)
            return -1;
        snd_ctl_elem_info_set_item(info, snd_ctl_elem_value_get_enumerated(value, 0));
        const int ret = snd_ctl_elem_info(ctl, info);
        if (ret == 0)
            std::snprintf(out, size, "%s", snd_ctl_elem_info_get_item_name(info));
        snd_ctl_close(ctl);
        return ret;
    });
}

class plugin_host {
public:
    plugin_host() { handle_ = dlopen(VC7E_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL); }
    ~plugin_host()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    plugin_host(const plugin_host &) = delete;
    plugin_host &operator=(const plugin_host &) = delete;

    bool loaded() const { return handle_ != nullptr; }

    template <typename Fn> Fn symbol(const char *name) const
    {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

    // The table of one port, and the export's result.
    vl_vtable table(const vl_port &port, vl_error *result = nullptr) const
    {
        const auto export_fn = symbol<vl_vtable_export_fn>("vl_vtable_export");
        vl_vtable t{};
        const vl_error ret = export_fn(&port, &t);
        if (result != nullptr)
            *result = ret;
        return t;
    }

private:
    void *handle_ = nullptr;
};

// The ports a framework manages for this codec.
struct ports {
    vl_port output = vl_port_device_output(0, 0);
    vl_port output_left = vl_port_device_output_channel(0, 0, 0);
    vl_port input = vl_port_device_input(0, 0);
    vl_port input_left = vl_port_device_input_channel(0, 0, 0);
    vl_port input_right = vl_port_device_input_channel(0, 0, 1);
    vl_port none = vl_port_none(0);
};

inline bool same_file(const char *a, const char *b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    return std::string(std::istreambuf_iterator<char>(fa), {}) ==
           std::string(std::istreambuf_iterator<char>(fb), {});
}

// The library reads its configuration only from the fixed system paths. Where the shipped file
// is installed there, the initialisation has loaded it; otherwise the host loads the repository's
// copy through the exported config_load after the initialisation, as the initialisation would
// have (the log is cleared first). False, with the reason, when another configuration is in
// effect.
inline ::testing::AssertionResult use_shipped_configuration(const plugin_host &host)
{
    const char *installed = host.symbol<const char *(*)()>("dsp_def_get_conf_path")();
    const char *user = host.symbol<const char *(*)()>("dsp_def_get_user_conf_path")();
    if (std::ifstream(user).good())
        return ::testing::AssertionFailure() << "an override configuration is installed";
    if (std::ifstream(installed).good()) {
        if (same_file(installed, VC7E_SHIPPED_CONF))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "another configuration is installed";
    }
    using config_load_fn = vl_error (*)(const char *, const char *);
    const auto config_load = host.symbol<config_load_fn>("config_load");
    logcap_clear(); // the log then holds what loading the shipped file said
    if (config_load(VC7E_SHIPPED_CONF, user) != VL_OK)
        return ::testing::AssertionFailure() << "config_load failed";
    return ::testing::AssertionSuccess();
}

using emu_test::writes_of;

// Names of the element writes the device accepted since the journal was cleared, in order.
inline std::vector<std::string> written() { return emu_test::accepted_writes(); }

// Names of the byte writes that carried exactly these bytes.
inline std::vector<std::string> writes_carrying(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op == EMU_OP_WRITE && a->result >= 0 && a->type == EMU_TYPE_BYTES &&
            a->count == bytes.size() && std::equal(bytes.begin(), bytes.end(), a->bytes))
            names.emplace_back(a->name);
    }
    return names;
}

inline double cell(const char *name, size_t word = 0)
{
    uint8_t b[4 * 64] = {};
    const int n = card_bytes(name, b, sizeof b);
    EXPECT_GE(n, static_cast<int>(4 * (word + 1))) << name;
    if (n < static_cast<int>(4 * (word + 1)))
        return -1000.0;
    const uint8_t *p = b + 4 * word;
    const uint32_t w = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return emu_word_to_523(w);
}

inline std::array<long, 2> values(const char *name)
{
    std::array<long, 2> v{-1, -1};
    EXPECT_EQ(card_values(name, v.data(), v.size()), 2) << name;
    return v;
}

// A parameter word: value times 2^23, truncated toward zero, 28-bit two's complement.
inline std::vector<uint8_t> word_bytes(double value)
{
    const auto n = static_cast<int64_t>(std::trunc(value * 8388608.0));
    const uint32_t w = static_cast<uint32_t>(n) & 0x0FFFFFFFu;
    return {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
}

// A biquad as the DSP holds it: b0, b1, b2, -a1, -a2 as 5.23 words.
inline std::vector<uint8_t> biquad_image(const iir_coeffs &c)
{
    std::vector<uint8_t> out;
    for (double v : {c.b0, c.b1, c.b2, -c.a1, -c.a2}) {
        const std::vector<uint8_t> w = word_bytes(v);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

inline double linear(double db) { return std::pow(10.0, db / 20.0); }

inline vl_gain_request gain_request(double gain_db)
{
    vl_gain_request r{};
    r.kind = VL_GAIN_KIND_GAIN;
    r.value.gain_db = gain_db;
    return r;
}

inline vl_gain_request mute_request(int32_t muted)
{
    vl_gain_request r{};
    r.kind = VL_GAIN_KIND_MUTE;
    r.value.muted = muted;
    return r;
}

struct levels {
    vl_error result = VL_ERR_FAILED;
    std::vector<double> values;
};

inline levels read_levels(const vl_vtable &t, const vl_port &port, uint32_t kind, bool processed)
{
    levels out;
    double *array = nullptr;
    size_t count = 0;
    out.result = t.get_levels(port, kind, processed, &array, &count);
    if (out.result == VL_OK) {
        out.values.assign(array, array + count);
        free(array);
    }
    return out;
}

// Skips a case on a kernel card, naming what of the emulated codec it needs.
#define E2E_NEEDS_EMULATOR(why)                                                                  \
    do {                                                                                          \
        if (::e2e::kernel_card() != nullptr)                                                      \
            GTEST_SKIP() << "on a kernel card: needs the emulated codec's " << (why);            \
    } while (0)

// Every test starts from the default program with the virtual clock, an empty journal and log.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.loaded()) << dlerror();
        ASSERT_EQ(emu_reset(), 0);
        const char *reset = std::getenv("VC7E_TEST_CARD_RESET");
        if (kernel_card() != nullptr && reset != nullptr && reset[0] != '\0') {
            ASSERT_EQ(std::system(reset), 0) << reset;
        }
        cu_clock_use_virtual(true);
        cu_clock_reset_counters();
        logcap_clear();
    }

    void TearDown() override
    {
        if (host.loaded())
            host.table(p.output).free();
    }

    plugin_host host;
    ports p;
};

} // namespace e2e

#endif
