// Code addresses as the error reports show them: "$" and 16 upper-case
// hexadecimal digits, and the hook type that turns one into a backtrace line.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>
#include <string_view>

#include <consolert/base/shortstring.h>

namespace rtl {

// An address in the program's code, as a number.
using CodeAddress = uint64_t;

// Makes the backtrace line of one code address.
using BacktraceHook = ShortString (*)(CodeAddress addr);

// Makes the line of level `level` (1, 2...) of the routines inlined at one
// code address, outwards from the routine the hook's line names; returns
// false past the last level.
using BacktraceCallerHook = bool (*)(CodeAddress addr, int level, ShortString& line);

// Appends "$" and `value` as 16 upper-case hexadecimal digits.
inline void append_hex16(ShortString& s, uint64_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[17];
    text[0] = '$';
    for (int i = 16; i >= 1; --i) {
        text[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    append(s, std::string_view(text, sizeof text));
}

} // namespace rtl
