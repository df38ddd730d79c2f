// Powers of ten in working form, each the exact power rounded to a 64-bit
// significand: the cached table of 10^(18i - 450), i = 0..49, and the inverse
// table of 10^-j, j = 0..17.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <consolert/realconv/diyfp.h>

namespace rtl {

// 10^0 to 10^19, every power of ten below 2^64.
inline constexpr uint64_t kPowers10_64[20] = {1u,
                                              10u,
                                              100u,
                                              1000u,
                                              10000u,
                                              100000u,
                                              1000000u,
                                              10000000u,
                                              100000000u,
                                              1000000000u,
                                              10000000000u,
                                              100000000000u,
                                              1000000000000u,
                                              10000000000000u,
                                              100000000000000u,
                                              1000000000000000u,
                                              10000000000000000u,
                                              100000000000000000u,
                                              1000000000000000000u,
                                              10000000000000000000u};

inline constexpr int kCachedPowerCount = 50;
inline constexpr int kCachedPowerFirstExponent = -450;
inline constexpr int kCachedPowerStep = 18;
inline constexpr int kInversePowerCount = 18;

// The cached table, built at compile time from its compact form (see
// powers10.cpp), and the inverse table.
extern const std::array<TDIY_FP_POWER_OF_10, kCachedPowerCount> kCachedPowers10;
extern const TDIY_FP_POWER_OF_10 kInversePowers10[kInversePowerCount];

// Entry i (0..49) of the cached table, 10^(18i - 450).
// (a reference: a copy of the entry would go through memory)
inline const TDIY_FP_POWER_OF_10& cached_power10_entry(int i) { return kCachedPowers10[static_cast<size_t>(i)]; }

// Entry j (0..17) of the inverse table, 10^-j.
inline TDIY_FP_POWER_OF_10 inverse_power10_entry(int j) { return kInversePowers10[j]; }

// The cached entry for a wanted decimal exponent k: entry 0 for k <= -450,
// otherwise entry ceil((k + 450) / 18), at most 49. For -450 <= k <= 432 its
// decimal exponent K satisfies k <= K <= k + 17.
constexpr TDIY_FP_POWER_OF_10 diy_fp_cached_power10(int32_t k)
{
    if (k <= kCachedPowerFirstExponent)
        return kCachedPowers10[0];
    const uint32_t i = static_cast<uint32_t>(k - kCachedPowerFirstExponent + kCachedPowerStep - 1) / kCachedPowerStep;
    return kCachedPowers10[i < kCachedPowerCount ? i : uint32_t{kCachedPowerCount - 1}];
}

enum class PowerStatus : uint8_t { ok, overflow, underflow };

// factor_10_inexact (below) of every decimal exponent in range, worked out
// at compile time: the significands and the binary exponents of 10^d for
// d = -467..432, at index d + 467.
inline constexpr int kDecimalPowerFirst = -467;
inline constexpr int kDecimalPowerLast = 432;
inline constexpr int kDecimalPowerCount = kDecimalPowerLast - kDecimalPowerFirst + 1;
extern const std::array<uint64_t, kDecimalPowerCount> kDecimalPowerSignificands;
extern const std::array<int16_t, kDecimalPowerCount> kDecimalPowerExponents;

// A working approximation of 10^d: the cached entry for d times the inverse
// entry that brings its exponent down to d (normalized product; either factor
// alone when the other is 10^0). Overflow above 10^432, underflow below
// 10^-467.
constexpr PowerStatus factor_10_inexact(int32_t d, TDIY_FP& power)
{
    const TDIY_FP_POWER_OF_10 cached = diy_fp_cached_power10(d);
    if (cached.e10 < d)
        return PowerStatus::overflow;
    const int32_t j = cached.e10 - d;
    if (j >= kInversePowerCount)
        return PowerStatus::underflow;
    if (j == 0)
        power = cached.c;
    else if (cached.e10 == 0)
        power = kInversePowers10[j].c;
    else
        power = diy_fp_multiply(cached.c, kInversePowers10[j].c, true);
    return PowerStatus::ok;
}

// factor_10_inexact by one look-up in the expanded table: the same status
// and, for ok, the same power.
inline PowerStatus decimal_power10(int32_t d, TDIY_FP& power)
{
    if (d > kDecimalPowerLast)
        return PowerStatus::overflow;
    if (d < kDecimalPowerFirst)
        return PowerStatus::underflow;
    const auto i = static_cast<std::size_t>(d - kDecimalPowerFirst);
    power = {kDecimalPowerSignificands[i], kDecimalPowerExponents[i]};
    return PowerStatus::ok;
}

} // namespace rtl
