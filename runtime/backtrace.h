// Backtrace lines of the error reports: the hook that turns a code address
// into one line, the plain line, and the walk over the frame-pointer chain.
#pragma once

#include <cstdint>

#include "shortstring.h"

namespace rtl {

struct TextRec;

using CodePointer = uint64_t;
using BackTraceStrFn = ShortString (*)(CodePointer addr);

// The plain line: two blanks, "$" and 16 upper-case hexadecimal digits.
ShortString SysBackTraceStr(CodePointer addr);

// Makes every backtrace line of both reports; starts as SysBackTraceStr.
extern BackTraceStrFn BackTraceStrFunc;

// Appends "$" and `value` as 16 upper-case hexadecimal digits.
void append_hex16(ShortString& s, uint64_t value);

// Frame walk limit on a channel bound to a standard handle.
inline constexpr int MAX_FRAME_DUMP = 8;

// Writes one backtrace line per return address found by following the saved
// frame pointers from `frame`.
void dump_stack(TextRec& t, const void* frame);

// Highest stack address a frame of the program may have; set at entry.
extern const void* stack_top;

} // namespace rtl
