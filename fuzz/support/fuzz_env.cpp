// SPDX-License-Identifier: MIT
// The world every fuzz target runs in: the emulated card, the virtual clock, and a library
// that starts each input unloaded.
#include "fuzz_env.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "config/config_record.h"
#include "config/limiter_defaults.h"
#include "cutils/timer.h"
#include "dsp/dsp_state.h"
#include "plugin/lifecycle.h"
#include "vantrel_c7e/dsp.h"
#include "vantrel_emu/emu.h"

void fuzz_env_setup()
{
    setenv("ALSA_CONFIG_PATH", emu_alsa_config_path(), 1);
    // alsa-lib unloads the card's control module whenever no handle uses it; its coverage
    // counters must outlive that, so the module is pinned for the life of the process.
    if (dlopen(VC7E_EMU_MODULE, RTLD_NOW | RTLD_NODELETE) == nullptr)
        std::fprintf(stderr, "cannot pin %s: %s\n", VC7E_EMU_MODULE, dlerror());
    fuzz_env_find_alsa_code();
    cu_clock_use_virtual(true);
    emu_reset();
}

void fuzz_env_fresh_library()
{
    // As a new process has it: dsp_free releases every heap object the library holds, the
    // records are plain data.
    dsp_free();
    plugin_reset_lifecycle();
    dsp_state = dsp_state_record{};
    dsp_config.limiter = config_limiter_defaults();
    fuzz_env_release_config();
    // The next input must start as a new process does, with no configuration parsed: one that
    // found it cached would take other paths through alsa-lib than its file does alone.
    if (snd_config != nullptr) {
        std::fprintf(stderr, "alsa-lib's configuration outlived the input\n");
        std::abort();
    }
    emu_reset();
    cu_clock_reset_counters();
}
