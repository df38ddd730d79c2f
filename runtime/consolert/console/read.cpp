// The read operations. A numeric read skips blanks and line ends, cuts a
// token of up to 255 bytes above 0x20 and converts it; a string read takes
// the rest of the line; readln_end discards the rest of the line and its end.
// A 0x1A byte is end of input and is never consumed.
#include <cstring>

#include <consolert/console/channel.h>

namespace rtl {

namespace {

// A 0x1A byte at the read position is the end of input, never consumed.
constexpr bool CtrlZMarksEOF = true;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

bool buffer_used_up(const Channel& t) { return t.bufpos >= t.bufend; }

// End of input: the buffer is used up, or a 0x1A byte is at the position.
bool is_eof_mark(uint8_t b) { return CtrlZMarksEOF && b == kCtrlZ; }

bool at_eof(const Channel& t) { return buffer_used_up(t) || is_eof_mark(t.bufptr[t.bufpos]); }

bool CheckRead(Channel& t);

// CheckRead again, once a thread's channels are open: out of line, so that
// the usual read pays nothing for it.
[[gnu::noinline, gnu::cold]] bool check_read_opened(Channel& t) { return CheckRead(t); }

// First step of every read: false when the read must do nothing further.
bool CheckRead(Channel& t)
{
    if (PendingIOError != 0)
        return false;
    switch (t.mode) {
    case ChannelMode::input:
        if (buffer_used_up(t))
            t.transfer(t);
        return PendingIOError == 0;
    case ChannelMode::output: PendingIOError = 104; return false;
    case ChannelMode::closed:
        // A thread's first read opens its channels.
        if (open_thread_channels())
            return check_read_opened(t);
        break;
    }
    PendingIOError = 103;
    return false;
}

// Takes one byte into `token` (kept only while the token has room) and
// refills at once when the buffer is used up.
bool NextChar(Channel& t, ShortString& token)
{
    if (at_eof(t))
        return false;
    if (token.length < kShortStringCapacity)
        token.chars[token.length++] = static_cast<char>(t.bufptr[t.bufpos]);
    ++t.bufpos;
    if (buffer_used_up(t))
        t.transfer(t);
    return true;
}

// Skips blanks and control bytes before a numeric token, across any number
// of line ends. Reports whether the read may go on.
bool IgnoreSpaces(Channel& t)
{
    if (at_eof(t))
        return false;
    ShortString discarded;
    while (t.bufptr[t.bufpos] <= 0x20) {
        discarded.length = 0;
        if (!NextChar(t, discarded))
            return false;
        if (at_eof(t))
            return true;
    }
    return true;
}

// Cuts the token: bytes above 0x20, at most 255 of them. Takes the bytes a
// buffer holds in one run, as NextChar would one by one, refilling as soon as
// the buffer is used up.
void ReadNumeric(Channel& t, ShortString& token)
{
    for (;;) {
        if (at_eof(t))
            return;
        int64_t end = t.bufpos;
        const int64_t room = kShortStringCapacity - token.length;
        const int64_t limit = t.bufend - t.bufpos < room ? t.bufend : t.bufpos + room;
        while (end < limit && t.bufptr[end] > 0x20)
            ++end;
        const int64_t n = end - t.bufpos;
        std::memcpy(token.chars + token.length, t.bufptr + t.bufpos, static_cast<size_t>(n));
        token.length = static_cast<uint8_t>(token.length + n);
        t.bufpos = end;
        if (buffer_used_up(t))
            t.transfer(t);
        if (token.length == kShortStringCapacity || buffer_used_up(t) || t.bufptr[t.bufpos] <= 0x20)
            return;
    }
}

} // namespace

void read_text_sint(Channel& t, int64_t& value)
{
    value = 0;
    if (!CheckRead(t))
        return;
    ShortString token;
    token.length = 0;
    if (IgnoreSpaces(t)) {
        if (at_eof(t))
            return;
        ReadNumeric(t, token);
    }
    if (token.length == 0)
        return;
    int64_t converted;
    if (val_sint(token.view(), converted))
        value = converted;
    else
        PendingIOError = 106;
}

void read_text_float(Channel& t, double& value)
{
    value = 0.0;
    if (!CheckRead(t))
        return;
    ShortString token;
    token.length = 0;
    // Unlike the integer read, this one tests only for a used-up buffer after
    // the blanks, not for a 0x1A byte: blanks then the end of the input give
    // 0.0 without an error, but a 0x1A byte reads the same whether blanks
    // come before it or not, as an empty token, which the conversion rejects
    // (106). The integer read gives 0 without an error in all these cases.
    if (IgnoreSpaces(t)) {
        if (buffer_used_up(t))
            return;
        ReadNumeric(t, token);
    }
    int64_t error_position;
    value = val_real(token.view(), error_position);
    if (error_position != 0)
        PendingIOError = 106;
}

void read_text_shortstr(Channel& t, ShortString& text, int capacity)
{
    text.length = 0;
    if (!CheckRead(t))
        return;
    for (;;) {
        if (text.length >= capacity)
            return;
        if (buffer_used_up(t)) {
            t.transfer(t);
            if (buffer_used_up(t))
                return;
        }
        const uint8_t b = t.bufptr[t.bufpos];
        if (b == kCR || b == kLF || is_eof_mark(b))
            return;
        text.chars[text.length++] = static_cast<char>(b);
        ++t.bufpos;
    }
}

void readln_end(Channel& t)
{
    if (!CheckRead(t) || at_eof(t))
        return;
    for (;;) {
        const uint8_t taken = t.bufptr[t.bufpos++];
        if (taken == kLF)
            return;
        if (buffer_used_up(t)) {
            t.transfer(t);
            if (buffer_used_up(t))
                return;
        }
        const uint8_t next = t.bufptr[t.bufpos];
        if (is_eof_mark(next))
            return;
        if (taken == kCR) {
            if (next == kLF)
                ++t.bufpos;
            return;
        }
    }
}

} // namespace rtl
