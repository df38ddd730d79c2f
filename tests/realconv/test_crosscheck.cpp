// Randomized cross-check against the C library, whose "%.16e" and strtod are
// correctly rounded: how far the steps may stray from the correctly rounded
// result (which result they give exactly is held by reference.py). The
// conversions round a 64-bit approximation of the scaled value, so they may
// differ from the correctly rounded result, but only by one unit and only
// where the exact value lies within the error of that approximation from the
// midpoint between the two results. Each difference is checked with exact
// integer arithmetic:
//
//  str_real: c = v * 10^K carries the rounding of the cached power (half a
//    unit of a significand >= 2^63, relative 2^-64) and of the product (half
//    a unit of a significand >= 2^62, relative 2^-63); so |c - exact| <=
//    exact * 2^-62, and the midpoint must lie that close to the exact value.
//    Values in [4, 2^64) are not scaled and must never differ.
//  val_real: the 19-digit mantissa rounding (relative 0.5e-18 < 2^-60.8),
//    the power built from two cached entries (2^-62) and the product (2^-63)
//    stay below 2^-60 of the exact value; a subnormal result is rounded to
//    53 bits first, which may move it by half a unit of 2^-1075 more.
//
// Every text written must also read back to the same real, bit for bit:
// 17 digits lie within 5e-17 of the value, and the half distance to a
// neighbouring real is at least 2^-54 > 5.5e-17 of it, a margin far above
// the approximation errors of both directions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bigint.h"
#include <consolert/realconv/realconv.h>

namespace rtl {
namespace {

using realconv_test::BigInt;
using realconv_test::Scaled;

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// 17 significant digits and the decimal exponent of an exponential text.
struct Decimal17 {
    bool negative;
    uint64_t digits; // 10^16 <= digits < 10^17, or 0
    int exponent;
};

// Reads "[ -]d.dddddddddddddddd(E|e)[+-]ddd".
bool parse_exponential(const char* s, Decimal17& d)
{
    d.negative = *s == '-';
    if (*s == '-' || *s == ' ')
        ++s;
    d.digits = 0;
    for (int i = 0; i < 18; ++i, ++s) {
        if (i == 1) {
            if (*s != '.')
                return false;
            continue;
        }
        if (*s < '0' || *s > '9')
            return false;
        d.digits = d.digits * 10 + static_cast<uint64_t>(*s - '0');
    }
    if (*s != 'e' && *s != 'E')
        return false;
    d.exponent = std::atoi(s + 1);
    return true;
}

std::string text_of(double x)
{
    ShortString s;
    str_real(kNoWidth, kNoDecimals, x, TREAL_TYPE::s64real, s);
    return std::string(s.view());
}

// Whether a and b are neighbours on the 17-digit grid, and their midpoint.
bool neighbours(const Decimal17& a, const Decimal17& b, Scaled& midpoint)
{
    const Decimal17& lo = a.exponent < b.exponent || (a.exponent == b.exponent && a.digits < b.digits) ? a : b;
    const Decimal17& hi = &lo == &a ? b : a;
    constexpr uint64_t kLow = 10000000000000000u, kHigh = 99999999999999999u;
    if (lo.exponent == hi.exponent) {
        if (hi.digits != lo.digits + 1)
            return false;
        midpoint.n.set(lo.digits + hi.digits);
        midpoint.p10 = lo.exponent - 16;
    } else {
        if (hi.exponent != lo.exponent + 1 || lo.digits != kHigh || hi.digits != kLow)
            return false;
        midpoint.n.set(hi.digits * 10 + lo.digits);
        midpoint.p10 = lo.exponent - 16;
    }
    midpoint.p2 = -1;
    return true;
}

struct Tally {
    long values = 0;
    long differences = 0;
};

// Checks str_real against "%.16e" for one finite real; counts differences.
void check_text(uint64_t bits, Tally& tally)
{
    const double x = std::bit_cast<double>(bits);
    const std::string ours = text_of(x);
    ASSERT_EQ(ours.size(), 24u) << std::hex << bits;
    char reference[64];
    std::snprintf(reference, sizeof reference, "%.16e", x);
    Decimal17 a{}, g{};
    ASSERT_TRUE(parse_exponential(ours.c_str(), a)) << ours;
    ASSERT_TRUE(parse_exponential(reference, g)) << reference;
    ASSERT_EQ(a.negative, g.negative) << ours;
    ++tally.values;

    int64_t position = -1;
    const double back = val_real(ours, position);
    ASSERT_EQ(position, 0) << ours;
    ASSERT_EQ(std::bit_cast<uint64_t>(back), bits) << "read-back of " << ours;

    if (bits << 1 == 0 || (a.digits == g.digits && a.exponent == g.exponent))
        return;
    ++tally.differences;
    const uint64_t magnitude = bits & ~kSignBit;
    const bool unscaled = magnitude >= 0x4010000000000000u && magnitude < 0x43F0000000000000u;
    ASSERT_FALSE(unscaled) << "exact range differs: " << ours << " vs " << reference;
    Scaled midpoint;
    ASSERT_TRUE(neighbours(a, g, midpoint)) << ours << " vs " << reference;
    const Scaled exact = realconv_test::exact_value(bits);
    ASSERT_TRUE(realconv_test::within_bound(exact, midpoint, 62, Scaled{}))
        << "not near a midpoint: " << ours << " vs " << reference;
}

// The exact value of a token "[sign]digits[.digits][e[sign]digits]".
Scaled token_value(const std::string& token)
{
    Scaled s;
    s.n.set(0);
    size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
    int fraction_digits = 0;
    bool point = false;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        if (token[i] == '.') {
            point = true;
            continue;
        }
        s.n.mul_small(10);
        s.n.add_small(static_cast<uint32_t>(token[i] - '0'));
        fraction_digits += point ? 1 : 0;
    }
    const int exponent = i < token.size() ? std::atoi(token.c_str() + i + 1) : 0;
    s.p10 = exponent - fraction_digits;
    return s;
}

// Checks val_real against strtod for one token; counts differences.
void check_token(const std::string& token, Tally& tally)
{
    int64_t position = -1;
    const uint64_t ours = std::bit_cast<uint64_t>(val_real(token, position));
    ASSERT_EQ(position, 0) << token;
    const uint64_t nearest = std::bit_cast<uint64_t>(std::strtod(token.c_str(), nullptr));
    ++tally.values;
    if (ours == nearest)
        return;
    ++tally.differences;
    ASSERT_EQ(ours & kSignBit, nearest & kSignBit) << token;
    const uint64_t a = ours & ~kSignBit, b = nearest & ~kSignBit;
    ASSERT_EQ(a > b ? a - b : b - a, 1u) << "not neighbours: " << token;
    // Midpoint of the two reals; an infinity counts as 2^1024.
    const Scaled lo = realconv_test::exact_value(a < b ? a : b);
    const Scaled hi = realconv_test::exact_value(a < b ? b : a);
    Scaled midpoint;
    midpoint.n = realconv_test::rescale(hi, lo.p2, 0);
    midpoint.n.add(lo.n);
    midpoint.p2 = lo.p2 - 1;
    Scaled absolute; // the first rounding of a subnormal result
    if (((a < b ? a : b) >> 52) == 0) {
        absolute.n.set(1);
        absolute.p2 = -1076;
    }
    ASSERT_TRUE(realconv_test::within_bound(token_value(token), midpoint, 60, absolute))
        << "not near a midpoint: " << token;
}

// A random finite real: every exponent field equally likely, a quarter of
// them subnormal or in the unscaled range [4, 2^64).
uint64_t random_finite(std::mt19937_64& rng)
{
    uint64_t bits = rng();
    switch (bits & 7) {
    case 0: // subnormal
        return bits & (kSignBit | ((uint64_t{1} << 52) - 1));
    case 1: { // [4, 2^64)
        const uint64_t field = 1025 + (rng() % 62);
        return (bits & (kSignBit | ((uint64_t{1} << 52) - 1))) | (field << 52);
    }
    default:
        while (((bits >> 52) & 0x7FF) == 0x7FF)
            bits = rng();
        return bits;
    }
}

std::string random_digits(std::mt19937_64& rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + rng() % 10);
    return s;
}

