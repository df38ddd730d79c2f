// str_real: the text of a 64-bit real.
//
// Arguments: a width of -32767 or less means that no width is given, a width
// from -32766 to -1 counts as 0 and one above 255 as 255; negative decimals
// mean exponential notation, decimals above 216 count as 216.
//
// The value is brought into the range [2, 2^64) by one multiplication with a
// cached power of ten (both rounded to 64 bits), and its decimal digits are
// then produced exactly with integer arithmetic: the integer part in 9-digit
// groups, the fraction by repeated multiplication by 5 while dropping one
// fraction bit. Up to 18 digits and a continuation digit are kept, which is
// enough to round exactly to 17 significant digits.
//
// The default real form, the one the programs write, takes a shorter road to
// the same bytes: since those digits are exact, they are the scaled value
// rounded to 17 significant digits with ties to even, and that rounding is
// done on one integer (see default_form_step). The digit-list road remains
// for the other widths and decimals, and the tests hold the two together.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "runtime/base/decimal.h"
#include "runtime/realconv/diyfp.h"
#include "runtime/realconv/powers10.h"
#include "runtime/realconv/realconv.h"
#include "runtime/realconv/str_real_digits.h"

namespace rtl {
namespace {

constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;
constexpr int kMaxWidth = 255;
constexpr int kMaxDecimals = 216;
constexpr int kListDigits = 18; // digits kept before the continuation digit

// Significant digits and exponent digits of a real kind.
struct TFormatProfile {
    int digits;
    int exponent_digits;
};

constexpr TFormatProfile format_profile(TREAL_TYPE) { return {17, 3}; }

constexpr uint32_t kPowers10_32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Nearest 64-bit real to log10 2.
constexpr double kLog10_2 = 0.30102999566398120;

// The bits of the real equal to n (|n| < 2^31), built without a conversion.
inline uint64_t small_integer_bits(int32_t n)
{
    if (n == 0)
        return 0;
    const uint64_t sign = n < 0 ? uint64_t{1} << 63 : 0;
    const uint32_t a = static_cast<uint32_t>(n < 0 ? -n : n);
    const int top = 31 - std::countl_zero(a);
    const uint64_t fraction = (static_cast<uint64_t>(a) << (52 - top)) & kFractionMask;
    return sign | (static_cast<uint64_t>(1023 + top) << 52) | fraction;
}

// Number of decimal digits of x > 0: from the bit length, corrected by one
// against the powers of ten.
inline int digit_count_32(uint32_t x)
{
    const int bits = 32 - std::countl_zero(x);
    const int t = (bits * 1233) >> 12;
    return t + (x >= kPowers10_32[t] ? 1 : 0);
}

// 10^0 to 10^19, every power of ten below 2^64.
constexpr uint64_t kPowers10_64[20] = {1u,
                                       10u,
                                       100u,
                                       1000u,
                                       10000u,
                                       100000u,
                                       1000000u,
                                       10000000u,
                                       100000000u,
                                       1000000000u,
                                       10000000000u,
                                       100000000000u,
                                       1000000000000u,
                                       10000000000000u,
                                       100000000000000u,
                                       1000000000000000u,
                                       10000000000000000u,
                                       100000000000000000u,
                                       1000000000000000000u,
                                       10000000000000000000u};

// What the default form needs to know about an integer part of bit length
// L (1 to 64), looked up by L so that no multiplication stands between the
// bit length and the product that brings the value to 17 digits.
struct TLengthRow {
    uint64_t threshold; // 10^t: such an integer has t digits below it, t + 1 from it on
    uint64_t scale[2];  // 2 * 10^(17 - D) for D = t and t + 1; 0 where D > 17
    int32_t digits;     // t
};

constexpr std::array<TLengthRow, 65> length_rows()
{
    std::array<TLengthRow, 65> rows{};
    for (int length = 1; length <= 64; ++length) {
        TLengthRow& row = rows[static_cast<size_t>(length)];
        row.digits = (length * 1233) >> 12; // as in digit_count_32
        row.threshold = kPowers10_64[row.digits];
        for (int more = 0; more < 2; ++more) {
            const int d = row.digits + more;
            row.scale[more] = d <= 17 ? 2 * kPowers10_64[17 - d] : 0;
        }
    }
    return rows;
}

constexpr std::array<TLengthRow, 65> kLengthRows = length_rows();

inline void put_pair(char* out, uint32_t v) { std::memcpy(out, kDigitPairs + size_t{2} * v, 2); }

// The 9 digits of x < 10^9, zero-filled.
inline void put_9_digits(char* out, uint32_t x)
{
    const uint32_t high = x / 10000; // 5 digits
    const uint32_t low = x % 10000;  // 4 digits
    const uint32_t top = high / 10000;
    const uint32_t middle = high % 10000;
    out[0] = static_cast<char>('0' + top);
    put_pair(out + 1, middle / 100);
    put_pair(out + 3, middle % 100);
    put_pair(out + 5, low / 100);
    put_pair(out + 7, low % 100);
}

// Appends the fraction digits of R (the low `b` bits of a working real) while
// the list holds fewer than 18 digits and R is not 0; returns whether R is
// not 0 afterwards.
inline bool fraction_digits(uint64_t r, int b, TDigitList& list)
{
    if (r == 0)
        return false;
    char* d = list.digits();
    int n = list.count;
    // A fraction of b bits with z trailing zero bits has exactly b - z
    // decimal digits: R reaches 0 after that many steps.
    const int exact = b - std::countr_zero(r);
    const int room = kListDigits - n;
    const int steps = exact < room ? exact : room;
    // R * 10 / 2^b = R * 5 / 2^(b - 1): one fraction bit fewer per digit
    // keeps R * 5 below 2^64 (R has at most 61 bits). Once at most 29 bits
    // remain the steps go on in 32-bit arithmetic.
    int wide = b - 29;
    wide = wide < 0 ? 0 : wide > steps ? steps : wide;
    char* out = d + n;
    uint64_t mask = (uint64_t{1} << b) - 1;
    for (int i = 0; i < wide; ++i) {
        r *= 5;
        --b;
        mask >>= 1;
        *out++ = static_cast<char>('0' + (r >> b));
        r &= mask;
    }
    uint32_t r32 = static_cast<uint32_t>(r);
    uint32_t mask32 = static_cast<uint32_t>(mask);
    for (int i = wide; i < steps; ++i) {
        r32 *= 5;
        --b;
        mask32 >>= 1;
        *out++ = static_cast<char>('0' + (r32 >> b));
        r32 &= mask32;
    }
    n += steps;
    list.count = n;
    return exact > steps;
}

// Writes `count` blanks at `out`.
inline char* put_blanks(char* out, int count)
{
    std::memset(out, ' ', static_cast<size_t>(count));
    return out + count;
}

// Stores the text laid out in `body` (length `len`) right-aligned in `width`,
// with at most 255 characters in all.
inline void put_aligned(ShortString& text, const char* body, int len, int width)
{
    int pad = width - len;
    if (pad < 0)
        pad = 0;
    if (pad + len > kMaxWidth)
        pad = kMaxWidth - len;
    char* out = put_blanks(text.chars, pad);
    std::memcpy(out, body, static_cast<size_t>(len));
    text.length = static_cast<uint8_t>(pad + len);
}

// Digit at 1-based position p of the list, '0' outside it.
inline char digit_at(const TDigitList& list, int p) { return p >= 1 && p <= list.count ? list.digits()[p - 1] : '0'; }

// The default real form: the list holds '0' past its count up to 17 digits.
inline void put_default_form(bool negative, const TDigitList& list, int32_t exponent, ShortString& text)
{
    char* out = text.chars;
    const char* d = list.digits();
    out[0] = negative ? '-' : ' ';
    out[1] = d[0];
    out[2] = '.';
    std::memcpy(out + 3, d + 1, 16);
    out[19] = 'E';
    out[20] = exponent < 0 ? '-' : '+';
    const uint32_t magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    out[21] = static_cast<char>('0' + magnitude / 100); // at most 324
    put_pair(out + 22, magnitude % 100);
    text.length = 24;
}

} // namespace

namespace {

[[gnu::always_inline]] inline int32_t k_comp_step(int32_t e)
{
    // The one floating-point operation of the conversion; its operand and
    // result are read and written as bits.
    const double p = std::bit_cast<double>(small_integer_bits(-61 - e)) * kLog10_2;
    const uint64_t bits = std::bit_cast<uint64_t>(p);
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent_field == 0)
        return 0;
    const uint64_t significand = (bits & kFractionMask) | (uint64_t{1} << 52);
    const int shift = 1075 - exponent_field; // |p| < 2^52
    const uint64_t whole = shift >= 64 ? 0 : significand >> shift;
    const bool fractional = shift >= 64 || (significand & ((uint64_t{1} << shift) - 1)) != 0;
    const int32_t truncated = static_cast<int32_t>(whole);
    if (bits >> 63)
        return -truncated;
    return truncated + (fractional ? 1 : 0);
}

// The index of the cached power that diy_fp_cached_power10(k_comp(e)) picks,
// in one integer product: ceil((ceil((-61 - e) log10 2) + 450) / 18) equals
// floor((1637080 - 1096 e) / 2^16) for every normalized exponent e of a
// finite real outside [-61, 0] (-1137 to 960), as the tests check
// exponent by exponent. It replaces the floating-point product of k_comp
// and the division by 18, the longest chain of the default form; k_comp
// itself stays the definition, used by the digit-list road.
[[gnu::always_inline]] inline uint32_t cached_power_index_step(int32_t e)
{
    return static_cast<uint32_t>(1637080 - 1096 * e) >> 16;
}

// Digits by fixed-point multiplication: y = x * ceil(2^57 / 10^8) holds
// x / 10^8 with 57 fraction bits, so for x < 10^9 its integer part is the
// first digit, and each multiplication of the fraction by 100 brings the
// next pair of digits into the integer part. The first product is too large
// by e = x * (ceil - exact) < 10^9, and the n-th multiplication by 100
// scales that to 100^n * e, so the pairs stay exact while the error added to
// the integer part stays below one unit: at the fourth pair 10^8 * e <
// 10^17 < 2^57 = 1.44 * 10^17, and before it with larger margins. Every
// product stays below 100 * 2^57 < 2^64. A multiplication per pair instead
// of the divisions of put_9_digits, and a short chain from x to the last
// digit.
constexpr int kPairShift = 57;
constexpr uint64_t kPairMask = (uint64_t{1} << kPairShift) - 1;
constexpr uint64_t kPairScale = ((uint64_t{1} << kPairShift) + 99999999) / 100000000;

// The fixed-point form of x < 10^9: the first digit in the integer part.
inline uint64_t pair_fraction(uint32_t x) { return x * kPairScale; }

// The next pair of digits of the fraction of y; y moves on past it.
inline uint32_t next_pair(uint64_t& y)
{
    y = (y & kPairMask) * 100;
    return static_cast<uint32_t>(y >> kPairShift);
}

// Writes the eight digits held by the fraction of y, four pairs (written
// out: compilers keep a loop here).
inline void put_fraction_pairs(char* out, uint64_t y)
{
    put_pair(out, next_pair(y));
    put_pair(out + 2, next_pair(y));
    put_pair(out + 4, next_pair(y));
    put_pair(out + 6, next_pair(y));
}

// c * 10^k rounded to an integer with ties to even, for c = f / 2^b (b <= 61)
// and 10^k < 2^57, given twice_scale = 2 * 10^k. The doubled product has at
// least one fraction bit; half a unit is added, so that the integer part is
// the value rounded half up, and an exact tie, which leaves no fraction, is
// brought back to the even neighbour by clearing the lowest bit (of n and
// n + 1 the even one is n + 1 with the bit cleared).
[[gnu::always_inline]] inline uint64_t round_scaled_17(uint64_t f, uint64_t twice_scale, int b)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(f) * twice_scale; // < 2^122
    const unsigned __int128 q = p + (static_cast<unsigned __int128>(1) << b);
    const int shift = (b + 1) & 63; // b + 1 <= 62; the mask tells the compiler so
    const uint64_t rounded = static_cast<uint64_t>(q >> shift);
    const bool tie = (static_cast<uint64_t>(q) & ((uint64_t{2} << b) - 1)) == 0;
    return rounded & ~static_cast<uint64_t>(tie);
}

