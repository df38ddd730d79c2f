// A row of a POSIX system's fault code table as its tests give it: the
// signal, its code, the faulting instruction and the divisor it reads, and
// the run-time error and reset mark expected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include FAULT_PROCESSOR_HEADER
#include <consolert/fault/fault_record.h>
#include <consolert/os/posix/fault_table.h>

struct FaultCase {
    const char* name;
    int signo;
    int kind;
    const fault_instructions::Code* code; // at the saved instruction pointer
    uint64_t divisor;
    uint16_t expected;
    bool reset;
};

inline rtl::SystemFault system_fault(int signo, int kind, const fault_instructions::Code* code, uint64_t divisor)
{
    rtl::SystemFault s{};
    s.signo = signo;
    s.kind = kind;
    s.regs.ip = reinterpret_cast<uint64_t>(code != nullptr ? code->bytes : nullptr);
    s.regs.general[fault_instructions::kDivisorRegister] = divisor;
    s.regs.fp_settings = {{fault_instructions::kInvalidFlagSettings, 0}};
    // A stack far from every address the cases name.
    s.stack = {0x1000, 0x2000};
    return s;
}

inline void expect_row(const FaultCase& c)
{
    const rtl::SystemFault s = system_fault(c.signo, c.kind, c.code, c.divisor);
    const rtl::FaultRow row = rtl::fault_row(rtl::fault_kind(s), s.regs.fp_settings);
    EXPECT_EQ(row.code, c.expected) << c.name;
    EXPECT_EQ(row.reset, c.reset) << c.name;
}
