// Every power of ten the conversions use equals its defining rule: the exact
// power divided by the power of two that brings it into [2^63, 2^64),
// rounded to the nearest integer, with no power lying halfway.
#include <gtest/gtest.h>

#include "bigint.h"
#include <consolert/realconv/powers10.h>

namespace rtl {
namespace {

using realconv_test::Scaled;

// Checks (2f - 1) 2^e < 2 * 10^k < (2f + 1) 2^e and 2^63 <= f < 2^64.
void expect_rule(const TDIY_FP_POWER_OF_10& p, int k)
{
    ASSERT_EQ(p.e10, k);
    ASSERT_GE(p.c.f, uint64_t{1} << 63) << "10^" << k;
    // Both sides are doubled so that the half unit of rounding stays an integer. For 10^0, f =
    // 2^63 and e = -63, so 2 must lie strictly between (2^64 - 1) 2^-63 and (2^64 + 1) 2^-63.
    Scaled twice_power;
    twice_power.n.set(2);
    twice_power.p10 = k;
    Scaled below, above;
    below.n.set(p.c.f);
    below.n.shift_left(1);
    // Copied before the subtraction below, so both bounds start from 2f.
    above.n = below.n;
    below.n.sub(realconv_test::BigInt(1));
    above.n.add_small(1);
    below.p2 = above.p2 = p.c.e;
    EXPECT_LT(realconv_test::compare(below, twice_power), 0) << "10^" << k;
    EXPECT_GT(realconv_test::compare(above, twice_power), 0) << "10^" << k;
}

TEST(PowerTables, EveryCachedEntryIsTheRoundedPower)
{
    for (int i = 0; i < kCachedPowerCount; ++i)
        expect_rule(cached_power10_entry(i), kCachedPowerStep * i + kCachedPowerFirstExponent);
    const TDIY_FP_POWER_OF_10 one = cached_power10_entry(25);
    EXPECT_EQ(one.c.f, uint64_t{1} << 63);
    EXPECT_EQ(one.c.e, -63);
}

TEST(PowerTables, EveryInverseEntryIsTheRoundedPower)
{
    for (int j = 0; j < kInversePowerCount; ++j)
        expect_rule(inverse_power10_entry(j), -j);
}

TEST(PowerTables, CachedPowerCoversTheWantedExponent)
{
    // Runs past both ends of the table, where the first or the last entry is returned.
    for (int k = -460; k <= 440; ++k) {
        const TDIY_FP_POWER_OF_10 p = diy_fp_cached_power10(k);
        if (k <= -450) {
            EXPECT_EQ(p.e10, -450);
        } else if (k > 432) {
            EXPECT_EQ(p.e10, 432);
        } else {
            // Entries lie 18 apart, so exactly one falls in k to k + 17: for k = -449 it is -432.
            EXPECT_LE(k, p.e10);
            EXPECT_LE(p.e10, k + 17);
        }
    }
}

TEST(PowerTables, FactorOfTenLimits)
{
    TDIY_FP power{};
    EXPECT_EQ(factor_10_inexact(433, power), PowerStatus::overflow);
    EXPECT_EQ(factor_10_inexact(-468, power), PowerStatus::underflow);
    ASSERT_EQ(factor_10_inexact(432, power), PowerStatus::ok);
    EXPECT_EQ(power.f, cached_power10_entry(49).c.f);
    // The lowest exponent accepted: -450 from the cached table and -17 from the inverse one.
    ASSERT_EQ(factor_10_inexact(-467, power), PowerStatus::ok);
    ASSERT_EQ(factor_10_inexact(-5, power), PowerStatus::ok); // 10^0 times 10^-5
    EXPECT_EQ(power.f, inverse_power10_entry(5).c.f);
    EXPECT_EQ(power.e, inverse_power10_entry(5).c.e);
    // 10^-23 = 10^-18 * 10^-5, within one unit of the rounded power.
    ASSERT_EQ(factor_10_inexact(-23, power), PowerStatus::ok);
    EXPECT_EQ(power.e, -140);
    const uint64_t nearest = 0xC16D9A0095928A27u;
    // The smaller value is taken from the larger, since an unsigned difference would otherwise
    // wrap.
    EXPECT_LE(power.f > nearest ? power.f - nearest : nearest - power.f, 2u);
}

TEST(PowerTables, ExpandedDecimalPowersAreTheFactorsOfTen)
{
    // The range goes beyond -467 and 432 on purpose, so the underflow and overflow statuses are
    // compared too.
    for (int d = -1000; d <= 1000; ++d) {
        TDIY_FP expected{}, looked_up{};
        const PowerStatus status = factor_10_inexact(d, expected);
        ASSERT_EQ(decimal_power10(d, looked_up), status) << d;
        // The powers are compared only when the status is ok.
        if (status == PowerStatus::ok) {
            EXPECT_EQ(looked_up.f, expected.f) << d;
            EXPECT_EQ(looked_up.e, expected.e) << d;
        }
    }
}

} // namespace
} // namespace rtl
