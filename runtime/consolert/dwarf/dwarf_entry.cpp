// Unit headers and entries of .debug_info.
#include <consolert/dwarf/dwarf_entry.h>

#include <consolert/dwarf/dwarf_names.h>

namespace rtl {

namespace {

// Turns .debug_info bytes into units and entries. read_unit_header comes first: it fills the
// version, sizes and offsets that unit_abbrevs uses as its key to find the abbreviation set.
// open_unit then reads the unit's root entry and puts the bases it names into the unit's context,
// where later reads of form values find them. read_die and skip_attributes walk entries through
// one ByteReader and need u.abbrevs set beforehand.
enum : uint8_t {
    DW_UT_compile = 1,
    DW_UT_type = 2,
    DW_UT_partial = 3,
    DW_UT_skeleton = 4,
    DW_UT_split_compile = 5,
    DW_UT_split_type = 6,
};

// Passes over one value of `form`.
bool skip_value(ByteReader& r, const AttrForm& attr_form, const InfoUnit& u)
{
    // The stored size holds for this unit because the set's key includes the version, offset size
    // and address size.
    if (attr_form.size >= 0) { // the size the abbreviation's decoding found
        skip(r, static_cast<uint64_t>(attr_form.size));
        return !r.error;
    }
    switch (attr_form.form) {
    case DW_FORM_string: read_cstr(r); break;
    case DW_FORM_udata:
    case DW_FORM_sdata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
    case DW_FORM_rnglistx:
    case DW_FORM_loclistx: read_uleb(r); break;
    case DW_FORM_exprloc:
    // The inner read moves the reader past the length, so the skip starts at the data: a block1
    // whose length byte is 5 takes 6 bytes in all.
    case DW_FORM_block: skip(r, read_uleb(r)); break;
    case DW_FORM_block1: skip(r, read_uint(r, 1)); break;
    case DW_FORM_block2: skip(r, read_uint(r, 2)); break;
    case DW_FORM_block4: skip(r, read_uint(r, 4)); break;
    default: { // DW_FORM_indirect, and what fails
        AttrValue v;
        return read_form_value(r, attr_form.form, attr_form.implicit, u.ctx, DwarfSections{}, v);
    }
    }
    return !r.error;
}

} // namespace

// Moves `section` past the unit even when the version, unit type or address size is refused;
// section.error then stays clear, so a caller can tell this from a unit that does not fit.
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
    // An offset in the section, not in the unit: a 32-bit unit at 0x100 with length 0x50 has its
    // body at 0x104 and its end at 0x154.
    u.end = body + h.size;
    u.ctx.unit_offset = u.offset;
    u.ctx.offset_size = static_cast<uint8_t>(offset_size);
    u.ctx.version = read_u16(h);
    if (u.ctx.version < 2 || u.ctx.version > 5)
        return false;
    // Version 5 puts the unit type and address size before the abbreviation offset; earlier
    // versions put the address size after it.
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
    // For a 32-bit version 5 compile unit h.pos is 8 here, so the first entry lies 12 bytes after
    // u.offset.
    u.first_die = body + h.pos;
    // Where the bases lie when the unit entry does not say.
    const uint64_t header = offset_size == 8 ? 16 : 8;
    // Just past the table's own header: a length of 4 or 12 bytes, then 4 more bytes. The range
    // list header below adds a 4-byte offset count to that.
    u.ctx.str_offsets_base = header;
    u.ctx.addr_base = header;
    u.rnglists_base = offset_size == 8 ? 20 : 12;
    return true;
}

ByteReader unit_reader(const DwarfSections& s, const InfoUnit& u, uint64_t offset)
{
    // Cut at the unit's end, so that entries cannot run into the next unit, while positions still
    // count from the start of .debug_info.
    ByteReader r = make_reader(s.info.first(u.end <= s.info.size() ? u.end : s.info.size()));
    seek(r, offset);
    return r;
}

// Every attribute taken here (and DW_AT_sibling, which skip_attributes
// takes) has its place in read_attribute_place (dwarf_names.h): the
// abbreviation's decoding drops the constants of any other.
bool read_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, const DwarfSections& s, DieInfo& d)
{
    d = DieInfo{};
    d.tag = ab.tag;
    const AttrForm* attr_form = u.abbrevs->attr_forms + ab.first;
    for (int i = 0; i < ab.count; ++i, ++attr_form) {
        AttrValue v;
        // Values nobody takes are read too, since each one starts where the last ended. On failure
        // `d` is left partly filled.
        if (!read_form_value(r, attr_form->form, attr_form->implicit, u.ctx, s, v))
            return false;
        switch (attr_form->attr) {
        case DW_AT_name: d.name = v; break;
        case DW_AT_low_pc: d.low_pc = v; break;
        case DW_AT_high_pc: d.high_pc = v; break;
        case DW_AT_ranges: d.ranges = v; break;
        case DW_AT_abstract_origin: d.abstract_origin = v; break;
        case DW_AT_specification: d.declaration = v; break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name: d.linkage_name = v; break;
        case DW_AT_str_offsets_base: d.str_offsets_base = v; break;
        case DW_AT_addr_base: d.addr_base = v; break;
        case DW_AT_rnglists_base: d.rnglists_base = v; break;
        case DW_AT_stmt_list: d.stmt_list = v; break;
        case DW_AT_call_file: d.call_file = v; break;
        case DW_AT_call_line: d.call_line = v; break;
        default: break;
        }
    }
    return true;
}

