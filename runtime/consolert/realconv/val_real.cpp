// val_real: the 64-bit real a token spells, with shortcuts that give the
// results of the steps (val_real_by_steps.cpp gives the shape of a token
// and the steps).
//
// Characters are read eight to a word, loaded without reading past the
// token, and exclusive-ored with '0', so that each byte of a digit holds its
// value and no borrow crosses bytes: the run of digits a word starts with, a
// point after them and, with the point's byte taken out, the digits after
// it are found in the word and valued eight at a time, not character by
// character. The roads, by the length after blanks and sign:
//
//   1 to 8      one word: digits alone (an integer converted directly) or
//               digits, a point and digits, in val_real itself; digits and
//               a point, then an exponent letter, in read_short_other;
//   "%.16e"     a digit, a point and 16 digits (the default real form and
//               C's "%.16e"), three parts valued apart, one branch on the
//               layout;
//   any other   the general road: whole words of digits at a fixed step,
//               then the digits the next word starts with.
//
// A mantissa of at most 19 digits, leading zeros included, is m itself,
// exact, with A minus the number of fraction digits and no rounding digit;
// one below 2^53 with D = 0 is the real m itself. An exponent of one to
// three digits is read without a loop. With |A| <= 19
// the limits of steps 4, 5 and 7 come down to one range of D, and the power
// of step 7 is looked up in a table expanded at compile time. A normal
// result is assembled by one addition that also takes the carry of step 9
// into the exponent field; a subnormal is rounded in line. A longer mantissa
// is cut into its first 19 significant digits, its rounding digit and the
// flag of the digits after it from the runs of integer and fraction digits
// found on the way, eight digits at a time, and finished by the steps.
//
// The sign is read without a branch, and the point and the mantissa's
// length within a word by masks (one branch between integers and
// fractions): a set of tokens of one shape costs the same whatever their
// signs. Anything the shortcuts do not take, an error above all, goes the
// general road, which finds its position.
#include <bit>
#include <cstring>

#include <consolert/realconv/diyfp.h>
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/realconv.h>
#include <consolert/realconv/val_real_by_steps.h>

