// val_real without its shortcuts: every step as val_real_by_steps.cpp
// numbers them, digit by digit, with the power of ten made by
// factor_10_inexact. The tests and the fuzz target hold val_real to it.
//
// The pieces of the steps that val_real's shortcuts share (the limits, the
// assembly of a real, the special words, the steps for a mantissa too long
// for a shortcut) are declared here too, in val_real_steps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <consolert/realconv/diyfp.h>

namespace rtl {

// The same value and error position as val_real.
double val_real_by_steps(std::string_view token, int64_t& error_position);

namespace val_real_steps {

// Significant digits that make the mantissa m (step 1).
inline constexpr int kMantissaDigits = 19;
// X from which the exponent's digits are read and ignored (step 3).
inline constexpr int32_t kExponentLimit = 100000;
// |D| from which a number overflows or underflows (step 4).
inline constexpr int64_t kDecimalExponentLimit = 1000;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Sign, exponent field and fraction (step 12). An addition, not a bitwise
// or: a subnormal fraction that rounded up to 2^52 carries into the
// exponent field.
inline double pack_float(bool negative, uint32_t exponent_field, uint64_t fraction)
{
    const uint64_t bits =
        (static_cast<uint64_t>(negative) << 63) + (static_cast<uint64_t>(exponent_field) << 52) + fraction;
    return std::bit_cast<double>(bits);
}

inline double signed_zero(bool negative) { return pack_float(negative, 0, 0); }

inline double signed_infinity(bool negative) { return pack_float(negative, 2047, 0); }

// A rejected token: +0, the error position set to `position`.
inline double reject(size_t position, int64_t& error_position)
{
    error_position = static_cast<int64_t>(position);
    return signed_zero(false);
}

// Step 9 on a normalized significand: the 53-bit significand, 2^52 to 2^53.
inline uint64_t round_to_53(uint64_t f)
{
    const uint64_t up = ((f >> 10) & 1) & ((f & 0xFFF) != 0x400 ? 1 : 0);
    return (f >> 11) + up;
}

// A token whose first character after blanks and sign is none of a digit,
// ".", "E", "e": a special word ("Inf", "Nan": any case, exactly three
// characters) or rejected there. `position` is the 0-based index of `tail`.
double match_special(const char* tail, size_t length, bool negative, size_t position, int64_t& error_position);

// Steps 9 to 12: the 64-bit significand of v rounded to a real.
double round_to_real(bool negative, TDIY_FP v);

// Steps 1 to 12 from the first character of the number on, s[i].
double number_by_steps(const char* s, size_t n, size_t i, bool negative, int64_t& error_position);

} // namespace val_real_steps
} // namespace rtl
