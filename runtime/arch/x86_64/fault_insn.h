// Decoding of the one instruction that faulted, where the signal alone does
// not tell which row of the fault code table applies: a general-protection
// fault that may be a privileged instruction, and a divide error that may be
// a division overflow rather than a division by zero; and the prefetch test.
#pragma once

#include <cstdint>

namespace rtl {

// The general registers of the faulting context in the processor's own
// numbering (0 rax, 1 rcx, 2 rdx, 3 rbx, 4 rsp, 5 rbp, 6 rsi, 7 rdi, 8..15
// r8..r15), and the address of the instruction.
struct InsnRegisters {
    uint64_t gpr[16];
    uint64_t rip;
};

// True when the instruction at `code` is one that only the kernel may run
// (hlt, cli, sti, port input and output, control, debug and descriptor
// table registers, model-specific registers, cache invalidation).
bool is_privileged_instruction(const uint8_t* code);

// Reads the divisor of the div or idiv instruction at `code`: false when the
// bytes are not such an instruction or use a form this decoder does not
// follow (segment overrides). The divisor is read from the register or the
// memory operand the instruction names, zero-extended from its size.
bool divisor_of(const uint8_t* code, const InsnRegisters& regs, uint64_t& divisor);

// The bytes a prefetch test reads at a fault address.
inline constexpr int kPrefetchTestBytes = 16;

// True when `bytes`, read at the address of a faulting instruction, are a
// prefetch instruction (0F 0D or 0F 18) after at most 14 prefix bytes, each
// one of 26, 2E, 36, 3E, 64, 65, 66, 67, F0, F2, F3. Processors that report
// a prefetch of an unreadable address as an access violation get their
// prefetch ignored.
bool is_prefetch_instruction(const uint8_t (&bytes)[kPrefetchTestBytes]);

} // namespace rtl