namespace rtl {
namespace {

using namespace val_real_steps;

constexpr uint64_t kZeroChars = 0x3030303030303030u; // "00000000"

uint64_t load_word(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The one to eight characters at p as a word, the first in the lowest byte,
// zeros past them; nothing outside them is read (two loads that overlap, or
// three single characters, some of them the same).
[[gnu::always_inline]] inline uint64_t load_short(const char* p, size_t len)
{
    if (len >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + len - 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            first = __builtin_bswap32(first);
            last = __builtin_bswap32(last);
        }
        return first | (static_cast<uint64_t>(last) << (8 * (len - 4)));
    }
    const auto byte = [&](size_t k) { return static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k); };
    return byte(0) | byte(len >> 1) | byte(len - 1);
}

// The value of the eight digits of a word whose bytes hold 0 to 9, the
// first (most significant) digit in the lowest byte: neighbouring digits
// are combined into pairs, pairs into fours, fours into the eight-digit
// number, each step in parallel lanes of the word.
inline uint64_t eight_digit_value(uint64_t t)
{
    t = ((t * 10) + (t >> 8)) & 0x00FF00FF00FF00FFu;
    t = ((t * 100) + (t >> 16)) & 0x0000FFFF0000FFFFu;
    return ((t * 10000) + (t >> 32)) & 0xFFFFFFFFu;
}

// The words below hold characters exclusive-ored with '0' ("values"): a
// digit becomes its value 0 to 9, and every other character a byte above 9,
// with no borrow between the bytes, so that each byte stands for its
// character alone. The flags mark the bytes that are no digit: their value
// is 10 or more (adding 0x76 sets the top bit) or has the top bit set
// already. A carry of the addition reaches the next byte only from a byte
// of 0x8A or more, which is flagged itself, and it can only add flags: a
// word flags every non-digit, and a digit only after a non-digit.
inline uint64_t non_digit_flags(uint64_t values)
{
    return ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
}

// The number of digits a word of values starts with, 0 to 8.
inline int leading_digits(uint64_t values) { return std::countr_zero(non_digit_flags(values)) >> 3; }

// The value of the first k (0 to 7) digits of a word of values: moved to the
// top of the word, zeros before them.
inline uint64_t first_digits_value(uint64_t values, int k) { return eight_digit_value((values << (63 - 8 * k)) << 1); }

// Reads digits from i on into m (m * 10^k + the k digits, wrapping past 19
// digits) and returns their number. Eight characters at a time while eight
// are left: a word of eight digits, or the digits it starts with, which end
// the run; then those that the characters left start with, from the token's
// last eight shifted to drop those already read (or, in a token shorter
// than eight, from those characters alone).
[[gnu::always_inline]] inline size_t read_digits(const char* s, size_t& i, size_t n, uint64_t& m)
{
    const size_t first = i;
    while (n - i >= 8) {
        const uint64_t values = load_word(s + i) ^ kZeroChars;
        const int k = leading_digits(values);
        if (k == 8) {
            m = m * 100000000 + eight_digit_value(values);
            i += 8;
            continue;
        }
        m = m * kPowers10_64[k] + first_digits_value(values, k);
        i += static_cast<size_t>(k);
        return i - first;
    }
    if (i < n) {
        const size_t rest = n - i; // 1 to 7; the zeros past them are no digits
        const uint64_t word = n >= 8 ? load_word(s + n - 8) >> (8 * (8 - rest)) : load_short(s + i, rest);
        const uint64_t values = word ^ kZeroChars;
        const int k = leading_digits(values);
        m = m * kPowers10_64[k] + first_digits_value(values, k);
        i += static_cast<size_t>(k);
    }
    return i - first;
}

// The digits of an exponent other than one to three digits long, from its
// first digit at i, into x (0 on entry), its value no longer counted past
// the limit; or false with the error position at the first non-digit.
[[gnu::always_inline]] inline bool read_long_exponent(const char* s, size_t i, size_t n, int32_t& x,
                                                      int64_t& error_position)
{
    for (; i < n && is_digit(s[i]); ++i) {
        if (x < kExponentLimit)
            x = x * 10 + (s[i] - '0');
    }
    if (i < n) {
        error_position = static_cast<int64_t>(i) + 1;
        return false;
    }
    return true;
}

// Weights of the first, middle and last of the exponent characters read for
// an exponent of 1, 2 or 3 digits (row 0 is unused); with one digit the three
// reads are of the same character, with two the last two are.
constexpr uint32_t kExponentWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// Step 3 as read_short_exponent (below) does it, the digits read after the
// sign, weighted by a row of the table for the length: fewer instructions,
// for the numbers of at most eight characters, where the wait for the sign
// costs less than they do.
[[gnu::always_inline]] inline bool read_shortest_exponent(const char* s, size_t i, size_t n, int32_t& x,
                                                          int64_t& error_position)
{
    if (i == n) {
        error_position = static_cast<int64_t>(n) + 1;
        return false;
    }
    const bool negative = s[i] == '-';
    i += static_cast<size_t>(negative | (s[i] == '+'));
    const size_t rest = n - i;
    x = 0;
    if (rest - 1 < 3) {
        const char* p = s + i;
        const uint32_t d0 = static_cast<unsigned char>(p[0]) - uint32_t{'0'};
        const uint32_t d1 = static_cast<unsigned char>(p[rest > 1]) - uint32_t{'0'};
        const uint32_t d2 = static_cast<unsigned char>(p[rest - 1]) - uint32_t{'0'};
        const uint32_t* w = kExponentWeights[rest];
        x = static_cast<int32_t>(d0 * w[0] + d1 * w[1] + d2 * w[2]);
        if ((d0 > 9) | ((rest > 1) & (d1 > 9)) | ((rest > 2) & (d2 > 9))) {
            const size_t bad = d0 > 9 ? 0 : d1 > 9 ? 1 : 2;
            error_position = static_cast<int64_t>(i + bad) + 1;
            return false;
        }
    } else if (!read_long_exponent(s, i, n, x, error_position)) {
        return false;
    }
    const int32_t flip = -static_cast<int32_t>(negative);
    x = (x ^ flip) - flip;
    return true;
}

// The value of an exponent's last `digits` (1 to 3) characters, the token's
// last, weighted by masks for their number (a choice the compiler would
// make a branch of, which exponents of two and three digits take at random);
// or false with the index of the first that is no digit. n >= 2.
[[gnu::always_inline]] inline bool last_digits_value(const char* s, size_t n, size_t digits, uint32_t& value,
                                                     size_t& bad)
{
    const uint32_t last = static_cast<unsigned char>(s[n - 1]) - uint32_t{'0'};
    const uint32_t middle = static_cast<unsigned char>(s[n - 2]) - uint32_t{'0'};
    const uint32_t first = static_cast<unsigned char>(s[n < 3 ? 0 : n - 3]) - uint32_t{'0'};
    const bool two = digits >= 2, three = digits == 3;
    const uint32_t with_middle = 0u - static_cast<uint32_t>(two), with_first = 0u - static_cast<uint32_t>(three);
    value = last + ((middle * 10) & with_middle) + ((first * 100) & with_first);
    const bool bad_first = three & (first > 9), bad_middle = two & (middle > 9);
    if (bad_first | bad_middle | (last > 9)) {
        bad = bad_first ? n - 3 : bad_middle ? n - 2 : n - 1;
        return false;
    }
    return true;
}

// Step 3 from the character after the exponent letter. An exponent of one to
// three digits, the usual one, is read without a branch on its length: its
// digits are the token's last one to three characters, read at addresses
// that do not wait for the sign (the last three, or fewer in a shorter
// token), and weighted by its length, so that exponents of two and three
// digits, which alternate in random texts, take the same path.
[[gnu::always_inline]] inline bool read_short_exponent(const char* s, size_t i, size_t n, int32_t& x,
                                                       int64_t& error_position)
{
    if (i == n) {
        error_position = static_cast<int64_t>(n) + 1;
        return false;
    }
    // The sign without a branch: exponents of either sign are as common.
    const bool negative = s[i] == '-';
    i += static_cast<size_t>(negative | (s[i] == '+'));
    const size_t rest = n - i;
    x = 0;
    if (rest - 1 < 3) {
        // n >= 2: a letter comes before the digits.
        uint32_t value;
        size_t bad;
        if (!last_digits_value(s, n, rest, value, bad)) {
            error_position = static_cast<int64_t>(bad) + 1;
            return false;
        }
        x = static_cast<int32_t>(value);
    } else if (!read_long_exponent(s, i, n, x, error_position)) {
        return false;
    }
    const int32_t flip = -static_cast<int32_t>(negative);
    x = (x ^ flip) - flip;
    return true;
}

// The exponent X after the mantissa ending at i (0 when the token ends
// there), or false with the error position set.
[[gnu::always_inline]] inline bool read_exponent_after(const char* s, size_t i, size_t n, int32_t& x,
                                                       int64_t& error_position)
{
    x = 0;
    if (i == n)
        return true;
    if ((s[i] | 0x20) != 'e') {
        error_position = static_cast<int64_t>(i) + 1;
        return false;
    }
    return read_short_exponent(s, i + 1, n, x, error_position);
}

// An integer m below 2^53 with D = 0, with the token's sign: the real m
// itself. The steps give it exactly: D = 0 skips the product, m * 2^z has
// its low 11 bits clear (m has at most 53 bits), so that step 9 drops only
// zeros and carries nothing, and B = 1086 - z >= 1023 is a normal exponent.
// The conversion of an integer below 2^53 is exact too, in any rounding
// mode and raising nothing; m = 0 gives the zero of the sign.
inline double exact_integer(bool negative, uint64_t m)
{
    const double magnitude = static_cast<double>(static_cast<int64_t>(m));
    return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | (static_cast<uint64_t>(negative) << 63));
}

