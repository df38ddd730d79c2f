// val_real: the 64-bit real a token spells.
//
// Accepted shape: blanks (0x20), an optional sign, then either "Inf" or
// "Nan" in any case as the whole rest of the token, or a number: digits, an
// optional "." and digits, an optional exponent ("E" or "e", an optional
// sign, digits). No digit is required anywhere, but the exponent letter may
// not end the token.
//
// The first 19 significant digits form a 64-bit integer m, rounded with the
// 20th; m is normalized and multiplied by a 64-bit approximation of the power
// of ten, and the 64-bit product is rounded to the 53 bits of a real (and
// once more for a subnormal result).
#include <bit>
#include <cstring>

#include "runtime/realconv/diyfp.h"
#include "runtime/realconv/powers10.h"
#include "runtime/realconv/realconv.h"
#include "runtime/realconv/val_real_steps.h"

namespace rtl {
namespace {

constexpr int kMantissaDigits = 19;
constexpr int32_t kExponentLimit = 100000;
constexpr int64_t kDecimalExponentLimit = 1000;

constexpr uint64_t kNanBits = 0xFFF8000000000000u;

// Weights of the first, middle and last of the exponent characters read for
// an exponent of 1, 2 or 3 digits (row 0 is unused); with one digit the three
// reads are of the same character, with two the last two are.
constexpr uint32_t kExponentWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Eight characters at s (little-endian word): whether all are digits.
inline bool eight_digits(uint64_t w)
{
    // A byte is a digit when its high nibble is 3 and adding 6 keeps it so.
    return ((w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
           0x3333333333333333u;
}

// The value of eight digit characters, the first one most significant:
// neighbouring digits are combined into pairs, pairs into fours, fours into
// the eight-digit number, each step in parallel lanes of the word.
inline uint64_t eight_digit_value(uint64_t w)
{
    w -= 0x3030303030303030u;
    w = ((w * 10) + (w >> 8)) & 0x00FF00FF00FF00FFu;
    w = ((w * 100) + (w >> 16)) & 0x0000FFFF0000FFFFu;
    w = ((w * 10000) + (w >> 32)) & 0xFFFFFFFFu;
    return w;
}

inline uint64_t load_word(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline double signed_zero(bool negative) { return pack_float(negative, 0, 0); }

inline double signed_infinity(bool negative) { return pack_float(negative, 2047, 0); }

inline double reject(int64_t position, int64_t& error_position)
{
    error_position = position;
    return signed_zero(false);
}

} // namespace

double pack_float(bool negative, uint32_t exponent_field, uint64_t fraction)
{
    // An addition, not a bitwise or: a subnormal fraction that rounded up to
    // 2^52 carries into the exponent field.
    const uint64_t bits =
        (static_cast<uint64_t>(negative) << 63) + (static_cast<uint64_t>(exponent_field) << 52) + fraction;
    return std::bit_cast<double>(bits);
}

int match_special(std::string_view tail)
{
    if (tail.size() != 3)
        return 0;
    const char a = lower_ascii(tail[0]), b = lower_ascii(tail[1]), c = lower_ascii(tail[2]);
    if (a == 'i' && b == 'n' && c == 'f')
        return 1;
    if (a == 'n' && b == 'a' && c == 'n')
        return 2;
    return 0;
}

namespace {

[[gnu::always_inline]] inline double decimal_to_real_step(bool negative, uint64_t m, int64_t d)
{
    const int z = std::countl_zero(m);
    TDIY_FP v{m << z, static_cast<int16_t>(-z)};

    TDIY_FP power;
    switch (decimal_power10(static_cast<int32_t>(d), power)) {
    case TPowerStatus::overflow: return signed_infinity(negative);
    case TPowerStatus::underflow: return signed_zero(negative);
    case TPowerStatus::ok: break;
    }
    if (d != 0)
        v = diy_fp_multiply(v, power, true);

    // Round the 64-bit significand to 53 bits, ties to even.
    uint64_t s = (v.f >> 11) + (((v.f >> 10) & 1) & ((v.f & 0xFFF) != 0x400 ? 1 : 0));
    int32_t b = v.e + 1086;
    if (s == uint64_t{1} << 53) {
        s >>= 1;
        ++b;
    }
    if (b >= 2047)
        return signed_infinity(negative);
    if (b < -52)
        return signed_zero(negative);
    if (b >= 1)
        return pack_float(negative, static_cast<uint32_t>(b), s - (uint64_t{1} << 52));

    // Subnormal: a second rounding, to the bits the exponent field 0 keeps.
    const int shift = 1 - b; // 1 to 53
    const uint64_t half = uint64_t{1} << (shift - 1);
    const uint64_t dropped = s & ((half << 1) - 1);
    uint64_t kept = s >> shift;
    if (dropped > half || (dropped == half && (kept & 1) != 0))
        ++kept;
    return pack_float(negative, 0, kept);
}

} // namespace

double decimal_to_real(bool negative, uint64_t m, int64_t d) { return decimal_to_real_step(negative, m, d); }

double val_real(std::string_view token, int64_t& error_position)
{
    const char* s = token.data();
    const size_t n = token.size();
    size_t i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == n)
        return reject(static_cast<int64_t>(n) + 1, error_position);

    const char first = s[i];
    if (!is_digit(first) && first != '.' && first != 'e' && first != 'E') {
        switch (match_special(token.substr(i))) {
        case 1: error_position = 0; return signed_infinity(negative);
        case 2: error_position = 0; return std::bit_cast<double>(kNanBits);
        default: return reject(static_cast<int64_t>(i) + 1, error_position);
        }
    }

    // Mantissa: the first 19 significant digits, the rounding digit, and
    // whether any later digit is non-zero.
    uint64_t m = 0;
    int significant = 0;
    int rounding_digit = 0;
    bool later_nonzero = false;
    int64_t adjust = 0;
    while (i < n && s[i] == '0')
        ++i;
    // Eight digits at a time while they all go into m.
    while (significant <= kMantissaDigits - 8 && n - i >= 8 && eight_digits(load_word(s + i))) {
        m = m * 100000000 + eight_digit_value(load_word(s + i));
        significant += 8;
        i += 8;
    }
    for (; i < n && is_digit(s[i]); ++i) {
        const int digit = s[i] - '0';
        if (significant < kMantissaDigits) {
            m = m * 10 + static_cast<uint64_t>(digit);
        } else {
            if (significant == kMantissaDigits)
                rounding_digit = digit;
            else
                later_nonzero |= digit != 0;
            ++adjust;
        }
        ++significant;
    }
    if (i < n && s[i] == '.') {
        ++i;
        if (significant == 0) {
            for (; i < n && s[i] == '0'; ++i)
                --adjust;
        }
        while (significant <= kMantissaDigits - 8 && n - i >= 8 && eight_digits(load_word(s + i))) {
            m = m * 100000000 + eight_digit_value(load_word(s + i));
            significant += 8;
            adjust -= 8;
            i += 8;
        }
        for (; i < n && is_digit(s[i]); ++i) {
            const int digit = s[i] - '0';
            if (significant < kMantissaDigits) {
                m = m * 10 + static_cast<uint64_t>(digit);
                --adjust;
            } else if (significant == kMantissaDigits) {
                rounding_digit = digit;
            } else {
                later_nonzero |= digit != 0;
            }
            ++significant;
        }
    }

    // Exponent.
    int32_t x = 0;
    if (i < n) {
        if (s[i] != 'e' && s[i] != 'E')
            return reject(static_cast<int64_t>(i) + 1, error_position);
        ++i;
        if (i == n)
            return reject(static_cast<int64_t>(n) + 1, error_position);
        bool exponent_negative = false;
        if (s[i] == '+' || s[i] == '-') {
            exponent_negative = s[i] == '-';
            ++i;
        }
        const size_t rest = n - i;
        if (rest >= 1 && rest <= 3) {
            // One to three characters left, the usual exponent: read without
            // a branch on their number (repeated reads stay in the token).
            const uint32_t d0 = static_cast<unsigned char>(s[i]) - uint32_t{'0'};
            const uint32_t d1 = static_cast<unsigned char>(s[i + (rest > 1)]) - uint32_t{'0'};
            const uint32_t d2 = static_cast<unsigned char>(s[i + rest - 1]) - uint32_t{'0'};
            // The digits weighted by the row for the length, so that
            // exponents of two and three digits, which alternate in
            // random texts, take the same path.
            const uint32_t* w = kExponentWeights[rest];
            x = static_cast<int32_t>(d0 * w[0] + d1 * w[1] + d2 * w[2]);
            if ((d0 > 9) | ((rest > 1) & (d1 > 9)) | ((rest > 2) & (d2 > 9))) {
                const size_t bad = d0 > 9 ? 0 : d1 > 9 ? 1 : 2;
                return reject(static_cast<int64_t>(i + bad) + 1, error_position);
            }
            i = n;
        }
        for (; i < n && is_digit(s[i]); ++i) {
            if (x < kExponentLimit)
                x = x * 10 + (s[i] - '0');
        }
        if (i < n)
            return reject(static_cast<int64_t>(i) + 1, error_position);
        // x or -x without a branch: the sign of random texts is random.
        const int32_t flip = -static_cast<int32_t>(exponent_negative);
        x = (x ^ flip) - flip;
    }
    error_position = 0;

    if (rounding_digit > 5 || (rounding_digit == 5 && (later_nonzero || (m & 1) != 0)))
        ++m;
    const int64_t d = adjust + x;
    const bool overflow = x >= kExponentLimit || d >= kDecimalExponentLimit;
    const bool underflow = !overflow && (x <= -kExponentLimit || d <= -kDecimalExponentLimit);
    if (m == 0 || underflow)
        return signed_zero(negative);
    if (overflow)
        return signed_infinity(negative);
    return decimal_to_real_step(negative, m, d);
}

} // namespace rtl
