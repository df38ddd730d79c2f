// Floating-point control settings of the whole run on x86-64, and where a
// saved FpSettings holds them.
#pragma once

#include <cstdint>

#include <consolert/platform/processor.h>

namespace rtl {

// SSE control and status: invalid operation, zero divide and overflow
// unmasked; denormal, underflow and precision masked; round to nearest;
// status flags clear.
inline constexpr uint32_t DefaultMXCSR = 0x1900;
// x87 control word: the same exceptions unmasked, 64-bit precision, round
// to nearest, infinity control set.
inline constexpr uint16_t Default8087CW = 0x1332;

namespace processor {

// The words of FpSettings on this processor.
inline constexpr int kMxcsrWord = 0;
inline constexpr int kX87ControlWord = 1;

inline FpSettings fp_settings(uint32_t mxcsr, uint16_t x87_control)
{
    FpSettings s{};
    s.word[kMxcsrWord] = mxcsr;
    s.word[kX87ControlWord] = x87_control;
    return s;
}

} // namespace processor

} // namespace rtl
