// Decimal digits of integers: eight at a time in one word, and two at a time
// from a table.
#pragma once

#include <consolert/base/language.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace rtl {

// "00" to "99".
inline constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight digits of x < 10^8, zero-filled, as eight characters in one word,
// the first digit in the lowest byte: x is split into two halves of four
// digits in the two 32-bit lanes of the word, each half into two pairs in
// 16-bit lanes, each pair into two digits in bytes. Every lane is divided by
// a multiplication and a shift that is exact over its range (x * 5243 / 2^19
// = x / 100 for x < 10^4, x * 103 / 2^10 = x / 10 for x < 100), and no
// product reaches the next lane.
inline uint64_t eight_digit_chars(uint32_t x)
{
    const uint32_t high = x / 10000;
    const uint64_t halves = high | (static_cast<uint64_t>(x - high * 10000) << 32);
    const uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007Fu;
    const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
    return (tens | ((pairs - tens * 10) << 8)) + 0x3030303030303030u;
}

// Stores the eight characters of a word from eight_digit_chars, the first
// one first.
inline void put_eight_chars(char* out, uint64_t w)
{
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    std::memcpy(out, &w, 8);
}

// Bytes the integer writers below may store: 20 digits in whole words, and
// a sign.
inline constexpr int kDecimalStoreSize = 25;

// Room for the text of any 64-bit integer, sign included, and the whole
// words its digits are written in.
inline constexpr int kDecimalTextSize = 32;

namespace decimal_detail {

inline constexpr uint64_t kPowers10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The number of digits of x < 10^8 (1 for 0): from the bit length, corrected
// by one against the powers of ten. x | 1 changes no count: 10^t is even.
inline int digits_below_10_8(uint64_t x)
{
    x |= 1;
    const int t = ((64 - std::countl_zero(x)) * 1233) >> 12;
    return t + (x >= kPowers10[t] ? 1 : 0);
}

// The n digits (1 to 8) of x < 10^n, without leading zeros, at out; stores 8
// bytes.
inline void put_leading(char* out, uint32_t x, int n) { put_eight_chars(out, eight_digit_chars(x) >> (8 * (8 - n))); }

} // namespace decimal_detail

// Writes the decimal digits of `magnitude` at `out`, without leading zeros
// ("0" for 0), and returns their number n. Stores up to 24 bytes: the bytes
// after the n digits are left as they come. Below 100 a pair from the table;
// above, the digits eight to a word, with two divisions by constants at
// most, for 17 digits or more.
[[gnu::always_inline]] inline int put_decimal(char* out, uint64_t magnitude)
{
    using decimal_detail::digits_below_10_8;
    using decimal_detail::put_leading;
    constexpr uint64_t k8 = 100000000;
    if (magnitude < 100) {
        // One or two digits, the usual count of the programs' integers: a
        // pair from the table, the first digit of "0x" dropped for x < 10.
        const bool one = magnitude < 10;
        std::memcpy(out, kDigitPairs + 2 * magnitude + (one ? 1 : 0), 2);
        return one ? 1 : 2;
    }
    if (magnitude < k8) {
        const int n = digits_below_10_8(magnitude);
        put_leading(out, static_cast<uint32_t>(magnitude), n);
        return n;
    }
    uint64_t high = magnitude / k8;
    const auto low = static_cast<uint32_t>(magnitude - high * k8);
    int n = 0;
    if (high >= k8) {
        const uint64_t top = high / k8; // at most 1844
        high -= top * k8;
        n = digits_below_10_8(top);
        put_leading(out, static_cast<uint32_t>(top), n);
        put_eight_chars(out + n, eight_digit_chars(static_cast<uint32_t>(high)));
        n += 8;
    } else {
        n = digits_below_10_8(high);
        put_leading(out, static_cast<uint32_t>(high), n);
    }
    put_eight_chars(out + n, eight_digit_chars(low));
    return n + 8;
}

// Writes the decimal text of `value` at `out`: '-' when negative (the most
// negative value included), then the digits of its magnitude. Returns the
// length; stores up to kDecimalStoreSize bytes.
[[gnu::always_inline]] inline int put_signed_decimal(char* out, int64_t value)
{
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    *out = '-'; // overwritten by the first digit when not negative
    const int sign = negative ? 1 : 0;
    return sign + put_decimal(out + sign, magnitude);
}

// The decimal text of `value` in `buf`.
inline std::string_view format_signed(int64_t value, char (&buf)[kDecimalTextSize])
{
    return {buf, static_cast<size_t>(put_signed_decimal(buf, value))};
}

} // namespace rtl
