/* SPDX-License-Identifier: MIT */
/* The median wall time of a command run again and again, for the cell-request benchmark where
   no Python runs (scripts/bench-cells-vm.sh, inside the VM's busybox). Runs i = 0..RUNS-1 take
   the commands given in turn (two writes of different values, so that every run changes the
   cell), after three untimed runs that warm the page cache and the loader. Standard input is
   FILE (-i, opened afresh for each run) or /dev/null; output is discarded. Prints the median in
   milliseconds; a run that fails stops it with the command's status.
     run_timer RUNS [-i FILE] -- COMMAND [ARGS...] [-- COMMAND [ARGS...]]... */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 8

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Runs one command to its end; its time in ms, or exits on a failure. */
static double run(char **argv, const char *input)
{
    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("run_timer: fork");
        exit(1);
    }
    if (child == 0) {
        const int in = open(input != NULL ? input : "/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
            _exit(126);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        perror("run_timer: waitpid");
        exit(1);
    }
    const double spent = now_ms() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "run_timer: %s: exit %d\n", argv[0],
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        exit(1);
    }
    return spent;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fputs("usage: run_timer RUNS [-i FILE] -- COMMAND [ARGS...] [-- COMMAND...]...\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]);
    int at = 2;
    const char *input = NULL;
    if (strcmp(argv[at], "-i") == 0 && at + 1 < argc) {
        input = argv[at + 1];
        at += 2;
    }
    char **commands[MAX_COMMANDS];
    int count = 0;
    for (; at < argc; ++at) {
        if (strcmp(argv[at], "--") != 0)
            continue;
        argv[at] = NULL; /* ends the command before it */
        if (at + 1 < argc && count < MAX_COMMANDS)
            commands[count++] = &argv[at + 1];
    }
    if (runs < 1 || count == 0) {
        fputs("run_timer: RUNS of 1 or more and a command after '--' are needed\n", stderr);
        return 2;
    }
    for (int i = 0; i < 3; ++i)
        run(commands[i % count], input);
    double *times = calloc((size_t)runs, sizeof *times);
    if (times == NULL)
        return 1;
    for (int i = 0; i < runs; ++i)
        times[i] = run(commands[i % count], input);
    qsort(times, (size_t)runs, sizeof *times, by_value);
    const double median =
        runs % 2 == 1 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
    printf("%.3f\n", median);
    free(times);
    return 0;
}
