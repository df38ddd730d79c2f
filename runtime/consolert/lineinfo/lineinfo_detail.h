// Parts of the line-information reader that the tests and the fuzzer reach
// directly, besides the interface of lineinfo.h.
#pragma once

#include <cstdint>

#include <consolert/base/code_address.h>
#include <consolert/base/shortstring.h>
#include <consolert/dwarf/dwarf_routine.h>
#include <consolert/lineinfo/debug_file.h>

namespace rtl {

// The full backtrace line of `addr` from a lookup's outcome: "  $" and 16
// digits, then the pieces whose parts were found.
ShortString format_backtrace_line(CodeAddress addr, bool looked_up, const ShortString& func, const ShortString& source,
                                  int32_t line);

// Looks `file_addr` (an address as the file's debug sections record it) up
// in the debug file of the image file at `path`, as GetLineInfo does for the
// program's executable, without the cache and the process-wide open file,
// as a report of its own (a new work budget). The debug directories are
// `dirs`, or those of default_debug_dirs. Returns false when no usable debug
// file was found or the lookup could not be finished.
// `callers`, when given, receives the lines of the routines inlined there.
bool lookup_in_file(const char* path, uint64_t file_addr, ShortString& func, ShortString& source, int32_t& line,
                    const DebugDirs* dirs = nullptr, InlineCallers* callers = nullptr);

// How many times GetLineInfo has opened a debug file since start-up.
uint32_t lineinfo_open_count();

} // namespace rtl
