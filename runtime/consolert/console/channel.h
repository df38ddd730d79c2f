// Text channels: buffered byte streams on the standard handles, and the
// console operations the programs call on them. Every operation that fails
// leaves a pending I/O error and does nothing more; iocheck() (stop.h) turns
// it into the run-time error stop.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>
#include <string_view>

#include <consolert/base/shortstring.h>
#include <consolert/realconv/realconv.h>

namespace rtl {

enum class ChannelMode : uint8_t { closed, input, output };

inline constexpr int64_t kChannelBufferSize = 256;

struct Channel;
using ChannelFunc = void (*)(Channel& t);

struct Channel {
    // The size of the buffer, the same for every channel.
    static constexpr int64_t bufsize = kChannelBufferSize;

    int64_t handle; // the standard handle the channel is bound to
    ChannelMode mode;
    int64_t bufpos;        // reading: next byte to take; writing: bytes held
    int64_t bufend;        // reading: valid bytes in the buffer
    uint8_t* bufptr;       // the channel's own buffer
    ChannelFunc transfer;  // FileReadFunc or FileWriteFunc
    ChannelFunc flush;     // FileWriteFunc for output channels, none for Input
    uint8_t linebreak_len; // line end, CR LF
    char linebreak[3];
    uint8_t buffer[kChannelBufferSize];
};

// The five standard channels.
extern constinit thread_local Channel Input;
extern constinit thread_local Channel Output;
extern constinit thread_local Channel ErrOutput;
extern constinit thread_local Channel StdOut;
extern constinit thread_local Channel StdErr;

// The pending I/O error: 0 when none.
extern constinit thread_local uint16_t PendingIOError;

// Module initialization: binds the five channels to fds 0, 1, 2.
void text_init();

// The channels of a thread other than the one that ran text_init: opened on
// the same handles at the thread's first operation, each statement of
// several threads reaching the system whole (one write, up to 256 bytes).
// Returns false when the thread's channels are open already, or before
// text_init.
bool open_thread_channels();

Channel& get_input();
Channel& get_output();

// Writing.
void write_text_shortstr(int32_t width, Channel& t, std::string_view text);
void write_text_sint(int32_t width, Channel& t, int64_t value);
void write_text_uint(int32_t width, Channel& t, uint64_t value);
void write_text_float(TREAL_TYPE kind, int32_t decimals, int32_t width, Channel& t, double value);
void write_end(Channel& t);
void writeln_end(Channel& t);

// Reading.
void read_text_sint(Channel& t, int64_t& value);
void read_text_float(Channel& t, double& value);
void read_text_shortstr(Channel& t, ShortString& text, int capacity);
void readln_end(Channel& t);

// The integer conversion of a numeric token (signs, base prefixes, limits).
// Returns false when the token is rejected.
bool val_sint(std::string_view token, int64_t& value);

} // namespace rtl
