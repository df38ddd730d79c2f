// The fault code table, as Linux reports faults. The kernel tells the kind
// of a floating-point fault in si_code; only where it does not are the
// saved status flags read. A signal that another process (or the program
// itself) sent is no processor fault and takes the last row, 255.
#include <consolert/os/posix/fault_table.h>

#include <csignal>

namespace rtl {

namespace {

constexpr FaultRow kAccessViolation{216, false};
constexpr FaultRow kIllegalInstruction{216, true};
constexpr FaultRow kArrayBoundsExceeded{201, false};
constexpr FaultRow kFloatDenormalOrUnderflow{206, true};
constexpr FaultRow kFloatDivideByZero{208, true};
constexpr FaultRow kFloatInexact{207, true};
constexpr FaultRow kFloatInvalid{207, true};
constexpr FaultRow kFloatOverflow{205, true};
constexpr FaultRow kIntegerDivideByZero{200, false};
constexpr FaultRow kIntegerOverflow{215, false};
constexpr FaultRow kPrivilegedInstruction{218, false};
constexpr FaultRow kStackOverflow{202, false};
constexpr FaultRow kOther{255, false};

// Kernel-generated si_code values are positive; SI_USER, SI_QUEUE, SI_TKILL
// and the like are not.
bool sent_by_a_process(const FaultSignal& s) { return s.kind <= 0; }

const uint8_t* instruction(const FaultSignal& s) { return reinterpret_cast<const uint8_t*>(s.regs.ip); }

// A divide error is a division by zero or a quotient that does not fit
// (the most negative integer divided by -1); the kernel reports both as
// FPE_INTDIV. The divisor tells them apart.
FaultRow integer_divide_row(const FaultSignal& s)
{
    return processor::is_division_overflow(s.regs) ? kIntegerOverflow : kIntegerDivideByZero;
}

FaultRow floating_point_row(const FaultSignal& s)
{
    switch (s.kind) {
    case FPE_INTDIV: return integer_divide_row(s);
    case FPE_INTOVF: return kIntegerOverflow;
    case FPE_FLTDIV: return kFloatDivideByZero;
    case FPE_FLTOVF: return kFloatOverflow;
    case FPE_FLTUND: return kFloatDenormalOrUnderflow; // also the denormal operand
    case FPE_FLTRES: return kFloatInexact;
    case FPE_FLTINV: return kFloatInvalid; // also the x87 stack fault
    case FPE_FLTSUB: return kArrayBoundsExceeded;
    default: return {processor::code_from_status_flags(s.regs.fp_settings), true};
    }
}

// A stack that has grown to its limit faults on an address between the
// lowest address the limit allows and the guard gap below it; no other
// access to that range faults, as the kernel grows the stack over it.
bool is_stack_exhaustion(const FaultSignal& s, const StackRegion& stack)
{
    return s.data_address >= stack.low && s.data_address < stack.high;
}

FaultRow segmentation_row(const FaultSignal& s, const StackRegion& stack)
{
    // A general-protection fault carries no address: a privileged
    // instruction, or an access through a non-canonical address.
    if (s.kind == SI_KERNEL)
        return processor::is_privileged_instruction(instruction(s)) ? kPrivilegedInstruction : kAccessViolation;
    if (s.kind == SEGV_BNDERR)
        return kArrayBoundsExceeded;
    if (is_stack_exhaustion(s, stack))
        return kStackOverflow;
    return kAccessViolation;
}

FaultRow illegal_instruction_row(const FaultSignal& s)
{
    if (s.kind == ILL_PRVOPC || s.kind == ILL_PRVREG)
        return kPrivilegedInstruction;
    return kIllegalInstruction;
}

} // namespace

FaultRow fault_row(const FaultSignal& s, const StackRegion& stack)
{
    if (sent_by_a_process(s))
        return kOther;
    switch (s.signo) {
    case SIGFPE: return floating_point_row(s);
    case SIGSEGV: return segmentation_row(s, stack);
    case SIGBUS: return kAccessViolation;
    case SIGILL: return illegal_instruction_row(s);
    default: return kOther; // SIGTRAP: a breakpoint or a single step
    }
}

} // namespace rtl
