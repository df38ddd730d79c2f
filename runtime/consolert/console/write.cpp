// The write operations: each holds its bytes in the channel's buffer; the
// statement's end (write_end or writeln_end) hands the held bytes to the
// system.
#include <cstring>

#include <consolert/base/decimal.h>
#include <consolert/console/channel.h>

namespace rtl {

namespace {

// Holds `n` bytes that do not fit in the free room: fills the buffer, hands
// it to the system, and goes on with the rest.
[[gnu::noinline]] void hold_bytes_past_room(Channel& t, const char* bytes, int64_t n)
{
    while (t.bufsize - t.bufpos < n) {
        const int64_t room = t.bufsize - t.bufpos;
        std::memcpy(t.bufptr + t.bufpos, bytes, static_cast<size_t>(room));
        t.bufpos += room;
        bytes += room;
        n -= room;
        t.transfer(t);
    }
    std::memcpy(t.bufptr + t.bufpos, bytes, static_cast<size_t>(n));
    t.bufpos += n;
}

// Holds `n` bytes, handing every buffer that fills to the system. A buffer
// that the last copy fills exactly stays held until the statement ends.
inline void hold_bytes(Channel& t, const char* bytes, int64_t n)
{
    if (n > t.bufsize - t.bufpos) [[unlikely]] {
        hold_bytes_past_room(t, bytes, n);
        return;
    }
    std::memcpy(t.bufptr + t.bufpos, bytes, static_cast<size_t>(n));
    t.bufpos += n;
}

[[gnu::noinline]] void hold_spaces(Channel& t, int64_t n)
{
    static constexpr char kSpaces[64] = {
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (n > 0) {
        const int64_t chunk = n < 64 ? n : 64;
        hold_bytes(t, kSpaces, chunk);
        n -= chunk;
    }
}

// 103 for a closed channel, 105 for one open for input. A thread's first
// statement opens its channels.
bool check_output(Channel& t)
{
    if (t.mode == ChannelMode::closed)
        open_thread_channels();
    if (t.mode == ChannelMode::output)
        return true;
    PendingIOError = t.mode == ChannelMode::input ? 105 : 103;
    return false;
}

} // namespace

void write_text_shortstr(int32_t width, Channel& t, std::string_view text)
{
    if (PendingIOError != 0 || !check_output(t))
        return;
    const auto length = static_cast<int64_t>(text.size());
    if (width > length)
        hold_spaces(t, width - length);
    hold_bytes(t, text.data(), length);
}

void write_text_sint(int32_t width, Channel& t, int64_t value)
{
    if (PendingIOError != 0)
        return;
    char buf[kDecimalTextSize];
    write_text_shortstr(width, t, format_signed(value, buf));
}

void write_text_uint(int32_t width, Channel& t, uint64_t value)
{
    if (PendingIOError != 0)
        return;
    char buf[kDecimalTextSize];
    write_text_shortstr(width, t, std::string_view(buf, static_cast<size_t>(put_decimal(buf, value))));
}

void write_text_float(TREAL_TYPE kind, int32_t decimals, int32_t width, Channel& t, double value)
{
    if (PendingIOError != 0)
        return;
    ShortString text;
    str_real(static_cast<int16_t>(width), static_cast<int16_t>(decimals), value, kind, text);
    write_text_shortstr(width, t, text.view());
}

void write_end(Channel& t)
{
    if (t.flush != nullptr)
        t.flush(t);
}

void writeln_end(Channel& t)
{
    if (PendingIOError != 0 || !check_output(t))
        return;
    hold_bytes(t, t.linebreak, t.linebreak_len);
    if (t.flush != nullptr)
        t.flush(t);
}

} // namespace rtl
