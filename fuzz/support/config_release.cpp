// SPDX-License-Identifier: MIT
// alsa-lib's configuration, released once an input ends instead of after every open.
//
// The library releases alsa-lib's parsed configuration after each open, so the next open reads
// and expands it again. Fuzz inputs made about 90 opens each on average, most of them failing
// on an unplugged card or an open fault (every access re-initialises and retries once), and
// parsing the configuration for each was a quarter of all the target's time. The targets are linked with --wrap=snd_config_update_free_global: the
// library's calls land here and are counted, and fuzz_env_fresh_library makes the real release
// at the end of the input. Nothing the fuzzer can observe changes: the library holds no
// configuration node of its own (it only ever calls the release), the configuration file never
// changes during a run, and each input still ends with the configuration freed, so LeakSanitizer
// and libFuzzer's count of allocations against frees see every input whole.
#include <alsa/asoundlib.h>

#include "fuzz_env.h"

extern "C" int __real_snd_config_update_free_global(void);

namespace {

unsigned long releases_asked;

} // namespace

extern "C" int __wrap_snd_config_update_free_global(void)
{
    ++releases_asked;
    return 0;
}

void fuzz_env_release_config()
{
    if (releases_asked == 0)
        return;
    releases_asked = 0;
    __real_snd_config_update_free_global();
}
