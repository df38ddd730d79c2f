/* Paired wall-time runs of two programs, for the start-up figure of
   bench/figures.py: runs A and B one after the other, PAIRS times, the order
   within the pair alternating, each with standard input from INPUT and
   standard output and error to /dev/null. Prints one line per pair, the
   wall time of A's run and of B's in ns: from just before the spawn to the
   reaped exit. Fails if a run does not end with status 0.

   Usage: pair_runs PAIRS INPUT A B */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long run(const char* prog, const char* input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)prog, NULL};
    pid_t pid;
    int status;
    const long long start = now_ns();
    if (posix_spawn(&pid, prog, &actions, NULL, argv, environ) != 0 || waitpid(pid, &status, 0) != pid) {
        perror(prog);
        exit(2);
    }
    const long long stop = now_ns();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: ended with status %d\n", prog, status);
        exit(2);
    }
    return stop - start;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: pair_runs PAIRS INPUT A B\n");
        return 2;
    }
    const long pairs = strtol(argv[1], NULL, 10);
    for (long i = 0; i < pairs; ++i) {
        long long a, b;
        if (i % 2 == 0) {
            a = run(argv[3], argv[2]);
            b = run(argv[4], argv[2]);
        } else {
            b = run(argv[4], argv[2]);
            a = run(argv[3], argv[2]);
        }
        printf("%lld %lld\n", a, b);
    }
    return 0;
}
