// The harness on Linux: fork, exec, pipes, pseudo-terminals.
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <tuple>
#include <unistd.h>

namespace harness {

namespace {

// Bounds a whole run in pump, not a single wait. The terminal sessions take their own limits as
// arguments.
constexpr int kRunTimeoutMs = 30000;

// _Exit leaves without flushing stdio buffers or running exit handlers, which a forked child holds
// as copies of its parent's. In the parent it ends the whole test program.
[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::_Exit(127);
}

void move_fd(int from, int to)
{
    // With equal numbers the close below would shut the very descriptor that was asked for.
    if (from == to)
        return;
    // The copy made by dup2 does not carry close-on-exec, so it survives the exec while the pipe
    // ends opened with O_CLOEXEC vanish.
    if (dup2(from, to) < 0)
        die("dup2");
    close(from);
}

// Called in the forked child only, and never comes back: either execvp replaces the process or die
// ends it with 127.
void exec_child(const std::string& program, const Options& options)
{
    if (options.address_space_limit != 0) {
        rlimit limit{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    // The prefix command comes first and takes the program and its arguments as its own:
    // {"strace", "-qq"} with program p and argument x runs "strace -qq p x".
    std::vector<std::string> words = options.prefix;
    words.push_back(program);
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change or grow from here until
    // execvp.
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // run ignores SIGPIPE in the parent, and an ignored signal stays ignored across exec; the
    // program is to start with the default action.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& entry : options.env) {
        // Only the first '=' divides: "A=b=c" sets A to "b=c". An entry without one sets that name
        // to an empty value.
        const size_t eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), eq == std::string::npos ? "" : entry.c_str() + eq + 1, 1);
    }
    // Last, so that a small limit bears on the program alone.
    for (const Limit& l : options.limits) {
        rlimit limit{l.value, l.value};
        if (setrlimit(l.resource, &limit) != 0)
            die("setrlimit");
    }
    execvp(argv[0], argv.data());
    die("execvp");
}

// A new file, already unlinked: it goes away with its last descriptor.
int temporary_file(const char* pattern)
{
    // mkstemp writes the chosen name over the XXXXXX of this copy, and unlink needs that name.
    std::string path = pattern;
    const int fd = mkstemp(path.data());
    if (fd < 0)
        die("mkstemp");
    unlink(path.c_str());
    return fd;
}

std::string file_text(int fd)
{
    std::string text;
    char buf[65536];
    ssize_t k;
    off_t offset = 0;
    // The file offset is shared with the child, whose writes moved it. pread goes by its own
    // offset, so the text is read from the first byte wherever the child stopped.
    while ((k = pread(fd, buf, sizeof buf, offset)) > 0) {
        text.append(buf, static_cast<size_t>(k));
        offset += k;
    }
    return text;
}

// WEXITSTATUS holds only the low 8 bits of the exit code, so an exit with 256 reads as 0.
void set_status(Result& r, int wstatus)
{
    if (WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        r.status = -1;
        r.signal = WTERMSIG(wstatus);
    }
}

// Feeds `input` to `in_fd` (if >= 0) and drains `out_fd` and `err_fd` until
// both are at end, within the time limit. With `leave_after` > 0 the input
// waits until that many output bytes have come, and the output's end of the
// pipe is closed then.
void pump(int in_fd, std::string_view input, int out_fd, int err_fd, Result& r, pid_t pid, size_t leave_after)
{
    size_t written = 0;
    bool input_held = leave_after > 0;
    // Nothing to write: closing the pipe at once gives the child its end of input, even when
    // reader_leaves_after is set.
    if (in_fd >= 0 && input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    char buf[65536];
    // The loop goes by the two outputs, not by the child's life: it ends when every holder of
    // their writing ends has closed them.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // An index of -1 marks a descriptor left out of this poll; the slots shift with what is
        // open, so revents is found through these.
        int in_i = -1, out_i = -1, err_i = -1;
        if (in_fd >= 0 && !input_held) {
            fds[n] = {in_fd, POLLOUT, 0};
            in_i = n++;
        }
        if (out_fd >= 0) {
            fds[n] = {out_fd, POLLIN, 0};
            out_i = n++;
        }
        if (err_fd >= 0) {
            fds[n] = {err_fd, POLLIN, 0};
            err_i = n++;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The outputs are closed below, and the wait in run then finds the SIGKILL: status -1 and
        // signal 9, with this note in err.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            r.err += "\n[harness: time limit reached, child killed]";
            break;
        }
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) {
            // A signal only interrupted the wait; the next pass works out the time left anew.
            if (errno == EINTR)
                continue;
            die("poll");
        }
        // Any event counts, not just POLLOUT: when the child has closed its input, poll reports an
        // error, the write fails and the pipe is closed here.
        if (in_i >= 0 && fds[in_i].revents != 0) {
            const ssize_t k = write(in_fd, input.data() + written, input.size() - written);
            if (k > 0)
                written += static_cast<size_t>(k);
            // Closing after the last byte is what gives the child its end of input. After a
            // failure the rest of the input is dropped.
            if (k < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        // The tuples hold pointers, so a descriptor closed here becomes -1 in out_fd or err_fd
        // itself, which the loop condition tests.
        for (auto [index, fd, text] : {std::tuple{out_i, &out_fd, &r.out}, std::tuple{err_i, &err_fd, &r.err}}) {
            if (index < 0 || fds[index].revents == 0)
                continue;
            // A hang-up also leads here: read first hands over what is still in the pipe and
            // returns 0 only after that.
            const ssize_t k = read(*fd, buf, sizeof buf);
            if (k > 0) {
                text->append(buf, static_cast<size_t>(k));
            } else if (k == 0 || errno != EINTR) {
                close(*fd);
                *fd = -1;
            }
        }
        // With leave_after 10 and reads of 4 and 8 bytes, the input stays held at 4 and is
        // released at 12, and r.out keeps all 12. An output that ends early releases it too, or
        // the child could wait for input until the time limit.
        if (input_held && (r.out.size() >= leave_after || out_fd < 0)) {
            input_held = false;
            if (out_fd >= 0) {
                close(out_fd);
                out_fd = -1;
            }
        }
    }
    // Still open when the child closed both outputs before taking all its input, or when the time
    // limit struck.
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
}

} // namespace

SyscallCounts count_syscalls(const std::string& program, std::string_view input, Options options)
{
    SyscallCounts c;
    // Without a working strace the result goes back with counted false and the program is not run
    // at all.
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        return c;
    char path[] = "/tmp/harness-strace-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        die("mkstemp");
    // A sanitizer build's leak check, at the program's exit, cannot work
    // under a tracer: it is left out there.
    options.prefix = {"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=read,write", "-o", path};
    // The prefix set above replaces one given by the caller; the other options hold for the traced
    // run as they stand.
    c.result = run(program, input, options);
    std::string log;
    char buf[65536];
    ssize_t k;
    // strace opened the log by its name, so this descriptor's own offset is still 0 and the read
    // starts at the first call.
    while ((k = read(fd, buf, sizeof buf)) > 0)
        log.append(buf, static_cast<size_t>(k));
    close(fd);
    unlink(path);
    c.counted = true;
    // One line per call: "write(1, ..." and "read(0, ...".
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string_view line(log.data() + start, end - start);
        // The comma belongs to the match: "write(1," leaves out descriptors such as 10 as well as
        // standard error.
        if (line.rfind("write(1,", 0) == 0)
            ++c.writes;
        else if (line.rfind("read(0,", 0) == 0)
            ++c.reads;
        start = end + 1;
    }
    return c;
}