// A d-digit integer part (18 <= d <= 20) rounded to 17 digits with ties to
// even; `fraction` tells whether a non-zero fraction follows it.
[[gnu::always_inline]] inline uint64_t round_integer_17(uint64_t integer, int d, bool fraction)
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

// The working real of a finite non-zero magnitude (step 4 of the default
// form): normalized, with the subnormals shifted up.
[[gnu::always_inline]] inline TDIY_FP working_real(uint64_t bits)
{
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & kFractionMask;
    if (exponent_field != 0)
        return {(fraction | (uint64_t{1} << 52)) << 11, static_cast<int16_t>(exponent_field - 1086)};
    const int z = std::countl_zero(fraction);
    return {fraction << z, static_cast<int16_t>(-1074 - z)};
}

// The 24 characters of the default real form of a finite value.
//
// The digit list of the general road is the exact value of c = v * 10^K
// (integer part and fraction), rounded to 17 significant digits with ties to
// even. With D the number of integer digits of c, those 17 digits are
// c * 10^(17 - D) rounded to an integer, one 128-bit product of the
// significand when D <= 17, and the integer part rounded at its 17th digit
// when D is 18 to 20 (then the fraction only tells whether anything non-zero
// follows). Both give the same digits, and the same carry into the exponent,
// as the list; the tests and the fuzz target compare the two roads.
[[gnu::always_inline]] inline void default_form_step(uint64_t bits, char* out)
{
    out[0] = (bits >> 63) ? '-' : ' ';
    if ((bits << 1) == 0) {
        std::memcpy(out + 1, "0.0000000000000000E+000", 23);
        return;
    }
    TDIY_FP c = working_real(bits);
    int32_t k10 = 0;
    if (c.e < -61 || c.e > 0) {
        const uint32_t i = cached_power_index_step(c.e); // 8 to 43
        const TDIY_FP_POWER_OF_10 power = cached_power10_entry(static_cast<int>(i));
        c = diy_fp_multiply(c, power.c, false);
        k10 = power.e10;
    }

    const int b = -c.e; // 0 to 61 fraction bits
    const uint64_t fraction_mask = (uint64_t{1} << b) - 1;
    const uint64_t integer = c.f >> b;
    // The number of digits D of the integer part (c >= 2) from its bit
    // length, as in digit_count_32. The bit length comes from the top bit of
    // c.f, bit 63 or 62 (a product of two normalized significands), not from
    // a bit scan, and the row for it holds both candidate scales.
    const int bit_length = 63 - b + static_cast<int>(c.f >> 63);
    const TLengthRow& row = kLengthRows[static_cast<size_t>(bit_length)];
    const uint64_t scale_t = row.scale[0], scale_t1 = row.scale[1];
    const bool more = integer >= row.threshold;
    int32_t d = row.digits + (more ? 1 : 0);
    uint64_t digits17;
    if (d <= 17) [[likely]] {
        digits17 = round_scaled_17(c.f, more ? scale_t1 : scale_t, b);
    } else {
        digits17 = round_integer_17(integer, d, (c.f & fraction_mask) != 0);
    }
    if (digits17 == kPowers10_64[17]) {
        digits17 = kPowers10_64[16];
        ++d;
    }
    const int32_t exponent = d - k10 - 1;

    // The first digit and 8 digits from the upper 9, 8 digits from the lower.
    const uint32_t high = static_cast<uint32_t>(digits17 / 100000000);
    const uint32_t low = static_cast<uint32_t>(digits17 - uint64_t{high} * 100000000);
    const uint64_t high_pairs = pair_fraction(high);
    out[1] = static_cast<char>('0' + (high_pairs >> kPairShift));
    out[2] = '.';
    put_fraction_pairs(out + 3, high_pairs);
    put_fraction_pairs(out + 11, pair_fraction(low));
    out[19] = 'E';
    out[20] = exponent < 0 ? '-' : '+';
    const uint32_t magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    out[21] = static_cast<char>('0' + magnitude / 100); // at most 324
    put_pair(out + 22, magnitude % 100);
}

