#include <consolert/dwarf/dwarf_lookup.h>

#include <consolert/dwarf/dwarf_line.h>
#include <consolert/dwarf/dwarf_routine.h>
#include <consolert/reader/work_budget.h>

namespace rtl {

namespace {

void clear(ShortString& func, ShortString& source, int32_t& line)
{
    func.length = 0;
    source.length = 0;
    line = 0;
}

uint64_t section_bytes(const DwarfSections& s)
{
    return s.line.size() + s.info.size() + s.abbrev.size() + s.aranges.size() + s.str.size() + s.line_str.size() +
           s.str_offsets.size() + s.addr.size() + s.rnglists.size() + s.ranges.size();
}

// The files of the calls, from the file table of the unit's line program.
void name_call_files(const DwarfSections& s, InlineCallers& callers)
{
    for (int i = 0; i < callers.count; ++i) {
        CallerLine& level = callers.levels[i];
        if (!callers.have_lines || !file_source(s, callers.line_offset, level.file, level.source))
            level.source.length = 0;
    }
}

} // namespace

LookupOutcome dwarf_lookup(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func,
                           ShortString& source, int32_t& line, InlineCallers* callers)
{
    clear(func, source, line);
    if (work_ran_out())
        return LookupOutcome::failed;
    const bool have_line = find_line(s, addr, source, line, &line_units(tables), &unit_index(s, tables));
    if (!have_line) {
        source.length = 0;
        line = 0;
    }
    const RoutineSearch routine = find_routine(s, tables, addr, func, callers);
    if (callers != nullptr)
        name_call_files(s, *callers);
    // All or nothing: a line that lost its routine to a refused allocation
    // or a spent budget would name the wrong place.
    // So does a lookup that read bytes a failed read left out.
    if (routine == RoutineSearch::gave_up || work_ran_out() || parts_failed(s)) {
        clear(func, source, line);
        if (callers != nullptr)
            callers->count = 0;
        return LookupOutcome::failed;
    }
    return have_line || routine == RoutineSearch::found ? LookupOutcome::found : LookupOutcome::nothing;
}

LookupOutcome dwarf_lookup(const DwarfSections& s, uint64_t addr, ShortString& func, ShortString& source, int32_t& line)
{
    begin_work_budget();
    grant_work_for_file(section_bytes(s) + (s.sup != nullptr ? section_bytes(*s.sup) : 0));
    RoutineTables* tables = create_routine_tables();
    if (tables == nullptr) {
        clear(func, source, line);
        return LookupOutcome::failed;
    }
    const LookupOutcome outcome = dwarf_lookup(s, *tables, addr, func, source, line);
    destroy_routine_tables(tables);
    return outcome;
}

} // namespace rtl
