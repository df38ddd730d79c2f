// The default fault handler on Linux: the rows that only the kernel's
// signals give as they do (the kind of a floating-point fault, a division
// overflow told by its divisor, general-protection faults, a signal sent by
// a process), and the interrupt key. The shared cases are in test_faults.cpp.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "fault_probe.h"

namespace {

using faults::Fault;
using faults::FaultCase;
using faults::probe;
using faults::ProbeRun;

// The sanitizer builds run every case as well: AddressSanitizer installs
// handlers for SIGSEGV, SIGBUS and SIGFPE at start-up, but lets a program put
// its own in their place, and the runtime does so before the main routine.
const FaultCase kLinuxFaults[] = {
    // The kernel's kind decides, not the flag of an earlier masked event.
    {"denormal_then_div0", 208, nullptr, FAULT_SETTINGS_DEFAULT},
    // The kernel reports a quotient that does not fit as a division by zero;
    // the divisor tells it apart.
    {"int_overflow", 215, nullptr, FAULT_SETTINGS_DEFAULT},
    {"int_overflow_mem", 215, nullptr, FAULT_SETTINGS_DEFAULT},
    {"int_div0_sib", 200, nullptr, FAULT_SETTINGS_DEFAULT},
    {"div_ah_overflow", 215, nullptr, FAULT_SETTINGS_DEFAULT},
    // A leaf routine faulting on its first instruction, without an unwind
    // record.
    {"null_nocfi", 216, "(anonymous namespace)::case_null_load_nocfi", FAULT_SETTINGS_DEFAULT},
    // A general-protection fault that is not a privileged instruction.
    {"noncanonical", 216, nullptr, FAULT_SETTINGS_DEFAULT},
    // The unwinder faults on the lost stack: the report still comes.
    {"bad_stack", 216, nullptr, FAULT_SETTINGS_DEFAULT},
    // A signal sent, not a fault of the processor.
    {"raise_segv", 255, nullptr, FAULT_SETTINGS_DEFAULT},
};

INSTANTIATE_TEST_SUITE_P(Linux, Fault, ::testing::ValuesIn(kLinuxFaults), faults::fault_case_name);

TEST(FloatingPointSettings, InterruptKeepsTheDefaultAction)
{
    const ProbeRun run = probe("sigint");
    EXPECT_EQ(run.result.signal, SIGINT);
    EXPECT_FALSE(run.report.found) << run.result.out;
}

} // namespace
