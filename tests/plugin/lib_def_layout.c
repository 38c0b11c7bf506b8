/* SPDX-License-Identifier: MIT */
/* Reads g_lib_def from the loaded plug-in the way the framework does: by fixed byte offsets,
   without the plug-in's headers, so a layout change on any target shows here.
   Usage: plugin_lib_def_layout path/to/libvantrel_c7e.so.0 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void check_u64(const unsigned char *rec, size_t offset, uint64_t want, const char *what)
{
    uint64_t got;
    memcpy(&got, rec + offset, sizeof got);
    if (got != want) {
        fprintf(stderr, "%s at %zu: %llu, expected %llu\n", what, offset,
                (unsigned long long)got, (unsigned long long)want);
        ++failures;
    }
}

static void check_byte(const unsigned char *rec, size_t offset, unsigned want, const char *what)
{
    if (rec[offset] != want) {
        fprintf(stderr, "%s at %zu: %u, expected %u\n", what, offset, rec[offset], want);
        ++failures;
    }
}

static void check_u32(const unsigned char *rec, size_t offset, uint32_t want, const char *what)
{
    uint32_t got;
    memcpy(&got, rec + offset, sizeof got);
    if (got != want) {
        fprintf(stderr, "%s at %zu: 0x%X, expected 0x%X\n", what, offset, (unsigned)got,
                (unsigned)want);
        ++failures;
    }
}

static void check_text(const unsigned char *rec, size_t offset, const char *want, const char *what)
{
    const char *got;
    memcpy(&got, rec + offset, sizeof got);
    if (got == NULL || strcmp(got, want) != 0) {
        fprintf(stderr, "%s at %zu: \"%s\", expected \"%s\"\n", what, offset,
                got == NULL ? "(null)" : got, want);
        ++failures;
    }
}

/* The getters must agree with the record; looked up by name as a framework tool would. */
static void check_getter(void *handle, const char *name, uint64_t want)
{
    void *sym = dlsym(handle, name);
    size_t (*getter)(void);
    if (sym == NULL) {
        fprintf(stderr, "%s not exported\n", name);
        ++failures;
        return;
    }
    memcpy(&getter, &sym, sizeof getter);
    if ((uint64_t)getter() != want) {
        fprintf(stderr, "%s returns %llu, expected %llu\n", name,
                (unsigned long long)getter(), (unsigned long long)want);
        ++failures;
    }
}

int main(int argc, char **argv)
{
    void *handle;
    const unsigned char *rec;

    if (argc != 2) {
        fprintf(stderr, "usage: %s libvantrel_c7e.so.0\n", argv[0]);
        return 2;
    }
    handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    rec = (const unsigned char *)dlsym(handle, "g_lib_def");
    if (rec == NULL) {
        fprintf(stderr, "g_lib_def not exported\n");
        return 1;
    }

    check_u64(rec, 0, 2, "input_channels");
    check_u64(rec, 8, 1, "output_channels");
    check_u64(rec, 16, 5, "speaker_comp_eq_bands");
    check_u64(rec, 24, 10, "speaker_aux_eq_bands");
    check_u64(rec, 32, 5, "mic_comp_eq_bands");
    check_u64(rec, 40, 10, "mic_aux_eq_bands");
    check_u64(rec, 48, 2, "protection_eq_bands");
    check_byte(rec, 56, 1, "has_limiter");
    check_byte(rec, 57, 0, "has_limiter_with_delay");
    check_byte(rec, 58, 1, "splitted_compressors");
    check_byte(rec, 59, 0, "has_xo");
    check_byte(rec, 60, 1, "has_vad");
    check_byte(rec, 61, 0, "has_right_input_readback");
    check_u32(rec, 64, 0xC7E00Du, "library_version");
    check_text(rec, 72, "c7e", "library_name");
    check_text(rec, 80, "/usr/share/vantrel/conf/lib/c7e.json", "conf_path");
    check_text(rec, 88, "/etc/dynamic/vantrel/conf/lib/c7e.json", "user_conf_path");

    check_getter(handle, "dsp_def_get_input_channels", 2);
    check_getter(handle, "dsp_def_get_output_channels", 1);
    check_getter(handle, "dsp_def_get_protection_eq_bands", 2);

    dlclose(handle);
    if (failures != 0) {
        fprintf(stderr, "%d layout check(s) failed\n", failures);
        return 1;
    }
    printf("g_lib_def layout as expected\n");
    return 0;
}