[[gnu::always_inline]] inline int gen_digits_32_step(uint32_t x, bool fill9, char* out)
{
    const int n = fill9 ? 9 : x == 0 ? 0 : digit_count_32(x);
    put_9_digits(out + n - 9, x);
    return n;
}

[[gnu::always_inline]] inline int gen_digits_64_step(uint64_t x, char* out)
{
    constexpr uint64_t kGroup = 1000000000;
    const uint32_t low = static_cast<uint32_t>(x % kGroup);
    const uint64_t rest = x / kGroup;
    const uint32_t middle = static_cast<uint32_t>(rest % kGroup);
    const uint32_t high = static_cast<uint32_t>(rest / kGroup);
    // The first non-zero group has no leading zeros, the later ones 9 digits.
    // All three groups are stored whole; the leading zeros and the groups
    // before the first non-zero one land in the room before `out`.
    const uint32_t groups[3] = {low, middle, high};
    const int later = (rest != 0 ? 1 : 0) + (high != 0 ? 1 : 0);
    const int n = digit_count_32(groups[later]) + 9 * later;
    put_9_digits(out + n - 27, high);
    put_9_digits(out + n - 18, middle);
    put_9_digits(out + n - 9, low);
    return n;
}

// Adds one to the last of the first `keep` digits: a digit that reaches 10
// is dropped ('0' is left in its place) and the one before it raised; when
// every digit is dropped the list becomes "1" and the carry is reported.
[[gnu::always_inline]] inline bool raise_digits(TDigitList& list, int32_t keep)
{
    char* d = list.digits();
    int i = keep - 1;
    while (i >= 0 && d[i] == '9')
        d[i--] = '0';
    if (i < 0) {
        d[0] = '1';
        list.count = 1;
        return true;
    }
    ++d[i];
    list.count = i + 1;
    return false;
}

