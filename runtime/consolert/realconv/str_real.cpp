// str_real: the text of a 64-bit real.
//
// Arguments: a width of -32767 or less means that no width is given, a width
// from -32766 to -1 counts as 0 and one above 255 as 255; negative decimals
// mean exponential notation, decimals above 216 count as 216.
//
// The default real form (no width, no decimals), the one the programs write,
// is made in these steps:
//
//   1. Take the sign bit, the exponent field E and the fraction field F.
//   2. Zero (E = 0, F = 0): no digits and the decimal exponent X = 0; go on
//      at step 10.
//   3. E = 2047: the text of an infinity or a NaN, right-aligned in 24
//      characters (str_real_digits.cpp, return_special).
//   4. The working real v = f * 2^e of the magnitude, normalized (bit 63 of
//      f set): f = (F + 2^52) * 2^11, e = E - 1086; a subnormal is shifted
//      up by the leading zeros z of F: f = F * 2^z, e = -1074 - z.
//   5. When -61 <= e <= 0 (4 <= |value| < 2^64) the value is its own scaled
//      value: c = v, K = 0.
//   6. Otherwise K is the decimal exponent of the cached power of ten for
//      k_comp(e) = ceil((-61 - e) log10 2), and c = v * 10^K, the 64 x 64-bit
//      product rounded half up to 64 bits, not normalized. Then 2 <= c <
//      2^64 and the exponent of c lies in [-61, 0].
//   7. The exact decimal digits of c: its integer part (D digits, 1 to 20),
//      then fraction digits while the list holds fewer than 18 digits; if a
//      non-zero fraction remains after 18 digits, a continuation digit 1 is
//      appended as the 19th.
//   8. More than 17 digits are rounded to 17 with ties to even (the
//      continuation digit makes a 5 in the 18th place count as above the
//      midpoint); a carry out of the first digit adds one to D.
//   9. The decimal exponent X = D - K - 1.
//  10. The layout, 24 characters: a blank or "-" by the sign bit (also for
//      -0), the first digit, ".", digits 2 to 17 ("0" past the list), "E",
//      "+" or "-", and |X| in three digits.
//
// Steps 7 and 8 are exact: the 17 digits are c rounded to 17 significant
// digits with ties to even. Where step 6 applies, c carries the rounding of
// the cached power and of the product, so near a midpoint at the 17th digit
// the text can be one unit away from the correctly rounded one.
//
// Two roads follow these steps. The digit-list road (str_real_digits.cpp)
// makes the list of step 7 and rounds it digit by digit; it also serves the
// other widths and decimals. The default form of a finite value takes its
// own road here: since the digits of step 7 are exact, the 17 digits of step
// 8 are c * 10^(17 - D) rounded to an integer, which one 128-bit product
// gives; the tests and the fuzz target compare the two roads.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include <consolert/base/decimal.h>
#include <consolert/realconv/diyfp.h>
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/realconv.h>
#include <consolert/realconv/sixteen_digits.h>
#include <consolert/realconv/str_real_digits.h>

