// What the fault tests know of x86-64: the floating-point settings the
// probe writes, the probe's reads of them and its faulting load, and the
// instructions the fault tables' tests hand to the decoder.
#pragma once

#include <cstdint>

// The SSE settings that SysResetFPU loads, as the probe writes them; the
// same with the precision flag set; the x87 control word.
#define FAULT_SETTINGS_DEFAULT "1900"
#define FAULT_SETTINGS_INEXACT "1920"
#define FAULT_SETTINGS_CONTROL "1332"
// The status flags that a denormal operand, an underflow and an inexact
// result set while they are masked.
#define FAULT_SETTINGS_MASKED_FLAGS (0x1900u | 0x02 | 0x10 | 0x20)

// A load from `p` written as an instruction where it stands, so that a
// sanitizer build faults as the others do instead of reporting the null
// pointer itself.
#define FAULT_LOAD(p) asm volatile("movq (%0), %%rax" : : "r"(p) : "rax", "memory")

namespace fault_settings {

// The SSE settings.
inline uint32_t read_settings()
{
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

// The x87 control word, without its reserved bit 6 (reads as set whatever
// was loaded).
inline uint16_t read_control()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return static_cast<uint16_t>(cw & ~0x40u);
}

// Loads the SSE settings `mxcsr`.
inline void load_settings(uint32_t mxcsr) { asm volatile("ldmxcsr %0" : : "m"(mxcsr)); }

} // namespace fault_settings

// Instructions of 16 bytes, the longest an instruction may be, padded with
// int3.
namespace fault_instructions {

struct Code {
    uint8_t bytes[16];
};

inline constexpr Code kDivideByRcx{
    {0x48, 0xF7, 0xF1, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}}; // div rcx
inline constexpr int kDivisorRegister = 1;                                                             // rcx
inline constexpr Code kPrivileged{
    {0xF4, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}}; // hlt
inline constexpr Code kUnprivileged{
    {0x48, 0x8B, 0x00, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}}; // mov rax, [rax]
inline constexpr Code kBreakpoint{
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}}; // int3
// A breakpoint's length: it traps with the instruction pointer after it.
inline constexpr uint64_t kBreakpointLength = 1;
// Floating-point settings with the invalid-operation status flag set: 207
// where the status flags decide.
inline constexpr uint64_t kInvalidFlagSettings = 0x1901;

} // namespace fault_instructions