[[gnu::always_inline]] inline bool round_digits_step(TDigitList& list, int32_t keep, TRoundMode mode)
{
    const int n = list.count;
    char* d = list.digits(); // position p is d[p - 1]
    char decider = d[keep];
    if (mode == TRoundMode::half_up && decider == '4' && n >= keep + 4 && d[n - 2] >= '8') {
        // A 4 followed by nines up to the last-but-one digit, which is 8 or
        // 9: the value lies just below the midpoint and counts as above it.
        bool nines = true;
        for (int p = keep + 2; p <= n - 2 && nines; ++p)
            nines = d[p - 1] == '9';
        if (nines)
            decider = '9';
    }
    list.count = keep;
    if (decider < '5')
        return false;
    if (decider == '5' && mode == TRoundMode::ties_to_even) {
        bool raise = keep > 0 && ((d[keep - 1] - '0') & 1) != 0;
        for (int p = keep + 2; p <= n && !raise; ++p)
            raise = d[p - 1] != '0';
        if (!raise)
            return false;
    }
    return raise_digits(list, keep);
}

[[gnu::always_inline]] inline bool round_to_17(TDigitList& list)
{
    char* d = list.digits();
    const char decider = d[17];
    if (decider == '5')
        return round_digits_step(list, 17, TRoundMode::ties_to_even);
    d[16] = static_cast<char>(d[16] + (decider > '5' ? 1 : 0));
    list.count = 17;
    if (d[16] <= '9')
        return false;
    // Digit 17 reached 10: it is dropped and the digits before it raised.
    d[16] = '0';
    return raise_digits(list, 16);
}

