// SPDX-License-Identifier: MIT
// The port slots on arbitrary call sequences, for AFL++: the same inputs and decoder as
// slots_fuzz, but the initialisation is made once and every input runs in a fresh copy of the
// process taken after it (AFL++'s deferred fork server). Nothing of one input reaches the next,
// and an input replays from its file alone: `slots_afl FILE` (or the file on standard input)
// makes the same initialisation and then runs it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_env.h"
#include "plugin/lifecycle.h"
#include "slots_decoder.h"
#include "vantrel_emu/emu.h"

#ifndef __AFL_FUZZ_TESTCASE_LEN
// Built without AFL++'s compiler (a replay tool only): the input comes from the file.
#define __AFL_FUZZ_INIT()
#define __AFL_INIT()
#define VC7E_AFL_NO_SHARED_MEMORY 1
#endif

__AFL_FUZZ_INIT();

namespace {

std::vector<uint8_t> read_all(FILE *f)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

// The input as slots_fuzz runs it after its own initialisation: a first byte of 0xEE asks for
// an unloaded library, which here means taking back the initialisation the copy starts from.
void run_input(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    if (data[0] == 0xEE)
        fuzz_env_fresh_library();
    slots_run(data + 1, size - 1);
}

} // namespace

int main(int argc, char **argv)
{
    fuzz_env_setup();
    fuzz_env_fresh_library();
    // What slots_fuzz does at the start of most inputs. alsa-lib's configuration stays parsed,
    // as it does during a slots_fuzz input (its release waits for the end of the input).
    (void)plugin_init(vl_port_device_output(0, 0), EMU_CARD_NAME);

    if (argc > 1) {
        FILE *f = std::fopen(argv[1], "rb");
        if (f == nullptr) {
            std::perror(argv[1]);
            return 2;
        }
        const std::vector<uint8_t> bytes = read_all(f);
        std::fclose(f);
        run_input(bytes.data(), bytes.size());
        return 0;
    }

    // Every input starts here, in a fresh copy of the initialised process.
    __AFL_INIT();
#ifdef VC7E_AFL_NO_SHARED_MEMORY
    const std::vector<uint8_t> bytes = read_all(stdin);
    run_input(bytes.data(), bytes.size());
#else
    const uint8_t *data = __AFL_FUZZ_TESTCASE_BUF;
    run_input(data, __AFL_FUZZ_TESTCASE_LEN);
#endif
    // The copy ends here: its heap goes with it. Leaks are libFuzzer's to find (slots_fuzz).
    _exit(0);
}
