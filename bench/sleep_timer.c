/* SPDX-License-Identifier: MIT */
/* Preloaded under c7ectl by bench/tuning_loop.py (LD_PRELOAD): adds up the time spent in
   clock_nanosleep, which is where the library's mandated waits (the EQ's pop suppression, the
   readback routing's settling) happen, and keeps the running total in VC7E_SLEEP_FILE so that
   the bench can take it apart from the rest of a request. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double total_ms;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                    struct timespec *remain)
{
    static int (*next)(clockid_t, int, const struct timespec *, struct timespec *);
    if (next == NULL)
        next = (int (*)(clockid_t, int, const struct timespec *, struct timespec *))dlsym(
            RTLD_NEXT, "clock_nanosleep");
    const double start = now_ms();
    const int ret = next(clock, flags, request, remain);
    total_ms += now_ms() - start;
    const char *file = getenv("VC7E_SLEEP_FILE");
    if (file != NULL) {
        char text[64];
        const int n = snprintf(text, sizeof text, "%.3f\n", total_ms);
        const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            if (write(fd, text, (size_t)n) != n) {
                /* the bench then reads the total before this one */
            }
            close(fd);
        }
    }
    return ret;
}
