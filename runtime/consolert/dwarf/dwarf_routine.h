// The routine of a code address, from .debug_aranges and .debug_info.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/dwarf/dwarf_line.h>
#include <consolert/dwarf/dwarf_sections.h>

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

// The index of the units of `s`, the sections these tables serve, read at
// the first call (dwarf_units.h).
const UnitIndex& unit_index(const DwarfSections& s, RoutineTables& tables);

enum class RoutineSearch : uint8_t {
    found,   // the name, if the entries give one, is in `func`
    none,    // no subprogram covers the address
    gave_up, // the search could not be finished: memory refused, the range
             // entries of the lookup or the work budget spent
};

// Where the compiler inlined routines into the one that holds an address,
// the lines beyond the first, innermost first: each names the routine that
// called the one of the line before, at the line of the call.
inline constexpr int kMaxInlineCallers = 16; // the longest report's frame lines

// Inlined routines nested deeper than this in one address make the search
// give up.
inline constexpr int kMaxInlineDepth = 32;

struct CallerLine {
    ShortString func;
    ShortString source;
    int32_t line = 0;
    uint64_t file = 0; // the file index of the call, in the unit's line program
};

struct InlineCallers {
    int count = 0;
    CallerLine levels[kMaxInlineCallers];
    bool have_lines = false; // the unit names its line program
    uint64_t line_offset = 0;
};

// The name of the first subprogram whose low address lies strictly below
// `addr` and whose high address lies strictly above it: in the unit that
// .debug_aranges assigns to the address first, in every unit otherwise.
// Where that subprogram's entries show routines inlined at the address,
// `func` names the innermost and, when `callers` is given, its callers go
// there (their `source` left empty: the line program names it).
RoutineSearch find_routine(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func,
                           InlineCallers* callers = nullptr);

} // namespace rtl
