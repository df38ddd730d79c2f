// The steps str_real is made of, exposed for the tests.
#pragma once

#include <cstdint>

#include "runtime/base/shortstring.h"

namespace rtl {

// Decimal digits as the characters '0' to '9', most significant first: at
// most 20 digits, or 18 digits and a continuation digit '1' standing for
// "more non-zero digits follow". Room before the first digit lets the digit
// writers store whole 9-digit groups, leading zeros included.
struct TDigitList {
    static constexpr int kRoom = 27;
    char buffer[kRoom + 24];
    int32_t count;

    char* digits() { return buffer + kRoom; }
    const char* digits() const { return buffer + kRoom; }
};

enum class TRoundMode : uint8_t { ties_to_even, half_up };

// ceil((-61 - e) * log10 2), the product taken in 64-bit floating point.
int32_t k_comp(int32_t e);

// The index of the cached power diy_fp_cached_power10(k_comp(e)) gives, by
// one integer product; for every normalized exponent of a finite real
// outside [-61, 0].
int cached_power_index(int32_t e);

// The nine digits of x < 10^9, zero-filled, by the fixed-point
// multiplications of the default form.
void put_9_digits_by_pairs(char* out, uint32_t x);

// The 24 characters of the default real form of a finite value, at `out`;
// the same bytes as default_digits and return_exponential give.
void default_form(uint64_t bits, char* out);

// Digits of x < 10^9 without leading zeros (none for 0), or zero-filled to 9
// digits with `fill9`; returns their count n. Stores 9 characters, ending at
// out + n: out must have 9 - n bytes of room before it.
int gen_digits_32(uint32_t x, bool fill9, char* out);

// Digits of x in 9-digit groups; none for 0. Returns their count n. Stores
// 27 characters ending at out + n: out must have 27 - n bytes of room.
int gen_digits_64(uint64_t x, char* out);

// Shortens a list of more than `keep` digits to `keep` digits; returns true
// when the rounding carried out of the first digit (the list is then "1").
bool round_digits(TDigitList& list, int32_t keep, TRoundMode mode);

// Steps 1 to 9 of the default real form for a finite value given by its bits:
// the digit list (at most 17 digits) and the decimal exponent X. The first 17
// positions of the list hold '0' past its count.
int32_t default_digits(uint64_t bits, TDigitList& list);

void return_special(uint64_t bits, int width, ShortString& text);
void return_exponential(bool negative, const TDigitList& list, int32_t exponent, int digits, int exponent_digits,
                        int width, ShortString& text);
// Fixed notation; false when the text would exceed 255 characters.
bool try_return_fixed(bool negative, TDigitList list, int32_t exponent, int decimals, int width, ShortString& text);

} // namespace rtl