// Steps 9 to 12 for the product of scale_short and scale_fraction (below).
[[gnu::always_inline]] inline double round_scaled(bool negative, TDIY_FP v)
{
    const int32_t b = v.e + 1086;
    if (static_cast<uint32_t>(b - 1) < 2046) [[likely]] {
        // A normal real, or the infinity that a carry to 2^53 at B = 2046
        // makes: the 53-bit significand holds the implicit bit, which adds
        // one to B - 1, or two when it carried to 2^53 (then the fraction is
        // 0 and B one higher, as step 9 wants).
        const uint64_t bits =
            (static_cast<uint64_t>(negative) << 63) + (static_cast<uint64_t>(b - 1) << 52) + round_to_53(v.f);
        return std::bit_cast<double>(bits);
    }
    if (static_cast<uint32_t>(b + 52) <= 52) {
        // A subnormal, here rather than in round_to_real: sets of reals near
        // the end of the range have as many subnormals as normal ones. The 53
        // bits shifted right by 1 - B with a second rounding to nearest, ties
        // to even; a carry to 2^52 lands in the exponent field.
        const uint64_t significand = round_to_53(v.f);
        const int shift = 1 - b; // 1 to 53
        const uint64_t kept = significand >> shift;
        const uint64_t dropped = significand & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        const uint64_t up = (dropped > half) | ((dropped == half) & kept);
        return std::bit_cast<double>((static_cast<uint64_t>(negative) << 63) + kept + (up & 1));
    }
    return round_to_real(negative, v);
}

