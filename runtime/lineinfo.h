// The line-information reader: routine, source line and source file of a
// code address, from the program's own DWARF debug information.
#pragma once

#include <cstdint>

#include "backtrace.h"
#include "shortstring.h"

namespace rtl {

// Looks `addr` up. Returns true when the debug file and its four sections
// could be opened, even if neither a line nor a routine was found (then the
// outputs are empty / 0).
bool GetLineInfo(CodePointer addr, ShortString& func, ShortString& source, int32_t& line);

// The full backtrace line: "  $" + 16 digits, then "  " routine, ", ",
// " line " N and " of " source, each where found.
ShortString DwarfBacktraceStr(CodePointer addr);

// Module initialization: no debug file open, the hook set to DwarfBacktraceStr.
void lineinfo_init();
// Module finalization: closes the debug file.
void lineinfo_finalize();

} // namespace rtl
