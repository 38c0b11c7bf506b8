// SPDX-License-Identifier: MIT
// LeakSanitizer's built-in suppressions for these suites (read only when it runs).
extern "C" const char *__lsan_default_suppressions();

// alsa-lib: snd_hctl_load returns without freeing its element id list when an element's add
// callback fails (the simple mixer's load, with a device fault on one of its reads).
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:snd_ctl_elem_list_alloc_space\n";
}
