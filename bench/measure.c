/* Runs one command and prints what it cost, from the kernel's accounting of
 * that process alone (wait4's rusage), so the shell that starts it does not
 * count:  CPU_SECONDS WALL_SECONDS PEAK_RSS_KIB EXIT_STATUS
 * CPU time is user plus system time. Standard input comes from IN and
 * standard output goes to OUT (default /dev/null for both); standard error
 * is left alone.
 * Usage: measure [-i IN] [-o OUT] PROGRAM [ARG...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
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

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    const char* in = "/dev/null";
    const char* out = "/dev/null";
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        if (strcmp(argv[first], "-i") == 0) in = argv[first + 1];
        else if (strcmp(argv[first], "-o") == 0) out = argv[first + 1];
        else break;
        first += 2;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: measure [-i IN] [-o OUT] PROGRAM [ARG...]\n");
        return 2;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const double start = now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[first], &actions, NULL, argv + first, environ);
    if (spawned != 0) {
        fprintf(stderr, "measure: %s: %s\n", argv[first], strerror(spawned));
        return 2;
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("measure: wait4");
        return 2;
    }
    const double wall = now() - start;
    printf("%.6f %.6f %ld %d\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), wall,
           usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
