// Decoding of the one instruction that faulted, where the signal alone does
// not tell which row of the fault code table applies: a general-protection
// fault that may be a privileged instruction, and a divide error that may be
// a division overflow rather than a division by zero; and the prefetch test.
#pragma once

#include <cstdint>

#include <consolert/platform/processor.h>

namespace rtl::processor {

// The general registers of FaultRegisters in the processor's own numbering:
// 0 rax, 1 rcx, 2 rdx, 3 rbx, 4 rsp, 5 rbp, 6 rsi, 7 rdi, 8..15 r8..r15.
inline constexpr int kGeneralRegisters = 16;

// is_privileged_instruction (processor.h) takes hlt, cli, sti, port input
// and output, control, debug and descriptor table registers,
// model-specific registers and cache invalidation.

// Reads the divisor of the div or idiv instruction at `code`: false when the
// bytes are not such an instruction or use a form this decoder does not
// follow (segment overrides). The divisor is read from the register or the
// memory operand the instruction names, zero-extended from its size.
bool divisor_of(const uint8_t* code, const FaultRegisters& regs, uint64_t& divisor);

// is_prefetch_instruction (processor.h) takes 0F 0D and 0F 18 after at
// most 14 prefix bytes, each one of 26, 2E, 36, 3E, 64, 65, 66, 67, F0, F2,
// F3.

} // namespace rtl::processor
