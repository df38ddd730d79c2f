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
bool sent_by_a_process(const SystemFault& s) { return s.kind <= 0; }

// A divide error is a division by zero or a quotient that does not fit
// (the most negative integer divided by -1); the kernel reports both as
// FPE_INTDIV. The divisor tells them apart.
FaultKind integer_divide_kind(const SystemFault& s)
{
    return processor::is_division_overflow(s.regs) ? FaultKind::integer_overflow : FaultKind::integer_divide_by_zero;
}

FaultKind floating_point_kind(const SystemFault& s)
{
    switch (s.kind) {
    case FPE_INTDIV: return integer_divide_kind(s);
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

// A stack that has grown to its limit faults on an address between the
// lowest address the limit allows and the guard gap below it; no other
// access to that range faults, as the kernel grows the stack over it.
bool is_stack_exhaustion(const SystemFault& s)
{
    return s.data_address >= s.stack.low && s.data_address < s.stack.high;
}

FaultKind segmentation_kind(const SystemFault& s)
{
    return is_stack_exhaustion(s) ? FaultKind::stack_overflow : FaultKind::access_violation;
}

FaultKind illegal_instruction_kind(const SystemFault& s)
{
    if (s.kind == ILL_PRVOPC || s.kind == ILL_PRVREG)
        return FaultKind::privileged_instruction;
    return FaultKind::illegal_instruction;
}

} // namespace

FaultKind fault_kind(const SystemFault& s)
{
    if (sent_by_a_process(s))
        return FaultKind::other;
    FaultKind own{};
    if (posix::system_fault_kind(s, own))
        return own;
    switch (s.signo) {
    case SIGFPE: return floating_point_kind(s);
    case SIGSEGV: return segmentation_kind(s);
    case SIGBUS: return FaultKind::access_violation;
    case SIGILL: return illegal_instruction_kind(s);
    default: return FaultKind::other; // SIGTRAP: a breakpoint or a single step
    }
}

uint64_t fault_address(const SystemFault& s)
{
    return posix::trapped_after_breakpoint(s) ? processor::trap_address(s.regs) : s.regs.ip;
}

} // namespace rtl
