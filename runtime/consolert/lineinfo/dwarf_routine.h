// The routine of a code address, from .debug_aranges and .debug_info.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/lineinfo/dwarf_line.h>
#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// The tables the routine search works with (the decoded abbreviation
// sets), kept on the heap: a report may be written with little stack left.
// One set serves every lookup in one set of sections (and its
// supplementary file's).
struct RoutineTables;

// A new set of tables; nullptr when memory is short.
RoutineTables* create_routine_tables();
void destroy_routine_tables(RoutineTables* tables);

// The line search's summaries of units, kept with the tables of the same
// sections.
LineUnits& line_units(RoutineTables& tables);

enum class RoutineSearch : uint8_t {
    found,   // the name, if the entries give one, is in `func`
    none,    // no subprogram covers the address
    gave_up, // the search could not be finished: memory refused, the range
             // entries of the lookup or the work budget spent
};

// The name of the first subprogram whose low address lies strictly below
// `addr` and whose high address lies strictly above it: in the unit that
// .debug_aranges assigns to the address first, in every unit otherwise.
RoutineSearch find_routine(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func);

} // namespace rtl
