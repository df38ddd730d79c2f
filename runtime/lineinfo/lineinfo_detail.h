// Parts of the line-information reader that the tests and the fuzzer reach
// directly, besides the interface of lineinfo.h.
#pragma once

#include <cstdint>

#include "runtime/base/code_address.h"
#include "runtime/base/shortstring.h"

namespace rtl {

// The full backtrace line of `addr` from a lookup's outcome: "  $" and 16
// digits, then the pieces whose parts were found.
ShortString format_backtrace_line(CodeAddress addr, bool looked_up, const ShortString& func, const ShortString& source,
                                  int32_t line);

// Looks `file_addr` (an address as the file's debug sections record it) up
// in the ELF file at `path`, or in the file its .gnu_debuglink names, as
// GetLineInfo does for a loaded image, without the cache and the process-
// wide open file. Returns false when the debug file or one of its four
// sections could not be opened.
bool lookup_in_file(const char* path, uint64_t file_addr, ShortString& func, ShortString& source, int32_t& line);

// How many times GetLineInfo has opened a debug file since start-up.
uint32_t lineinfo_open_count();

} // namespace rtl
