// Write and read statements as the programs spell them:
//
//     writeln(get_output(), "case ", I, " = ", T[I]);
//     readln(get_input(), T[I]);
//
// Each statement performs the console operations of its items in order and
// checks after every one. The helpers are not inlined and check on behalf of
// their caller: a failed statement stops with the error address just after
// the statement in the calling routine, and the report's frame walk starts
// from the helper's frame, so the report names the routine and the line of
// the statement, then its callers.
//
// A write statement looks at its channel once. When the channel is open for
// output, no I/O error is pending and the buffer has room for the most bytes
// its items can take, no item can fail or hand the buffer to the system, so
// the operations of the items would do no more than append their texts: the
// statement then holds the texts in the buffer itself, literals by copies of
// their fixed length. Otherwise it performs the operations one by one.
#pragma once

#include <consolert/base/language.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include <consolert/base/decimal.h>
#include <consolert/base/shortstring.h>
#include <consolert/base/stop_frame.h>
#include <consolert/console/channel.h>
#include <consolert/console/stop.h>

// The I/O check, spelled here alone: when an operation has left an I/O
// error pending, the stop with its code at the error address `addr`, with
// the error frame `frame`. The address and the frame are read only when an
// error is pending, so that the code keeps neither in a register on its
// way.
#define RTL_IOCHECK_AT(addr, frame)                                                                                    \
    do {                                                                                                               \
        if (::rtl::PendingIOError != 0) [[unlikely]]                                                                   \
            ::rtl::iocheck_at(addr, frame);                                                                            \
    } while (false)

// The check after a statement's last operation, written in the statement
// itself (or in iocheck): the stop is at the routine's return address, its
// frame the error frame.
#define RTL_STATEMENT_CHECK() RTL_IOCHECK_AT(__builtin_return_address(0), RTL_STOP_FRAME())