// Steps 4 to 12 for a mantissa of at most 19 digits: m exact, D = X - (the
// number of fraction digits). The limits of steps 4, 5 and 7 are then one
// range: with |A| <= 19, X >= 100000 gives D > 432 and X <= -100000 gives
// D < -467, as do D >= 1000 and D <= -1000. An integer below 2^53 is
// converted directly (exact_integer); D = 0 skips the product otherwise.
[[gnu::always_inline]] inline double scale_short(bool negative, uint64_t m, int64_t d)
{
    if (d == 0 && (m >> 53) == 0)
        return exact_integer(negative, m);
    if (m == 0)
        return signed_zero(negative);
    if (static_cast<uint64_t>(d - kDecimalPowerFirst) >= static_cast<uint64_t>(kDecimalPowerCount))
        return d > 0 ? signed_infinity(negative) : signed_zero(negative);
    const int z = std::countl_zero(m);
    TDIY_FP v{m << z, static_cast<int16_t>(-z)};
    const auto k = static_cast<size_t>(d - kDecimalPowerFirst);
    if (d != 0)
        v = diy_fp_multiply(v, {kDecimalPowerSignificands[k], kDecimalPowerExponents[k]}, true);
    return round_scaled(negative, v);
}

// Steps 4 to 12 for a mantissa of at most eight digits with a point: m below
// 10^8 and D = -(the number of fraction digits), 0 to -7, in range. The
// product is taken for D = 0 too ("5."): the table's 10^0 is 2^63 * 2^-63,
// and m * 2^z, even for m < 2^63, times 2^63, rounded half up to the upper
// 64 bits, is m * 2^(z-1), which the normalization doubles back to m * 2^z
// with the exponent unchanged, as if the product were skipped. The result
// is a normal real: 10^-7 <= m * 10^D < 10^8 puts B between 999 and 1050,
// so that the real is assembled as round_scaled's normal case is, with no
// check of the range.
[[gnu::always_inline]] inline double scale_fraction(bool negative, uint64_t m, int d)
{
    if (m == 0)
        return signed_zero(negative);
    const int z = std::countl_zero(m);
    const auto k = static_cast<size_t>(d - kDecimalPowerFirst);
    const uint64_t f = multiply_high_rounded(m << z, kDecimalPowerSignificands[k]);
    const int shift = static_cast<int>(~f >> 63);
    const int b = kDecimalPowerExponents[k] + 64 - z - shift + 1086;
    const uint64_t bits =
        (static_cast<uint64_t>(negative) << 63) + (static_cast<uint64_t>(b - 1) << 52) + round_to_53(f << shift);
    return std::bit_cast<double>(bits);
}

