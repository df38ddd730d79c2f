// The five standard text channels, their start-up and their transfer
// functions: one read(2) per refill of the 256-byte buffer, one write(2) per
// buffer handed to the system.
#include "text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace rtl {

constinit thread_local TextRec Input{};
constinit thread_local TextRec Output{};
constinit thread_local TextRec ErrOutput{};
constinit thread_local TextRec StdOut{};
constinit thread_local TextRec StdErr{};

constinit thread_local uint16_t InOutRes{};

namespace {

constexpr int64_t kStdInput = 0;
constexpr int64_t kStdOutput = 1;
constexpr int64_t kStdError = 2;

// Line end of every channel: CR LF.
constexpr char kLineBreak[] = "\r\n";

void open_std_channel(TextRec& t, int64_t handle, TextMode mode)
{
    std::memset(&t, 0, sizeof t);
    t.handle = handle;
    t.mode = mode;
    t.bufsize = kTextBufferSize;
    t.bufpos = 0;
    t.bufend = 0;
    t.bufptr = t.buffer;
    t.linebreak_len = 2;
    std::memcpy(t.linebreak, kLineBreak, 2);
    if (mode == TextMode::input) {
        t.transfer = FileReadFunc;
    } else {
        t.transfer = FileWriteFunc;
        t.flush = FileWriteFunc; // every output channel is bound to a standard handle
    }
}

} // namespace

void text_init()
{
    // A write to a closed pipe is a refused write (error 101), not a signal
    // that ends the process before any report.
    std::signal(SIGPIPE, SIG_IGN);

    open_std_channel(Input, kStdInput, TextMode::input);
    open_std_channel(Output, kStdOutput, TextMode::output);
    open_std_channel(ErrOutput, kStdError, TextMode::output);
    open_std_channel(StdOut, kStdOutput, TextMode::output);
    open_std_channel(StdErr, kStdError, TextMode::output);
    InOutRes = 0;
}

TextRec& get_input() { return Input; }
TextRec& get_output() { return Output; }

void FileWriteFunc(TextRec& t)
{
    if (t.bufpos == 0)
        return;
    ssize_t written;
    do {
        written = ::write(static_cast<int>(t.handle), t.bufptr, static_cast<size_t>(t.bufpos));
    } while (written < 0 && errno == EINTR);
    // A short write is a refused write: the held bytes are dropped either way.
    if (written != t.bufpos)
        InOutRes = 101;
    t.bufpos = 0;
}

void FileReadFunc(TextRec& t)
{
    ssize_t received;
    do {
        received = ::read(static_cast<int>(t.handle), t.bufptr, static_cast<size_t>(t.bufsize));
    } while (received < 0 && errno == EINTR);
    t.bufpos = 0;
    if (received < 0) {
        t.bufend = 0;
        InOutRes = static_cast<uint16_t>(errno);
        return;
    }
    t.bufend = received; // 0 is end of input
}

} // namespace rtl
