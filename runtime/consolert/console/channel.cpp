// The five standard text channels, their start-up and their transfer
// functions: one system read per refill of the 256-byte buffer, one system
// write per buffer handed to the system.
#include <consolert/console/channel.h>

#include <cstring>
#include <string_view>

#include <consolert/platform/platform.h>

namespace rtl {

constinit thread_local Channel Input{};
constinit thread_local Channel Output{};
constinit thread_local Channel ErrOutput{};
constinit thread_local Channel StdOut{};
constinit thread_local Channel StdErr{};

constinit thread_local uint16_t PendingIOError{};

namespace {

// The line end of every channel, by its style: 0 LF, 1 CR LF, 2 CR.
constexpr uint8_t DefaultTextLineBreakStyle = 1;
constexpr std::string_view kLineBreaks[] = {"\n", "\r\n", "\r"};
constexpr std::string_view kLineBreak = kLineBreaks[DefaultTextLineBreakStyle];

// The transfer and flush of an output channel: one write of the held bytes.
void FileWriteFunc(Channel& t)
{
    if (t.bufpos == 0)
        return;
    const int64_t written = platform::write_handle(t.handle, t.bufptr, t.bufpos);
    // A short write is a refused write, unless the handle counts what it
    // takes otherwise than in bytes; the held bytes are dropped either way.
    if (written != t.bufpos && !(written >= 0 && platform::short_write_is_complete(t.handle)))
        PendingIOError = 101;
    t.bufpos = 0;
}

// The transfer of the input channel: one read of at most a buffer's bytes.
void FileReadFunc(Channel& t)
{
    uint16_t error = 0;
    const int64_t received = platform::read_handle(t.handle, t.bufptr, t.bufsize, error);
    t.bufpos = 0;
    if (received < 0) {
        t.bufend = 0;
        PendingIOError = error;
        return;
    }
    t.bufend = received; // 0 is end of input
}

void open_std_channel(Channel& t, int64_t handle, ChannelMode mode)
{
    std::memset(&t, 0, sizeof t);
    t.handle = handle;
    t.mode = mode;
    t.bufpos = 0;
    t.bufend = 0;
    t.bufptr = t.buffer;
    t.linebreak_len = static_cast<uint8_t>(kLineBreak.size());
    std::memcpy(t.linebreak, kLineBreak.data(), kLineBreak.size());
    if (mode == ChannelMode::input) {
        t.transfer = FileReadFunc;
    } else {
        t.transfer = FileWriteFunc;
        t.flush = FileWriteFunc; // every output channel is bound to a standard handle
    }
}

// Whether text_init has run: the other threads open their channels then.
bool ChannelsReady;

void open_std_channels()
{
    using platform::standard_handle;
    using platform::StandardStream;
    open_std_channel(Input, standard_handle(StandardStream::input), ChannelMode::input);
    open_std_channel(Output, standard_handle(StandardStream::output), ChannelMode::output);
    open_std_channel(ErrOutput, standard_handle(StandardStream::error), ChannelMode::output);
    open_std_channel(StdOut, standard_handle(StandardStream::output), ChannelMode::output);
    open_std_channel(StdErr, standard_handle(StandardStream::error), ChannelMode::output);
}

} // namespace

void text_init()
{
    platform::prepare_process();
    open_std_channels();
    PendingIOError = 0;
    ChannelsReady = true;
}

bool open_thread_channels()
{
    if (!ChannelsReady || Output.mode != ChannelMode::closed)
        return false;
    open_std_channels();
    return true;
}

Channel& get_input() { return Input; }
Channel& get_output() { return Output; }

} // namespace rtl