// --- A mantissa of more than 19 digits -------------------------------------

// The first index from i on, below end, whose character is not '0'.
size_t skip_zeros(const char* s, size_t i, size_t end)
{
    while (end - i >= 8 && load_word(s + i) == kZeroChars)
        i += 8;
    while (i < end && s[i] == '0')
        ++i;
    return i;
}

// The value of the `count` (0 to 19) digits at p.
uint64_t digits_value(const char* p, size_t count)
{
    uint64_t m = 0;
    for (; count >= 8; count -= 8, p += 8)
        m = m * 100000000 + eight_digit_value(load_word(p) ^ kZeroChars);
    if (count != 0)
        m = m * kPowers10_64[count] + first_digits_value(load_short(p, count) ^ kZeroChars, static_cast<int>(count));
    return m;
}

// Whether any of the digits from i on, below end, is not 0.
bool any_nonzero(const char* s, size_t i, size_t end)
{
    for (; end - i >= 8; i += 8) {
        if (load_word(s + i) != kZeroChars)
            return true;
    }
    for (; i < end; ++i) {
        if (s[i] != '0')
            return true;
    }
    return false;
}

// Steps 2 to 12 after step 1 for a mantissa of more than 19 digits, whose
// A may be anything the token allows: the limits of steps 4, 5 and 7 in
// turn, the power from the expanded table.
double finish_by_steps(bool negative, uint64_t m, int64_t adjust, int32_t x)
{
    const int64_t d = adjust + x;                                            // step 3
    const bool overflow = x >= kExponentLimit || d >= kDecimalExponentLimit; // step 4
    const bool underflow = !overflow && (x <= -kExponentLimit || d <= -kDecimalExponentLimit);
    if (m == 0 || underflow) // step 5
        return signed_zero(negative);
    if (overflow)
        return signed_infinity(negative);
    TDIY_FP power{};
    switch (decimal_power10(static_cast<int32_t>(d), power)) { // step 7
    case PowerStatus::overflow: return signed_infinity(negative);
    case PowerStatus::underflow: return signed_zero(negative);
    case PowerStatus::ok: break;
    }
    const int z = std::countl_zero(m); // step 6
    TDIY_FP v{m << z, static_cast<int16_t>(-z)};
    if (d != 0) // step 8
        v = diy_fp_multiply(v, power, true);
    return round_to_real(negative, v);
}

