// The line-number programs of .debug_line: the source line and source file
// of a code address.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// Runs the line-number programs unit by unit until one gives an answer for
// `addr` (an address as the debug sections record it). On an answer, sets
// `line` and `source` and returns true; `source` is "(Unknown file)" when
// the row's file index names no entry of the unit's file table.
bool find_line(const DwarfSections& s, uint64_t addr, ShortString& source, int32_t& line);

} // namespace rtl
