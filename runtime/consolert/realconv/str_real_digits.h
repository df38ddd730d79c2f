// The two roads of str_real (the steps are numbered in str_real.cpp): the
// digit-list road, which follows the steps digit by digit and serves every
// width and decimals (str_real_digits.cpp), and the default form's own road,
// which reaches the same 24 bytes by rounding one integer (str_real.cpp).
// The tests and the fuzz target hold the two together through this header.
#pragma once

#include <bit>
#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/realconv/diyfp.h>
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/realconv.h>

namespace rtl {

inline constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;

// The working real of a finite non-zero magnitude (step 4): normalized, the
// subnormals shifted up.
inline TDIY_FP working_real(uint64_t bits)
{
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & kFractionMask;
    if (exponent_field != 0)
        return {(fraction | (uint64_t{1} << 52)) << 11, static_cast<int16_t>(exponent_field - 1086)};
    const int z = std::countl_zero(fraction);
    return {fraction << z, static_cast<int16_t>(-1074 - z)};
}

// --- The digit-list road -------------------------------------------------

// Decimal digits as the characters '0' to '9', most significant first: at
// most 20 digits, or 18 digits and a continuation digit '1' standing for
// "more non-zero digits follow". Room before the first digit lets the digit
// writers store whole 9-digit groups, leading zeros included.
struct DigitList {
    static constexpr int kRoom = 27;
    char buffer[kRoom + 24];
    int32_t count;

    char* digits() { return buffer + kRoom; }
    const char* digits() const { return buffer + kRoom; }
};

enum class RoundMode : uint8_t { ties_to_even, half_up };

// ceil((-61 - e) * log10 2), the product taken in 64-bit floating point.
int32_t k_comp(int32_t e);

// Digits of x in 9-digit groups; none for 0. Returns their count n. Stores
// 27 characters ending at out + n: out must have 27 - n bytes of room.
int gen_digits_64(uint64_t x, char* out);

// Shortens a list of more than `keep` digits to `keep` digits; returns true
// when the rounding carried out of the first digit (the list is then "1").
bool round_digits(DigitList& list, int32_t keep, RoundMode mode);

// Steps 1 to 9 for a finite value given by its bits: the digit list (at most
// 17 digits) and the decimal exponent X. The first 17 positions of the list
// hold '0' past its count.
int32_t default_digits(uint64_t bits, DigitList& list);

// The exponential layout of `digits` significant digits of the list and at
// least `exponent_digits` exponent digits, right-aligned in `width`.
void return_exponential(bool negative, const DigitList& list, int32_t exponent, int digits, int exponent_digits,
                        int width, ShortString& text);

// Every text but the default form of a finite value.
void str_real_general(int16_t width, int16_t decimals, uint64_t bits, TREAL_TYPE kind, ShortString& text);

// --- The default form's road ---------------------------------------------

// The index of the cached power diy_fp_cached_power10(k_comp(e)) gives, by
// one integer product; for every normalized exponent of a finite real
// outside [-61, 0].
int cached_power_index(int32_t e);

// The 24 characters of the default real form of a finite value, at `out`;
// the same bytes as default_digits and return_exponential give.
void default_form(uint64_t bits, char* out);

} // namespace rtl
