// The fault code table as a POSIX system reports faults: the kind of fault
// a signal tells, by its number and code, and what the faulting instruction
// and the stack must answer where the signal leaves the row open.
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

// A signal as the kernel delivered it.
struct FaultSignal {
    int signo;
    int system_code;       // si_code: how the signal came
    uint64_t data_address; // si_addr: the data address, for SIGSEGV and SIGBUS
};

// The kind of fault `signal` tells by its number and code alone.
FaultKind signal_fault_kind(const FaultSignal& signal);

// What the faulting instruction must answer for the row of a signal:
// whether a divide error is a quotient that does not fit, whether a
// general-protection fault is a privileged instruction, and the
// breakpoint's own address for one that traps after it ran.
struct InstructionQuestions {
    bool divisor;
    bool privileged;
    bool breakpoint;
};

InstructionQuestions instruction_questions(const FaultSignal& signal);

// Whether `signal`, an access violation by its kind, is a stack that has
// grown to its limit: it faults on an address between the lowest address
// the limit allows and the guard gap below it, `stack`.
bool is_stack_exhaustion(const FaultSignal& signal, FaultKind kind, const StackRegion& stack);

} // namespace rtl
