// Text channels: buffered byte streams on the standard handles, and the
// console operations the programs call on them. Every operation that fails
// leaves a pending I/O error and does nothing more; iocheck() (stop.h) turns
// it into the run-time error stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "realconv.h"
#include "shortstring.h"

namespace rtl {

enum class TextMode : uint8_t { closed, input, output };

inline constexpr int64_t kTextBufferSize = 256;

struct TextRec;
using TextFunc = void (*)(TextRec& t);

struct TextRec {
    int64_t handle; // file descriptor of the standard stream
    TextMode mode;
    int64_t bufsize;       // always 256
    int64_t bufpos;        // reading: next byte to take; writing: bytes held
    int64_t bufend;        // reading: valid bytes in the buffer
    uint8_t* bufptr;       // the channel's own buffer
    TextFunc transfer;     // FileReadFunc or FileWriteFunc
    TextFunc flush;        // FileWriteFunc for output channels, none for Input
    TextFunc close;        // never called for a standard handle
    uint8_t linebreak_len; // line end, CR LF
    char linebreak[3];
    uint8_t buffer[kTextBufferSize];
};

// The five standard channels.
extern constinit thread_local TextRec Input;
extern constinit thread_local TextRec Output;
extern constinit thread_local TextRec ErrOutput;
extern constinit thread_local TextRec StdOut;
extern constinit thread_local TextRec StdErr;

// The pending I/O error: 0 when none.
extern constinit thread_local uint16_t InOutRes;

// Module initialization: binds the five channels to fds 0, 1, 2.
void text_init();

TextRec& get_input();
TextRec& get_output();

// Transfer and flush functions.
void FileWriteFunc(TextRec& t);
void FileReadFunc(TextRec& t);

// Writing.
void write_text_shortstr(int32_t width, TextRec& t, std::string_view text);
void write_text_sint(int32_t width, TextRec& t, int64_t value);
void write_text_uint(int32_t width, TextRec& t, uint64_t value);
void write_text_float(TREAL_TYPE kind, int32_t decimals, int32_t width, TextRec& t, double value);
void write_end(TextRec& t);
void writeln_end(TextRec& t);

// Reading.
void read_text_sint(TextRec& t, int64_t& value);
void read_text_float(TextRec& t, double& value);
void read_text_shortstr(TextRec& t, ShortString& text, int capacity);
void readln_end(TextRec& t);

// The integer conversion of a numeric token (signs, base prefixes, limits).
// Returns false when the token is rejected.
bool val_sint(std::string_view token, int64_t& value);

} // namespace rtl
