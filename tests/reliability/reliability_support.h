// SPDX-License-Identifier: MIT
// What the reliability suites share: a library that starts every run unloaded on a freshly
// reset card, the tables of the ports the framework manages, whole-card images, and the
// journal read back as "which handle did what".
#ifndef VC7E_TESTS_RELIABILITY_SUPPORT_H
#define VC7E_TESTS_RELIABILITY_SUPPORT_H

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "config/limiter_defaults.h"
#include "cutils/timer.h"
#include "dsp/dsp_state.h"
#include "logcapture.h"
#include "plugin/lifecycle.h"
#include "vantrel/common.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_emu/card_image.h"
#include "vantrel_emu/emu.h"

extern "C" vl_error vl_vtable_export(const vl_port *port, vl_vtable *table);

namespace rel {

// Back to an unloaded library, as a new process has it: dsp_free releases what the library
// holds on the heap, the records are plain data.
inline void fresh_library()
{
    dsp_free();
    plugin_reset_lifecycle();
    dsp_state = dsp_state_record{};
    dsp_config.limiter = config_limiter_defaults();
    emu_reset();
    logcap_clear();
}

// A fresh library on a fresh card with virtual time; after each case the faults are cleared and
// the library freed.
class FreshSession : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cu_clock_use_virtual(true);
        fresh_library();
    }
    void TearDown() override
    {
        emu_clear_faults();
        dsp_free();
    }
};

struct port_tables {
    vl_port output = vl_port_device_output(0, 0);
    vl_port output_ch0 = vl_port_device_output_channel(0, 0, 0);
    vl_port input = vl_port_device_input(0, 0);
    vl_port input_ch0 = vl_port_device_input_channel(0, 0, 0);
    vl_port none = vl_port_none(0);
    vl_vtable out{}, out_ch0{}, in{}, in_ch0{}, no_device{};

    port_tables()
    {
        vl_vtable_export(&output, &out);
        vl_vtable_export(&output_ch0, &out_ch0);
        vl_vtable_export(&input, &in);
        vl_vtable_export(&input_ch0, &in_ch0);
        vl_vtable_export(&none, &no_device);
    }
};

using emu_image::card_image;
using emu_image::card_snapshot;

inline std::set<std::string> card_differences(const card_image &a, const card_image &b)
{
    std::set<std::string> names;
    for (const auto &[name, values] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != values)
            names.insert(name);
    }
    for (const auto &[name, values] : b)
        if (a.find(name) == a.end())
            names.insert(name);
    return names;
}

inline std::string join(const std::set<std::string> &names)
{
    std::string text;
    for (const std::string &n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// One device access of the journal, with whether it was made through a short-lived simple
// mixer handle (which never retries) rather than the library's long-lived control handle.
struct access {
    emu_op op;
    std::string name;
    emu_type type;
    unsigned int handle;
    bool mixer;
};

// The counted accesses since the last journal clear, in order: entry k-1 is access number k.
inline std::vector<access> journal_accesses()
{
    std::set<unsigned int> mixer_handles;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op == EMU_OP_ENUM_NAME ||
            ((a->op == EMU_OP_READ || a->op == EMU_OP_WRITE) && a->type == EMU_TYPE_ENUMERATED))
            mixer_handles.insert(a->handle);
    }
    std::vector<access> all;
    for (size_t i = 0; i < emu_journal_size(); ++i) {
        const emu_access *a = emu_journal_at(i);
        if (a->op == EMU_OP_CLOSE)
            continue;
        all.push_back({a->op, a->name, a->type, a->handle, mixer_handles.count(a->handle) > 0});
    }
    return all;
}

inline const char *op_name(emu_op op)
{
    switch (op) {
    case EMU_OP_OPEN: return "open";
    case EMU_OP_LOAD: return "load";
    case EMU_OP_READ: return "read";
    case EMU_OP_WRITE: return "write";
    case EMU_OP_ENUM_NAME: return "enum-name";
    default: return "close";
    }
}

inline bool logged_at(int priority)
{
    for (const logcap::entry &e : logcap::entries())
        if (e.priority == priority)
            return true;
    return false;
}

inline bool logged_error_or_warning() { return logged_at(LOG_ERR) || logged_at(LOG_WARNING); }

// Every n-th k of a sweep (VC7E_SWEEP_STRIDE), so that slow runs (valgrind) can thin it out.
inline unsigned long sweep_stride()
{
    const char *env = std::getenv("VC7E_SWEEP_STRIDE");
    const long v = env != nullptr ? std::atol(env) : 1;
    return v > 0 ? static_cast<unsigned long>(v) : 1UL;
}

} // namespace rel

#endif