// Tokens of three kinds: the 17-digit text of a random real, a random
// decimal of 1 to 30 digits, and a decimal within 10^-40 or so of the
// midpoint between two neighbouring reals (the hardest inputs).
std::string random_token(std::mt19937_64& rng, int kind)
{
    char buf[128];
    if (kind == 0) {
        const double x = std::bit_cast<double>(random_finite(rng));
        std::snprintf(buf, sizeof buf, rng() & 1 ? "%.16e" : "%.16E", x);
        return buf;
    }
    if (kind == 1) {
        const int n = 1 + static_cast<int>(rng() % 30);
        const int point = static_cast<int>(rng() % static_cast<uint64_t>(n + 1));
        std::string digits = random_digits(rng, n);
        std::string s = (rng() & 1) ? "-" : "";
        s += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
        const int exponent = static_cast<int>(rng() % 680) - 350 - point;
        return s + "e" + std::to_string(exponent);
    }
    // Midpoint between x and its successor, printed with 17 to 40 digits.
    uint64_t bits = random_finite(rng) & ~kSignBit;
    if (bits >= 0x7FEFFFFFFFFFFFFFu)
        bits = 0x7FEFFFFFFFFFFFFEu;
    const double x = std::bit_cast<double>(bits);
    const double next = std::bit_cast<double>(bits + 1);
    // x / 2 + next / 2 is exact except at the bottom; use long double.
    const long double mid = (static_cast<long double>(x) + static_cast<long double>(next)) / 2;
    const int precision = 16 + static_cast<int>(rng() % 24);
    std::snprintf(buf, sizeof buf, "%.*Le", precision, mid);
    return buf;
}

void cross_check(long text_count, long token_count)
{
    std::mt19937_64 rng(20240611);
    Tally text;
    for (long i = 0; i < text_count; ++i) {
        check_text(random_finite(rng), text);
        if (testing::Test::HasFatalFailure())
            return;
    }
    Tally tokens[3];
    for (long i = 0; i < token_count; ++i) {
        const int kind = static_cast<int>(i % 3);
        check_token(random_token(rng, kind), tokens[kind]);
        if (testing::Test::HasFatalFailure())
            return;
    }
    auto per_million = [](const Tally& t) {
        return t.values == 0 ? 0.0 : 1e6 * static_cast<double>(t.differences) / static_cast<double>(t.values);
    };
    std::printf("str_real: %ld values, %ld near-midpoint differences (%.1f per million)\n", text.values,
                text.differences, per_million(text));
    const char* names[3] = {"17-digit texts", "random decimals", "near-midpoint decimals"};
    for (int k = 0; k < 3; ++k)
        std::printf("val_real, %s: %ld tokens, %ld near-midpoint differences (%.1f per million)\n", names[k],
                    tokens[k].values, tokens[k].differences, per_million(tokens[k]));
}

TEST(CrossCheck, AgainstCorrectlyRoundedLibrary) { cross_check(400000, 600000); }

// The long run: --gtest_also_run_disabled_tests --gtest_filter=*Long*
TEST(CrossCheck, DISABLED_LongRun) { cross_check(2000000, 6000000); }

} // namespace
} // namespace rtl
