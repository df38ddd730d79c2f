// The rows of the fault code table that Linux's own signal codes give: a
// general-protection fault (SI_KERNEL, no address), a bounds check, and a
// breakpoint that traps after it ran.
#include <gtest/gtest.h>

#include <csignal>

#include "fault_table_case.h"

namespace {

TEST(LinuxFaultTable, TheRowsOfLinuxsOwnSignalCodes)
{
    const FaultCase cases[] = {
        {"SIGSEGV, SI_KERNEL, privileged", SIGSEGV, SI_KERNEL, &fault_instructions::kPrivileged, 0, 218, false},
        {"SIGSEGV, SI_KERNEL, other", SIGSEGV, SI_KERNEL, &fault_instructions::kUnprivileged, 0, 216, false},
        {"SIGSEGV, SEGV_BNDERR", SIGSEGV, SEGV_BNDERR, nullptr, 0, 201, false},
        {"SIGTRAP, SI_KERNEL", SIGTRAP, SI_KERNEL, nullptr, 0, 255, false},
    };
    for (const FaultCase& c : cases)
        expect_row(c);
}

TEST(LinuxFaultTable, ABreakpointFaultsAtItsOwnAddress)
{
    const auto after =
        reinterpret_cast<uint64_t>(fault_instructions::kBreakpoint.bytes) + fault_instructions::kBreakpointLength;
    EXPECT_EQ(record_of({SIGTRAP, SI_KERNEL, 0}, nullptr, 0, kFarStack, after).address,
              after - fault_instructions::kBreakpointLength);
    // A breakpoint another way (ptrace's): the address as saved.
    EXPECT_EQ(record_of({SIGTRAP, TRAP_BRKPT, 0}, nullptr, 0, kFarStack, after).address, after);
    EXPECT_EQ(record_of({SIGSEGV, SI_KERNEL, 0}, nullptr, 0, kFarStack, after).address, after);
}

} // namespace
