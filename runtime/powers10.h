// Powers of ten in working form, each the exact power rounded to a 64-bit
// significand: the cached table of 10^(18i - 450), i = 0..49, and the inverse
// table of 10^-j, j = 0..17.
#pragma once

#include <cstdint>

#include "runtime/diyfp.h"

namespace rtl {

inline constexpr int kCachedPowerCount = 50;
inline constexpr int kCachedPowerFirstExponent = -450;
inline constexpr int kCachedPowerStep = 18;
inline constexpr int kInversePowerCount = 18;

// Entry i (0..49) of the cached table, 10^(18i - 450).
TDIY_FP_POWER_OF_10 cached_power10_entry(int i);

// The cached entry for a wanted decimal exponent k: entry 0 for k <= -450,
// otherwise entry ceil((k + 450) / 18), at most 49. For -450 <= k <= 432 its
// decimal exponent K satisfies k <= K <= k + 17.
TDIY_FP_POWER_OF_10 diy_fp_cached_power10(int32_t k);

// Entry j (0..17) of the inverse table, 10^-j.
TDIY_FP_POWER_OF_10 inverse_power10_entry(int j);

enum class TPowerStatus : uint8_t { ok, overflow, underflow };

// A working approximation of 10^d: the cached entry for d times the inverse
// entry that brings its exponent down to d. Overflow above 10^432, underflow
// below 10^-467.
TPowerStatus factor_10_inexact(int32_t d, TDIY_FP& power);

} // namespace rtl