[[gnu::always_inline]] inline int32_t default_digits_step(uint64_t bits, TDigitList& list)
{
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & kFractionMask;
    char* d = list.digits();
    std::memset(d, '0', 17);
    list.count = 0;
    if (exponent_field == 0 && fraction == 0)
        return 0;

    const TDIY_FP v = working_real(bits);

    TDIY_FP c = v;
    int32_t k10 = 0;
    if (v.e < -61 || v.e > 0) {
        const TDIY_FP_POWER_OF_10 power = diy_fp_cached_power10(k_comp_step(v.e));
        c = diy_fp_multiply(v, power.c, false);
        k10 = power.e10;
    }

    const int b = -c.e; // 0 to 61 fraction bits
    list.count = gen_digits_64_step(c.f >> b, d);
    int32_t integer_digits = list.count;
    if (b > 0 && fraction_digits(c.f & ((uint64_t{1} << b) - 1), b, list) && list.count >= kListDigits) {
        d[kListDigits] = '1';
        list.count = kListDigits + 1;
    }
    if (list.count > 17 && round_to_17(list))
        ++integer_digits;
    return integer_digits - k10 - 1;
}

} // namespace

int32_t k_comp(int32_t e) { return k_comp_step(e); }

int cached_power_index(int32_t e) { return static_cast<int>(cached_power_index_step(e)); }

void put_9_digits_by_pairs(char* out, uint32_t x)
{
    const uint64_t y = pair_fraction(x);
    out[0] = static_cast<char>('0' + (y >> kPairShift));
    put_fraction_pairs(out + 1, y);
}

void default_form(uint64_t bits, char* out) { default_form_step(bits, out); }

int gen_digits_32(uint32_t x, bool fill9, char* out) { return gen_digits_32_step(x, fill9, out); }

int gen_digits_64(uint64_t x, char* out) { return gen_digits_64_step(x, out); }

bool round_digits(TDigitList& list, int32_t keep, TRoundMode mode) { return round_digits_step(list, keep, mode); }

int32_t default_digits(uint64_t bits, TDigitList& list) { return default_digits_step(bits, list); }

