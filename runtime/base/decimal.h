// Decimal digits of integers, two at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace rtl {

// "00" to "99".
inline constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Room for the text of any 64-bit integer, sign included.
inline constexpr int kDecimalTextSize = 21;

// Writes the decimal digits of `magnitude` so that they end at `end` and
// returns the first one.
inline char* format_decimal(uint64_t magnitude, char* end)
{
    char* p = end;
    while (magnitude >= 100) {
        const uint64_t pair = magnitude % 100;
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * pair, 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * magnitude, 2);
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    return p;
}

// The decimal text of `value` in `buf`: no leading zeros, '-' when negative
// (the most negative value included).
inline std::string_view format_signed(int64_t value, char (&buf)[kDecimalTextSize])
{
    char* const end = buf + kDecimalTextSize;
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* p = format_decimal(magnitude, end);
    if (value < 0)
        *--p = '-';
    return {p, static_cast<size_t>(end - p)};
}

} // namespace rtl
