// The default fault handler on Windows: the rows only Windows gives, every
// row of the fault code table reached by raising its exception code, the
// prefetch test, and the frames down to the system's. The shared cases are
// in test_faults.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_probe.h"

using faults::names_routine;
using faults::probe;
using faults::ProbeRun;

namespace {

using faults::Fault;
using faults::FaultCase;

const FaultCase kWindowsFaults[] = {
    {"cli", 218, "(anonymous namespace)::run_case", FAULT_SETTINGS_DEFAULT},
    // 14 prefix bytes at most: after 15, 0F 18 is no prefetch.
    {"overlong_prefetch", 216, "(anonymous namespace)::raise_at_prefetch", FAULT_SETTINGS_DEFAULT},
};

INSTANTIATE_TEST_SUITE_P(Windows, Fault, ::testing::ValuesIn(kWindowsFaults), faults::fault_case_name);

// Every row of the table, reached by raising its exception code with the
// settings given: the code, and the settings after the report (reset or
// kept). The two multiple-fault codes take their code from the status flags
// of the raised context, in the table's order.
struct RaisedCase {
    const char* name;
    const char* word; // raise:<code>:<mxcsr>
    int code;
    const char* settings;
};

void PrintTo(const RaisedCase& c, std::ostream* os) { *os << c.name; }

class Raised : public ::testing::TestWithParam<RaisedCase> {};

TEST_P(Raised, GivesTheRowsCodeAndSettings)
{
    const RaisedCase& c = GetParam();
    const ProbeRun run = probe(c.word);
    ASSERT_TRUE(run.report.found) << run.result.out;
    EXPECT_EQ(run.report.code, c.code);
    EXPECT_EQ(run.result.status, c.code);
    EXPECT_EQ(run.report.after, std::string("fpu $") + c.settings + " $" FAULT_SETTINGS_CONTROL "\r\n");
    EXPECT_LE(run.report.frames.size(), 16u);
}

const RaisedCase kRaised[] = {
    {"access_violation", "raise:C0000005:" FAULT_SETTINGS_INEXACT, 216, FAULT_SETTINGS_INEXACT},
    {"illegal_instruction", "raise:C000001D:" FAULT_SETTINGS_INEXACT, 216, FAULT_SETTINGS_DEFAULT},
    {"array_bounds_exceeded", "raise:C000008C:" FAULT_SETTINGS_INEXACT, 201, FAULT_SETTINGS_INEXACT},
    {"float_denormal_operand", "raise:C000008D:" FAULT_SETTINGS_INEXACT, 206, FAULT_SETTINGS_DEFAULT},
    {"float_divide_by_zero", "raise:C000008E:" FAULT_SETTINGS_INEXACT, 208, FAULT_SETTINGS_DEFAULT},
    {"float_inexact_result", "raise:C000008F:" FAULT_SETTINGS_INEXACT, 207, FAULT_SETTINGS_DEFAULT},
    {"float_invalid_operation", "raise:C0000090:" FAULT_SETTINGS_INEXACT, 207, FAULT_SETTINGS_DEFAULT},
    {"float_overflow", "raise:C0000091:" FAULT_SETTINGS_INEXACT, 205, FAULT_SETTINGS_DEFAULT},
    {"float_stack_check", "raise:C0000092:" FAULT_SETTINGS_INEXACT, 207, FAULT_SETTINGS_DEFAULT},
    {"float_underflow", "raise:C0000093:" FAULT_SETTINGS_INEXACT, 206, FAULT_SETTINGS_DEFAULT},
    {"integer_divide_by_zero", "raise:C0000094:" FAULT_SETTINGS_INEXACT, 200, FAULT_SETTINGS_INEXACT},
    {"integer_overflow", "raise:C0000095:" FAULT_SETTINGS_INEXACT, 215, FAULT_SETTINGS_INEXACT},
    {"privileged_instruction", "raise:C0000096:" FAULT_SETTINGS_INEXACT, 218, FAULT_SETTINGS_INEXACT},
    {"stack_overflow", "raise:C00000FD:" FAULT_SETTINGS_INEXACT, 202, FAULT_SETTINGS_INEXACT},
    {"control_c_exit", "raise:C000013A:" FAULT_SETTINGS_INEXACT, 217, FAULT_SETTINGS_INEXACT},
    {"another_code", "raise:E0000001:" FAULT_SETTINGS_INEXACT, 255, FAULT_SETTINGS_INEXACT},
    {"breakpoint", "raise:80000003:" FAULT_SETTINGS_INEXACT, 255, FAULT_SETTINGS_INEXACT},
    // The multiple-fault codes: the first flag set, in the order invalid,
    // denormal, zero divide, overflow, underflow, precision.
    {"multiple_traps_invalid", "raise:C00002B5:193F", 207, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_denormal", "raise:C00002B5:193E", 206, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_zero_divide", "raise:C00002B5:193C", 208, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_overflow", "raise:C00002B5:1928", 205, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_underflow", "raise:C00002B5:1930", 206, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_precision", "raise:C00002B5:" FAULT_SETTINGS_INEXACT, 207, FAULT_SETTINGS_DEFAULT},
    {"multiple_traps_no_flag", "raise:C00002B5:" FAULT_SETTINGS_DEFAULT, 255, FAULT_SETTINGS_DEFAULT},
    {"multiple_faults_zero_divide", "raise:C00002B4:1924", 208, FAULT_SETTINGS_DEFAULT},
    {"multiple_faults_underflow", "raise:C00002B4:1930", 206, FAULT_SETTINGS_DEFAULT},
    {"multiple_faults_no_flag", "raise:C00002B4:" FAULT_SETTINGS_DEFAULT, 255, FAULT_SETTINGS_DEFAULT},
};

INSTANTIATE_TEST_SUITE_P(Table, Raised, ::testing::ValuesIn(kRaised),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A quotient that does not fit (the most negative integer divided by -1):
// Windows reports it as STATUS_INTEGER_OVERFLOW (215). Wine reports every
// divide error as STATUS_INTEGER_DIVIDE_BY_ZERO (200), as the Linux kernel
// tells it no difference (its signal says FPE_INTDIV for both).
TEST(FaultRows, DivisionOverflow)
{
    const ProbeRun run = probe("int_overflow");
    ASSERT_TRUE(run.report.found) << run.result.out;
    const int expected = harness::under_wine() ? 200 : 215;
    EXPECT_EQ(run.report.code, expected);
    EXPECT_EQ(run.result.status, expected);
}

// An access violation on a prefetch instruction is ignored: execution goes
// on at the instruction, and the program ends normally.
TEST(FaultRows, PrefetchOfAnUnreadableAddressIsResumed)
{
    for (const char* word : {"prefetch", "prefetchw"}) {
        const ProbeRun run = probe(word);
        EXPECT_FALSE(run.report.found) << word << "\n" << run.result.out;
        EXPECT_NE(run.result.out.find("resumed\r\n"), std::string::npos) << word << "\n" << run.result.out;
        EXPECT_EQ(run.result.status, 0) << word;
    }
}

// A walk that is not cut by the limit ends at a return address of 0, past
// the system's thread start: from the faulting routine's caller up through
// the main routine, the guarding frame, run_guarded, the entry, the C
// runtime's start-up, then the system's frames.
TEST(FaultFrames, WalkEndsInTheSystemsFrames)
{
    const ProbeRun run = probe("null_load");
    ASSERT_TRUE(run.report.found) << run.result.out;
    ASSERT_LT(run.report.frames.size(), 16u) << run.result.out;
    std::vector<std::string> routines;
    for (const uint64_t ra : run.report.frames)
        routines.push_back(run.caller(ra));
    ASSERT_GE(routines.size(), 8u) << run.result.out;
    EXPECT_TRUE(names_routine(routines[0], "(anonymous namespace)::case_null_load"));
    EXPECT_TRUE(names_routine(routines[1], "(anonymous namespace)::run_case"));
    EXPECT_EQ(routines[2], "main");
    EXPECT_EQ(routines[3], "rtl_call_guarded");
    EXPECT_TRUE(names_routine(routines[4], "rtl::platform::run_guarded"));
    EXPECT_EQ(routines[5], "__wrap_main");
    EXPECT_EQ(routines[6], "__tmainCRTStartup");
}

} // namespace
