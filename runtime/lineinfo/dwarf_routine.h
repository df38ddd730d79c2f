// The routine of a code address, from .debug_aranges and .debug_info.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// The tables the routine search works with (the abbreviations of a unit),
// kept on the heap: a report may be written with little stack left. One set
// serves every lookup in one set of sections.
struct RoutineTables;

// A new set of tables; nullptr when memory is short.
RoutineTables* create_routine_tables();
void destroy_routine_tables(RoutineTables* tables);

// The .debug_info offset of the unit that .debug_aranges assigns to `addr`.
bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset);

// The name of the first subprogram whose low address lies strictly below
// `addr` and whose high address lies strictly above it: in the unit that
// .debug_aranges assigns to the address first, in every unit otherwise.
// Returns false when no subprogram covers the address.
bool find_routine(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func);

} // namespace rtl