Result run(const std::string& program, std::string_view input, const Options& options)
{
    // Holds for the whole test program from here on. Without it, writing input to a child that has
    // already gone would kill the tests instead of making write fail.
    signal(SIGPIPE, SIG_IGN);
    // -1 stands for an end that was not made; the closes after the fork and pump both skip it.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
    // Close-on-exec keeps stray copies out of the program: a writing end held open there would
    // keep the reader from ever seeing the end.
    if (pipe2(err_pipe, O_CLOEXEC) < 0)
        die("pipe");
    if (options.sink == Sink::pipe || options.sink == Sink::closed_pipe) {
        if (pipe2(out_pipe, O_CLOEXEC) < 0)
            die("pipe");
        if (options.sink == Sink::closed_pipe) {
            // Closed before the fork, so that no process holds a reading end and the child's first
            // write already meets a broken pipe.
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
    }
    int out_file = -1;
    if (options.sink == Sink::file)
        out_file = temporary_file("/tmp/harness-output-XXXXXX");
    int in_file = -1;
    if (options.feed == Feed::pipe) {
        if (pipe2(in_pipe, O_CLOEXEC) < 0)
            die("pipe");
    } else if (options.feed == Feed::file) {
        in_file = temporary_file("/tmp/harness-input-XXXXXX");
        if (write(in_file, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            die("write");
        // The child shares this offset; left after the last byte written, it would show the child
        // an empty file.
        lseek(in_file, 0, SEEK_SET);
    } else if (options.feed == Feed::directory) {
        in_file = open("/", O_RDONLY | O_DIRECTORY);
    }

    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        switch (options.feed) {
        case Feed::pipe:
            close(in_pipe[1]);
            move_fd(in_pipe[0], 0);
            break;
        case Feed::file:
        case Feed::directory: move_fd(in_file, 0); break;
        case Feed::closed: close(0); break;
        }
        switch (options.sink) {
        case Sink::pipe:
            close(out_pipe[0]);
            move_fd(out_pipe[1], 1);
            break;
        case Sink::closed_pipe: move_fd(out_pipe[1], 1); break;
        // With Feed::closed this open may get the free descriptor 0; move_fd copies it to 1 and
        // closes it, so 0 is closed again as asked.
        case Sink::full: move_fd(open("/dev/full", O_WRONLY), 1); break;
        case Sink::file: move_fd(out_file, 1); break;
        case Sink::messages: die("a pipe in message mode (Windows only)");
        }
        close(err_pipe[0]);
        move_fd(err_pipe[1], 2);
        exec_child(program, options);
    }

    Result r;
    // The parent gives up its copies of the child's ends. If it kept the writing ends, the outputs
    // would never come to their end and pump would run into its time limit.
    if (in_pipe[0] >= 0)
        close(in_pipe[0]);
    if (in_file >= 0)
        close(in_file);
    if (out_pipe[1] >= 0)
        close(out_pipe[1]);
    close(err_pipe[1]);
    // For a sink other than Sink::pipe the output end is -1, and pump follows standard error
    // alone.
    pump(in_pipe[1], input, out_pipe[0], err_pipe[0], r, pid, options.reader_leaves_after);
    int wstatus = 0;
    struct rusage usage {};
    // wait4 also reports the resource usage of this one child, from which the peak memory comes; a
    // wait broken by a signal is repeated.
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    set_status(r, wstatus);
    r.peak_kib = usage.ru_maxrss;
    // Read only after the child has been waited for, when its writes are complete.
    if (out_file >= 0) {
        r.out = file_text(out_file);
        close(out_file);
    }
    return r;
}

bool under_wine() { return false; }

std::string allocation_limit_unavailable() { return {}; }

std::string full_device_unavailable() { return {}; }

Options allocation_limit(unsigned long bytes)
{
    Options options;
#if defined(__SANITIZE_ADDRESS__)
    const char* given = std::getenv("ASAN_OPTIONS");
    // The setenv in exec_child replaces the whole variable, so options already given are carried
    // along in front, joined with ':'.
    const std::string before = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    // The cap counts whole MiB: 67108864 bytes give 64, and a remainder is dropped.
    options.env = {"ASAN_OPTIONS=" + before + "max_allocation_size_mb=" + std::to_string(bytes >> 20)};
#else
    options.address_space_limit = bytes;
#endif
    return options;
}

Session start_on_terminal(const std::string& program, std::vector<std::string> args)
{
    Session s;
    s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s.master < 0 || grantpt(s.master) < 0 || unlockpt(s.master) < 0)
        die("posix_openpt");
    // Copied at once, since ptsname returns a buffer of its own that a later call overwrites.
    const std::string slave_name = ptsname(s.master);
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) < 0)
        die("pipe");
    s.pid = fork();
    if (s.pid < 0)
        die("fork");
    if (s.pid == 0) {
        // A new session has no controlling terminal, so the terminal opened next, without
        // O_NOCTTY, becomes the program's own.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0)
            die("open slave");
        termios tio;
        tcgetattr(slave, &tio);
        // Typed bytes would otherwise come back on the master and mix with the program's output in
        // the screen. ICANON is not touched, so input still goes line by line.
        tio.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // Without output processing a "\n" arrives as written and not as "\r\n".
        tio.c_oflag &= static_cast<tcflag_t>(~OPOST);
        tcsetattr(slave, TCSANOW, &tio);
        dup2(slave, 0);
        dup2(slave, 1);
        // If the open itself returned 0 or 1, that descriptor is now a standard one and must stay
        // open.
        if (slave > 1)
            close(slave);
        close(err_pipe[0]);
        move_fd(err_pipe[1], 2);
        Options options;
        options.args = std::move(args);
        exec_child(program, options);
    }
    // Only the child may hold the writing end, or the read of standard error in finish would not
    // end.
    close(err_pipe[1]);
    s.err = err_pipe[0];
    return s;
}

