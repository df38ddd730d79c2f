// The address ranges of .debug_aranges, set by set.
#include <consolert/lineinfo/dwarf_aranges.h>

#include <consolert/lineinfo/dwarf_reader.h>

namespace rtl {

bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset)
{
    ByteReader section = make_reader(s.aranges);
    while (!at_end(section)) {
        unsigned offset_size = 4;
        const uint64_t length = read_initial_length(section, offset_size);
        if (section.error)
            return false;
        ByteReader set = sub_reader(section, length);
        if (section.error)
            return false;
        const uint16_t version = read_u16(set);
        const uint64_t unit = read_offset(set, offset_size);
        const uint8_t asize = read_u8(set);
        const uint8_t segment_size = read_u8(set);
        if (set.error || version < 2 || version > 3 || asize == 0 || asize > 8 || segment_size != 0)
            continue;
        // The tuples start at a multiple of their own size, counted from
        // the start of the set (its length field included).
        const uint64_t tuple = uint64_t{2} * asize;
        const uint64_t used = set.pos + (offset_size == 8 ? 12 : 4);
        skip(set, (tuple - used % tuple) % tuple);
        while (!at_end(set)) {
            const uint64_t start = read_uint(set, asize);
            const uint64_t size = read_uint(set, asize);
            if (set.error || (start == 0 && size == 0))
                break;
            if (addr >= start && addr - start < size) {
                unit_offset = unit;
                return true;
            }
        }
    }
    return false;
}

} // namespace rtl
