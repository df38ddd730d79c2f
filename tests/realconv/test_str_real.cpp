// The text of a real: the default form, rounding of digit lists, the special
// texts and the other widths and decimals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bigint.h"
#include <consolert/realconv/powers10.h>
#include <consolert/realconv/realconv.h>
#include <consolert/realconv/sixteen_digits.h>
#include <consolert/realconv/str_real_digits.h>

namespace rtl {
namespace {

std::string text_of(double value, int16_t width = kNoWidth, int16_t decimals = kNoDecimals)
{
    ShortString s;
    s.length = 0;
    str_real(width, decimals, value, TREAL_TYPE::s64real, s);
    return std::string(s.view());
}

double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

// The digits of every four-digit group at each of the four places of the
// sixteen: the groups are converted side by side and independently, so
// this is every case of each lane.
TEST(StrReal, SixteenDigitsInEveryPlace)
{
    for (uint32_t v = 0; v < 10000; ++v) {
        const uint32_t high = v * 10000 + (9999 - v);
        const uint32_t low = (v * 7919 % 10000) * 10000 + (v * 13 % 10000);
        char expected[17], ours[17] = {};
        std::snprintf(expected, sizeof expected, "%08u%08u", high, low);
        put_sixteen_digits(ours, high, low);
        ASSERT_EQ(std::string(ours, 16), expected) << high << " " << low;
    }
}

struct DefaultCase {
    uint64_t bits;
    const char* text;
};

TEST(StrReal, DefaultForm)
{
    const DefaultCase cases[] = {
        {0x0000000000000000u, " 0.0000000000000000E+000"},
        {0x8000000000000000u, "-0.0000000000000000E+000"},
        {std::bit_cast<uint64_t>(1.5), " 1.5000000000000000E+000"},
        {std::bit_cast<uint64_t>(-2.0), "-2.0000000000000000E+000"},
        {std::bit_cast<uint64_t>(0.1), " 1.0000000000000001E-001"},
        {std::bit_cast<uint64_t>(1.0 / 3.0), " 3.3333333333333331E-001"},
        {std::bit_cast<uint64_t>(123456789012345678.0), " 1.2345678901234568E+017"},
        {std::bit_cast<uint64_t>(1e23), " 9.9999999999999992E+022"},
        {0x43E0000000000000u, " 9.2233720368547758E+018"}, // 2^63
        {0x7FEFFFFFFFFFFFFFu, " 1.7976931348623157E+308"},
        {0x0000000000000001u, " 4.9406564584124654E-324"},
        {0x000FFFFFFFFFFFFFu, " 2.2250738585072009E-308"}, // largest subnormal
        {0x0010000000000000u, " 2.2250738585072014E-308"}, // smallest normal
        // Exact ties at the 18th digit: the even neighbour is kept.
        {std::bit_cast<uint64_t>(1125899906842624.25), " 1.1258999068426242E+015"},
        {std::bit_cast<uint64_t>(1125899906842624.75), " 1.1258999068426248E+015"},
        // Scaled by a cached power, close to a midpoint: one unit off.
        {std::bit_cast<uint64_t>(-1.7389434899588e-5), "-1.7389434899588000E-005"},
        // The limits of the unscaled range [4, 2^64).
        {std::bit_cast<uint64_t>(4.0), " 4.0000000000000000E+000"},
        {std::bit_cast<uint64_t>(3.9999999999999996), " 3.9999999999999996E+000"},
        {0x43EFFFFFFFFFFFFFu, " 1.8446744073709550E+019"}, // 2^64 - 2048: 20 digits
        {0x43F0000000000000u, " 1.8446744073709552E+019"}, // 2^64
        {std::bit_cast<uint64_t>(9.9999999999999999e22), " 9.9999999999999992E+022"},
        {0x7FF0000000000000u, "                    +Inf"},
        {0xFFF0000000000000u, "                    -Inf"},
        {0x7FF8000000000000u, "                     Nan"},
        {0xFFF0000000000001u, "                     Nan"},
    };
    for (const DefaultCase& c : cases)
        EXPECT_EQ(text_of(from_bits(c.bits)), c.text) << std::hex << c.bits;
}

struct LayoutCase {
    double value;
    int16_t width;
    int16_t decimals;
    const char* text;
};

TEST(StrReal, WidthsAndDecimals)
{
    const LayoutCase cases[] = {
        // Exponential with w - 7 significant digits, at least 2, at most 17.
        {1.5, 10, -1, " 1.50E+000"},
        {1.5, 8, -1, " 1.5E+000"},
        {1.5, 0, -1, " 1.5E+000"},
        {1.5, -32766, -1, " 1.5E+000"},
        {-1.5, 30, -1, "      -1.5000000000000000E+000"},
        {0.125, 9, -1, " 1.3E-001"},   // half up, not ties to even
        {2.675, 10, -1, " 2.68E+000"}, // just below the midpoint, counted above
        {9.96, 8, -1, " 1.0E+001"},    // carry into the exponent
        {-0.0, 12, -1, "-0.0000E+000"},
        // Fixed notation.
        {123.456, 10, 2, "    123.46"},
        {2.5, kNoWidth, 0, "3"},
        {-0.0, kNoWidth, 2, "-0.00"},
        {0.0, 3, 0, "  0"},
        {0.35, kNoWidth, 1, "0.4"},
        {2.675, kNoWidth, 2, "2.68"},
        {0.5, kNoWidth, 0, "1"},
        {0.4, kNoWidth, 0, "0"},
        {0.06, kNoWidth, 1, "0.1"},
        {0.04, kNoWidth, 1, "0.0"},
        {-0.001, kNoWidth, 1, "-0.0"},
        {9.96, 2, 1, "10.0"},
        {999.5, kNoWidth, 0, "1000"},
        {1e20, kNoWidth, 0, "100000000000000000000"},
        {0.1, kNoWidth, 20, "0.10000000000000001000"},
        {1234.5, 3, 1, "1234.5"}, // a width below the text cuts nothing
        // Too long for fixed notation: the exponential form instead.
        {1e300, kNoWidth, 2, " 1.0000000000000001E+300"},
        {1e300, 12, 2, " 1.0000E+300"},
        // Special texts right-aligned in the width, never cut.
        {from_bits(0x7FF0000000000000u), 6, -1, "  +Inf"},
        {from_bits(0xFFF0000000000000u), 2, 3, "-Inf"},
        {from_bits(0x7FF8000000000001u), 0, -1, "Nan"},
        {from_bits(0x7FF8000000000000u), kNoWidth, 2, "                     Nan"},
    };
    for (const LayoutCase& c : cases)
        EXPECT_EQ(text_of(c.value, c.width, c.decimals), c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
}

TEST(StrReal, OutOfRangeArgumentsStayWithin255)
{
    // Width above 255 counts as 255.
    const std::string wide = text_of(1.5, 1000, -1);
    EXPECT_EQ(wide, std::string(231, ' ') + " 1.5000000000000000E+000");
    EXPECT_EQ(text_of(from_bits(0x7FF0000000000000u), 32767, -1).size(), 255u);
    // Decimals above 216 count as 216.
    const std::string many = text_of(1.0, kNoWidth, 30000);
    EXPECT_EQ(many, "1." + std::string(216, '0'));
    const std::string tiny = text_of(1e-5, 255, 216);
    EXPECT_EQ(tiny.size(), 255u);
    EXPECT_EQ(tiny.substr(tiny.size() - 218, 24), "0.0000100000000000000010");
    // 309 integer digits do not fit: exponential in the width instead.
    EXPECT_EQ(text_of(-1.7976931348623157e308, 25, 0), " -1.7976931348623157E+308");
}

struct RoundCase {
    const char* digits;
    int keep;
    RoundMode mode;
    const char* rounded;
    bool carry;
};

TEST(RoundDigits, TiesHalfUpAndNearMidpoints)
{
    using M = RoundMode;
    const RoundCase cases[] = {
        {"125", 2, M::ties_to_even, "12", false},
        {"135", 2, M::ties_to_even, "14", false},
        {"12501", 2, M::ties_to_even, "13", false},
        {"1249", 2, M::ties_to_even, "12", false},
        {"995", 2, M::ties_to_even, "1", true},
        {"5", 0, M::ties_to_even, "", false},
        {"51", 0, M::ties_to_even, "1", true},
        {"125", 2, M::half_up, "13", false},
        {"1997", 3, M::half_up, "2", false}, // raised nines are dropped
        // A 4 followed by nines, then 8 or 9 in the last-but-one digit.
        {"149980", 1, M::half_up, "2", false},
        {"149993", 1, M::half_up, "2", false},
        {"14980", 1, M::half_up, "2", false},
        {"1480", 1, M::half_up, "1", false},  // no digit between
        {"14979", 1, M::half_up, "1", false}, // last-but-one is 7
        {"14899", 1, M::half_up, "1", false}, // an 8 among the nines
        {"14999", 1, M::ties_to_even, "1", false},
        {"4999", 0, M::half_up, "1", true},
    };
    for (const RoundCase& c : cases) {
        DigitList list{};
        list.count = static_cast<int32_t>(std::strlen(c.digits));
        std::memcpy(list.digits(), c.digits, static_cast<size_t>(list.count));
        const bool carry = round_digits(list, c.keep, c.mode);
        EXPECT_EQ(carry, c.carry) << c.digits;
        EXPECT_EQ(std::string(list.digits(), static_cast<size_t>(list.count)), c.rounded)
            << c.digits << " keep " << c.keep;
    }
}

TEST(KComp, EqualsTheExactCeilingForEveryExponent)
{
    using realconv_test::BigInt;
    // Normalized exponents of every finite non-zero real, outside [-61, 0].
    for (int e = -1137; e <= 960; ++e) {
        if (e >= -61 && e <= 0)
            continue;
        const int n = -61 - e;
        const int k = k_comp(e);
        // ceil(n log10 2) = k  <=>  10^(k-1) < 2^n <= 10^k (2^n is never a
        // power of ten here), checked with 2^|n| and 10^|k| on either side.
        BigInt two(1), ten_low(1), ten_high(1);
        if (n > 0) {
            two.shift_left(n);
            ten_low.mul_pow10(k - 1);
            ten_high.mul_pow10(k);
            EXPECT_LT(BigInt::compare(ten_low, two), 0) << e;
            EXPECT_LT(BigInt::compare(two, ten_high), 0) << e;
        } else {
            // n < 0: k = -floor(|n| log10 2)  <=>  10^-k < 2^|n| < 10^(1-k).
            two.shift_left(-n);
            ten_low.mul_pow10(-k);
            ten_high.mul_pow10(1 - k);
            EXPECT_LT(BigInt::compare(ten_low, two), 0) << e;
            EXPECT_LT(BigInt::compare(two, ten_high), 0) << e;
        }
    }
}

TEST(KComp, CachedPowerIndexByIntegerProduct)
{
    for (int e = -1137; e <= 960; ++e) {
        if (e >= -61 && e <= 0)
            continue;
        const TDIY_FP_POWER_OF_10 expected = diy_fp_cached_power10(k_comp(e));
        const TDIY_FP_POWER_OF_10 ours = cached_power10_entry(cached_power_index(e));
        EXPECT_EQ(ours.e10, expected.e10) << e;
    }
}

// The text of the digit-list road for a finite value.
std::string general_default_form(uint64_t bits)
{
    DigitList list;
    const int32_t exponent = default_digits(bits, list);
    ShortString s;
    return_exponential((bits >> 63) != 0, list, exponent, 17, 3, 0, s);
    return std::string(s.view());
}

TEST(DefaultForm, FastRoadGivesTheBytesOfTheDigitList)
{
    // Random patterns of every exponent field, subnormals and the unscaled
    // range included, plus ties and carries: values with few significant
    // bits (exact ties at the 18th and 19th digit are common among them)
    // and values just below powers of ten.
    std::mt19937_64 rng(31337);
    char fast[24];
    for (int i = 0; i < 600000; ++i) {
        uint64_t bits = rng();
        switch (i % 4) {
        case 0: bits = (bits & ~(uint64_t{0x7FF} << 52)) | (uint64_t{rng() % 2047} << 52); break;
        case 1: // few significant bits
            bits &= ~((uint64_t{1} << (rng() % 53)) - 1);
            break;
        case 2: { // near 10^n
            const double p = std::pow(10.0, static_cast<int>(rng() % 600) - 300);
            bits = std::bit_cast<uint64_t>(p) + (rng() % 16) - 8;
            break;
        }
        default: break;
        }
        if (((bits >> 52) & 0x7FF) == 0x7FF)
            continue;
        default_form(bits, fast);
        ASSERT_EQ(std::string(fast, 24), general_default_form(bits)) << std::hex << bits;
    }
    for (uint64_t bits : {uint64_t{0}, uint64_t{1} << 63, uint64_t{1}, uint64_t{0x7FEFFFFFFFFFFFFF},
                          uint64_t{0x43EFFFFFFFFFFFFF}, uint64_t{0x43F0000000000000}}) {
        default_form(bits, fast);
        EXPECT_EQ(std::string(fast, 24), general_default_form(bits)) << std::hex << bits;
    }
}

TEST(GenDigits, NineDigitGroups)
{
    char room[DigitList::kRoom + 24];
    char* out = room + DigitList::kRoom;
    EXPECT_EQ(gen_digits_64(0, out), 0);
    for (uint64_t x : {18446744073709551615ul, 1000000000000000001ul, 999999999999999999ul, 1000000000ul, 999999999ul,
                       1000000000000000000ul, 123456789012ul}) {
        const int n = gen_digits_64(x, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), std::to_string(x));
    }
}

} // namespace
} // namespace rtl
