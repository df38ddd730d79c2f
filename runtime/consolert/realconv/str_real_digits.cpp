// The digit-list road of str_real: steps 1 to 10 as str_real.cpp numbers
// them, digit by digit, and the layouts of the other widths and decimals.
#include <consolert/realconv/str_real_digits.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include <consolert/base/decimal.h>
#include <consolert/realconv/powers10.h>

namespace rtl {
namespace {

constexpr int kMaxWidth = 255;
constexpr int kMaxDecimals = 216;
constexpr int kListDigits = 18; // digits kept before the continuation digit

// Significant digits and exponent digits of a real kind.
struct FormatProfile {
    int digits;
    int exponent_digits;
};

constexpr FormatProfile format_profile(TREAL_TYPE) { return {17, 3}; }

constexpr uint32_t kPowers10_32[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Nearest 64-bit real to log10 2.
constexpr double kLog10_2 = 0.30102999566398120;

// The bits of the real equal to n (|n| < 2^31), built without a conversion.
uint64_t small_integer_bits(int32_t n)
{
    if (n == 0)
        return 0;
    const uint64_t sign = n < 0 ? uint64_t{1} << 63 : 0;
    const uint32_t a = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    const int top = 31 - std::countl_zero(a);
    const uint64_t fraction = (static_cast<uint64_t>(a) << (52 - top)) & kFractionMask;
    return sign | (static_cast<uint64_t>(1023 + top) << 52) | fraction;
}

// Number of decimal digits of x > 0: from the bit length, corrected by one
// against the powers of ten.
int digit_count_32(uint32_t x)
{
    const int bits = 32 - std::countl_zero(x);
    const int t = (bits * 1233) >> 12;
    return t + (x >= kPowers10_32[t] ? 1 : 0);
}

void put_pair(char* out, uint32_t v) { std::memcpy(out, kDigitPairs + size_t{2} * v, 2); }

// The 9 digits of x < 10^9, zero-filled; the digits of x without leading
// zeros are the last digit_count_32(x) of them.
void gen_digits_32(char* out, uint32_t x)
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
// not 0 afterwards (step 7).
bool fraction_digits(uint64_t r, int b, DigitList& list)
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
    auto r32 = static_cast<uint32_t>(r);
    auto mask32 = static_cast<uint32_t>(mask);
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
char* put_blanks(char* out, int count)
{
    std::memset(out, ' ', static_cast<size_t>(count));
    return out + count;
}

// Stores the text laid out in `body` (length `len`) right-aligned in `width`,
// with at most 255 characters in all.
void put_aligned(ShortString& text, const char* body, int len, int width)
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
char digit_at(const DigitList& list, int p) { return p >= 1 && p <= list.count ? list.digits()[p - 1] : '0'; }

// Step 10: the list holds '0' past its count up to 17 digits.
void put_default_form(bool negative, const DigitList& list, int32_t exponent, ShortString& text)
{
    char* out = text.chars;
    const char* d = list.digits();
    out[0] = negative ? '-' : ' ';
    out[1] = d[0];
    out[2] = '.';
    std::memcpy(out + 3, d + 1, 16);
    out[19] = 'E';
    out[20] = exponent < 0 ? '-' : '+';
    const uint32_t magnitude = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    out[21] = static_cast<char>('0' + magnitude / 100); // at most 324
    put_pair(out + 22, magnitude % 100);
    text.length = 24;
}

// Adds one to the last of the first `keep` digits: a digit that reaches 10
// is dropped ('0' is left in its place) and the one before it raised; when
// every digit is dropped the list becomes "1" and the carry is reported.
bool raise_digits(DigitList& list, int32_t keep)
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

// Step 8: the common cases of the rounding to 17 digits directly, a tie
// through round_digits.
bool round_to_17(DigitList& list)
{
    char* d = list.digits();
    const char decider = d[17];
    if (decider == '5')
        return round_digits(list, 17, RoundMode::ties_to_even);
    d[16] = static_cast<char>(d[16] + (decider > '5' ? 1 : 0));
    list.count = 17;
    if (d[16] <= '9')
        return false;
    // Digit 17 reached 10: it is dropped and the digits before it raised.
    d[16] = '0';
    return raise_digits(list, 16);
}

void return_special(uint64_t bits, int width, ShortString& text)
{
    const bool nan = (bits & kFractionMask) != 0;
    const char* body = nan ? "Nan" : (bits >> 63) ? "-Inf" : "+Inf";
    put_aligned(text, body, nan ? 3 : 4, width);
}

// Fixed notation; false when the text would exceed 255 characters.
bool try_return_fixed(bool negative, DigitList list, int32_t exponent, int decimals, int width, ShortString& text)
{
    // Keep the digits up to the decimals-th one after the point.
    const int32_t keep = exponent + 1 + decimals;
    if (keep < 0) {
        list.count = 0; // the first dropped digit is a leading zero
    } else if (list.count > keep) {
        if (round_digits(list, keep, RoundMode::half_up))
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

} // namespace

int32_t k_comp(int32_t e)
{
    // The one floating-point operation of the conversion; its operand and
    // result are read and written as bits.
    const double p = std::bit_cast<double>(small_integer_bits(-61 - e)) * kLog10_2;
    const auto bits = std::bit_cast<uint64_t>(p);
    const int exponent_field = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent_field == 0)
        return 0;
    const uint64_t significand = (bits & kFractionMask) | (uint64_t{1} << 52);
    const int shift = 1075 - exponent_field; // |p| < 2^52
    const uint64_t whole = shift >= 64 ? 0 : significand >> shift;
    const bool fractional = shift >= 64 || (significand & ((uint64_t{1} << shift) - 1)) != 0;
    const auto truncated = static_cast<int32_t>(whole);
    if (bits >> 63)
        return -truncated;
    return truncated + (fractional ? 1 : 0);
}

int gen_digits_64(uint64_t x, char* out)
{
    constexpr uint64_t kGroup = 1000000000;
    const auto low = static_cast<uint32_t>(x % kGroup);
    const uint64_t rest = x / kGroup;
    const auto middle = static_cast<uint32_t>(rest % kGroup);
    const auto high = static_cast<uint32_t>(rest / kGroup);
    // The first non-zero group has no leading zeros, the later ones 9 digits.
    // All three groups are stored whole; the leading zeros and the groups
    // before the first non-zero one land in the room before `out`.
    const uint32_t groups[3] = {low, middle, high};
    const int later = (rest != 0 ? 1 : 0) + (high != 0 ? 1 : 0);
    const int n = digit_count_32(groups[later]) + 9 * later; // 0 for 0
    gen_digits_32(out + n - 27, high);
    gen_digits_32(out + n - 18, middle);
    gen_digits_32(out + n - 9, low);
    return n;
}

bool round_digits(DigitList& list, int32_t keep, RoundMode mode)
{
    const int n = list.count;
    char* d = list.digits(); // position p is d[p - 1]
    char decider = d[keep];
    if (mode == RoundMode::half_up && decider == '4' && n >= keep + 4 && d[n - 2] >= '8') {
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
    if (decider == '5' && mode == RoundMode::ties_to_even) {
        bool raise = keep > 0 && ((d[keep - 1] - '0') & 1) != 0;
        for (int p = keep + 2; p <= n && !raise; ++p)
            raise = d[p - 1] != '0';
        if (!raise)
            return false;
    }
    return raise_digits(list, keep);
}

int32_t default_digits(uint64_t bits, DigitList& list)
{
    char* d = list.digits();
    std::memset(d, '0', 17);
    list.count = 0;
    if ((bits << 1) == 0) // step 2
        return 0;

    const TDIY_FP v = working_real(bits); // step 4
    TDIY_FP c = v;                        // step 5
    int32_t k10 = 0;
    if (v.e < -61 || v.e > 0) { // step 6
        const TDIY_FP_POWER_OF_10 power = diy_fp_cached_power10(k_comp(v.e));
        c = diy_fp_multiply(v, power.c, false);
        k10 = power.e10;
    }

    // Step 7: 0 to 61 fraction bits.
    const int b = -c.e;
    list.count = gen_digits_64(c.f >> b, d);
    int32_t integer_digits = list.count;
    if (b > 0 && fraction_digits(c.f & ((uint64_t{1} << b) - 1), b, list) && list.count >= kListDigits) {
        d[kListDigits] = '1';
        list.count = kListDigits + 1;
    }
    if (list.count > 17 && round_to_17(list)) // step 8
        ++integer_digits;
    return integer_digits - k10 - 1; // step 9
}

void return_exponential(bool negative, const DigitList& list, int32_t exponent, int digits, int exponent_digits,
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
    uint32_t magnitude = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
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

void str_real_general(int16_t width, int16_t decimals, uint64_t bits, TREAL_TYPE kind, ShortString& text)
{
    const FormatProfile profile = format_profile(kind);
    const bool has_width = width > kNoWidth;
    const int w = width < 0 ? 0 : width > kMaxWidth ? kMaxWidth : width;
    const bool negative = (bits >> 63) != 0;

    if (((bits >> 52) & 0x7FF) == 0x7FF) { // step 3
        const int default_width = profile.digits + profile.exponent_digits + 4;
        return_special(bits, has_width ? w : default_width, text);
        return;
    }

    DigitList list;
    const int32_t exponent = default_digits(bits, list);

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
    if (list.count > digits && round_digits(list, digits, RoundMode::half_up))
        ++x;
    return_exponential(negative, list, x, digits, profile.exponent_digits, w, text);
}

} // namespace rtl
