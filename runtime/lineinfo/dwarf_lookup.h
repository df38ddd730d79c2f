// The line-information lookup on debug sections held in memory: the routine,
// source line and source file of one address.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/lineinfo/dwarf_routine.h>
#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// Looks `addr` (an address as the debug sections record it) up, with the
// routine search's tables for these sections. The outputs
// are empty / 0 for what is not found. Returns true when a line or a routine
// was found. Any bytes are safe to pass: a damaged section gives less or
// nothing, never a read outside the spans.
bool dwarf_lookup(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func, ShortString& source,
                  int32_t& line);

// The same for one address, with tables of its own; without memory for
// them, the routine is not looked for.
bool dwarf_lookup(const DwarfSections& s, uint64_t addr, ShortString& func, ShortString& source, int32_t& line);

} // namespace rtl
