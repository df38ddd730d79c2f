// The line-information lookup on debug sections held in memory: the routine,
// source line and source file of one address.
#pragma once

#include <cstdint>

#include <consolert/base/shortstring.h>
#include <consolert/dwarf/dwarf_routine.h>
#include <consolert/dwarf/dwarf_sections.h>

namespace rtl {

enum class LookupOutcome : uint8_t {
    found,   // a line or a routine (or both)
    nothing, // the sections hold nothing for the address
    failed,  // the lookup could not be finished (memory, the work budget):
             // the outputs are empty, never half an answer
};

// Looks `addr` (an address as the debug sections record it) up, with the
// routine search's tables for these sections, charging the report's work
// budget. The outputs are empty / 0 for what is not found. Any bytes are
// safe to pass: a damaged section gives less or nothing, never a read
// outside the spans. Where routines were inlined at the address, `func`
// names the innermost, and `callers`, when given, the routines outwards,
// each with the line and file of its call.
LookupOutcome dwarf_lookup(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func,
                           ShortString& source, int32_t& line, InlineCallers* callers = nullptr);

// The same for one address, as a report of its own: tables of its own, and
// a work budget granted for the bytes of the sections.
LookupOutcome dwarf_lookup(const DwarfSections& s, uint64_t addr, ShortString& func, ShortString& source,
                           int32_t& line);

} // namespace rtl
