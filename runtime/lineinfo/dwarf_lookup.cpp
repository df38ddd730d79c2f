/*
 * Joins two independent searches for one address, line and routine, so either can succeed without
 * the other; the overload without tables builds a set for a single call and frees it afterwards.
 */
#include <consolert/lineinfo/dwarf_lookup.h>

#include <consolert/lineinfo/dwarf_line.h>
#include <consolert/lineinfo/dwarf_routine.h>

namespace rtl {

bool dwarf_lookup(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func, ShortString& source,
                  int32_t& line)
{
    func.length = 0;
    source.length = 0;
    line = 0;
    const bool have_line = find_line(s, addr, source, line);
    // Clears the outputs again, so that nothing find_line wrote before failing reaches the caller.
    if (!have_line) {
        source.length = 0;
        line = 0;
    }
    const bool have_routine = find_routine(s, tables, addr, func);
    // Both searches have already run here, so the || cannot skip the routine when a line was
    // found.
    return have_line || have_routine;
}

bool dwarf_lookup(const DwarfSections& s, uint64_t addr, ShortString& func, ShortString& source, int32_t& line)
{
    RoutineTables* tables = create_routine_tables();
    if (tables == nullptr) {
        func.length = 0;
        source.length = 0;
        line = 0;
        if (find_line(s, addr, source, line))
            return true;
        source.length = 0;
        line = 0;
        return false;
    }
    const bool found = dwarf_lookup(s, *tables, addr, func, source, line);
    destroy_routine_tables(tables);
    return found;
}

} // namespace rtl
