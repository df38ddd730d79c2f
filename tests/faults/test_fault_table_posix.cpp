// The fault code table as a POSIX system reports faults, row by row: each
// signal and code gives its run-time error and reset mark.
#include <gtest/gtest.h>

#include <csignal>

#include "fault_table_case.h"

namespace {

TEST(PosixFaultTable, EverySignalRowWithItsCodeAndReset)
{
    using fault_instructions::kDivideByRcx;
    using fault_instructions::kUnprivileged;
    const FaultCase cases[] = {
        // SIGFPE: the kernel's code tells the kind; a divide error is an
        // overflow when the divisor is not 0.
        {"FPE_INTDIV, divisor 0", SIGFPE, FPE_INTDIV, &kDivideByRcx, 0, 200, false},
        {"FPE_INTDIV, divisor -1", SIGFPE, FPE_INTDIV, &kDivideByRcx, ~uint64_t{0}, 215, false},
        {"FPE_INTOVF", SIGFPE, FPE_INTOVF, nullptr, 0, 215, false},
        {"FPE_FLTDIV", SIGFPE, FPE_FLTDIV, nullptr, 0, 208, true},
        {"FPE_FLTOVF", SIGFPE, FPE_FLTOVF, nullptr, 0, 205, true},
        {"FPE_FLTUND", SIGFPE, FPE_FLTUND, nullptr, 0, 206, true},
        {"FPE_FLTRES", SIGFPE, FPE_FLTRES, nullptr, 0, 207, true},
        {"FPE_FLTINV", SIGFPE, FPE_FLTINV, nullptr, 0, 207, true},
        {"FPE_FLTSUB", SIGFPE, FPE_FLTSUB, nullptr, 0, 201, false},
        // A code the table does not know: the saved status flags decide.
        {"SIGFPE, other code", SIGFPE, 1000, nullptr, 0, 207, true},
        {"SIGSEGV, SEGV_MAPERR", SIGSEGV, SEGV_MAPERR, &kUnprivileged, 0, 216, false},
        {"SIGSEGV, SEGV_ACCERR", SIGSEGV, SEGV_ACCERR, &kUnprivileged, 0, 216, false},
        {"SIGBUS", SIGBUS, BUS_ADRERR, nullptr, 0, 216, false},
        {"SIGILL, ILL_ILLOPC", SIGILL, ILL_ILLOPC, nullptr, 0, 216, true},
        {"SIGILL, ILL_PRVOPC", SIGILL, ILL_PRVOPC, nullptr, 0, 218, false},
        {"SIGILL, ILL_PRVREG", SIGILL, ILL_PRVREG, nullptr, 0, 218, false},
        {"SIGTRAP", SIGTRAP, TRAP_BRKPT, nullptr, 0, 255, false},
        // Sent by a process, whatever the signal: no processor fault.
        {"SIGSEGV, SI_USER", SIGSEGV, SI_USER, nullptr, 0, 255, false},
        {"SIGFPE, SI_QUEUE", SIGFPE, SI_QUEUE, nullptr, 0, 255, false},
    };
    for (const FaultCase& c : cases)
        expect_row(c);
}

// A stack that runs out faults between the lowest address its limit allows
// and the guard gap below it: only there is an access violation a stack
// overflow.
TEST(PosixFaultTable, StackOverflowOnlyWithinTheStacksGuardRegion)
{
    const rtl::StackRegion stack{0x10000, 0x20000};
    struct Case {
        uint64_t address;
        uint16_t code;
    };
    for (const Case c : {Case{0x10000, 202}, Case{0x1FFFF, 202}, Case{0xFFFF, 216}, Case{0x20000, 216}}) {
        const rtl::FaultRecord record =
            record_of({SIGSEGV, SEGV_MAPERR, c.address}, &fault_instructions::kUnprivileged, 0, stack);
        EXPECT_EQ(record.error_code, c.code) << std::hex << c.address;
    }
}

} // namespace
