/* SPDX-License-Identifier: MIT */
/* Preloaded under vc7e_bench_init_split (LD_PRELOAD): times every outermost call into the
   alsa-lib and Jansson entry points that an initialisation makes, and adds the time to the side
   (library or limit) that vc7e_call_timer_side named last, so that the split can say how much
   of each side's time is spent inside those calls and how much outside them. Calls that one of
   these functions makes to another count for the outer one only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define SIDES 3
#define ENTRIES 20

static const char *names[ENTRIES];
static double micros[SIDES][ENTRIES];
static unsigned long calls[SIDES][ENTRIES];
static int side;
static int depth;

/* With VC7E_CALL_TIMER_GAPS set: the library side's time between the end of one timed call and
   the start of the next, by the call's place in the initialisation (the same sequence in every
   run), so that the library's own time can be placed between its device calls. */
#define PLACES 400
static double gap_micros[PLACES];
static const char *gap_names[PLACES];
static int place;
static double last_end;

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* The next definition; a library that a module loaded into its own scope (Jansson, for the
   limit's module) is looked up by its name. */
static void *next_symbol(int entry, const char *name)
{
    names[entry] = name;
    void *fn = dlsym(RTLD_NEXT, name);
    static const char *const libraries[] = {"libasound.so.2", "libjansson.so.4"};
    for (size_t i = 0; fn == NULL && i < sizeof libraries / sizeof libraries[0]; ++i) {
        void *lib = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
        if (lib != NULL) {
            fn = dlsym(lib, name);
            dlclose(lib);
        }
    }
    if (fn == NULL) {
        fprintf(stderr, "call_timer: no definition of %s to forward to\n", name);
        abort();
    }
    return fn;
}

static void begin(const char *name, double start)
{
    if (side != 1 || place >= PLACES)
        return;
    if (place > 0)
        gap_micros[place] += start - last_end;
    gap_names[place++] = name;
}

static void account(int entry, double start)
{
    last_end = now_us();
    micros[side][entry] += last_end - start;
    ++calls[side][entry];
}

/* One wrapper per entry point: resolve the next definition once, time the outermost call. */
#define TIMED(entry, ret, name, params, args)                                                      \
    ret name params                                                                                \
    {                                                                                              \
        static ret(*real) params;                                                                  \
        if (real == NULL)                                                                          \
            *(void **)&real = next_symbol(entry, #name);                                           \
        if (depth++ > 0 || side == 0) {                                                            \
            ret r = real args;                                                                     \
            --depth;                                                                               \
            return r;                                                                              \
        }                                                                                          \
        double start = now_us();                                                                   \
        begin(#name, start);                                                                       \
        ret r = real args;                                                                         \
        account(entry, start);                                                                     \
        --depth;                                                                                   \
        return r;                                                                                  \
    }

typedef void obj;
TIMED(0, int, snd_hctl_open, (obj * *h, const char *n, int m), (h, n, m))
TIMED(1, int, snd_hctl_load, (obj * h), (h))
TIMED(2, int, snd_hctl_close, (obj * h), (h))
TIMED(3, int, snd_config_update_free_global, (void), ())
TIMED(4, int, snd_mixer_open, (obj * *m, int mode), (m, mode))
TIMED(5, int, snd_mixer_attach, (obj * m, const char *n), (m, n))
TIMED(6, int, snd_mixer_selem_register, (obj * m, obj *o, obj **c), (m, o, c))
TIMED(7, int, snd_mixer_load, (obj * m), (m))
TIMED(8, int, snd_mixer_close, (obj * m), (m))
TIMED(9, obj *, snd_hctl_find_elem, (obj * h, const obj *id), (h, id))
TIMED(10, int, snd_hctl_elem_info, (obj * e, obj *i), (e, i))
TIMED(11, int, snd_hctl_elem_read, (obj * e, obj *v), (e, v))
TIMED(12, int, snd_hctl_elem_write, (obj * e, obj *v), (e, v))
TIMED(13, obj *, snd_mixer_find_selem, (obj * m, const obj *id), (m, id))
TIMED(14, int, snd_mixer_selem_get_enum_items, (obj * e), (e))
TIMED(15, int, snd_mixer_selem_get_enum_item_name, (obj * e, unsigned i, size_t l, char *b),
      (e, i, l, b))
TIMED(16, int, snd_mixer_selem_set_enum_item, (obj * e, int c, unsigned i), (e, c, i))
TIMED(17, obj *, json_load_file, (const char *p, size_t f, obj *e), (p, f, e))
TIMED(18, obj *, json_load_callback, (obj * cb, obj *d, size_t f, obj *e), (cb, d, f, e))

__attribute__((visibility("default"))) void vc7e_call_timer_side(int s)
{
    side = s >= 0 && s < SIDES ? s : 0;
    if (side == 1)
        place = 0;
}

/* Per initialisation: each entry's mean time and calls for sides 1 and 2, and their sums. */
__attribute__((visibility("default"))) void vc7e_call_timer_print(FILE *out, double n, double *sum1,
                                                                  double *sum2)
{
    *sum1 = *sum2 = 0;
    fprintf(out, "%-36s %10s %7s %10s %7s\n", "inside (us per initialisation)", "library", "calls",
            "limit", "calls");
    for (int e = 0; e < ENTRIES; ++e) {
        if (names[e] == NULL || (calls[1][e] == 0 && calls[2][e] == 0))
            continue;
        fprintf(out, "%-36s %10.2f %7.2f %10.2f %7.2f\n", names[e], micros[1][e] / n,
                (double)calls[1][e] / n, micros[2][e] / n, (double)calls[2][e] / n);
        *sum1 += micros[1][e] / n;
        *sum2 += micros[2][e] / n;
    }
    if (getenv("VC7E_CALL_TIMER_GAPS") == NULL)
        return;
    fprintf(out, "library's time before its calls (us per initialisation, 0.5 us or more):\n");
    for (int k = 1; k < PLACES && gap_names[k] != NULL; ++k)
        if (gap_micros[k] / n >= 0.5)
            fprintf(out, "  before call %3d, %-34s %8.2f\n", k, gap_names[k], gap_micros[k] / n);
}
