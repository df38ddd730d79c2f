// The default fault handler seen from outside, on every platform: the fault
// probe faults; each case checks the fault report on standard output (its
// code, the faulting instruction's address, the callers' return addresses),
// the exit status and the floating-point settings the program ends with.
// The addresses are matched with the probe's symbols as the build's nm
// listed them, independently of the runtime's own line information. Each
// platform's own cases are in test_faults_<os>.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fault_probe.h"

namespace {

using faults::expect_fault_report;
using faults::Fault;
using faults::FaultCase;
using faults::names_routine;
using faults::probe;
using faults::probe_value;
using faults::ProbeRun;

// The report of each row (expect_fault_report), its first backtrace line
// the faulting instruction's address.
TEST_P(Fault, ReportAndStatus)
{
    const FaultCase& c = GetParam();
    const ProbeRun run = probe(c.word);
    expect_fault_report(run, c.code, c.caller, c.settings);
    if (!run.report.found)
        return;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(run.report.address));
    EXPECT_EQ(run.report.fault_line.substr(0, 19), std::string("  $") + digits);
}

// The rows of the fault code table that a program reaches alike on every
// platform. The rows marked reset end with the default settings; the others
// give back the faulting code's, flags included.
const FaultCase kFaults[] = {
    {"real_div0", 208, nullptr, FAULT_SETTINGS_DEFAULT},
    {"real_overflow", 205, nullptr, FAULT_SETTINGS_DEFAULT},
    {"real_invalid", 207, nullptr, FAULT_SETTINGS_DEFAULT},
    // A floating-point row resets the settings and clears the flags ...
    {"inexact_then_div0", 208, nullptr, FAULT_SETTINGS_DEFAULT},
    // ... an access violation keeps them, flags included.
    {"inexact_then_null", 216, "(anonymous namespace)::case_null_load", FAULT_SETTINGS_INEXACT},
    {"int_div0", 200, "(anonymous namespace)::run_case", FAULT_SETTINGS_DEFAULT},
    {"null_load", 216, "(anonymous namespace)::case_null_load", FAULT_SETTINGS_DEFAULT},
    // A call through a null routine pointer faults at address 0, where no
    // routine has an unwind record: a leaf, whose return address is at the
    // stack pointer.
    {"call_null", 216, "(anonymous namespace)::case_call_null", FAULT_SETTINGS_DEFAULT},
    {"illegal_instruction", 216, "(anonymous namespace)::run_case", FAULT_SETTINGS_DEFAULT},
    {"privileged_instruction", 218, "(anonymous namespace)::run_case", FAULT_SETTINGS_DEFAULT},
    {"breakpoint", 255, "(anonymous namespace)::run_case", FAULT_SETTINGS_DEFAULT},
    // A fault in the main routine: the return address into the frame that
    // calls it with the frame register cleared is skipped.
    {"main_null", 216, "rtl::platform::run_guarded", FAULT_SETTINGS_DEFAULT},
};

INSTANTIATE_TEST_SUITE_P(Table, Fault, ::testing::ValuesIn(kFaults), faults::fault_case_name);

TEST(FaultFrames, DeepCallChainShowsSixteenCallers)
{
    const ProbeRun run = probe("deep_chain");
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, 216);
    ASSERT_EQ(run.report.frames.size(), 16u) << run.result.out;
    for (const uint64_t ra : run.report.frames)
        EXPECT_TRUE(names_routine(run.caller(ra), "(anonymous namespace)::deep_chain")) << run.caller(ra);
}

// The stack runs out: the report still comes, with its 16 callers.
TEST(FaultFrames, StackExhaustionIs202)
{
    const ProbeRun run = probe("recursion");
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, 202);
    EXPECT_EQ(run.result.status, 202);
    ASSERT_EQ(run.report.frames.size(), 16u) << run.result.out;
    EXPECT_TRUE(names_routine(run.caller(run.report.frames[0]), "(anonymous namespace)::recurse"));
}

// A fault in a thread other than the main one: its report, from that
// thread, and its code; the main thread, waiting for it, goes no further.
TEST(FaultFrames, FaultInAnotherThreadIsReported)
{
    const ProbeRun run = probe("thread_null");
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, 216);
    EXPECT_EQ(run.result.status, 216);
    ASSERT_FALSE(run.report.frames.empty()) << run.result.out;
    EXPECT_TRUE(names_routine(run.caller(run.report.frames[0]), "(anonymous namespace)::thread_null_load"))
        << run.result.out;
    EXPECT_EQ(run.result.out.find("joined"), std::string::npos) << run.result.out;
}

// Denormal operands, underflow and inexact results give the IEEE results and
// only raise their flags; the program ends normally.
TEST(FloatingPointSettings, MaskedEventsRunOn)
{
    const ProbeRun run = probe("masked");
    EXPECT_FALSE(run.report.found) << run.result.out;
    EXPECT_EQ(run.result.status, 0);
    volatile double d = 1e-310, small = 2.2250738585072014e-308, tiny = 1e-200, one = 1.0;
    const double expected[] = {d * one, small / 3.0, tiny * tiny, one / 3.0};
    const char* labels[] = {"denormal", "underflow", "zero", "inexact"};
    for (int i = 0; i < 4; ++i) {
        uint64_t bits = 0;
        ASSERT_TRUE(probe_value(run.result.out, labels[i], bits)) << labels[i];
        uint64_t want;
        std::memcpy(&want, &expected[i], sizeof want);
        EXPECT_EQ(bits, want) << labels[i];
    }
    uint64_t settings = 0;
    ASSERT_TRUE(probe_value(run.result.out, "fp_settings", settings));
    EXPECT_EQ(settings, FAULT_SETTINGS_MASKED_FLAGS);
}

} // namespace