namespace rtl {

namespace statement {

inline void check(const void* addr, const void* frame) { RTL_IOCHECK_AT(addr, frame); }

} // namespace statement

namespace statement {

// The items a write statement takes, and the targets of a read statement.
// `char` is a character; every other integer type (signed or unsigned, 8
// to 64 bits, size_t) is written and read as its value; bool and the
// other character types are none of these.
template <typename T>
concept IntegerItem =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <typename T>
inline constexpr bool is_item = (std::is_array_v<T> && std::same_as<std::remove_cv_t<std::remove_extent_t<T>>, char>) ||
                                std::same_as<T, ShortString> || std::same_as<T, char> ||
                                IntegerItem<T> || std::same_as<T, double> || std::same_as<T, float> ||
                                (!IntegerItem<T> && std::is_convertible_v<const T&, std::string_view>);

template <typename T>
inline constexpr bool is_target = std::same_as<T, double> || std::same_as<T, ShortString> || IntegerItem<T>;

// The one message of a statement given what it does not take.
#define RTL_ITEMS_TAKEN                                                                                                \
    "a write statement takes string literals, std::string_view (and what converts to it), rtl::ShortString, "          \
    "char, the integer types (signed and unsigned, 8 to 64 bits, size_t) and double"
#define RTL_TARGETS_TAKEN "a read statement reads into double, the integer types (8 to 64 bits) or rtl::ShortString"

// The operations of the items.
inline void put(Channel& t, std::string_view text) { write_text_shortstr(0, t, text); }
template <size_t N>
inline void put(Channel& t, const char (&literal)[N])
{
    write_text_shortstr(0, t, std::string_view(literal, N - 1));
}
inline void put(Channel& t, const ShortString& text) { write_text_shortstr(0, t, text.view()); }
inline void put(Channel& t, char c) { write_text_shortstr(0, t, std::string_view(&c, 1)); }
inline void put(Channel& t, int32_t value) { write_text_sint(0, t, value); }
inline void put(Channel& t, int64_t value) { write_text_sint(0, t, value); }
template <IntegerItem I>
inline void put(Channel& t, I value)
{
    if constexpr (std::is_signed_v<I>)
        write_text_sint(0, t, static_cast<int64_t>(value));
    else
        write_text_uint(0, t, static_cast<uint64_t>(value));
}
inline void put(Channel& t, double value) { write_text_float(TREAL_TYPE::s64real, kNoDecimals, kNoWidth, t, value); }

inline void get(Channel& t, double& value) { read_text_float(t, value); }
inline void get(Channel& t, ShortString& text) { read_text_shortstr(t, text, kShortStringCapacity); }

// The items' operations one by one, each followed by its check.
template <typename... Items>
[[gnu::noinline]] void put_each(Channel& t, const void* addr, const void* frame, const Items&... items)
{
    ((put(t, items), check(addr, frame)), ...);
}

// A short string up to this length is copied in whole 16-byte pieces, all
// within its 255 characters.
inline constexpr int kPieceCopyLimit = 240;

// The most bytes the hold of an item stores: its text, or a little more
// where the text is written in whole words.
inline int64_t most_bytes(std::string_view text) { return static_cast<int64_t>(text.size()); }
template <size_t N>
constexpr int64_t most_bytes(const char (&)[N])
{
    return N - 1;
}
inline int64_t most_bytes(const ShortString& text)
{
    return text.length <= kPieceCopyLimit ? (text.length + 15) & ~15 : text.length;
}
constexpr int64_t most_bytes(char) { return 1; }
constexpr int64_t most_bytes(int32_t) { return kDecimalStoreSize; }
constexpr int64_t most_bytes(int64_t) { return kDecimalStoreSize; }
template <IntegerItem I>
constexpr int64_t most_bytes(I)
{
    return kDecimalStoreSize;
}
constexpr int64_t most_bytes(double) { return kDefaultFormLength; }

// The item's text at `out`, as its operation would append it; returns the
// end of the text.
inline char* hold(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
template <size_t N>
inline char* hold(char* out, const char (&literal)[N])
{
    std::memcpy(out, literal, N - 1);
    return out + (N - 1);
}
inline char* hold(char* out, const ShortString& text)
{
    if (text.length <= kPieceCopyLimit) {
        for (int i = 0; i < text.length; i += 16)
            std::memcpy(out + i, text.chars + i, 16);
    } else {
        std::memcpy(out, text.chars, text.length);
    }
    return out + text.length;
}
inline char* hold(char* out, char c)
{
    *out = c;
    return out + 1;
}
inline char* hold(char* out, int32_t value) { return out + put_signed_decimal(out, value); }
inline char* hold(char* out, int64_t value) { return out + put_signed_decimal(out, value); }
template <IntegerItem I>
inline char* hold(char* out, I value)
{
    if constexpr (std::is_signed_v<I>)
        return out + put_signed_decimal(out, static_cast<int64_t>(value));
    else
        return out + put_decimal(out, static_cast<uint64_t>(value));
}
// The default real form, the text write_text_float makes for the width and
// decimals of put(double): 24 characters, no spaces.
inline char* hold(char* out, double value)
{
    str_real_default(value, out);
    return out + kDefaultFormLength;
}

// The line end, as writeln_end appends it (three bytes stored).
inline constexpr int64_t kMostLineEndBytes = 3;
inline char* hold_line_end(char* out, const Channel& t)
{
    std::memcpy(out, t.linebreak, 3);
    return out + t.linebreak_len;
}

// Whether the items can be held straight: see the header comment.
inline bool holds_straight(const Channel& t, int64_t most)
{
    return t.mode == ChannelMode::output && PendingIOError == 0 && t.bufsize - t.bufpos >= most;
}

inline char* held_end(Channel& t) { return reinterpret_cast<char*>(t.bufptr) + t.bufpos; }
inline void set_held_end(Channel& t, const char* end) { t.bufpos = end - reinterpret_cast<const char*>(t.bufptr); }

// The flush of write_end and writeln_end: the flush function, if any.
inline void flush(Channel& t)
{
    if (t.flush != nullptr)
        t.flush(t);
}

} // namespace statement

// A write statement that leaves the line open.
template <typename... Items>
[[gnu::noinline]] void write(Channel& t, const Items&... items)
{
    static_assert((statement::is_item<Items> && ...), RTL_ITEMS_TAKEN);
    if constexpr ((statement::is_item<Items> && ...)) {
        if (statement::holds_straight(t, (int64_t{0} + ... + statement::most_bytes(items)))) [[likely]] {
            char* out = statement::held_end(t);
            ((out = statement::hold(out, items)), ...);
            statement::set_held_end(t, out);
        } else {
            statement::put_each(t, __builtin_return_address(0), RTL_STOP_FRAME(), items...);
        }
        statement::flush(t); // write_end
        RTL_STATEMENT_CHECK();
    }
}

// A write statement that ends the line.
template <typename... Items>
[[gnu::noinline]] void writeln(Channel& t, const Items&... items)
{
    static_assert((statement::is_item<Items> && ...), RTL_ITEMS_TAKEN);
    if constexpr ((statement::is_item<Items> && ...)) {
        if (statement::holds_straight(t, (statement::kMostLineEndBytes + ... + statement::most_bytes(items))))
            [[likely]] {
            char* out = statement::held_end(t);
            ((out = statement::hold(out, items)), ...);
            statement::set_held_end(t, statement::hold_line_end(out, t));
            statement::flush(t); // writeln_end
        } else {
            statement::put_each(t, __builtin_return_address(0), RTL_STOP_FRAME(), items...);
            writeln_end(t);
        }
        RTL_STATEMENT_CHECK();
    }
}

// A read statement: one value (or none), then the rest of the line is
// discarded. Reals and short strings are read straight into their target.
template <typename Target>
[[gnu::noinline]] void readln(Channel& t, Target& target)
{
    static_assert(statement::is_target<Target>, RTL_TARGETS_TAKEN);
    if constexpr (statement::is_target<Target>) {
        statement::get(t, target);
        RTL_STATEMENT_CHECK();
        readln_end(t);
        RTL_STATEMENT_CHECK();
    }
}

// An integer read statement for a variable of any other integer type: the
// 64-bit value is read, checked, and only then stored, keeping its low bits
// (so $FFFFFFFFFFFFFFFF gives the largest uint64_t).
template <statement::IntegerItem I>
[[gnu::noinline]] void readln(Channel& t, I& target)
{
    int64_t value;
    read_text_sint(t, value);
    RTL_STATEMENT_CHECK();
    target = static_cast<I>(value);
    readln_end(t);
    RTL_STATEMENT_CHECK();
}

// An integer read statement for a 32-bit variable: the 64-bit value is read,
// checked, and only then stored, keeping its low 32 bits.
[[gnu::noinline]] inline void readln(Channel& t, int32_t& target)
{
    int64_t value;
    read_text_sint(t, value);
    RTL_STATEMENT_CHECK();
    target = static_cast<int32_t>(value);
    readln_end(t);
    RTL_STATEMENT_CHECK();
}

// A read statement with no target: discards one line (the final wait).
[[gnu::noinline]] inline void readln(Channel& t)
{
    readln_end(t);
    RTL_STATEMENT_CHECK();
}

} // namespace rtl
