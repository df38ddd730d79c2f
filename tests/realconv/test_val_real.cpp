// Reading a real: accepted shapes, values at the limits, error positions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <consolert/realconv/realconv.h>
#include <consolert/realconv/val_real_by_steps.h>

namespace rtl {
namespace {

constexpr uint64_t kPlusZero = 0, kMinusZero = 0x8000000000000000u;
constexpr uint64_t kPlusInf = 0x7FF0000000000000u, kMinusInf = 0xFFF0000000000000u;
constexpr uint64_t kNan = 0xFFF8000000000000u;

uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }

struct ReadCase {
    const char* token;
    uint64_t bits;
    int64_t error_position;
};

TEST(ValReal, TokensValuesAndErrorPositions)
{
    const uint64_t one = bits_of(1.0), half = bits_of(0.5), e5 = bits_of(100000.0);
    const ReadCase cases[] = {
        {"1", one, 0},
        {"+1", one, 0},
        {"1.", one, 0},
        {"1e+", one, 0},
        {"1e-", one, 0},
        {"   1", one, 0},
        {".5", half, 0},
        {"5.e-1", half, 0},
        {"0.0000000000000000000000000000005e30", half, 0},
        {"5000000000000000000000000000000e-31", half, 0},
        {".", kPlusZero, 0},
        {"e5", kPlusZero, 0},
        {"00000", kPlusZero, 0},
        {"0e999999", kPlusZero, 0},
        {"-.", kMinusZero, 0},
        {"-0e-5", kMinusZero, 0},
        {"1E+05", e5, 0},
        {"1e0005", e5, 0},
        {"inf", kPlusInf, 0},
        {"-INF", kMinusInf, 0},
        {"  +iNf", kPlusInf, 0},
        {"nan", kNan, 0},
        {"-NaN", kNan, 0},
        {"+Nan", kNan, 0},
        {"1e400", kPlusInf, 0},
        {"-1e400", kMinusInf, 0},
        {"1e99999", kPlusInf, 0},
        {"1e9999999999", kPlusInf, 0},
        {"0.001e-99999999", kPlusZero, 0},
        {"1e-400", kPlusZero, 0},
        {"-1e-400", kMinusZero, 0},
        {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFFu, 0},
        {"1.7976931348623159e308", kPlusInf, 0},
        {"4.9406564584124654e-324", 0x0000000000000001u, 0},
        // Subnormal results are rounded to 53 bits first: values just above
        // half the smallest subnormal become exactly half and then +0, and
        // one just below the midpoint under the smallest normal becomes it.
        {"2.4703282292062328e-324", kPlusZero, 0},
        {"2.4703282292062329e-324", kPlusZero, 0},
        {"2.4703282292062331e-324", 0x0000000000000001u, 0},
        {"2.2250738585072014e-308", 0x0010000000000000u, 0},
        {"2.2250738585072011e-308", 0x0010000000000000u, 0},
        {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFFu, 0},
        // m = 10^19 - 1 raised by its rounding digit.
        {"9999999999999999999.5", bits_of(1e19), 0},
        // Digits after the 20th act only through the flag.
        {"1.00000000000000000005", one, 0},
        {"1.000000000000000000500000000000000000001", one, 0},
        // Rejected tokens: +0 and the position.
        {"", kPlusZero, 1},
        {"   ", kPlusZero, 4},
        {"+", kPlusZero, 2},
        {"-", kPlusZero, 2},
        {"Infinity", kPlusZero, 1},
        {"in", kPlusZero, 1},
        {"$10", kPlusZero, 1},
        {"\t1", kPlusZero, 1},
        {"- 1", kPlusZero, 2},
        {"1 ", kPlusZero, 2},
        {"1,5", kPlusZero, 2},
        {"0x10", kPlusZero, 2},
        {"1..2", kPlusZero, 3},
        {"1.2.3", kPlusZero, 4},
        {"1e", kPlusZero, 3},
        {"12e", kPlusZero, 4},
        {"E", kPlusZero, 2},
        {".e", kPlusZero, 3},
        {"1e5.5", kPlusZero, 4},
        {"1e+-5", kPlusZero, 4},
        {"1.0000000000000000E+x00", kPlusZero, 21},
        {"1.0000000000000000E+0x0", kPlusZero, 22},
        {"1.0000000000000000E+00x", kPlusZero, 23},
        {"1.0000000000000000E-1x", kPlusZero, 22},
        {"ee", kPlusZero, 2},
        {"+-1", kPlusZero, 2},
        {"-nan ", kPlusZero, 2},
    };
    for (const ReadCase& c : cases) {
        int64_t position = -1;
        const double v = val_real(c.token, position);
        EXPECT_EQ(bits_of(v), c.bits) << '"' << c.token << '"';
        EXPECT_EQ(position, c.error_position) << '"' << c.token << '"';
    }
}

TEST(ValReal, ReadsOnlyTheToken)
{
    // The token is a view into a longer buffer: what follows it is not read.
    const std::string buffer = "12345";
    int64_t position = -1;
    EXPECT_EQ(val_real(std::string_view(buffer).substr(0, 2), position), 12.0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(bits_of(val_real(std::string_view("1e5", 2), position)), kPlusZero);
    EXPECT_EQ(position, 3);
    // Tokens that end with their memory, in a block of their own size (the
    // address sanitizer's build reports a read past it): the 17-digit layout
    // cut after its exponent letter (an error past the end) and after its
    // sign (the exponent 0, as "1e+" reads).
    const ReadCase cut[] = {{"1.0000000000000000E", kPlusZero, 20}, {"1.0000000000000000E+", bits_of(1.0), 0}};
    for (const ReadCase& c : cut) {
        const size_t size = std::strlen(c.token);
        const std::unique_ptr<char[]> block(new char[size]);
        std::memcpy(block.get(), c.token, size);
        EXPECT_EQ(bits_of(val_real({block.get(), size}, position)), c.bits) << c.token;
        EXPECT_EQ(position, c.error_position) << c.token;
    }
}

double nearest(const char* token) { return std::strtod(token, nullptr); }

TEST(ValReal, NearestRealAndTheNearMidpointCase)
{
    int64_t position = -1;
    const char* thirty = "123456789012345678901234567890";
    EXPECT_EQ(bits_of(val_real(thirty, position)), bits_of(nearest(thirty)));
    EXPECT_EQ(position, 0);
    // Rounded product lands below the midpoint: the real just below.
    EXPECT_EQ(bits_of(val_real("1.91e118", position)), bits_of(nearest("1.91e118")) - 1);
    ShortString s;
    str_real(kNoWidth, kNoDecimals, val_real("1.91e118", position), TREAL_TYPE::s64real, s);
    EXPECT_EQ(s.view(), " 1.9099999999999999E+118");
    // "2.4703282292062328e-324" lies above half the smallest subnormal.
    EXPECT_EQ(bits_of(nearest("2.4703282292062328e-324")), 1u);
}

// A token of the shapes val_real meets, and of the ways they go wrong:
// blanks, a sign, digits with leading zeros, a point and more digits, an
// exponent of any length, and now and then a stray character.
std::string random_token(std::mt19937_64& rng)
{
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto digits = [&](int most) {
        std::string d;
        const int count = static_cast<int>(rng() % static_cast<uint64_t>(most + 1));
        const bool zeros = chance(20);
        for (int i = 0; i < count; ++i)
            d += static_cast<char>('0' + (zeros && i < count / 2 ? 0 : rng() % 10));
        return d;
    };
    std::string t;
    if (chance(5))
        t += std::string(1 + rng() % 3, ' ');
    if (chance(50))
        t += chance(50) ? '-' : '+';
    t += digits(chance(70) ? 8 : 30);
    if (chance(70))
        t += '.' + digits(chance(70) ? 18 : 40);
    if (chance(50)) {
        t += chance(50) ? 'e' : 'E';
        if (chance(60))
            t += chance(50) ? '-' : '+';
        t += digits(chance(80) ? 3 : 8);
    }
    if (chance(10)) {
        const char stray[] = {' ', '.', 'e', '-', 'x', '\0', '9', static_cast<char>(0x80)};
        t.insert(rng() % (t.size() + 1), 1, stray[rng() % sizeof stray]);
    }
    return t;
}

TEST(ValReal, ShortcutsGiveTheValuesOfTheSteps)
{
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 300000; ++i) {
        const std::string token = random_token(rng);
        int64_t fast_position = -1, steps_position = -1;
        const double fast = val_real(token, fast_position);
        const double steps = val_real_by_steps(token, steps_position);
        ASSERT_EQ(bits_of(fast), bits_of(steps)) << '"' << token << '"';
        ASSERT_EQ(fast_position, steps_position) << '"' << token << '"';
    }
}

// The shapes of number text that people and programs write, each with a
// minus, a plus or no sign: prices, measures, integers of 1 to 9 digits,
// exponent forms, leading zeros, 17-digit texts of random reals and of the
// values 1 to 1000 as the default real form writes them, 20 to 40 digits,
// and reals near both ends of the range with 1 to 17 digits.
std::string shaped_token(std::mt19937_64& rng, int shape)
{
    auto digits = [&](int least, int most, bool lead) {
        const int count = least + static_cast<int>(rng() % static_cast<uint64_t>(most - least + 1));
        std::string d;
        for (int i = 0; i < count; ++i)
            d += static_cast<char>('0' + (i == 0 && lead ? 1 + rng() % 9 : rng() % 10));
        return d;
    };
    auto real_text = [&](int least_field, int most_field, int precision) {
        const uint64_t field =
            static_cast<uint64_t>(least_field) + rng() % static_cast<uint64_t>(most_field - least_field + 1);
        char buf[64];
        std::snprintf(buf, sizeof buf, rng() % 2 ? "%.*e" : "%.*E", precision,
                      std::bit_cast<double>((field << 52) | (rng() & ((uint64_t{1} << 52) - 1))));
        return std::string(buf);
    };
    std::string t;
    switch (shape) {
    case 0: t = digits(1, 4, true) + "." + digits(2, 2, false); break;
    case 1: t = digits(1, 3, false) + "." + digits(1, 3, false); break;
    case 2: t = digits(1, 9, true); break;
    case 3:
        t = digits(1, 1, true) + (rng() % 2 ? "." + digits(1, 3, false) : "") + (rng() % 2 ? "e" : "E") +
            (rng() % 3 == 0 ? ""
             : rng() % 2    ? "-"
                            : "+") +
            digits(1, 2, true);
        break;
    case 4: t = std::string(1 + rng() % 3, '0') + (rng() % 2 ? digits(1, 5, true) : "." + digits(1, 8, false)); break;
    case 5: t = real_text(0, 2046, 16); break;
    case 6: {
        char buf[kDefaultFormLength];
        str_real_default(1.0 + static_cast<double>(rng() % 999000000) / 1e6, buf);
        t.assign(buf + 1, buf + kDefaultFormLength);
        break;
    }
    case 7: {
        t = digits(20, 40, true);
        if (rng() % 5 != 0)
            t.insert(1 + rng() % (t.size() - 1), ".");
        break;
    }
    case 8: t = real_text(0, 26, static_cast<int>(rng() % 17)); break;
    default: t = real_text(2020, 2046, static_cast<int>(rng() % 17)); break;
    }
    const int sign = static_cast<int>(rng() % 3);
    return (sign == 0 ? "" : sign == 1 ? "-" : "+") + t;
}

TEST(ValReal, ShapesGiveTheValuesOfTheSteps)
{
    std::mt19937_64 rng(31337);
    for (int i = 0; i < 400000; ++i) {
        const std::string token = shaped_token(rng, i % 10);
        int64_t fast_position = -1, steps_position = -1;
        const double fast = val_real(token, fast_position);
        const double steps = val_real_by_steps(token, steps_position);
        ASSERT_EQ(fast_position, 0) << '"' << token << '"';
        ASSERT_EQ(bits_of(fast), bits_of(steps)) << '"' << token << '"';
        ASSERT_EQ(steps_position, 0) << '"' << token << '"';
    }
}

// Every token of up to five characters, and random ones of six to ten, from
// the characters that decide a short number's shape: digits, the neighbours
// of the digits ('/' and ':'), the point, the exponent letters, the signs, a
// blank, a stray letter and NUL. Each token lies in a block of its own size,
// so that the sanitizer build sees any read past its end.
TEST(ValReal, ShortTokensGiveTheValuesOfTheSteps)
{
    const char alphabet[] = {'0', '1', '7', '9', '/', ':', '.', 'e', 'E', '-', '+', ' ', 'x', '\0'};
    constexpr size_t kLetters = sizeof alphabet;
    auto check = [](const std::vector<char>& token) {
        const std::string_view view(token.data(), token.size());
        int64_t fast_position = -1, steps_position = -1;
        const double fast = val_real(view, fast_position);
        const double steps = val_real_by_steps(view, steps_position);
        ASSERT_EQ(bits_of(fast), bits_of(steps)) << '"' << std::string(view) << '"';
        ASSERT_EQ(fast_position, steps_position) << '"' << std::string(view) << '"';
    };
    for (size_t length = 1; length <= 5; ++length) {
        std::vector<size_t> letter(length, 0);
        for (;;) {
            std::vector<char> token(length);
            for (size_t k = 0; k < length; ++k)
                token[k] = alphabet[letter[k]];
            check(token);
            size_t k = 0;
            while (k < length && ++letter[k] == kLetters)
                letter[k++] = 0;
            if (k == length)
                break;
        }
    }
    std::mt19937_64 rng(77);
    for (int i = 0; i < 200000; ++i) {
        std::vector<char> token(6 + rng() % 5);
        for (char& c : token)
            c = rng() % 2 ? static_cast<char>('0' + rng() % 10) : alphabet[rng() % kLetters];
        check(token);
    }
}

// Integers, which val_real converts directly below 2^53: every one up to
// 10^7 with each sign and as "n." (the road of fractions, D = 0), random ones
// of up to 19 digits with leading zeros or none, and those around 2^53,
// where the direct conversion stops.
TEST(ValReal, IntegersGiveTheValuesOfTheSteps)
{
    auto check = [](const std::string& token) {
        int64_t fast_position = -1, steps_position = -1;
        const double fast = val_real(token, fast_position);
        const double steps = val_real_by_steps(token, steps_position);
        ASSERT_EQ(bits_of(fast), bits_of(steps)) << '"' << token << '"';
        ASSERT_EQ(fast_position, steps_position) << '"' << token << '"';
    };
    for (uint64_t n = 0; n <= 10000000; ++n) {
        const std::string digits = std::to_string(n);
        check(digits);
        check('-' + digits);
        if (n % 7 == 0) {
            check('+' + digits);
            check(digits + '.');
            check("-0" + digits);
        }
    }
    std::mt19937_64 rng(2053);
    for (int i = 0; i < 300000; ++i) {
        const int length = 1 + static_cast<int>(rng() % 19);
        const uint64_t n = rng() % (length == 19 ? 10000000000000000000u
                                                 : std::stoull("1" + std::string(static_cast<size_t>(length), '0')));
        const std::string zeros(rng() % 4 == 0 ? rng() % 4 : 0, '0');
        check((rng() % 2 ? "-" : "") + zeros + std::to_string(n));
    }
    const uint64_t two53 = uint64_t{1} << 53;
    for (uint64_t n = two53 - 3; n <= two53 + 3; ++n) {
        check(std::to_string(n));
        check('-' + std::to_string(n));
    }
    check("18446744073709551615");
    check("9999999999999999999");
}

} // namespace
} // namespace rtl
