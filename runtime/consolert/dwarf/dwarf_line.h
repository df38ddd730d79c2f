// The line-number programs of .debug_line: the source line and source file
// of a code address.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/dwarf/dwarf_sections.h>
#include <consolert/dwarf/dwarf_units.h>

namespace rtl {

// What the lookups of one report know of the units of one .debug_line: for
// each unit (by its place in the section) whose program was run to its end
// without an answer, the lowest first address of its sequences and the
// highest address of its rows. A unit can answer only for an address
// between the two, so that the later lookups of a report pass over the
// others without running their programs again: each unit's rows are
// decoded once a report, save the unit that answers.
struct LineUnit {
    bool known = false;
    uint64_t low = 0;
    uint64_t high = 0;
};

// A row of a line program: its address, file and line, and whether it ends
// a sequence.
struct LineRowKept {
    uint64_t address;
    uint64_t file;
    uint64_t line;
    bool end;
};

struct LineUnits {
    LineUnit* unit = nullptr; // by the unit's place in the section
    uint64_t room = 0;
    // The rows of the last unit run, as far as they were decoded, kept for
    // the lookups of a report that fall in the same unit (the frames of one
    // unit calling each other): each row of a unit is decoded once.
    bool have_rows = false;
    uint64_t rows_place = 0;
    LineRowKept* rows = nullptr;
    uint64_t row_count = 0;
    bool decoded = false; // to the program's end
    uint64_t resume = 0;  // where the decoding goes on, in the unit
    LineRowKept registers{0, 1, 1, false};
};

void clear_line_units(LineUnits& units);

// Runs the line-number programs unit by unit until one gives an answer for
// `addr` (an address as the debug sections record it). On an answer, sets
// `line` and `source` and returns true; `source` is "(Unknown file)" when
// the row's file index names no entry of the unit's file table. `units`,
// when given, is what earlier lookups in the same sections learned;
// `index`, when given, passes over the programs whose units' code ranges
// leave the address out (dwarf_units.h). Without it every program before
// the one that answers is run: the scan the tests compare the index with.
bool find_line(const DwarfSections& s, uint64_t addr, ShortString& source, int32_t& line, LineUnits* units = nullptr,
               const UnitIndex* index = nullptr);

// The name of file `file` of the line-number program at `offset` of
// .debug_line, as a row of it would be named. Returns false when no program
// can be read there.
bool file_source(const DwarfSections& s, uint64_t offset, uint64_t file, ShortString& source);

} // namespace rtl