// The whole number from the runs of its mantissa on: integer digits from
// `start` to `point` (the index of the point, or of what follows the digits
// when there is none), fraction digits from `fraction` to `end` (both
// `point` without a point). Step 1 from the runs: the leading zeros skipped,
// the first 19 significant digits valued at most eight at a time, then the
// rounding digit and the flag; then the exponent and the steps.
[[gnu::noinline]] double long_number(const char* s, size_t n, size_t start, size_t point, size_t fraction, size_t end,
                                     bool negative, int64_t& error_position)
{
    int32_t x;
    if (!read_exponent_after(s, end, n, x, error_position))
        return signed_zero(false);
    error_position = 0;

    const size_t first = skip_zeros(s, start, point);
    size_t first_fraction = fraction;
    int64_t adjust = 0;
    if (first == point) { // no significant integer digit: the zeros after the point count too
        first_fraction = skip_zeros(s, fraction, end);
        adjust -= static_cast<int64_t>(first_fraction - fraction);
    }
    const size_t whole = point - first, part = end - first_fraction;
    const size_t take_whole = whole < 19 ? whole : 19;
    const size_t take_part = part < 19 - take_whole ? part : 19 - take_whole;
    uint64_t m = digits_value(s + first, take_whole);
    m = m * kPowers10_64[take_part] + digits_value(s + first_fraction, take_part);
    adjust += static_cast<int64_t>(whole) - static_cast<int64_t>(take_whole + take_part);
    if (whole + part > 19) { // step 2 with the 20th digit and those after it
        size_t rounding;
        bool later;
        if (whole > 19) {
            rounding = first + 19;
            later = any_nonzero(s, rounding + 1, point) || any_nonzero(s, first_fraction, end);
        } else {
            rounding = first_fraction + take_part;
            later = any_nonzero(s, rounding + 1, end);
        }
        const int r = s[rounding] - '0';
        m += (r > 5 || (r == 5 && (later || (m & 1) != 0))) ? 1 : 0;
    }
    return finish_by_steps(negative, m, adjust, x);
}

// The mantissa at the start of a word of values holding `len` (1 to 8)
// characters of the token, zeros past them (flagged, being no digits).
struct WordMantissa {
    uint64_t m;   // the value of its digits, up to 8 of them; not used without any
    int digits;   // their number
    int end;      // the index of the first character after it, 0 to 8
    int fraction; // the number of digits after the point
};

// The mantissa of a word: its first non-digit, a point when that is one,
// then the next non-digit; the digits valued with the point's byte taken out
// (the bytes after it moved down by one). Masks, not branches, follow the
// point, which a set of numbers may have at random.
[[gnu::always_inline]] inline WordMantissa word_mantissa(uint64_t values)
{
    const uint64_t flags = non_digit_flags(values);
    const int k = std::countr_zero(flags) >> 3;
    const unsigned at = static_cast<unsigned>(8 * k) & 63; // all digits (k = 8): byte 0, a digit
    const int point = ((values >> at) & 0xFF) == ('.' ^ '0') ? 1 : 0;
    const uint64_t with_point = uint64_t{0} - static_cast<uint64_t>(point);
    // The point's flag is the lowest one.
    const int end = std::countr_zero(flags & (flags - static_cast<uint64_t>(point))) >> 3;
    const uint64_t below = ((uint64_t{1} << at) - 1) | ~with_point;
    const uint64_t digit_values = (values & below) | ((values >> 8) & ~below);
    const int digits = end - point;
    // The digits moved to the top of the word (a shift by 0 to 56 for 1 to
    // 8 digits).
    const uint64_t top = digit_values << ((64 - 8 * digits) & 63);
    const int fraction = (end - k - 1) & -point;
    return {eight_digit_value(top), digits, end, fraction};
}

// scale_short in a function of its own, for the reals near the low end of
// the range.
[[gnu::noinline]] double scale_short_apart(bool negative, uint64_t m, int64_t d) { return scale_short(negative, m, d); }

