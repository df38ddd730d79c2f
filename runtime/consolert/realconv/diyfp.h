// The working real of the real conversions: a 64-bit significand f and a
// power-of-two exponent e, standing for f * 2^e.
#pragma once

#include <cstdint>

namespace rtl {

struct TDIY_FP {
    uint64_t f;
    int16_t e;
};

// A power of ten 10^e10 in working form (the approximation is normalized).
struct TDIY_FP_POWER_OF_10 {
    TDIY_FP c;
    int16_t e10;
};

// Upper 64 bits of the 128-bit product x * y, rounded half up.
constexpr uint64_t multiply_high_rounded(uint64_t x, uint64_t y)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(x) * y + (uint64_t{1} << 63);
    return static_cast<uint64_t>(p >> 64);
}

// Product of two working reals; with `normalize`, a significand whose bit 63
// is clear is doubled (the exponent lowered by one). The sum of the rounding
// half cannot overflow: (2^64 - 1)^2 + 2^63 < 2^128.
constexpr TDIY_FP diy_fp_multiply(TDIY_FP x, TDIY_FP y, bool normalize)
{
    const uint64_t f = multiply_high_rounded(x.f, y.f);
    // Without a branch: the product of two normalized significands has its
    // top bit clear about as often as set.
    const int shift = normalize ? static_cast<int>(~f >> 63) : 0;
    return {f << shift, static_cast<int16_t>(x.e + y.e + 64 - shift)};
}

} // namespace rtl
