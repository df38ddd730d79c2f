// The standard streams, their transfers and the process exit on a POSIX system: file
// descriptors 0, 1 and 2, read(2) and write(2), _exit(2).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#if !defined(__GLIBC__)
#include <stdio_ext.h>
#endif
#include <unistd.h>

#include <consolert/platform/platform.h>

namespace rtl::platform {

int64_t standard_handle(StandardStream stream)
{
    switch (stream) {
    case StandardStream::input: return STDIN_FILENO;
    case StandardStream::output: return STDOUT_FILENO;
    case StandardStream::error: return STDERR_FILENO;
    }
    return -1;
}

bool is_standard_handle(int64_t handle) { return handle >= STDIN_FILENO && handle <= STDERR_FILENO; }

void prepare_process()
{
    // A write to a closed pipe fails with EPIPE and one past the file-size
    // limit with EFBIG: both are refused writes (101) with their report,
    // where the signals' default action would end the process without one.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// A handle that its parent left non-blocking has no data or no room yet:
// the transfer waits until it has, as on a blocking handle.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events` (or at its end, or in error: the
// transfer that follows tells which). False when the wait itself fails.
bool wait_until_ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// What follows a write that did not take every byte at once: a write taken
// in part with no error (a terminal stopped and continued while it waited
// for room, a signal) goes on with the rest, a handle left non-blocking is
// waited for; only a refusal, or a write that takes nothing, ends it short.
// Out of line, so that the one write of the usual case pays for none of it.
[[gnu::noinline, gnu::cold]] int64_t write_rest(int fd, const uint8_t* data, int64_t size, ssize_t first)
{
    int64_t done = 0;
    for (ssize_t written = first;; written = ::write(fd, data + done, static_cast<size_t>(size - done))) {
        if (written > 0) {
            done += written;
            if (done < size)
                continue;
            break;
        }
        if (written < 0 && (errno == EINTR || (would_block(errno) && wait_until_ready(fd, POLLOUT))))
            continue;
        // Refused, or nothing taken (which would not change by asking again).
        break;
    }
    return done > 0 ? done : -1;
}

// Whether C's stdout holds bytes that must go to the system before the
// runtime's own transfer: glibc's buffer is read in place (no call when it
// is empty), other C libraries are asked.
inline bool c_stdout_holds_bytes()
{
#if defined(__GLIBC__)
    return stdout->_IO_write_ptr != stdout->_IO_write_base;
#else
    return __fpending(stdout) != 0;
#endif
}

// Out of line, so that the transfer of a program that never uses C's
// stdio pays for the test alone.
[[gnu::noinline, gnu::cold]] void settle_c_stdout()
{
    if (!c_streams_left_alone)
        std::fflush(stdout);
}

} // namespace

int64_t read_handle(int64_t handle, uint8_t* buffer, int64_t size, uint16_t& error)
{
    const int fd = static_cast<int>(handle);
    if (c_stdout_holds_bytes()) [[unlikely]]
        settle_c_stdout();
    for (;;) {
        const ssize_t received = ::read(fd, buffer, static_cast<size_t>(size));
        if (received >= 0)
            return received;
        const int refusal = errno;
        if (refusal == EINTR || (would_block(refusal) && wait_until_ready(fd, POLLIN)))
            continue;
        // The run-time error is the system's error number, as it is.
        error = static_cast<uint16_t>(refusal);
        return -1;
    }
}

namespace {

[[gnu::noinline, gnu::cold]] int64_t write_after_c_stdout(int fd, const uint8_t* data, int64_t size)
{
    settle_c_stdout();
    return write_rest(fd, data, size, ::write(fd, data, static_cast<size_t>(size)));
}

} // namespace

int64_t write_handle(int64_t handle, const uint8_t* data, int64_t size)
{
    const int fd = static_cast<int>(handle);
    if (size == 0)
        return 0;
    if (c_stdout_holds_bytes()) [[unlikely]]
        return write_after_c_stdout(fd, data, size);
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written == size) [[likely]]
        return written;
    return write_rest(fd, data, size, written);
}

// A POSIX terminal takes bytes, and write_handle has written all it could:
// a short count is a refused write.
bool short_write_is_complete(int64_t) { return false; }

// The exit status carries 8 bits: a code above 255 ends as 255, never as
// the low 8 bits of the code (which could read as success).
namespace {

int carried_status(int32_t exit_code) { return exit_code >= 0 && exit_code <= 255 ? exit_code : 255; }

} // namespace

[[noreturn]] void exit_process(int32_t exit_code) { _exit(carried_status(exit_code)); }

[[noreturn]] void exit_program(int32_t exit_code) { std::exit(carried_status(exit_code)); }

void wait_for_process_end() { ::pause(); }

namespace {

// The loaded object that holds `p`, nullptr for none.
const void* object_of(const void* p)
{
    Dl_info info{};
    return dladdr(p, &info) != 0 ? info.dli_fbase : nullptr;
}

} // namespace

// The C library is the object that holds fflush; when that is the program
// itself (a static link, or fflush's address only a stub of the program's),
// its code cannot be told from the program's.
bool in_c_library(CodeAddress addr)
{
    const void* c_library = object_of(reinterpret_cast<const void*>(&std::fflush));
    if (c_library == nullptr || c_library == object_of(reinterpret_cast<const void*>(&in_c_library)))
        return true;
    return object_of(reinterpret_cast<const void*>(addr)) == c_library;
}

} // namespace rtl::platform
