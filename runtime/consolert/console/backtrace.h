// Backtrace lines of the error reports: the hook that turns a code address
// into one line, and the frame lines of the stop's report.
#pragma once

#include <consolert/base/language.h>

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/base/shortstring.h>

namespace rtl {

struct Channel;

// The plain line: two blanks, "$" and 16 upper-case hexadecimal digits.
ShortString SysBackTraceStr(CodeAddress addr);

// Makes every backtrace line of both reports; starts as SysBackTraceStr.
extern BacktraceHook BackTraceStrFunc;

// None: the plain lines know nothing of inlined routines.
bool SysBackTraceCallerStr(CodeAddress addr, int level, ShortString& line);

// Makes the further lines of an address where routines were inlined, one per
// level after BackTraceStrFunc's line; starts as SysBackTraceCallerStr.
extern BacktraceCallerHook BackTraceCallerStrFunc;

// Frame walk limit on a channel bound to a standard handle.
inline constexpr int MAX_FRAME_DUMP = 8;

// Writes the backtrace lines of each caller of the routine that `addr` lies
// in, the frames walked from `frame`, the error frame of the stop
// (stop_frame.h). `written` frame lines are counted as written already (the
// inlined levels of the error address's line).
void dump_stack(Channel& t, const void* frame, CodeAddress addr, int written = 0);

} // namespace rtl
