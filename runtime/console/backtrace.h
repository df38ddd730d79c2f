// Backtrace lines of the error reports: the hook that turns a code address
// into one line, and the walk over the frame-pointer chain.
#pragma once

#include <cstdint>

#include "runtime/base/code_address.h"
#include "runtime/base/shortstring.h"

namespace rtl {

struct Channel;

// The plain line: two blanks, "$" and 16 upper-case hexadecimal digits.
ShortString SysBackTraceStr(CodeAddress addr);

// Makes every backtrace line of both reports; starts as SysBackTraceStr.
extern BacktraceHook BackTraceStrFunc;

// Frame walk limit on a channel bound to a standard handle.
inline constexpr int MAX_FRAME_DUMP = 8;

// Writes one backtrace line per return address found by following the saved
// frame pointers from `frame`.
void dump_stack(Channel& t, const void* frame);

// Highest stack address a frame of the program may have; set at entry.
extern const void* stack_top;

} // namespace rtl