// A number written as "%.16e" writes one, and as the default real form does:
// a digit, a point, 16 digits, then the end or an exponent. Its value, or
// false for any other token; the 17 digits are valued in three independent
// parts, the layout checked by one branch. The token has 18 characters or
// more from `start` on.
[[gnu::always_inline]] inline bool read_seventeen_digits(const char* s, size_t n, size_t start, bool negative,
                                                         double& value)
{
    const char* p = s + start;
    const uint32_t first = static_cast<unsigned char>(p[0]) ^ uint32_t { '0' };
    const uint64_t high = load_word(p + 2) ^ kZeroChars;
    const uint64_t low = load_word(p + 10) ^ kZeroChars;
    if ((first > 9) | (p[1] != '.') | ((non_digit_flags(high) | non_digit_flags(low)) != 0))
        return false;
    const uint64_t m = first * kPowers10_64[16] + eight_digit_value(high) * 100000000 + eight_digit_value(low);
    const size_t i = start + 18;
    int32_t x = 0;
    if (i < n) {
        if ((s[i] | 0x20) != 'e')
            return false;
        int64_t error_position;
        if (n - i >= 3 && n - i <= 5 && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // A sign and one to three digits, as both forms write it: their
            // number known from the token's length, their weights too, so
            // that nothing waits for the sign's character.
            uint32_t magnitude;
            size_t bad;
            if (!last_digits_value(s, n, n - i - 2, magnitude, bad))
                return false;
            x = static_cast<int32_t>(magnitude);
            const int32_t flip = -static_cast<int32_t>(s[i + 1] == '-');
            x = (x ^ flip) - flip;
        } else if (!read_short_exponent(s, i + 1, n, x, error_position)) {
            return false;
        }
    }
    // Below 10^-307 the real may be subnormal, in sets of such reals one
    // time in two: they are scaled by a copy of their own, chosen as soon as
    // the exponent is read, so that the choice between normal and subnormal
    // is known long before the product would tell it.
    value = x < -307 ? scale_short_apart(negative, m, int64_t{x} - 16) : scale_short(negative, m, int64_t{x} - 16);
    return true;
}

// The number from its first character on, any token: digits, a point and
// digits, eight at a time, then the exponent.
[[gnu::always_inline]] inline double read_number(const char* s, size_t n, size_t start, bool negative,
                                                 int64_t& error_position)
{
    size_t i = start;
    uint64_t m = 0;
    size_t digits;
    if (n - start >= 2 && s[start + 1] == '.' && is_digit(s[start])) {
        // One digit before the point, as scientific notation writes it.
        m = static_cast<uint64_t>(s[start] - '0');
        i = start + 1;
        digits = 1;
    } else {
        digits = read_digits(s, i, n, m);
    }
    const size_t point = i;
    bool has_point = false;
    size_t fraction = 0;
    if (i < n && s[i] == '.') {
        has_point = true;
        ++i;
        fraction = read_digits(s, i, n, m);
        digits += fraction;
    }
    if (digits > static_cast<size_t>(kMantissaDigits)) [[unlikely]]
        return long_number(s, n, start, point, has_point ? point + 1 : point, i, negative, error_position);
    int32_t x = 0;
    if (i < n) {
        if ((s[i] | 0x20) != 'e') {
            if (i == start)
                return match_special(s + i, n - i, negative, i, error_position);
            return reject(i + 1, error_position);
        }
        if (!read_short_exponent(s, i + 1, n, x, error_position))
            return signed_zero(false);
    } else if (i == start) {
        return reject(n + 1, error_position); // nothing after blanks and sign
    }
    error_position = 0;
    return scale_short(negative, m, int64_t{x} - static_cast<int64_t>(fraction));
}

// Any token: blanks, sign, then the number.
[[gnu::noinline]] double read_token(const char* s, size_t n, int64_t& error_position)
{
    size_t start = 0;
    while (start < n && s[start] == ' ')
        ++start;
    bool negative = false;
    if (start < n) {
        negative = s[start] == '-';
        start += static_cast<size_t>(negative | (s[start] == '+'));
    }
    return read_number(s, n, start, negative, error_position);
}

// A number after its sign, any token, on the general road. (A road of its
// own for numbers of 9 to 16 characters, read from two words as the short
// ones are from one, is faster on them but costs the reals with an
// exponent, the integers and the long numbers more than it gains: their
// choice of road, and the first word read for nothing.)
[[gnu::noinline]] double read_longer(const char* s, size_t n, size_t start, bool negative, int64_t& error_position)
{
    return read_number(s, n, start, negative, error_position);
}

// A number of 18 characters or more after its sign: the 17 digits of
// "%.16e" and the default real form by their shortcut, in a function of its
// own that keeps few values, the others on the general road.
[[gnu::noinline]] double read_seventeen(const char* s, size_t n, size_t start, bool negative, int64_t& error_position)
{
    double value;
    if (read_seventeen_digits(s, n, start, negative, value)) {
        error_position = 0;
        return value;
    }
    return read_longer(s, n, start, negative, error_position);
}

