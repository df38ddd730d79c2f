// The line-information reader: routine, source line and source file of a
// code address, from the program's own DWARF debug information.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/base/shortstring.h>

namespace rtl {

// Looks `addr` up. Returns true when the debug file and its four sections
// could be opened, even if neither a line nor a routine was found (then the
// outputs are empty / 0).
bool GetLineInfo(CodeAddress addr, ShortString& func, ShortString& source, int32_t& line) noexcept;

// The full backtrace line: "  $" + 16 digits, then "  " routine, ", ",
// " line " N and " of " source, each where found.
ShortString DwarfBacktraceStr(CodeAddress addr) noexcept;

// Where routines were inlined at `addr`, the full line of level `level`
// outwards from the innermost (1: the routine that called it, at the line of
// the call), for the same address. Returns false past the last level.
bool DwarfBacktraceCallerStr(CodeAddress addr, int level, ShortString& line) noexcept;

// Module initialization: no debug file open. The entry then makes
// DwarfBacktraceStr the backtrace hook.
void lineinfo_init() noexcept;
// Module finalization: closes the debug file.
void lineinfo_finalize() noexcept;

} // namespace rtl
