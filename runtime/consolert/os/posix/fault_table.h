// The fault code table on Linux: which run-time error a signal gives, and
// whether the floating-point unit is reset before the report.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

namespace rtl {

// What the handler knows of a fault: the signal, its kind, the data address
// the kernel reports (for SIGSEGV and SIGBUS), the saved registers and
// floating-point settings.
struct FaultSignal {
    int signo;
    int kind;              // si_code
    uint64_t data_address; // si_addr
    processor::FaultRegisters regs;
};

// The addresses of the main thread's stack, down to the furthest its limit
// lets it grow, and the guard region below that.
struct StackRegion {
    uint64_t low;
    uint64_t high;
};

// The row of the table for `s`. May decode the instruction at s.regs.ip.
FaultRow fault_row(const FaultSignal& s, const StackRegion& stack);

} // namespace rtl