// A number of one to eight characters after an optional sign, neither digits
// alone nor digits, a point and digits, whose characters after the sign are
// the word of values `values`: a mantissa of digits and a point, then the
// exponent letter and the exponent, read here; any other token goes on in
// read_longer. The sign is read again here, so that val_real keeps fewer
// values for this road.
[[gnu::noinline]] double read_short_other(const char* s, size_t n, uint64_t values, int64_t& error_position)
{
    const bool negative = s[0] == '-';
    const size_t start = static_cast<size_t>(negative | (s[0] == '+'));
    const size_t len = n - start;
    const WordMantissa w = word_mantissa(values);
    if (w.end == 0 || static_cast<size_t>(w.end) == len)
        return read_longer(s, n, start, negative, error_position);
    const size_t end = start + static_cast<size_t>(w.end); // before the token's end
    if ((s[end] | 0x20) != 'e') {
        error_position = static_cast<int64_t>(end) + 1;
        return signed_zero(false);
    }
    int32_t x;
    if (!read_shortest_exponent(s, end + 1, n, x, error_position))
        return signed_zero(false);
    error_position = 0;
    return scale_short(negative, w.digits == 0 ? 0 : w.m, int64_t{x} - w.fraction);
}

} // namespace

// The usual token, a number of one to eight characters after an optional
// sign, is read from one word: digits alone, an integer converted directly,
// and digits, a point and digits here, whose digits are valued with the
// point's byte taken out; any other in read_short_other. A token with
// blanks goes on in read_token, a longer one in read_longer: none of them
// inlined, so that this road keeps its values in few registers.
double val_real(std::string_view token, int64_t& error_position)
{
    const char* s = token.data();
    const size_t n = token.size();
    if (n == 0 || s[0] == ' ')
        return read_token(s, n, error_position);
    // Without a branch on the sign, which random texts have at random.
    const bool negative = s[0] == '-';
    const size_t start = static_cast<size_t>(negative | (s[0] == '+'));
    const size_t len = n - start;
    if (len - 1 >= 8)
        return len >= 18 && s[start + 1] == '.' ? read_seventeen(s, n, start, negative, error_position)
                                                : read_longer(s, n, start, negative, error_position);
    const uint64_t values = load_short(s + start, len) ^ kZeroChars;
    const uint64_t flags = non_digit_flags(values); // the bytes past the token flagged too
    const uint64_t token_bytes = ~uint64_t{0} >> ((64 - 8 * len) & 63);
    const uint64_t marks = flags & token_bytes; // the token's non-digits
    if (marks == 0) {
        // Digits alone: an integer below 10^8, the characters past them
        // zeros before the digits moved to the top of the word.
        error_position = 0;
        return exact_integer(negative, eight_digit_value(values << ((64 - 8 * len) & 63)));
    }
    // A point at k, and digits after it up to the end (no second mark), at
    // least one digit in all. marks is not 0 here, so that its count needs
    // no case for a word without a mark, which the compiler would test with
    // a branch of its own (as it would for "k == len" on eight digits).
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(marks)) >> 3;
    const unsigned at = 8 * k;
    if ((((values >> at) & 0xFF) == ('.' ^ '0')) & ((marks & (marks - 1)) == 0) & (len >= 2)) {
        const uint64_t below = (uint64_t{1} << at) - 1;
        const uint64_t digit_values = (values & below) | ((values >> 8) & ~below);
        // The len - 1 digits (1 to 7) moved to the top of the word.
        error_position = 0;
        return scale_fraction(negative, eight_digit_value(digit_values << ((72 - 8 * len) & 63)),
                              static_cast<int>(k + 1) - static_cast<int>(len));
    }
    return read_short_other(s, n, values, error_position);
}

} // namespace rtl