namespace {

// Reads what the terminal has for at most `timeout_ms`; false at its end.
bool read_screen(Session& s, int timeout_ms)
{
    pollfd fd{s.master, POLLIN, 0};
    // True means only that the terminal is not at its end: a quiet terminal and an interrupted
    // poll give it too, with nothing added to the screen.
    if (poll(&fd, 1, timeout_ms) <= 0)
        return true;
    char buf[4096];
    const ssize_t k = read(s.master, buf, sizeof buf);
    if (k <= 0)
        return false; // EIO once the program has closed the terminal
    s.screen.append(buf, static_cast<size_t>(k));
    return true;
}

} // namespace

bool wait_for(Session& s, std::string_view text, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The search covers the whole screen so far, so a text shown before the call counts at once.
    while (s.screen.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Time is up or the terminal has ended; the screen is searched once more before the
        // answer.
        if (left.count() <= 0 || !read_screen(s, static_cast<int>(left.count())))
            return s.screen.find(text) != std::string::npos;
    }
    return true;
}

// The terminal is in line mode, so the program gets the bytes only once a "\n" has been typed too.
void type(Session& s, std::string_view bytes)
{
    if (write(s.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        die("write to terminal");
}

bool still_running(Session& s, int settle_ms)
{
    read_screen(s, settle_ms);
    int wstatus;
    // With WNOHANG, 0 means that the child exists and has not ended.
    return waitpid(s.pid, &wstatus, WNOHANG) == 0;
}

Result finish(Session& s, int timeout_ms)
{
    Result r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wstatus = 0;
    for (;;) {
        // Reading between the checks keeps the terminal drained, so a program waiting to write its
        // last output can go on and end.
        read_screen(s, 20);
        const pid_t done = waitpid(s.pid, &wstatus, WNOHANG);
        if (done == s.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(s.pid, SIGKILL);
            // This wait blocks until the kill has taken effect, so wstatus is the one set_status
            // needs: signal 9.
            waitpid(s.pid, &wstatus, 0);
            break;
        }
    }
    while (read_screen(s, 0) && poll(nullptr, 0, 0) == 0) {
        pollfd fd{s.master, POLLIN, 0};
        // read_screen returns true for a quiet terminal as well, so this look ahead is what ends
        // the loop when nothing is left.
        if (poll(&fd, 1, 0) <= 0)
            break;
    }
    char buf[4096];
    ssize_t k;
    while ((k = read(s.err, buf, sizeof buf)) > 0)
        s.err_text.append(buf, static_cast<size_t>(k));
    close(s.err);
    close(s.master);
    set_status(r, wstatus);
    r.out = s.screen;
    r.err = s.err_text;
    return r;
}

} // namespace harness
