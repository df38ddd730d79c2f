/*
 * Loads the x87 and SSE control state, from fixed defaults or saved settings.
 */
#include <consolert/arch/x86_64/fpu.h>

namespace rtl {

void SysResetFPU()
{
    const uint16_t cw = Default8087CW;
    const uint32_t mxcsr = DefaultMXCSR;
    // fninit clears old x87 exception flags first, so fldcw unmasks none still pending.
    asm volatile("fninit\n\tfldcw %0" : : "m"(cw));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

namespace processor {

void load_fp_settings(const FpSettings& settings)
{
    const auto x87_control = static_cast<uint16_t>(settings.word[kX87ControlWord]);
    const auto mxcsr = static_cast<uint32_t>(settings.word[kMxcsrWord]);
    // No fninit here: x87 register contents and status flags stay.
    asm volatile("fldcw %0" : : "m"(x87_control));
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

} // namespace processor

} // namespace rtl
