/*
 * Sets both floating-point units from local copies, as fldcw and ldmxcsr take memory operands.
 */
#include <consolert/fault/fpu.h>

namespace rtl {

void SysResetFPU()
{
    const uint16_t cw = Default8087CW;
    const uint32_t mxcsr = DefaultMXCSR;
    asm volatile("fninit\n\tfldcw %0" : : "m"(cw));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

} // namespace rtl
