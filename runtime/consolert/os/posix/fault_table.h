// The fault code table as a POSIX system reports faults: the kind of fault
// a signal tells, by its number and code.
#pragma once

#include <cstdint>

#include <consolert/fault/fault_record.h>
#include <consolert/platform/processor.h>

namespace rtl {

// The addresses of the main thread's stack, down to the furthest its limit
// lets it grow, and the guard region below that.
struct StackRegion {
    uint64_t low;
    uint64_t high;
};

// What the handler knows of a fault: the signal, its kind, the data address
// the kernel reports (for SIGSEGV and SIGBUS), the saved registers and
// floating-point settings, and the main thread's stack.
struct SystemFault {
    int signo;
    int kind;              // si_code
    uint64_t data_address; // si_addr
    processor::FaultRegisters regs;
    StackRegion stack;
};

// The kind of fault of `s`. May decode the instruction at s.regs.ip.
FaultKind fault_kind(const SystemFault& s);

// The address of the faulting instruction: the saved instruction pointer,
// or the breakpoint's own for a breakpoint that traps after it ran.
uint64_t fault_address(const SystemFault& s);

} // namespace rtl
