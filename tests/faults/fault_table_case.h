// A row of a POSIX system's fault code table as its tests give it: the
// signal, its code, the faulting instruction and the divisor it reads, and
// the run-time error and reset mark expected. The record is made as the
// handler makes it: the signal's kind, the faulting instruction's answers
// and the stack's, then fault/'s decision.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include FAULT_PROCESSOR_HEADER
#include <consolert/fault/fault_record.h>
#include <consolert/os/posix/fault_table.h>

struct FaultCase {
    const char* name;
    int signo;
    int system_code;
    const fault_instructions::Code* code; // at the saved instruction pointer
    uint64_t divisor;
    uint16_t expected;
    bool reset;
};

// A stack far from every address the cases name.
inline constexpr rtl::StackRegion kFarStack{0x1000, 0x2000};

inline rtl::FaultRecord record_of(const rtl::FaultSignal& signal, const fault_instructions::Code* code,
                                  uint64_t divisor, const rtl::StackRegion& stack = kFarStack, uint64_t ip_after = 0)
{
    rtl::processor::FaultRegisters regs{};
    regs.ip = ip_after != 0 ? ip_after : reinterpret_cast<uint64_t>(code != nullptr ? code->bytes : nullptr);
    regs.general[fault_instructions::kDivisorRegister] = divisor;
    regs.fp_settings = {{fault_instructions::kInvalidFlagSettings, 0}};
    rtl::SystemFault fault{};
    fault.kind = rtl::signal_fault_kind(signal);
    fault.regs = regs;
    fault.address = regs.ip;
    fault.status_flags = rtl::processor::status_flags(regs.fp_settings);
    // The answers, as the handler asks them of the processor.
    const rtl::InstructionQuestions asked = rtl::instruction_questions(signal);
    if (asked.divisor)
        fault.division_overflow = rtl::processor::is_division_overflow(regs);
    if (asked.privileged)
        fault.privileged_instruction =
            rtl::processor::is_privileged_instruction(reinterpret_cast<const uint8_t*>(regs.ip));
    if (asked.breakpoint)
        fault.address = rtl::processor::trap_address(regs);
    fault.stack_exhausted = rtl::is_stack_exhaustion(signal, fault.kind, stack);
    rtl::FaultRecord record{};
    rtl::make_fault_record(record, fault);
    return record;
}

inline void expect_row(const FaultCase& c)
{
    const rtl::FaultRecord record = record_of({c.signo, c.system_code, 0}, c.code, c.divisor);
    EXPECT_EQ(record.error_code, c.expected) << c.name;
    EXPECT_EQ(record.reset_fpu, c.reset) << c.name;
}