namespace rtl {
namespace {

// What the default form needs to know about the integer part of c for a
// number b of fraction bits (0 to 61), looked up by b, which is known before
// the product that makes c. The significand of c lies in [2^62, 2^64), so
// the integer part lies in [2^(62 - b), 2^(64 - b)), a range that holds at
// most one power of ten: its digits are t below that power and t + 1 from
// it on, t the digits of 2^(62 - b).
struct IntegerPartRow {
    uint64_t threshold; // 10^t
    uint64_t scale[2];  // 2 * 10^(17 - D) for D = t and t + 1; 0 where D > 17
    int32_t digits;     // t
};

constexpr std::array<IntegerPartRow, 62> integer_rows()
{
    std::array<IntegerPartRow, 62> rows{};
    for (int b = 0; b <= 61; ++b) {
        IntegerPartRow& row = rows[static_cast<size_t>(b)];
        row.digits = 1;
        while (row.digits < 19 && kPowers10_64[row.digits] <= uint64_t{1} << (62 - b))
            ++row.digits;
        row.threshold = kPowers10_64[row.digits];
        for (int more = 0; more < 2; ++more) {
            const int d = row.digits + more;
            row.scale[more] = d <= 17 ? 2 * kPowers10_64[17 - d] : 0;
        }
    }
    return rows;
}

constexpr std::array<IntegerPartRow, 62> kIntegerRows = integer_rows();

// The last four characters of the default form, the sign and three digits
// of the decimal exponent X, for every X a finite real can have.
constexpr int kExponentFirst = -324; // the smallest subnormal, 4.9...E-324
constexpr int kExponentLast = 308;   // the largest finite real, 1.79...E+308

constexpr std::array<std::array<char, 4>, kExponentLast - kExponentFirst + 1> exponent_texts()
{
    std::array<std::array<char, 4>, kExponentLast - kExponentFirst + 1> texts{};
    for (int x = kExponentFirst; x <= kExponentLast; ++x) {
        const int m = x < 0 ? -x : x;
        texts[static_cast<size_t>(x - kExponentFirst)] = {x < 0 ? '-' : '+', static_cast<char>('0' + m / 100),
                                                          static_cast<char>('0' + m / 10 % 10),
                                                          static_cast<char>('0' + m % 10)};
    }
    return texts;
}

constexpr auto kExponentTexts = exponent_texts();

// c * 10^k rounded to an integer with ties to even, for c = f / 2^b (b <= 61)
// and 10^k < 2^57, given twice_scale = 2 * 10^k. The doubled product has at
// least one fraction bit; half a unit is added, so that the integer part is
// the value rounded half up, and an exact tie, which leaves no fraction, is
// brought back to the even neighbour by clearing the lowest bit (of n and
// n + 1 the even one is n + 1 with the bit cleared).
inline uint64_t round_scaled_17(uint64_t f, uint64_t twice_scale, int b)
{
    const unsigned __int128 q = static_cast<unsigned __int128>(f) * twice_scale + (uint64_t{1} << b); // < 2^122
    const int shift = (b + 1) & 63; // b + 1 <= 62; the mask tells the compiler so
    const auto rounded = static_cast<uint64_t>(q >> shift);
    const bool tie = (static_cast<uint64_t>(q) & ((uint64_t{2} << b) - 1)) == 0;
    return rounded & ~static_cast<uint64_t>(tie);
}

// A d-digit integer part (18 <= d <= 20) rounded to 17 digits with ties to
// even; `fraction` tells whether a non-zero fraction follows it.
inline uint64_t round_integer_17(uint64_t integer, int d, bool fraction)
{
    // Divisions by the three constants, not by a variable power.
    uint64_t q, r, half;
    if (d == 18) {
        q = integer / 10, r = integer % 10, half = 5;
    } else if (d == 19) {
        q = integer / 100, r = integer % 100, half = 50;
    } else {
        q = integer / 1000, r = integer % 1000, half = 500;
    }
    const bool up = r > half || (r == half && (fraction || (q & 1) != 0));
    return q + (up ? 1 : 0);
}

} // namespace

// The index of the cached power that diy_fp_cached_power10(k_comp(e)) picks,
// in one integer product: ceil((ceil((-61 - e) log10 2) + 450) / 18) equals
// floor((1637080 - 1096 e) / 2^16) for every normalized exponent e of a
// finite real outside [-61, 0] (-1137 to 960), as the tests check exponent
// by exponent. It replaces the floating-point product of k_comp and the
// division by 18, the longest chain of the default form; k_comp stays the
// definition, used by the digit-list road.
int cached_power_index(int32_t e) { return static_cast<int>(static_cast<uint32_t>(1637080 - 1096 * e) >> 16); }

// The default form of a finite value: the steps of the header comment with
// steps 7 and 8 done on one integer. With D the number of integer digits
// of c, the 17 digits are c * 10^(17 - D) rounded with ties to even, one
// 128-bit product of the significand when D <= 17; when D is 18 to 20 they
// are the integer part rounded at its 17th digit, the fraction telling only
// whether anything non-zero follows. Both give the digits, and the carry
// into D, of the digit list. (flatten: the helpers are inlined here.)
[[gnu::flatten]] void default_form(uint64_t bits, char* out)
{
    out[0] = (bits >> 63) ? '-' : ' '; // step 1
    if ((bits << 1) == 0) {            // step 2
        std::memcpy(out + 1, "0.0000000000000000E+000", 23);
        return;
    }
    TDIY_FP c = working_real(bits); // steps 4 and 5
    int32_t k10 = 0;
    if (c.e < -61 || c.e > 0) {                                                           // step 6
        const TDIY_FP_POWER_OF_10& power = cached_power10_entry(cached_power_index(c.e)); // 8 to 43
        c = diy_fp_multiply(c, power.c, false);
        k10 = power.e10;
    }
    // Steps 7 and 8: D, the number of digits of the integer part (c >= 2),
    // from the row for the number of fraction bits b.
    const int b = -c.e; // 0 to 61
    const uint64_t integer = c.f >> b;
    const IntegerPartRow& row = kIntegerRows[static_cast<size_t>(b)];
    const bool more = integer >= row.threshold;
    int32_t d = row.digits + (more ? 1 : 0);
    uint64_t digits17;
    if (d <= 17) [[likely]] {
        digits17 = round_scaled_17(c.f, row.scale[more ? 1 : 0], b);
    } else {
        digits17 = round_integer_17(integer, d, (c.f & ((uint64_t{1} << b) - 1)) != 0);
    }
    if (digits17 == kPowers10_64[17]) {
        digits17 = kPowers10_64[16];
        ++d;
    }
    const int32_t exponent = d - k10 - 1; // step 9

    // Step 10: the first digit, and 16 digits in one go.
    // The two quotients side by side, not one after the other.
    const uint64_t first = digits17 / kPowers10_64[16];
    const uint64_t high = digits17 / kPowers10_64[8]; // 9 digits
    out[1] = static_cast<char>('0' + first);
    out[2] = '.';
    put_sixteen_digits(out + 3, static_cast<uint32_t>(high - first * kPowers10_64[8]),
                       static_cast<uint32_t>(digits17 - high * kPowers10_64[8]));
    out[19] = 'E';
    std::memcpy(out + 20, kExponentTexts[static_cast<size_t>(exponent - kExponentFirst)].data(), 4);
}

[[gnu::flatten]] void str_real_default(double value, char* out)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    if (((bits >> 52) & 0x7FF) != 0x7FF) [[likely]] {
        default_form(bits, out);
        return;
    }
    // Step 3: an infinity or a NaN right-aligned in 24 characters.
    const char* text = (bits & kFractionMask) != 0 ? "                     Nan"
                       : (bits >> 63) != 0         ? "                    -Inf"
                                                   : "                    +Inf";
    std::memcpy(out, text, 24);
}

[[gnu::flatten]] void str_real(int16_t width, int16_t decimals, double value, TREAL_TYPE kind, ShortString& text)
{
    if (width <= kNoWidth && decimals < 0) {
        str_real_default(value, text.chars);
        text.length = 24;
        return;
    }
    str_real_general(width, decimals, std::bit_cast<uint64_t>(value), kind, text);
}

} // namespace rtl
