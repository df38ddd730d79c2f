// Floating-point control settings of the whole run.
#pragma once

#include <cstdint>

namespace rtl {

// SSE control and status: invalid operation, zero divide and overflow
// unmasked; denormal, underflow and precision masked; round to nearest;
// status flags clear.
inline constexpr uint32_t DefaultMXCSR = 0x1900;
// x87 control word: the same exceptions unmasked, 64-bit precision, round
// to nearest, infinity control set.
inline constexpr uint16_t Default8087CW = 0x1332;

// Reinitializes the x87 unit and loads both control settings.
void SysResetFPU();

} // namespace rtl
