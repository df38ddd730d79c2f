// The routine of a code address.
//
// The units of .debug_info are walked entry by entry; the first
// DW_TAG_subprogram whose code range holds the address strictly inside
// (low < addr < high) gives the routine. A range is DW_AT_low_pc with
// DW_AT_high_pc (an address, or with a constant form an offset from the low
// address) or, for a routine split into pieces (GCC's hot and cold parts),
// each range of DW_AT_ranges, held to the same strict test.
//
// In C++ the entry that holds the code range often has no name of its own:
// it points with DW_AT_specification or DW_AT_abstract_origin to the entry
// that has one. That chain is followed a few links at most. DW_AT_name is
// preferred, so that `main` and `Saisie` show as written in the source; a
// linkage name met on the way is used only when no entry of the chain has a
// name.
#include "runtime/lineinfo/dwarf_routine.h"

#include <cstring>
#include <new>

#include "runtime/lineinfo/dwarf_form.h"
#include "runtime/lineinfo/printable.h"

namespace rtl {

namespace {

enum : uint64_t {
    DW_TAG_compile_unit = 0x11,
    DW_TAG_subprogram = 0x2e,
    DW_TAG_partial_unit = 0x3c,
    DW_TAG_skeleton_unit = 0x4a,
};

enum : uint64_t {
    DW_AT_name = 0x03,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_abstract_origin = 0x31,
    DW_AT_specification = 0x47,
    DW_AT_ranges = 0x55,
    DW_AT_linkage_name = 0x6e,
    DW_AT_str_offsets_base = 0x72,
    DW_AT_addr_base = 0x73,
    DW_AT_rnglists_base = 0x74,
    DW_AT_MIPS_linkage_name = 0x2007,
};

enum : uint8_t {
    DW_UT_compile = 1,
    DW_UT_type = 2,
    DW_UT_partial = 3,
    DW_UT_skeleton = 4,
    DW_UT_split_compile = 5,
    DW_UT_split_type = 6,
};

enum : uint8_t {
    DW_RLE_end_of_list = 0,
    DW_RLE_base_addressx = 1,
    DW_RLE_startx_endx = 2,
    DW_RLE_startx_length = 3,
    DW_RLE_offset_pair = 4,
    DW_RLE_base_address = 5,
    DW_RLE_start_end = 6,
    DW_RLE_start_length = 7,
};

// Abbreviation codes are small consecutive numbers in practice; a unit that
// uses a larger one, or an abbreviation with more attributes, is not read.
inline constexpr uint32_t kMaxAbbrevCode = 2048;
inline constexpr int kMaxAbbrevAttrs = 256;
// Links followed from a subprogram to the entry with its name.
inline constexpr int kMaxNameLinks = 8;
// Entries read from one range list.
inline constexpr int kMaxRangeEntries = 4096;

// The abbreviation set of one unit: where each code's declaration starts.
// `budget` bounds the bytes of .debug_abbrev scanned in one lookup, so that
// many units sharing a large hostile set cannot make it take forever.
struct AbbrevTable {
    const uint8_t* section = nullptr; // the .debug_abbrev the set belongs to
    uint64_t set_offset = 0;
    bool loaded = false;
    uint64_t budget = 0;
    uint32_t decl[kMaxAbbrevCode]; // offset + 1 of the tag; 0 when absent
};

struct InfoUnit {
    uint64_t offset = 0; // of the unit header
    uint64_t end = 0;    // one past the unit
    uint64_t first_die = 0;
    uint64_t abbrev_offset = 0;
    FormContext ctx;
    uint64_t rnglists_base = 0;
    uint64_t base_address = 0;
};

// The attributes of one entry that the routine search looks at.
struct DieInfo {
    bool null = false;
    uint64_t tag = 0;
    AttrValue low_pc, high_pc, ranges;
    AttrValue name, linkage_name, declaration, abstract_origin; // declaration: the entry DW_AT_specification names
    AttrValue str_offsets_base, addr_base, rnglists_base;
};

// Reads the unit header at the cursor and moves the cursor to the next unit.
bool read_unit_header(ByteReader& section, InfoUnit& u)
{
    u = InfoUnit{};
    u.offset = section.pos;
    unsigned offset_size = 4;
    const uint64_t length = read_initial_length(section, offset_size);
    const uint64_t body = section.pos;
    ByteReader h = sub_reader(section, length);
    if (section.error)
        return false; // a unit that runs past the section is not read
    u.end = body + h.size;
    u.ctx.unit_offset = u.offset;
    u.ctx.offset_size = static_cast<uint8_t>(offset_size);
    u.ctx.version = read_u16(h);
    if (u.ctx.version < 2 || u.ctx.version > 5)
        return false;
    if (u.ctx.version >= 5) {
        const uint8_t type = read_u8(h);
        u.ctx.address_size = read_u8(h);
        u.abbrev_offset = read_offset(h, offset_size);
        if (type == DW_UT_skeleton || type == DW_UT_split_compile)
            skip(h, 8); // dwo id
        else if (type == DW_UT_type || type == DW_UT_split_type)
            skip(h, 8 + offset_size); // type signature and offset
        else if (type != DW_UT_compile && type != DW_UT_partial)
            return false;
    } else {
        u.abbrev_offset = read_offset(h, offset_size);
        u.ctx.address_size = read_u8(h);
    }
    if (h.error || u.ctx.address_size == 0 || u.ctx.address_size > 8)
        return false;
    u.first_die = body + h.pos;
    // Where the bases lie when the unit entry does not say.
    const uint64_t header = offset_size == 8 ? 16 : 8;
    u.ctx.str_offsets_base = header;
    u.ctx.addr_base = header;
    u.rnglists_base = offset_size == 8 ? 20 : 12;
    return true;
}

bool load_abbrevs(AbbrevTable& t, const DwarfSections& s, uint64_t offset)
{
    if (t.loaded && t.set_offset == offset && t.section == s.abbrev.data())
        return true;
    t.loaded = false;
    if (s.abbrev.size() >= UINT32_MAX)
        return false;
    std::memset(t.decl, 0, sizeof t.decl);
    ByteReader a = make_reader(s.abbrev);
    seek(a, offset);
    const uint64_t start = a.pos;
    while (!at_end(a)) {
        const uint64_t code = read_uleb(a);
        if (code == 0)
            break;
        const uint64_t decl = a.pos;
        read_uleb(a); // tag
        read_u8(a);   // children
        int attrs = 0;
        for (;; ++attrs) {
            const uint64_t attr = read_uleb(a);
            const uint64_t form = read_uleb(a);
            if (a.error || attrs > kMaxAbbrevAttrs || (attr == 0 && form == 0))
                break;
            if (form == DW_FORM_implicit_const)
                read_sleb(a);
        }
        if (a.error || attrs > kMaxAbbrevAttrs)
            break;
        if (code < kMaxAbbrevCode && t.decl[code] == 0)
            t.decl[code] = static_cast<uint32_t>(decl + 1);
    }
    const uint64_t scanned = a.pos - start;
    if (scanned > t.budget) {
        t.budget = 0;
        return false;
    }
    t.budget -= scanned;
    t.set_offset = offset;
    t.section = s.abbrev.data();
    t.loaded = true;
    return true;
}

void keep(AttrValue& slot, const AttrValue& v) { slot = v; }

// Reads the entry at the cursor. Returns false when it cannot be read.
bool read_die(ByteReader& r, const InfoUnit& u, const AbbrevTable& t, const DwarfSections& s, DieInfo& d)
{
    d = DieInfo{};
    const uint64_t code = read_uleb(r);
    if (r.error)
        return false;
    if (code == 0) {
        d.null = true;
        return true;
    }
    if (code >= kMaxAbbrevCode || t.decl[code] == 0)
        return false;
    ByteReader a = make_reader(s.abbrev);
    seek(a, t.decl[code] - 1);
    d.tag = read_uleb(a);
    read_u8(a);
    for (int i = 0; i <= kMaxAbbrevAttrs; ++i) {
        const uint64_t attr = read_uleb(a);
        const uint64_t form = read_uleb(a);
        if (a.error)
            return false;
        if (attr == 0 && form == 0)
            return true;
        const int64_t implicit = form == DW_FORM_implicit_const ? read_sleb(a) : 0;
        AttrValue v;
        if (!read_form_value(r, form, implicit, u.ctx, s, v))
            return false;
        switch (attr) {
        case DW_AT_name: keep(d.name, v); break;
        case DW_AT_low_pc: keep(d.low_pc, v); break;
        case DW_AT_high_pc: keep(d.high_pc, v); break;
        case DW_AT_ranges: keep(d.ranges, v); break;
        case DW_AT_abstract_origin: keep(d.abstract_origin, v); break;
        case DW_AT_specification: keep(d.declaration, v); break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name: keep(d.linkage_name, v); break;
        case DW_AT_str_offsets_base: keep(d.str_offsets_base, v); break;
        case DW_AT_addr_base: keep(d.addr_base, v); break;
        case DW_AT_rnglists_base: keep(d.rnglists_base, v); break;
        default: break;
        }
    }
    return false;
}

bool is_offset(const AttrValue& v) { return v.kind == ValueKind::sec_offset || v.kind == ValueKind::constant; }

// A reader over the entries of unit `u`, positioned at `offset`.
ByteReader unit_reader(const DwarfSections& s, const InfoUnit& u, uint64_t offset)
{
    ByteReader r = make_reader(s.info.first(u.end <= s.info.size() ? u.end : s.info.size()));
    seek(r, offset);
    return r;
}

// Reads the unit entry of `u` for the bases its other entries rely on, and
// loads the unit's abbreviations.
bool open_unit(const DwarfSections& s, InfoUnit& u, AbbrevTable& t)
{
    if (!load_abbrevs(t, s, u.abbrev_offset))
        return false;
    ByteReader r = unit_reader(s, u, u.first_die);
    DieInfo cu;
    if (!read_die(r, u, t, s, cu) || cu.null)
        return false;
    if (cu.tag != DW_TAG_compile_unit && cu.tag != DW_TAG_partial_unit && cu.tag != DW_TAG_skeleton_unit)
        return true;
    if (is_offset(cu.str_offsets_base))
        u.ctx.str_offsets_base = cu.str_offsets_base.u;
    if (is_offset(cu.addr_base))
        u.ctx.addr_base = cu.addr_base.u;
    if (is_offset(cu.rnglists_base))
        u.rnglists_base = cu.rnglists_base.u;
    uint64_t base = 0;
    if (resolve_address(cu.low_pc, u.ctx, s, base))
        u.base_address = base;
    return true;
}

bool strictly_inside(uint64_t low, uint64_t high, uint64_t addr) { return low < addr && addr < high; }

// DWARF 5 range lists (.debug_rnglists).
bool rnglist_holds(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr)
{
    uint64_t offset = 0;
    if (v.kind == ValueKind::rnglist_index) {
        ByteReader table = make_reader(s.rnglists);
        if (v.u > (UINT64_MAX - u.rnglists_base) / u.ctx.offset_size)
            return false;
        seek(table, u.rnglists_base + v.u * u.ctx.offset_size);
        offset = u.rnglists_base + read_offset(table, u.ctx.offset_size);
        if (table.error)
            return false;
    } else if (is_offset(v)) {
        offset = v.u;
    } else {
        return false;
    }
    ByteReader r = make_reader(s.rnglists);
    seek(r, offset);
    const uint8_t asize = u.ctx.address_size;
    uint64_t base = u.base_address;
    const auto indexed = [&](uint64_t index, uint64_t& out) {
        AttrValue x;
        x.kind = ValueKind::addr_index;
        x.u = index;
        return resolve_address(x, u.ctx, s, out);
    };
    for (int i = 0; i < kMaxRangeEntries && !at_end(r); ++i) {
        uint64_t low = 0;
        uint64_t high = 0;
        bool have = false;
        switch (read_u8(r)) {
        case DW_RLE_end_of_list: return false;
        case DW_RLE_base_addressx:
            if (!indexed(read_uleb(r), base))
                return false;
            break;
        case DW_RLE_startx_endx: {
            const uint64_t a = read_uleb(r);
            const uint64_t b = read_uleb(r);
            have = indexed(a, low) && indexed(b, high);
            break;
        }
        case DW_RLE_startx_length: {
            const uint64_t a = read_uleb(r);
            const uint64_t length = read_uleb(r);
            have = indexed(a, low);
            high = low + length;
            break;
        }
        case DW_RLE_offset_pair:
            low = base + read_uleb(r);
            high = base + read_uleb(r);
            have = true;
            break;
        case DW_RLE_base_address: base = read_uint(r, asize); break;
        case DW_RLE_start_end:
            low = read_uint(r, asize);
            high = read_uint(r, asize);
            have = true;
            break;
        case DW_RLE_start_length:
            low = read_uint(r, asize);
            high = low + read_uleb(r);
            have = true;
            break;
        default: return false;
        }
        if (have && !r.error && strictly_inside(low, high, addr))
            return true;
    }
    return false;
}

// DWARF 2-4 range lists (.debug_ranges).
bool ranges_hold(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr)
{
    if (!is_offset(v))
        return false;
    ByteReader r = make_reader(s.ranges);
    seek(r, v.u);
    const uint8_t asize = u.ctx.address_size;
    const uint64_t largest = asize == 8 ? UINT64_MAX : (uint64_t{1} << (8 * asize)) - 1;
    uint64_t base = u.base_address;
    for (int i = 0; i < kMaxRangeEntries && !at_end(r); ++i) {
        const uint64_t low = read_uint(r, asize);
        const uint64_t high = read_uint(r, asize);
        if (r.error || (low == 0 && high == 0))
            return false;
        if (low == largest)
            base = high;
        else if (strictly_inside(base + low, base + high, addr))
            return true;
    }
    return false;
}

bool covers(const DwarfSections& s, const InfoUnit& u, const DieInfo& d, uint64_t addr)
{
    uint64_t low = 0;
    if (resolve_address(d.low_pc, u.ctx, s, low)) {
        uint64_t high = 0;
        if (d.high_pc.kind == ValueKind::constant)
            high = low + d.high_pc.u;
        else if (!resolve_address(d.high_pc, u.ctx, s, high))
            return false;
        return strictly_inside(low, high, addr);
    }
    if (d.ranges.kind == ValueKind::none)
        return false;
    return u.ctx.version >= 5 ? rnglist_holds(s, u, d.ranges, addr) : ranges_hold(s, u, d.ranges, addr);
}

// The unit that holds .debug_info offset `offset`, opened.
bool unit_holding(const DwarfSections& s, uint64_t offset, InfoUnit& u, AbbrevTable& t)
{
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            return false;
        if (offset >= u.offset && offset < u.end)
            return ok && offset >= u.first_die && open_unit(s, u, t);
    }
    return false;
}

bool is_reference(const AttrValue& v) { return v.kind == ValueKind::reference || v.kind == ValueKind::sup_reference; }

// Follows the links of `d` (in unit `u` of `main`) to the entry that has a
// name. A link may lead into the supplementary file (a dwz multifile), whose
// own links stay within it.
void routine_name(const DwarfSections& main, DieInfo d, InfoUnit u, AbbrevTable& t, ShortString& func)
{
    const DwarfSections* s = &main;
    std::string_view linkage;
    for (int link = 0;; ++link) {
        const std::string_view name = resolve_string(d.name, u.ctx, *s);
        if (!name.empty()) {
            assign_printable(func, name);
            return;
        }
        if (linkage.empty())
            linkage = resolve_string(d.linkage_name, u.ctx, *s);
        const AttrValue next = is_reference(d.abstract_origin) ? d.abstract_origin : d.declaration;
        if (link == kMaxNameLinks || !is_reference(next))
            break;
        if (next.kind == ValueKind::sup_reference) {
            if (s->sup == nullptr)
                break;
            s = s->sup;
            if (!unit_holding(*s, next.u, u, t))
                break;
        } else if (next.u < u.first_die || next.u >= u.end) {
            if (!unit_holding(*s, next.u, u, t))
                break;
        } else if (!load_abbrevs(t, *s, u.abbrev_offset)) {
            break;
        }
        ByteReader r = unit_reader(*s, u, next.u);
        if (!read_die(r, u, t, *s, d) || d.null)
            break;
    }
    if (!linkage.empty())
        assign_printable(func, linkage);
}

// Searches unit `u` for the routine of `addr`. Returns true when a
// subprogram covers the address (its name, if any, is then in `func`).
bool search_unit(const DwarfSections& s, InfoUnit u, AbbrevTable& t, uint64_t addr, ShortString& func)
{
    if (!open_unit(s, u, t))
        return false;
    ByteReader r = unit_reader(s, u, u.first_die);
    DieInfo d;
    while (!at_end(r)) {
        if (!read_die(r, u, t, s, d))
            return false;
        if (!d.null && d.tag == DW_TAG_subprogram && covers(s, u, d, addr)) {
            routine_name(s, d, u, t, func);
            return true;
        }
    }
    return false;
}

} // namespace

struct RoutineTables {
    AbbrevTable abbrevs;
};

RoutineTables* create_routine_tables() { return new (std::nothrow) RoutineTables; }

void destroy_routine_tables(RoutineTables* tables) { delete tables; }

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

bool find_routine(const DwarfSections& s, RoutineTables& tables, uint64_t addr, ShortString& func)
{
    func.length = 0;
    AbbrevTable& table = tables.abbrevs;
    table.loaded = false;
    const uint64_t abbrev_bytes = s.abbrev.size() + (s.sup != nullptr ? s.sup->abbrev.size() : 0);
    table.budget = 4 * abbrev_bytes + (uint64_t{1} << 20);
    InfoUnit u;
    uint64_t first = 0;
    if (find_aranges_unit(s, addr, first)) {
        ByteReader section = make_reader(s.info);
        seek(section, first);
        if (!section.error && read_unit_header(section, u) && search_unit(s, u, table, addr, func))
            return true;
    }
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            break;
        if (ok && search_unit(s, u, table, addr, func))
            return true;
    }
    return false;
}

} // namespace rtl
