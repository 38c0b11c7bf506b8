// SPDX-License-Identifier: MIT
// The port slots on arbitrary call sequences. Each input starts from an unloaded library on a
// freshly reset card; the first byte chooses whether it is initialised first (most inputs) or
// left unloaded, the rest is decoded into slot calls and device faults.
#include <cstdint>

#include "fuzz_env.h"
#include "plugin/lifecycle.h"
#include "slots_decoder.h"
#include "vantrel_emu/emu.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_env_setup();
    fuzz_env_fresh_library();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] != 0xEE)
        (void)plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME);
    slots_run(data + 1, size - 1);
    // The reset comes at the end, so that the next input starts as this one did and this one's
    // heap is gone before libFuzzer counts it: libFuzzer re-runs an input under a full leak
    // check whenever it allocated more than it freed, which a library left loaded always did.
    fuzz_env_fresh_library();
    return 0;
}
