// val_real: the 64-bit real a token spells, with shortcuts that give the
// results of the steps (val_real_by_steps.cpp gives the shape of a token
// and the steps).
//
// A mantissa of at most 19 digits, leading zeros included, is m itself,
// exact, with A minus the number of fraction digits and no rounding digit:
// it is read without the counting of step 1, up to eight digits at a time
// where eight characters are left. An exponent of one to three digits is
// read without a loop. With |A| <= 19 the limits of steps 4, 5 and 7 come
// down to one range of D, and the power of step 7 is looked up in a table
// expanded at compile time. A normal result is assembled by one addition
// that also takes the carry of step 9 into the exponent field. A number of
// one to eight characters without an exponent, the kind a person types
// ("-4.75", "10"), is read from one word loaded without a loop: its digits,
// its point and its end are found in the word, not character by character.
// Everything else, a longer mantissa above all, goes by the steps.
#include <bit>
#include <cstring>

#include <consolert/realconv/diyfp.h>
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/realconv.h>
#include <consolert/realconv/val_real_by_steps.h>

namespace rtl {
namespace {

using namespace val_real_steps;

uint64_t load_word(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The value of the eight digits of a word whose bytes hold 0 to 9, the
// first (most significant) digit in the lowest byte: neighbouring digits
// are combined into pairs, pairs into fours, fours into the eight-digit
// number, each step in parallel lanes of the word.
uint64_t eight_digit_value(uint64_t t)
{
    t = ((t * 10) + (t >> 8)) & 0x00FF00FF00FF00FFu;
    t = ((t * 100) + (t >> 16)) & 0x0000FFFF0000FFFFu;
    return ((t * 10000) + (t >> 32)) & 0xFFFFFFFFu;
}

// Reads digits from i on into m (m * 10 + digit each, wrapping past 19
// digits); returns their number. Where eight characters are left they are
// taken as one word: the run of digits it starts with ends at the first
// byte flagged as a non-digit, where the character minus '0' is 10 or more
// (adding 0x76 sets its top bit) or negative (its top bit is set already).
// Borrows and carries between the bytes run only towards the later bytes
// and start at non-digits, so the flags and the digit values are exact up
// to the first non-digit.
[[gnu::always_inline]] inline size_t read_digits(const char* s, size_t& i, size_t n, uint64_t& m)
{
    const size_t first = i;
    while (n - i >= 8) {
        const uint64_t w = load_word(s + i);
        const uint64_t values = w - 0x3030303030303030u;
        const uint64_t flags = ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
        if (flags == 0) {
            m = m * 100000000 + eight_digit_value(values);
            i += 8;
            continue;
        }
        const int k = std::countr_zero(flags) >> 3; // digits before the first non-digit, 0 to 7
        if (k != 0) {
            // The k digits moved to the top of the word, zeros before them.
            m = m * kPowers10_64[k] + eight_digit_value(values << (64 - 8 * k));
            i += static_cast<size_t>(k);
        }
        return i - first;
    }
    for (; i < n; ++i) {
        const uint32_t digit = static_cast<unsigned char>(s[i]) - uint32_t{'0'};
        if (digit > 9)
            break;
        m = m * 10 + digit;
    }
    return i - first;
}

// Weights of the first, middle and last of the exponent characters read for
// an exponent of 1, 2 or 3 digits (row 0 is unused); with one digit the three
// reads are of the same character, with two the last two are.
constexpr uint32_t kExponentWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// Step 3 from the character after the exponent letter, for a mantissa that
// took the shortcut. An exponent of one to three digits, the usual one, is
// read without a branch on its length (repeated reads stay in the token):
// its digits weighted by the row for the length, so that exponents of two
// and three digits, which alternate in random texts, take the same path.
[[gnu::always_inline]] inline bool read_short_exponent(const char* s, size_t i, size_t n, int32_t& x,
                                                       int64_t& error_position)
{
    if (i == n) {
        error_position = static_cast<int64_t>(n) + 1;
        return false;
    }
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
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
    } else {
        for (; i < n && is_digit(s[i]); ++i) {
            if (x < kExponentLimit)
                x = x * 10 + (s[i] - '0');
        }
        if (i < n) {
            error_position = static_cast<int64_t>(i) + 1;
            return false;
        }
    }
    // x or -x without a branch: the sign of random texts is random.
    const int32_t flip = -static_cast<int32_t>(negative);
    x = (x ^ flip) - flip;
    return true;
}

// Steps 4 to 12 for a mantissa of at most 19 digits: m exact, D = X - (the
// number of fraction digits). The limits of steps 4, 5 and 7 are then one
// range: with |A| <= 19, X >= 100000 gives D > 432 and X <= -100000 gives
// D < -467, as do D >= 1000 and D <= -1000.
[[gnu::always_inline]] inline double scale_short(bool negative, uint64_t m, int64_t d)
{
    if (m == 0)
        return signed_zero(negative);
    if (static_cast<uint64_t>(d - kDecimalPowerFirst) >= static_cast<uint64_t>(kDecimalPowerCount))
        return d > 0 ? signed_infinity(negative) : signed_zero(negative);
    const int z = std::countl_zero(m);
    TDIY_FP v{m << z, static_cast<int16_t>(-z)};
    if (d != 0) {
        const auto k = static_cast<size_t>(d - kDecimalPowerFirst);
        v = diy_fp_multiply(v, {kDecimalPowerSignificands[k], kDecimalPowerExponents[k]}, true);
    }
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
    return round_to_real(negative, v);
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

// The flags of read_digits: the top bit of every byte from the first that
// is no digit on (and of some after it).
inline uint64_t non_digit_flags(uint64_t values)
{
    return ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
}

// The value of the k (0 to 7) digits in the low bytes of `values`.
inline uint64_t low_digits_value(uint64_t values, int k) { return eight_digit_value((values << (63 - 8 * k)) << 1); }

// A number of one to eight characters: digits, at most one point and more
// digits, nothing else. Its value m and number of fraction digits, or false
// for any other shape (an exponent, a stray character), which the other
// roads read. All eight-digit integers go there too.
[[gnu::always_inline]] inline bool read_short_number(const char* p, size_t len, uint64_t& m, int& fraction)
{
    const uint64_t word = load_short(p, len);
    const uint64_t values = word - 0x3030303030303030u;
    const uint64_t flags = non_digit_flags(values);
    if (flags == 0)
        return false;
    const int integer = std::countr_zero(flags) >> 3; // digits before the first non-digit, 0 to 7
    const bool point = ((word >> (8 * integer)) & 0xFF) == '.';
    // The digits after the point (none without one: the byte after the
    // integer digits is then no digit, or a zero past the end; none either
    // after a point in the last of eight characters). The flags of the first
    // word are exact only up to its first non-digit.
    const int after = integer + (point ? 1 : 0); // 0 to 8
    const uint64_t rest = (after < 8 ? word >> (8 * after) : 0) - 0x3030303030303030u;
    const int digits = std::countr_zero(non_digit_flags(rest) | (uint64_t{1} << 63)) >> 3;
    if (static_cast<size_t>(after) + static_cast<size_t>(digits) != len)
        return false;
    m = low_digits_value(values, integer) * kPowers10_64[digits] + low_digits_value(rest, digits);
    fraction = digits;
    return true;
}

// The number from its first character on, by the shortcuts.
[[gnu::always_inline]] inline double read_number(const char* s, size_t n, size_t start, bool negative,
                                                 int64_t& error_position)
{
    uint64_t m = 0;
    if (int short_fraction; n - start - 1 < 8 && read_short_number(s + start, n - start, m, short_fraction)) {
        error_position = 0;
        return scale_short(negative, m, -short_fraction);
    }
    size_t i = start;
    m = 0;
    size_t digits = read_digits(s, i, n, m);
    size_t fraction = 0;
    if (i < n && s[i] == '.') {
        ++i;
        fraction = read_digits(s, i, n, m);
        digits += fraction;
    }
    if (digits > kMantissaDigits) [[unlikely]]
        return number_by_steps(s, n, start, negative, error_position);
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

} // namespace

double val_real(std::string_view token, int64_t& error_position)
{
    const char* s = token.data();
    const size_t n = token.size();
    size_t i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n) {
        // Without a branch on the sign, which random texts have at random.
        negative = s[i] == '-';
        i += static_cast<size_t>(negative | (s[i] == '+'));
    }
    return read_number(s, n, i, negative, error_position);
}

} // namespace rtl
