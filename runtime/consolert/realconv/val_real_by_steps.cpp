// val_real by the steps: the 64-bit real a token spells.
//
// Accepted shape: blanks (0x20), an optional sign, then either "Inf" or
// "Nan" in any case as the whole rest of the token, or a number: digits, an
// optional "." and digits, an optional exponent ("E" or "e", an optional
// sign, digits). No digit is required anywhere, but the exponent letter may
// not end the token.
//
// A number is converted in these steps:
//
//   1. Leading zeros of the mantissa are skipped; the first 19 digits after
//      them, integer and fraction alike, form a 64-bit integer m, the 20th
//      is the rounding digit, and a flag records whether any later digit is
//      non-zero. The adjustment A counts +1 for every integer digit after
//      the 19th and -1 for every fraction digit among the first 19; without
//      a significant integer digit the zeros right after the point count -1
//      each as well.
//   2. m is raised by one when the rounding digit is above 5, or is 5 with
//      the flag set or with m odd.
//   3. The exponent digits build X while it is below 100000 (later digits
//      are read and ignored), negated after a "-"; D = A + X.
//   4. X >= 100000 or D >= 1000 is an overflow; otherwise X <= -100000 or
//      D <= -1000 is an underflow.
//   5. m = 0 or an underflow: zero with the token's sign; an overflow: an
//      infinity with the token's sign.
//   6. m is normalized, m * 2^z with bit 63 set, exponent -z.
//   7. The power 10^D by factor_10_inexact (powers10.h), which overflows
//      above 10^432 and underflows below 10^-467.
//   8. When D != 0, the mantissa times the power: the 64 x 64-bit product
//      rounded half up, normalized.
//   9. The significand rounded to 53 bits: the low 11 bits dropped, one
//      added when bit 10 was set, except for exactly 0x400 in the low 12
//      bits (a tie with an even result); 2^53 is halved and the exponent
//      raised.
//  10. The exponent field B = e + 1086: B >= 2047 overflows, B < -52
//      underflows, B >= 1 is a normal real.
//  11. For -52 <= B <= 0 the real is subnormal: the 53 bits are shifted
//      right by 1 - B with a second rounding to nearest, ties to even.
//  12. Sign, exponent field and fraction are assembled; a subnormal that
//      rounded up to 2^52 carries into the exponent field.
//
// val_real (val_real.cpp) takes shortcuts that give the same results;
// val_real_by_steps follows the steps alone, so that the tests and the fuzz
// target can hold the two together.
#include <bit>

#include <consolert/realconv/diyfp.h>
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/val_real_by_steps.h>

