// What a run that ends early must show: one coherent story. Each report it
// wrote is well formed (the report line, backtrace lines, the empty line)
// and either complete or cut after one of its lines; the exit status is the
// code of the report that ended the run; standard error holds at most one
// report, and never one that did not happen.
#pragma once

#include <string>
#include <string_view>

#include "harness.h"

namespace story {

struct Report {
    int code = -1;
    int lines = 0;         // backtrace lines
    bool complete = false; // ends with its empty line
};

// Reads the report that `text` holds from its first byte to its last.
// Returns what is wrong with it, empty when it is well formed.
std::string read_report(std::string_view text, Report& report);

// The run without limits that a limited run is held to.
struct Reference {
    std::string out;
    std::string err;
    int status = 0;
    // The part of `out` before a fault report: the dialogue.
    std::string_view dialogue() const;
};

Reference reference_run(const std::string& program, std::string_view input, const harness::Options& options = {});

// A run under a limit on memory or stack. Its standard output is the
// reference's dialogue up to some point, then possibly a fault report whose
// code is the exit status; its standard error is empty or one stop report,
// whose code is the exit status when no fault report follows; `stop_codes`
// lists the codes a stop may have besides the reference's. A run that ends
// with 0 is the reference run. Returns what is wrong, empty when nothing.
std::string judge(const harness::Result& r, const Reference& ref, std::initializer_list<int> stop_codes);

// A run whose standard output is a file under a size limit. Its output is a
// prefix of the reference's; it ends either with 101 and the complete report
// of the refused write, or as the reference does (with the same report on
// standard error).
std::string judge_output_limited(const harness::Result& r, const Reference& ref);

// True when the program got as far as its first write.
inline bool started(const harness::Result& r) { return !r.out.empty(); }

} // namespace story