bool read_die(ByteReader& r, const InfoUnit& u, const DwarfSections& s, DieInfo& d)
{
    d = DieInfo{};
    const uint64_t code = read_uleb(r);
    if (r.error)
        return false;
    // Code 0 ends a list of siblings and has no attributes; it is a success, unlike a code the set
    // does not define.
    if (code == 0) {
        d.null = true;
        return true;
    }
    const Abbrev* ab = abbrev_of(*u.abbrevs, code);
    return ab != nullptr && read_attributes(r, u, *ab, s, d);
}

bool skip_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, uint64_t& sibling)
{
    sibling = 0;
    // The single step would lose the sibling offset, so it is not used where that offset lets a
    // caller jump over children that hold no routines. Otherwise a data2 and a ref4 give one skip
    // of 6 bytes, charged as 2.
    if (ab.fixed_size >= 0 && !(ab.has_sibling && ab.skip_subtree && ab.children)) {
        // One step, but charged for each attribute as if each were passed
        // over, whatever it reads: the cost of an entry follows its
        // abbreviation, not its bytes, which may be none.
        if (!charge(r, ab.count))
            return false;
        skip(r, static_cast<uint64_t>(ab.fixed_size));
        return !r.error;
    }
    const AttrForm* attr_form = u.abbrevs->attr_forms + ab.first;
    for (int i = 0; i < ab.count; ++i, ++attr_form) {
        if (attr_form->attr == DW_AT_sibling) {
            AttrValue v;
            if (!read_form_value(r, attr_form->form, attr_form->implicit, u.ctx, DwarfSections{}, v))
                return false;
            if (v.kind == ValueKind::reference)
                sibling = v.u;
        } else if (!skip_value(r, *attr_form, u)) {
            return false;
        }
    }
    return true;
}

// Older DWARF versions write section offsets with the plain data4 and data8 forms, so a constant
// counts as well.
bool is_offset(const AttrValue& v) { return v.kind == ValueKind::sec_offset || v.kind == ValueKind::constant; }

AbbrevFound unit_abbrevs(const DwarfSections& s, InfoUnit& u, AbbrevStore& store)
{
    AbbrevKey key;
    key.section = s.abbrev.data();
    key.offset = u.abbrev_offset;
    key.version = u.ctx.version;
    key.offset_size = u.ctx.offset_size;
    key.address_size = u.ctx.address_size;
    u.abbrevs = nullptr;
    const AbbrevFound found = find_abbrev_set(store, s.abbrev, key, u.abbrevs);
    // find_abbrev_set also hands out a remembered set that is unusable; clearing the pointer keeps
    // it from the entry readers. The store owns the set, so the pointer lasts only until the store
    // is cleared.
    if (found != AbbrevFound::set)
        u.abbrevs = nullptr;
    return found;
}

UnitOpened open_unit(const DwarfSections& s, InfoUnit& u, AbbrevStore& store, DieInfo& cu, ByteReader& r)
{
    const AbbrevFound found = unit_abbrevs(s, u, store);
    if (found != AbbrevFound::set)
        return found == AbbrevFound::no_memory ? UnitOpened::no_memory : UnitOpened::unread;
    // On success `r` is left just after the root entry, ready for its first child.
    r = unit_reader(s, u, u.first_die);
    if (!read_die(r, u, s, cu) || cu.null)
        return UnitOpened::unread;
    if (cu.tag != DW_TAG_compile_unit && cu.tag != DW_TAG_partial_unit && cu.tag != DW_TAG_skeleton_unit)
        return UnitOpened::opened;
    if (is_offset(cu.str_offsets_base))
        u.ctx.str_offsets_base = cu.str_offsets_base.u;
    if (is_offset(cu.addr_base))
        u.ctx.addr_base = cu.addr_base.u;
    if (is_offset(cu.rnglists_base))
        u.rnglists_base = cu.rnglists_base.u;
    uint64_t base = 0;
    // Must follow the bases above, because a low_pc given as an index is looked up from addr_base.
    if (resolve_address(cu.low_pc, u.ctx, s, base))
        u.base_address = base;
    return UnitOpened::opened;
}

} // namespace rtl
