// SPDX-License-Identifier: MIT
// The world every fuzz target runs in: the emulated card, the virtual clock, and a library
// that starts each input unloaded.
#ifndef VC7E_FUZZ_ENV_H
#define VC7E_FUZZ_ENV_H

// Once per process: ALSA reaches the emulated card, timers do not block.
void fuzz_env_setup();
// Routes alsa-lib's own string comparisons past the fuzzer's comparison trace (a no-op
// without AddressSanitizer); called by fuzz_env_setup once libasound is mapped.
void fuzz_env_find_alsa_code();
// Back to an unloaded library and a freshly reset card with an empty journal.
void fuzz_env_fresh_library();
// The release of alsa-lib's configuration that the library asked for during the input, made
// now (see config_release.cpp).
void fuzz_env_release_config();

#endif
