// The standard streams, their transfers and the process exit on Linux: file
// descriptors 0, 1 and 2, read(2) and write(2), _exit(2).
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <consolert/os/linux/console_codes.h>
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

int64_t read_handle(int64_t handle, uint8_t* buffer, int64_t size, uint16_t& error)
{
    ssize_t received;
    do {
        received = ::read(static_cast<int>(handle), buffer, static_cast<size_t>(size));
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        error = read_error_code(errno);
        return -1;
    }
    return received;
}

int64_t write_handle(int64_t handle, const uint8_t* data, int64_t size)
{
    ssize_t written;
    do {
        written = ::write(static_cast<int>(handle), data, static_cast<size_t>(size));
    } while (written < 0 && errno == EINTR);
    return written;
}

// A Linux terminal takes bytes: a short count is a short write.
bool short_write_is_complete(int64_t) { return false; }

// The exit status carries 8 bits: a code above 255 ends as 255, never as
// the low 8 bits of the code (which could read as success).
[[noreturn]] void exit_process(int32_t code) { _exit(code >= 0 && code <= 255 ? code : 255); }

} // namespace rtl::platform
