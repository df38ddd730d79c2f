// Starts a program with non-blocking standard handles, as a careless parent
// leaves them:
//
//   nonblocking set PROGRAM ARGS...     makes descriptors 0 and 1 non-blocking
//                                       and becomes PROGRAM
//   nonblocking pipes PROGRAM ARGS...   runs PROGRAM on two pipes whose
//                                       program ends are non-blocking, and
//                                       relays them to its own standard input
//                                       and output, slowly: the output is
//                                       read only once the pipe is full or the
//                                       program waits for input, and the input
//                                       is given only once the program has
//                                       waited for it a while
//
// In both forms the program's reads find no data and, with enough output,
// its writes find no room. `pipes` ends with the program's exit status.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the relay lets the program find its handles not ready.
constexpr int kHoldMs = 200;

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::_Exit(127);
}

void set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        die("fcntl");
}

[[noreturn]] void become(char** argv)
{
    execvp(argv[0], argv);
    die("execvp");
}

// Bytes waiting in the pipe `fd`.
int pending(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Reads what `from` has and writes it to `to` (blocking); false at its end.
bool relay(int from, int to)
{
    char buf[65536];
    const ssize_t k = read(from, buf, sizeof buf);
    if (k < 0 && errno == EINTR)
        return true;
    if (k <= 0)
        return false;
    for (ssize_t done = 0; done < k;) {
        const ssize_t w = write(to, buf + done, static_cast<size_t>(k - done));
        if (w < 0 && errno == EPIPE)
            return false; // the program has gone
        if (w < 0 && errno != EINTR)
            die("write");
        done += w > 0 ? w : 0;
    }
    return true;
}

int run_on_pipes(char** argv)
{
    int in[2], out[2];
    if (pipe(in) < 0 || pipe(out) < 0)
        die("pipe");
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (const int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        set_nonblocking(0);
        set_nonblocking(1);
        become(argv);
    }
    close(in[0]);
    close(out[1]);
    const int capacity = fcntl(out[0], F_GETPIPE_SZ);

    // Phase 1, nothing read or given: the program fills the pipe or comes
    // to wait for input (its output stops growing), then is left waiting.
    int last = -1;
    for (int rounds = 0; rounds < 50; ++rounds) {
        const int now = pending(out[0]);
        pollfd p{out[0], POLLHUP, 0};
        if (now >= capacity || (now == last && now > 0) || (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0))
            break;
        last = now;
        usleep(kHoldMs * 1000);
    }
    usleep(kHoldMs * 1000);

    // Phase 2: the output is relayed as it comes; the input waits until the
    // output has been quiet for a while (the program waits for it).
    bool input_open = true;
    bool output_open = true;
    while (output_open) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, kHoldMs);
        if (ready < 0 && errno != EINTR)
            die("poll");
        if (ready > 0)
            output_open = relay(out[0], 1);
        else if (ready == 0 && input_open && !relay(0, in[1])) {
            close(in[1]);
            input_open = false;
        }
    }
    if (input_open)
        close(in[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: nonblocking set|pipes PROGRAM ARGS...\n", stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "set") == 0) {
        set_nonblocking(0);
        set_nonblocking(1);
        become(argv + 2);
    }
    return run_on_pipes(argv + 2);
}
