// The lines of an error report, on whichever channel the report goes to:
// standard error for the run-time error stop, standard output for a fault.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>

namespace rtl {

struct Channel;

// "Runtime error " code " at $" and 16 upper-case hexadecimal digits.
void write_report_line(Channel& t, uint16_t code, CodeAddress addr);

// The backtrace line of `addr`, as BackTraceStrFunc makes it, then at most
// `room` lines of the routines inlined there, as BackTraceCallerStrFunc
// makes them. Returns how many of those it wrote.
int write_backtrace_lines(Channel& t, CodeAddress addr, int room);

// The empty line that closes a report.
void write_report_end(Channel& t);

} // namespace rtl
