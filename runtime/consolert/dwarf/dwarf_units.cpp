// The index of a debug file's units.
//
// The line search's rule stays that of a scan: the programs of .debug_line
// are run in section order until one answers. The index only passes over
// the programs that cannot answer: a program whose units all give code
// ranges without the address. Compilers write each sequence of a unit's
// line program for code of that unit, so that its rows lie within the
// unit's ranges, the end of a sequence at the end of a range; the ranges
// are thus taken bounds included, and a program that an earlier unit's
// sequence ends at the address still answers first. A program that no
// unit names, or that a unit names without ranges, is run as by the scan.
#include <consolert/dwarf/dwarf_units.h>

#include <cstring>

#include <consolert/dwarf/dwarf_form.h>
#include <consolert/dwarf/dwarf_names.h>
#include <consolert/reader/reader_memory.h>

namespace rtl {

namespace {

// Grows the block `p` of `room` items to hold `need` of them.
template <typename T>
bool make_room(T*& p, uint64_t& room, uint64_t need)
{
    if (need <= room)
        return true;
    uint64_t grown = room == 0 ? 64 : room;
    while (grown < need)
        grown *= 2;
    if (grown > UINT64_MAX / sizeof(T))
        return false;
    void* q = reader_realloc(p, grown * sizeof(T));
    if (q == nullptr)
        return false;
    p = static_cast<T*>(q);
    room = grown;
    return true;
}

// The offsets of the line-number units, walked as the line search walks
// them: up to the first that runs past the section.
bool read_line_offsets(const DwarfSections& s, UnitIndex& index)
{
    ByteReader section = make_reader(s.line);
    uint64_t room = 0;
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        touch(s, Part::line, start, kMaxInitialLength);
        unsigned offset_size = 4;
        const uint64_t length = read_initial_length(section, offset_size);
        if (section.error)
            break;
        sub_reader(section, length);
        if (section.error)
            break;
        if (index.line_count == kMaxIndexedUnits || !make_room(index.line_offsets, room, index.line_count + 1))
            return false;
        index.line_offsets[index.line_count++] = start;
    }
    return !work_ran_out();
}

// The place of the line unit at `offset`; false when no unit starts there.
bool line_unit_at(const UnitIndex& index, uint64_t offset, uint64_t& place)
{
    uint64_t low = 0;
    uint64_t high = index.line_count;
    while (low < high && charge_work(1)) {
        const uint64_t mid = low + (high - low) / 2;
        if (index.line_offsets[mid] < offset)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == index.line_count || index.line_offsets[low] != offset)
        return false;
    place = low;
    return true;
}

// An unsigned LEB128 at `p`, for the scan of abbreviation declarations;
// false at the end of the span. Bits past the 64th are dropped.
bool raw_uleb(const uint8_t*& p, const uint8_t* end, uint64_t& v)
{
    v = 0;
    for (unsigned shift = 0; p < end; shift += 7) {
        const uint8_t b = *p++;
        if (shift < 64)
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// Passes over the attribute specifications of one abbreviation declaration
// at the cursor: pairs of numbers ended by two zeros, the constant of an
// implicit_const form after its pair. Charged by the bytes passed over, as
// a string scan is.
bool skip_specifications(ByteReader& a)
{
    const uint8_t* p = a.data + a.pos;
    const uint8_t* const start = p;
    const uint8_t* const end = a.data + a.size;
    uint64_t attr = 0;
    uint64_t form = 0;
    bool ok = true;
    while ((ok = raw_uleb(p, end, attr) && raw_uleb(p, end, form)) && (attr != 0 || form != 0)) {
        uint64_t implicit = 0;
        if (form == DW_FORM_implicit_const && !(ok = raw_uleb(p, end, implicit)))
            break;
    }
    const auto passed = static_cast<uint64_t>(p - start);
    if (!ok || !charge(a, scan_units(passed))) {
        fail(a);
        return false;
    }
    a.pos += passed;
    return true;
}

// Where the scan of the last abbreviation set found its unit entry's
// declaration: a set whose bytes before that place are the same (GCC gives
// each unit a set of its own, most of them alike) holds the same
// declarations there, and the next unit's is found without a scan.
struct LastDeclaration {
    bool valid = false;
    uint64_t set = 0;   // offset of the set in .debug_abbrev
    uint64_t place = 0; // of the declaration, from the set's start
    uint64_t code = 0;
};

// Moves `a` (at the start of a set) to the declaration of `code`, leaving
// it after the declaration's code, tag and children flag; `tag` is set.
bool find_declaration(ByteReader& a, uint64_t code, uint64_t& tag, LastDeclaration& last)
{
    const uint64_t set = a.pos;
    if (last.valid && last.code == code && last.place <= remaining(a) && charge(a, scan_units(last.place)) &&
        std::memcmp(a.data + set, a.data + last.set, static_cast<size_t>(last.place)) == 0) {
        a.pos = set + last.place;
        const uint64_t declared = read_uleb(a);
        tag = read_uleb(a);
        read_u8(a); // children
        return !a.error && declared == code;
    }
    for (;;) {
        const uint64_t place = a.pos - set;
        const uint64_t declared = read_uleb(a);
        if (a.error || declared == 0)
            return false;
        tag = read_uleb(a);
        read_u8(a); // children
        if (a.error)
            return false;
        if (declared == code) {
            last = LastDeclaration{true, set, place, code};
            return true;
        }
        if (!skip_specifications(a))
            return false;
    }
}

// The unit entry of `u`, its abbreviation found by a scan of the unit's
// abbreviation set up to the entry's code: the index reads one entry of
// each unit, and decoding every unit's set whole (dwarf_abbrev.h) would
// cost many times more. The attributes are read as read_attributes reads
// them, and the bases the other entries rely on set as open_unit sets them.
bool read_unit_entry(const DwarfSections& s, InfoUnit& u, IndexedUnit& out, LastDeclaration& last, uint64_t window)
{
    out = IndexedUnit{};
    AttrValue low_pc, high_pc, ranges;
    // The entry is read from the first `window` bytes of the unit's entries,
    // those in memory.
    const uint64_t end = u.end - u.first_die > window ? u.first_die + window : u.end;
    ByteReader r = make_reader(s.info.first(end <= s.info.size() ? end : s.info.size()));
    seek(r, u.first_die);
    const uint64_t code = read_uleb(r);
    if (r.error || code == 0)
        return false;
    ByteReader a = make_reader(s.abbrev);
    seek(a, u.abbrev_offset);
    uint64_t tag = 0;
    if (a.error || !find_declaration(a, code, tag, last))
        return false;
    AttrValue str_offsets_base, addr_base, rnglists_base, stmt_list;
    for (;;) {
        const uint64_t attr = read_uleb(a);
        const uint64_t form = read_uleb(a);
        if (a.error)
            return false;
        if (attr == 0 && form == 0)
            break;
        const int64_t implicit = form == DW_FORM_implicit_const ? read_sleb(a) : 0;
        AttrValue v;
        if (!read_form_value(r, form, implicit, u.ctx, s, v))
            return false;
        switch (attr) {
        case DW_AT_low_pc: low_pc = v; break;
        case DW_AT_high_pc: high_pc = v; break;
        case DW_AT_ranges: ranges = v; break;
        case DW_AT_stmt_list: stmt_list = v; break;
        case DW_AT_str_offsets_base: str_offsets_base = v; break;
        case DW_AT_addr_base: addr_base = v; break;
        case DW_AT_rnglists_base: rnglists_base = v; break;
        default: break;
        }
    }
    out.ranges = RangeValue{ranges.kind, ranges.u};
    out.gives_ranges =
        (low_pc.kind != ValueKind::none && high_pc.kind != ValueKind::none) || ranges.kind != ValueKind::none;
    out.line_unit = is_offset(stmt_list) ? stmt_list.u : kNoLineUnit; // an offset until placed
    if (tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_skeleton_unit) {
        if (is_offset(str_offsets_base))
            u.ctx.str_offsets_base = str_offsets_base.u;
        if (is_offset(addr_base))
            u.ctx.addr_base = addr_base.u;
        if (is_offset(rnglists_base))
            u.rnglists_base = rnglists_base.u;
        uint64_t base = 0;
        if (resolve_address(low_pc, u.ctx, s, base))
            u.base_address = base;
    }
    out.addr_base = u.ctx.addr_base;
    out.rnglists_base = u.rnglists_base;
    out.base_address = u.base_address;
    // The low and high addresses resolved as covers() resolves them, with
    // the bases the entry set.
    uint64_t low = 0;
    if (high_pc.kind != ValueKind::none && resolve_address(low_pc, u.ctx, s, low)) {
        uint64_t high = 0;
        if (high_pc.kind == ValueKind::constant)
            high = low + high_pc.u;
        else if (!resolve_address(high_pc, u.ctx, s, high))
            out.empty = true;
        out.interval = !out.empty;
        out.low = low;
        out.high = high;
    } else if (ranges.kind == ValueKind::none) {
        out.empty = true;
    }
    out.entry_read = true;
    return true;
}

// The first bytes of a unit's entries read for its unit entry.
inline constexpr uint64_t kEntryWindow = 256;

bool read_units(const DwarfSections& s, UnitIndex& index)
{
    uint64_t room = 0;
    LastDeclaration last;
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        // The header and the first bytes of the entries, in one read.
        const bool window = touch(s, Part::info, start, kMaxUnitHeader + kEntryWindow);
        InfoUnit u;
        const bool header = read_unit_header(section, u);
        if (section.pos <= start)
            break;
        if (!header)
            continue; // passed over by the routine search too
        // Most unit entries take a few dozen bytes: those are read first,
        // the whole unit only for an entry that does not fit.
        IndexedUnit entry;
        const bool fits =
            window && u.first_die - start <= kMaxUnitHeader && read_unit_entry(s, u, entry, last, kEntryWindow);
        if (!fits && (u.end - u.first_die <= kEntryWindow || !touch(s, Part::info, u.first_die, u.end - u.first_die) ||
                      !read_unit_entry(s, u, entry, last, UINT64_MAX)))
            entry = IndexedUnit{};
        entry.offset = u.offset;
        entry.version = u.ctx.version;
        entry.offset_size = u.ctx.offset_size;
        entry.address_size = u.ctx.address_size;
        if (index.unit_count == kMaxIndexedUnits || !make_room(index.units, room, index.unit_count + 1))
            return false;
        index.units[index.unit_count++] = entry;
    }
    return !work_ran_out();
}

// Places each unit's program among the line units, and lists each line
// unit's units.
bool place_programs(UnitIndex& index)
{
    index.first = static_cast<uint64_t*>(reader_calloc(index.line_count + 1, sizeof(uint64_t)));
    index.by_line = static_cast<uint64_t*>(reader_calloc(index.unit_count + 1, sizeof(uint64_t)));
    uint64_t* fill = static_cast<uint64_t*>(reader_calloc(index.line_count + 1, sizeof(uint64_t)));
    const bool ok = index.first != nullptr && index.by_line != nullptr && fill != nullptr;
    for (uint64_t i = 0; ok && i < index.unit_count; ++i) {
        IndexedUnit& u = index.units[i];
        uint64_t place = 0;
        if (!u.entry_read || u.line_unit == kNoLineUnit || !line_unit_at(index, u.line_unit, place)) {
            u.line_unit = kNoLineUnit; // it names no program the search runs
            continue;
        }
        u.line_unit = place;
        ++index.first[place + 1];
    }
    if (ok) {
        for (uint64_t i = 0; i < index.line_count; ++i)
            index.first[i + 1] += index.first[i];
        for (uint64_t i = 0; i < index.unit_count; ++i) {
            const uint64_t place = index.units[i].line_unit;
            if (place != kNoLineUnit)
                index.by_line[index.first[place] + fill[place]++] = i;
        }
    }
    reader_free(fill);
    return ok && !work_ran_out();
}

} // namespace

void build_unit_index(const DwarfSections& s, UnitIndex& index)
{
    if (index.built)
        return;
    index.built = true;
    index.usable = read_line_offsets(s, index) && read_units(s, index) && place_programs(index);
    if (!index.usable) {
        clear_unit_index(index);
        index.built = true;
    }
    index.info = s.info.data();
}

void clear_unit_index(UnitIndex& index)
{
    reader_free(index.units);
    reader_free(index.line_offsets);
    reader_free(index.first);
    reader_free(index.by_line);
    index = UnitIndex{};
}

bool unit_may_hold(const DwarfSections& s, const IndexedUnit& u, uint64_t addr, RangeAllowance& allowance)
{
    if (!u.entry_read || !u.gives_ranges)
        return true;
    if (u.interval)
        return u.low <= addr && addr <= u.high;
    if (u.empty)
        return false;
    InfoUnit unit;
    unit.offset = u.offset;
    unit.ctx.unit_offset = u.offset;
    unit.ctx.version = u.version;
    unit.ctx.offset_size = u.offset_size;
    unit.ctx.address_size = u.address_size;
    unit.ctx.addr_base = u.addr_base;
    unit.rnglists_base = u.rnglists_base;
    unit.base_address = u.base_address;
    DieInfo cu;
    cu.ranges = AttrValue{u.ranges.kind, u.ranges.u};
    return covers(s, unit, cu, addr, allowance, Bounds::inclusive) || allowance.ran_out;
}

bool line_unit_may_answer(const DwarfSections& s, const UnitIndex& index, uint64_t line_unit, uint64_t addr,
                          RangeAllowance& allowance)
{
    if (!index_serves(index, s) || line_unit >= index.line_count)
        return true;
    const uint64_t begin = index.first[line_unit];
    const uint64_t end = index.first[line_unit + 1];
    if (begin == end)
        return true; // no unit names it
    for (uint64_t i = begin; i < end; ++i)
        if (unit_may_hold(s, index.units[index.by_line[i]], addr, allowance))
            return true;
    return false;
}

} // namespace rtl
