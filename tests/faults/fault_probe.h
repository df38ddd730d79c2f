// Runs the fault probe (faultprobe.h) and reads what it wrote: the
// report, and the probe's own lines matched with its symbols.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

// The processor's settings and instructions (fault_processor_<processor>.h).
#include FAULT_PROCESSOR_HEADER

#include "fault_report.h"
#include "harness.h"

namespace faults {

// The text symbols of the probe, as the build's nm listed them
// (tests/faults/CMakeLists.txt): a test under wine cannot start the build
// machine's nm itself.
const Symbols& probe_symbols();

struct ProbeRun {
    harness::Result result;
    Report report;
    uint64_t bias = 0; // run-time address minus link-time address

    // The routine of a return address (the call lies just before it).
    std::string caller(uint64_t return_address) const { return probe_symbols().routine_at(return_address - bias - 1); }
};

// Runs the probe with the command-line word `word`.
ProbeRun probe(const std::string& word);

// Checks the report of a run that faulted: the code and the exit status, the
// address of the faulting instruction (where the probe knows it), at most 16
// callers, the routine of the first return address (unless `caller` is
// null), nothing after the report but the settings line of the finalization
// with the MXCSR `settings`, nothing on standard error.
void expect_fault_report(const ProbeRun& run, int code, const char* caller, const char* settings);

// One row of the fault tables: the probe's word, the code, the routine of
// the first return address (when checked) and the MXCSR at the end. The
// rows every platform shares are in test_faults.cpp, each platform's own in
// test_faults_<os>.cpp.
struct FaultCase {
    const char* word;
    int code;
    const char* caller;
    const char* settings;
};

inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.word; }

class Fault : public ::testing::TestWithParam<FaultCase> {};

// The test names of a table: the words.
inline std::string fault_case_name(const ::testing::TestParamInfo<FaultCase>& instance) { return instance.param.word; }

} // namespace faults
