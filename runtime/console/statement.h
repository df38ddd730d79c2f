// Write and read statements as the programs spell them:
//
//     writeln(get_output(), "case ", I, " = ", T[I]);
//     readln(get_input(), T[I]);
//
// Each statement performs the console operations of its items in order and
// checks after every one. The helpers are not inlined and check on behalf of
// their caller: a failed statement stops with the error address just after
// the statement in the calling routine and with that routine's frame, so the
// report names the routine and the line of the statement.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/base/caller_frame.h"
#include "runtime/base/shortstring.h"
#include "runtime/console/channel.h"
#include "runtime/console/stop.h"

namespace rtl {

namespace statement {

inline void check(const void* addr, const void* frame)
{
    if (PendingIOError != 0)
        iocheck_at(addr, frame);
}

inline void put(Channel& t, std::string_view text) { write_text_shortstr(0, t, text); }
template <size_t N>
inline void put(Channel& t, const char (&literal)[N])
{
    write_text_shortstr(0, t, std::string_view(literal, N - 1));
}
inline void put(Channel& t, const ShortString& text) { write_text_shortstr(0, t, text.view()); }
inline void put(Channel& t, int32_t value) { write_text_sint(0, t, value); }
inline void put(Channel& t, int64_t value) { write_text_sint(0, t, value); }
inline void put(Channel& t, double value) { write_text_float(TREAL_TYPE::s64real, kNoDecimals, kNoWidth, t, value); }

inline void get(Channel& t, double& value) { read_text_float(t, value); }
inline void get(Channel& t, ShortString& text) { read_text_shortstr(t, text, kShortStringCapacity); }

} // namespace statement

// A write statement that leaves the line open.
template <typename... Items>
[[gnu::noinline]] void write(Channel& t, const Items&... items)
{
    const void* addr = __builtin_return_address(0);
    const void* frame = RTL_CALLER_FRAME();
    ((statement::put(t, items), statement::check(addr, frame)), ...);
    write_end(t);
    statement::check(addr, frame);
}

// A write statement that ends the line.
template <typename... Items>
[[gnu::noinline]] void writeln(Channel& t, const Items&... items)
{
    const void* addr = __builtin_return_address(0);
    const void* frame = RTL_CALLER_FRAME();
    ((statement::put(t, items), statement::check(addr, frame)), ...);
    writeln_end(t);
    statement::check(addr, frame);
}

// A read statement: one value (or none), then the rest of the line is
// discarded. Reals and short strings are read straight into their target.
template <typename Target>
[[gnu::noinline]] void readln(Channel& t, Target& target)
{
    const void* addr = __builtin_return_address(0);
    const void* frame = RTL_CALLER_FRAME();
    statement::get(t, target);
    statement::check(addr, frame);
    readln_end(t);
    statement::check(addr, frame);
}

// An integer read statement for a 32-bit variable: the 64-bit value is read,
// checked, and only then stored, keeping its low 32 bits.
[[gnu::noinline]] inline void readln(Channel& t, int32_t& target)
{
    const void* addr = __builtin_return_address(0);
    const void* frame = RTL_CALLER_FRAME();
    int64_t value;
    read_text_sint(t, value);
    statement::check(addr, frame);
    target = static_cast<int32_t>(value);
    readln_end(t);
    statement::check(addr, frame);
}

// A read statement with no target: discards one line (the final wait).
[[gnu::noinline]] inline void readln(Channel& t)
{
    const void* addr = __builtin_return_address(0);
    const void* frame = RTL_CALLER_FRAME();
    readln_end(t);
    statement::check(addr, frame);
}

} // namespace rtl
