/* Runs two commands alternately, many times each, with standard output on
 * /dev/null, and prints for each the mean wall time per run and the largest
 * peak resident set size seen. Running them side by side means both see the
 * same machine load.
 * Usage: runner RUNS PROGRAM_A IMAGE PROGRAM_B IMAGE */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* One run; adds its wall time and raises *peak_kib to its peak RSS. */
static int run_once(char* program, char* image, double* total, long* peak_kib) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {program, image, NULL};
    const double start = now();
    pid_t pid;
    if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0) return -1;
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    *total += now() - start;
    if (usage.ru_maxrss > *peak_kib) *peak_kib = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: runner RUNS PROGRAM_A IMAGE PROGRAM_B IMAGE\n");
        return 2;
    }
    const long runs = atol(argv[1]);
    double total[2] = {0, 0};
    long peak[2] = {0, 0};
    for (long i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            if (run_once(argv[2 + 2 * which], argv[3 + 2 * which], &total[which], &peak[which]) != 0) {
                fprintf(stderr, "runner: %s failed\n", argv[2 + 2 * which]);
                return 1;
            }
        }
    }
    printf("%.1f %ld %.1f %ld\n", total[0] / runs * 1e6, peak[0], total[1] / runs * 1e6, peak[1]);
    return 0;
}
