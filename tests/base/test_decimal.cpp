// Integer texts: eight digits to a word, and every digit count and sign.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <consolert/base/decimal.h>

namespace rtl {
namespace {

TEST(Decimal, EightDigitsInOneWord)
{
    // The lanes of the word are independent: x = k * 10001 puts every
    // four-digit value in both halves, and a stride covers the rest.
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < 10000; ++k)
        values.push_back(k * 10001);
    for (uint32_t x = 0; x < 100000000; x += 9973)
        values.push_back(x);
    values.push_back(99999999);
    char ours[8], expected[16];
    for (uint32_t x : values) {
        put_eight_chars(ours, eight_digit_chars(x));
        std::snprintf(expected, sizeof expected, "%08u", x);
        ASSERT_EQ(std::string(ours, 8), expected) << x;
    }
}

TEST(Decimal, EveryDigitCountAndSign)
{
    // Each power of ten, its neighbours and a random value of every length,
    // with either sign, and the ends of the range.
    std::vector<uint64_t> magnitudes = {0, UINT64_MAX, UINT64_MAX - 1};
    std::mt19937_64 rng(99);
    uint64_t p = 1;
    for (int digits = 1; digits <= 20; ++digits) {
        magnitudes.push_back(p);
        magnitudes.push_back(p - 1);
        magnitudes.push_back(p + 1);
        const uint64_t span = digits < 20 ? 9 * p : UINT64_MAX - p;
        magnitudes.push_back(p + rng() % span);
        if (digits < 20)
            p *= 10;
    }
    char out[kDecimalTextSize];
    for (uint64_t m : magnitudes) {
        const int n = put_decimal(out, m);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), std::to_string(m));
    }
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{-10}, int64_t{-99999999}, int64_t{-100000000},
                      INT64_MAX, INT64_MIN, INT64_MIN + 1, int64_t{-1234567890123456789}}) {
        char buf[kDecimalTextSize];
        EXPECT_EQ(format_signed(v, buf), std::to_string(v));
    }
}

} // namespace
} // namespace rtl
