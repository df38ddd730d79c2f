// The fault code table, as a POSIX system reports faults. The kernel tells
// the kind of a floating-point fault in si_code; only where it does not are
// the saved status flags read. A signal that another process (or the
// program itself) sent is no processor fault and takes the last row, 255.
// The codes a system adds to POSIX's own are its own (system_fault_kind).
#include <consolert/os/posix/fault_table.h>

#include <csignal>

#include <consolert/os/posix/system.h>

namespace rtl {

namespace {

// Kernel-generated si_code values are positive; SI_USER, SI_QUEUE, SI_TKILL
// and the like are not.
bool sent_by_a_process(const FaultSignal& s) { return s.system_code <= 0; }

// A divide error is a division by zero or a quotient that does not fit
// (the most negative integer divided by -1); the kernel reports both as
// FPE_INTDIV, and the divisor tells them apart (instruction_questions).
FaultKind floating_point_kind(const FaultSignal& s)
{
    switch (s.system_code) {
    case FPE_INTDIV: return FaultKind::integer_divide_by_zero;
    case FPE_INTOVF: return FaultKind::integer_overflow;
    case FPE_FLTDIV: return FaultKind::float_divide_by_zero;
    case FPE_FLTOVF: return FaultKind::float_overflow;
    case FPE_FLTUND: return FaultKind::float_underflow; // also the denormal operand
    case FPE_FLTRES: return FaultKind::float_inexact_result;
    case FPE_FLTINV: return FaultKind::float_invalid_operation; // also the floating-point unit's stack fault
    case FPE_FLTSUB: return FaultKind::array_bounds_exceeded;
    default: return FaultKind::float_by_status_flags;
    }
}

FaultKind illegal_instruction_kind(const FaultSignal& s)
{
    if (s.system_code == ILL_PRVOPC || s.system_code == ILL_PRVREG)
        return FaultKind::privileged_instruction;
    return FaultKind::illegal_instruction;
}

} // namespace

FaultKind signal_fault_kind(const FaultSignal& s)
{
    if (sent_by_a_process(s))
        return FaultKind::other;
    FaultKind own{};
    if (posix::system_fault_kind(s, own))
        return own;
    switch (s.signo) {
    case SIGFPE: return floating_point_kind(s);
    case SIGSEGV:
    case SIGBUS: return FaultKind::access_violation;
    case SIGILL: return illegal_instruction_kind(s);
    default: return FaultKind::other; // SIGTRAP: a breakpoint or a single step
    }
}

InstructionQuestions instruction_questions(const FaultSignal& s)
{
    return {s.signo == SIGFPE && s.system_code == FPE_INTDIV, posix::general_protection(s),
            posix::trapped_after_breakpoint(s)};
}

// No other access to that range faults, as the kernel grows the stack over
// it. A general-protection fault carries no data address.
bool is_stack_exhaustion(const FaultSignal& s, FaultKind kind, const StackRegion& stack)
{
    return s.signo == SIGSEGV && kind == FaultKind::access_violation && !posix::general_protection(s) &&
           s.data_address >= stack.low && s.data_address < stack.high;
}

} // namespace rtl