void return_special(uint64_t bits, int width, ShortString& text)
{
    const bool nan = (bits & kFractionMask) != 0;
    const char* body = nan ? "Nan" : (bits >> 63) ? "-Inf" : "+Inf";
    put_aligned(text, body, nan ? 3 : 4, width);
}

void return_exponential(bool negative, const TDigitList& list, int32_t exponent, int digits, int exponent_digits,
                        int width, ShortString& text)
{
    char body[kMaxWidth + 8];
    char* out = body;
    *out++ = negative ? '-' : ' ';
    *out++ = digit_at(list, 1);
    *out++ = '.';
    for (int p = 2; p <= digits; ++p)
        *out++ = digit_at(list, p);
    *out++ = 'E';
    *out++ = exponent < 0 ? '-' : '+';
    uint32_t magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    int n = 1;
    for (uint32_t t = magnitude; t >= 10; t /= 10)
        ++n;
    if (n < exponent_digits)
        n = exponent_digits;
    for (int i = n - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    out += n;
    put_aligned(text, body, static_cast<int>(out - body), width);
}

bool try_return_fixed(bool negative, TDigitList list, int32_t exponent, int decimals, int width, ShortString& text)
{
    // Keep the digits up to the decimals-th one after the point.
    const int32_t keep = exponent + 1 + decimals;
    if (keep < 0) {
        list.count = 0; // the first dropped digit is a leading zero
    } else if (list.count > keep) {
        if (round_digits_step(list, keep, TRoundMode::half_up))
            ++exponent;
    }
    const int32_t integer_digits = exponent >= 0 ? exponent + 1 : 1;
    const int32_t len = (negative ? 1 : 0) + integer_digits + (decimals > 0 ? 1 + decimals : 0);
    if (len > kMaxWidth)
        return false;
    char body[kMaxWidth];
    char* out = body;
    if (negative)
        *out++ = '-';
    if (exponent >= 0) {
        for (int p = 1; p <= exponent + 1; ++p)
            *out++ = digit_at(list, p);
    } else {
        *out++ = '0';
    }
    if (decimals > 0) {
        *out++ = '.';
        for (int j = 1; j <= decimals; ++j)
            *out++ = digit_at(list, exponent + 1 + j);
    }
    put_aligned(text, body, len, width);
    return true;
}

namespace {

// Every text but the default form of a finite value. Kept out of line, so
// that its frame and its buffers cost the default form nothing.
[[gnu::noinline]] void str_real_general(int16_t width, int16_t decimals, uint64_t bits, TREAL_TYPE kind,
                                        ShortString& text)
{
    const TFormatProfile profile = format_profile(kind);
    const bool has_width = width > -32767;
    const int w = width < 0 ? 0 : width > kMaxWidth ? kMaxWidth : width;
    const bool negative = (bits >> 63) != 0;

    if (((bits >> 52) & 0x7FF) == 0x7FF) {
        const int default_width = profile.digits + profile.exponent_digits + 4;
        return_special(bits, has_width ? w : default_width, text);
        return;
    }

    TDigitList list;
    const int32_t exponent = default_digits_step(bits, list);

    if (!has_width && decimals < 0) {
        put_default_form(negative, list, exponent, text);
        return;
    }
    if (decimals >= 0) {
        const int d = decimals > kMaxDecimals ? kMaxDecimals : decimals;
        if (try_return_fixed(negative, list, exponent, d, has_width ? w : 0, text))
            return;
        if (!has_width) {
            put_default_form(negative, list, exponent, text);
            return;
        }
    }
    // Exponential layout with as many significant digits as the width holds.
    int digits = w - 7;
    if (digits > profile.digits)
        digits = profile.digits;
    if (digits < 2)
        digits = 2;
    int32_t x = exponent;
    if (list.count > digits && round_digits_step(list, digits, TRoundMode::half_up))
        ++x;
    return_exponential(negative, list, x, digits, profile.exponent_digits, w, text);
}

} // namespace

void str_real(int16_t width, int16_t decimals, double value, TREAL_TYPE kind, ShortString& text)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (width <= kNoWidth && decimals < 0 && ((bits >> 52) & 0x7FF) != 0x7FF) {
        // The default real form of a finite value, the one the programs use.
        default_form_step(bits, text.chars);
        text.length = 24;
        return;
    }
    str_real_general(width, decimals, bits, kind, text);
}

} // namespace rtl