namespace rtl {
namespace val_real_steps {
namespace {

constexpr uint64_t kNanBits = 0xFFF8000000000000u;

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A token and the next character to read.
struct TokenScan {
    const char* s;
    size_t n;
    size_t i;
    bool is(char c) const { return i < n && s[i] == c; }
    bool at_digit() const { return i < n && is_digit(s[i]); }
};

// The outcome of step 1.
struct Mantissa {
    uint64_t m = 0;
    int64_t adjust = 0;
    int rounding_digit = 0;
    bool later_nonzero = false;
};

// Step 1.
Mantissa read_mantissa(TokenScan& t)
{
    Mantissa out;
    int significant = 0;
    auto take = [&](int digit, bool fraction) {
        if (significant < kMantissaDigits) {
            out.m = out.m * 10 + static_cast<uint64_t>(digit);
            out.adjust -= fraction ? 1 : 0;
        } else {
            if (significant == kMantissaDigits)
                out.rounding_digit = digit;
            else
                out.later_nonzero |= digit != 0;
            out.adjust += fraction ? 0 : 1;
        }
        ++significant;
    };
    while (t.is('0'))
        ++t.i;
    for (; t.at_digit(); ++t.i)
        take(t.s[t.i] - '0', false);
    if (t.is('.')) {
        ++t.i;
        if (significant == 0) {
            for (; t.is('0'); ++t.i)
                --out.adjust;
        }
        for (; t.at_digit(); ++t.i)
            take(t.s[t.i] - '0', true);
    }
    return out;
}

// Step 2.
uint64_t round_mantissa(const Mantissa& mantissa)
{
    const int r = mantissa.rounding_digit;
    const bool up = r > 5 || (r == 5 && (mantissa.later_nonzero || (mantissa.m & 1) != 0));
    return mantissa.m + (up ? 1 : 0);
}

// Step 3 after the mantissa: X (0 without an exponent), or false with the
// error position set when the rest of the token is no exponent.
bool read_exponent(TokenScan& t, int32_t& x, int64_t& error_position)
{
    x = 0;
    if (t.i == t.n)
        return true;
    if (t.s[t.i] != 'e' && t.s[t.i] != 'E') {
        error_position = static_cast<int64_t>(t.i) + 1;
        return false;
    }
    ++t.i;
    if (t.i == t.n) {
        error_position = static_cast<int64_t>(t.n) + 1;
        return false;
    }
    bool negative = false;
    if (t.is('+') || t.is('-')) {
        negative = t.s[t.i] == '-';
        ++t.i;
    }
    for (; t.at_digit(); ++t.i) {
        if (x < kExponentLimit)
            x = x * 10 + (t.s[t.i] - '0');
    }
    if (t.i < t.n) {
        error_position = static_cast<int64_t>(t.i) + 1;
        return false;
    }
    x = negative ? -x : x;
    return true;
}

} // namespace

double match_special(const char* tail, size_t length, bool negative, size_t position, int64_t& error_position)
{
    if (length == 3) {
        const char a = lower_ascii(tail[0]), b = lower_ascii(tail[1]), c = lower_ascii(tail[2]);
        if (a == 'i' && b == 'n' && c == 'f') {
            error_position = 0;
            return signed_infinity(negative);
        }
        if (a == 'n' && b == 'a' && c == 'n') {
            error_position = 0;
            return std::bit_cast<double>(kNanBits);
        }
    }
    return reject(position + 1, error_position);
}

double round_to_real(bool negative, TDIY_FP v)
{
    uint64_t s = round_to_53(v.f);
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

    // Step 11: a second rounding, to the bits the exponent field 0 keeps.
    const int shift = 1 - b; // 1 to 53
    const uint64_t half = uint64_t{1} << (shift - 1);
    const uint64_t dropped = s & ((half << 1) - 1);
    uint64_t kept = s >> shift;
    if (dropped > half || (dropped == half && (kept & 1) != 0))
        ++kept;
    return pack_float(negative, 0, kept);
}

double number_by_steps(const char* s, size_t n, size_t i, bool negative, int64_t& error_position)
{
    TokenScan t{s, n, i};
    const Mantissa mantissa = read_mantissa(t);
    int32_t x;
    if (!read_exponent(t, x, error_position))
        return signed_zero(false);
    error_position = 0;
    const uint64_t m = round_mantissa(mantissa);
    const int64_t d = mantissa.adjust + x;                                   // step 3
    const bool overflow = x >= kExponentLimit || d >= kDecimalExponentLimit; // step 4
    const bool underflow = !overflow && (x <= -kExponentLimit || d <= -kDecimalExponentLimit);
    if (m == 0 || underflow) // step 5
        return signed_zero(negative);
    if (overflow)
        return signed_infinity(negative);
    const int z = std::countl_zero(m); // step 6
    TDIY_FP v{m << z, static_cast<int16_t>(-z)};
    TDIY_FP power{};
    switch (factor_10_inexact(static_cast<int32_t>(d), power)) { // step 7
    case PowerStatus::overflow: return signed_infinity(negative);
    case PowerStatus::underflow: return signed_zero(negative);
    case PowerStatus::ok: break;
    }
    if (d != 0) // step 8
        v = diy_fp_multiply(v, power, true);
    return round_to_real(negative, v);
}

} // namespace val_real_steps

double val_real_by_steps(std::string_view token, int64_t& error_position)
{
    using namespace val_real_steps;
    TokenScan t{token.data(), token.size(), 0};
    while (t.is(' '))
        ++t.i;
    bool negative = false;
    if (t.is('+') || t.is('-')) {
        negative = t.s[t.i] == '-';
        ++t.i;
    }
    if (t.i == t.n)
        return reject(t.n + 1, error_position);
    const char first = t.s[t.i];
    if (!is_digit(first) && first != '.' && first != 'e' && first != 'E')
        return match_special(t.s + t.i, t.n - t.i, negative, t.i, error_position);
    return number_by_steps(t.s, t.n, t.i, negative, error_position);
}

} // namespace rtl
