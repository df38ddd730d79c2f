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
// that has one. That chain is followed a few links at most, into the
// supplementary file (a dwz multifile) too. DW_AT_name is preferred, so
// that `main` and `Saisie` show as written in the source; a linkage name met
// on the way is used only when no entry of the chain has a name.
//
// What keeps the walk short, without changing which entry answers:
// - The unit that .debug_aranges assigns to the address is searched first;
//   of the others, a unit that .debug_aranges lists (for other addresses),
//   or whose unit entry gives its code ranges without the address, holds no
//   routine of the address and is passed over.
// - Each abbreviation set is decoded once per debug file into a table: an
//   entry's attributes are then skipped by a size known in advance (or form
//   by form), and only a subprogram that may have a code range is read in
//   full.
// - An entry whose children cannot hold a routine with code (a type, a
//   variable, a parameter, a call site: anything but a unit, a namespace, a
//   module, a class, a structure, a union, a routine or a block) is passed
//   over with its children, by its DW_AT_sibling, where it has one.
#include <consolert/lineinfo/dwarf_routine.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <consolert/lineinfo/dwarf_form.h>
#include <consolert/lineinfo/printable.h>

namespace rtl {

namespace {

enum : uint64_t {
    DW_TAG_class_type = 0x02,
    DW_TAG_lexical_block = 0x0b,
    DW_TAG_compile_unit = 0x11,
    DW_TAG_structure_type = 0x13,
    DW_TAG_union_type = 0x17,
    DW_TAG_inlined_subroutine = 0x1d,
    DW_TAG_module = 0x1e,
    DW_TAG_subprogram = 0x2e,
    DW_TAG_interface_type = 0x38,
    DW_TAG_namespace = 0x39,
    DW_TAG_partial_unit = 0x3c,
    DW_TAG_skeleton_unit = 0x4a,
};

enum : uint64_t {
    DW_AT_sibling = 0x01,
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
inline constexpr uint64_t kMaxAbbrevCode = 16384;
inline constexpr int kMaxAbbrevAttrs = 256;
// Links followed from a subprogram to the entry with its name.
inline constexpr int kMaxNameLinks = 8;
// Entries read from one range list.
inline constexpr int kMaxRangeEntries = 4096;
// Decoded abbreviation sets kept per debug file.
inline constexpr int kCachedSets = 4;

// One attribute of an abbreviation. Attribute and form codes above 0xFFFF
// (none is defined) are kept as 0xFFFF: an unknown form, which fails.
struct AttrForm {
    uint16_t attr;
    uint16_t form;
    int64_t implicit; // the constant of DW_FORM_implicit_const
};

struct Abbrev {
    uint32_t first = 0; // index of its first AttrForm
    uint16_t count = 0;
    bool defined = false;
    bool children = false;
    bool subprogram = false;   // a subprogram with DW_AT_low_pc or DW_AT_ranges: read in full
    bool skip_subtree = false; // its children cannot hold a routine with code
    bool has_sibling = false;
    uint64_t tag = 0;
    int64_t fixed_size = -1; // bytes of its attributes when each has a fixed size
};

// The abbreviation set of a unit, decoded for units of one offset size,
// address size and version (on which the sizes of forms depend).
struct AbbrevSet {
    bool loaded = false;
    const uint8_t* section = nullptr; // the .debug_abbrev the set belongs to
    uint64_t offset = 0;
    uint16_t version = 0;
    uint8_t offset_size = 0;
    uint8_t address_size = 0;
    Abbrev* abbrevs = nullptr; // by code
    uint64_t abbrev_count = 0;
    AttrForm* attr_forms = nullptr;
    uint64_t attr_form_count = 0;
    uint64_t last_use = 0;
};

struct InfoUnit {
    uint64_t offset = 0; // of the unit header
    uint64_t end = 0;    // one past the unit
    uint64_t first_die = 0;
    uint64_t abbrev_offset = 0;
    FormContext ctx;
    uint64_t rnglists_base = 0;
    uint64_t base_address = 0;
    const AbbrevSet* abbrevs = nullptr; // once opened
};

// The attributes of one entry that the routine search looks at.
struct DieInfo {
    bool null = false;
    uint64_t tag = 0;
    AttrValue low_pc, high_pc, ranges;
    AttrValue name, linkage_name, declaration, abstract_origin; // declaration: the entry DW_AT_specification names
    AttrValue str_offsets_base, addr_base, rnglists_base;
};

} // namespace

struct RoutineTables {
    AbbrevSet sets[kCachedSets];
    uint64_t uses = 0;
    // The bytes of .debug_abbrev that decoding may still scan in this
    // lookup, so that many units naming large hostile sets cannot make it
    // take forever.
    uint64_t budget = 0;
    // The units that .debug_aranges lists, sorted, for the aranges of
    // `listed_for`.
    const uint8_t* listed_for = nullptr;
    bool listed_ready = false;
    uint64_t* listed = nullptr;
    uint64_t listed_count = 0;
};

namespace {

void free_set(AbbrevSet& set)
{
    std::free(set.abbrevs);
    std::free(set.attr_forms);
    set = AbbrevSet{};
}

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

// The size of a value of `form` when it has one, -1 otherwise.
int64_t fixed_form_size(uint64_t form, uint16_t version, uint8_t offset_size, uint8_t address_size)
{
    switch (form) {
    case DW_FORM_addr: return address_size;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
    case DW_FORM_strx1:
    case DW_FORM_addrx1: return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2: return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3: return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4: return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8: return 8;
    case DW_FORM_data16: return 16;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_GNU_ref_alt: return offset_size;
    case DW_FORM_ref_addr: return version <= 2 ? address_size : offset_size;
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const: return 0;
    default: return -1;
    }
}

bool may_hold_routines(uint64_t tag)
{
    switch (tag) {
    case DW_TAG_compile_unit:
    case DW_TAG_partial_unit:
    case DW_TAG_skeleton_unit:
    case DW_TAG_namespace:
    case DW_TAG_module:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_interface_type:
    case DW_TAG_subprogram:
    case DW_TAG_lexical_block:
    case DW_TAG_inlined_subroutine: return true;
    default: return false;
    }
}

// One pass over the declarations of the set at `offset`: counts them (and
// their attributes) when `set.abbrevs` is null, fills the tables otherwise.
// A declaration that cannot be read ends the set; those before it are
// kept. Returns the bytes scanned.
int64_t scan_abbrevs(ByteSpan section, uint64_t offset, AbbrevSet& set, uint64_t& max_code, uint64_t& attr_forms)
{
    ByteReader a = make_reader(section);
    seek(a, offset);
    const uint64_t start = a.pos;
    max_code = 0;
    attr_forms = 0;
    while (!at_end(a)) {
        const uint64_t code = read_uleb(a);
        if (code == 0)
            break;
        const uint64_t tag = read_uleb(a);
        const bool children = read_u8(a) != 0;
        const uint64_t first = attr_forms;
        int attrs = 0;
        bool has_range = false;
        bool has_sibling = false;
        int64_t fixed = 0;
        for (;; ++attrs) {
            const uint64_t attr = read_uleb(a);
            const uint64_t form = read_uleb(a);
            if (a.error || attrs > kMaxAbbrevAttrs || (attr == 0 && form == 0))
                break;
            const int64_t implicit = form == DW_FORM_implicit_const ? read_sleb(a) : 0;
            has_range = has_range || attr == DW_AT_low_pc || attr == DW_AT_ranges;
            has_sibling = has_sibling || attr == DW_AT_sibling;
            const int64_t size = fixed_form_size(form, set.version, set.offset_size, set.address_size);
            fixed = fixed < 0 || size < 0 ? -1 : fixed + size;
            if (set.attr_forms != nullptr && code < set.abbrev_count) {
                AttrForm& attr_form = set.attr_forms[attr_forms];
                attr_form.attr = static_cast<uint16_t>(attr < 0xFFFF ? attr : 0xFFFF);
                attr_form.form = static_cast<uint16_t>(form < 0xFFFF ? form : 0xFFFF);
                attr_form.implicit = implicit;
            }
            ++attr_forms;
        }
        if (a.error || attrs > kMaxAbbrevAttrs)
            break;
        if (code < kMaxAbbrevCode && code > max_code)
            max_code = code;
        if (set.abbrevs != nullptr && code < set.abbrev_count && !set.abbrevs[code].defined) {
            Abbrev& ab = set.abbrevs[code];
            ab.defined = true;
            ab.first = static_cast<uint32_t>(first);
            ab.count = static_cast<uint16_t>(attrs);
            ab.tag = tag;
            ab.children = children;
            ab.subprogram = tag == DW_TAG_subprogram && has_range;
            ab.skip_subtree = !may_hold_routines(tag);
            ab.has_sibling = has_sibling;
            ab.fixed_size = fixed;
        }
    }
    return static_cast<int64_t>(a.pos - start);
}

// The decoded set of unit `u`, from the cache or decoded now.
const AbbrevSet* abbrev_set(RoutineTables& t, const DwarfSections& s, const InfoUnit& u)
{
    ++t.uses;
    AbbrevSet* victim = &t.sets[0];
    for (AbbrevSet& set : t.sets) {
        if (set.loaded && set.section == s.abbrev.data() && set.offset == u.abbrev_offset &&
            set.version == u.ctx.version && set.offset_size == u.ctx.offset_size &&
            set.address_size == u.ctx.address_size) {
            set.last_use = t.uses;
            return &set;
        }
        if (set.last_use < victim->last_use)
            victim = &set;
    }
    if (s.abbrev.size() >= UINT32_MAX)
        return nullptr;
    AbbrevSet& set = *victim;
    free_set(set);
    set.version = u.ctx.version;
    set.offset_size = u.ctx.offset_size;
    set.address_size = u.ctx.address_size;
    uint64_t max_code = 0;
    uint64_t attr_forms = 0;
    const int64_t scanned = scan_abbrevs(s.abbrev, u.abbrev_offset, set, max_code, attr_forms);
    // Twice the bytes: the counting pass and the filling pass.
    if (2 * static_cast<uint64_t>(scanned) > t.budget)
        return nullptr;
    t.budget -= 2 * static_cast<uint64_t>(scanned);
    set.abbrev_count = max_code + 1;
    set.abbrevs = static_cast<Abbrev*>(std::calloc(set.abbrev_count, sizeof(Abbrev)));
    set.attr_forms = static_cast<AttrForm*>(std::malloc((attr_forms == 0 ? 1 : attr_forms) * sizeof(AttrForm)));
    if (set.abbrevs == nullptr || set.attr_forms == nullptr) {
        free_set(set);
        return nullptr;
    }
    set.attr_form_count = attr_forms;
    uint64_t again_code = 0;
    uint64_t again_attr_forms = 0;
    scan_abbrevs(s.abbrev, u.abbrev_offset, set, again_code, again_attr_forms);
    set.section = s.abbrev.data();
    set.offset = u.abbrev_offset;
    set.loaded = true;
    set.last_use = t.uses;
    return &set;
}

// The abbreviation of the entry whose code was just read.
const Abbrev* abbrev_of(const AbbrevSet& set, uint64_t code)
{
    if (code >= set.abbrev_count || !set.abbrevs[code].defined)
        return nullptr;
    return &set.abbrevs[code];
}

// Reads the attributes of an entry of abbreviation `ab` at the cursor.
bool read_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, const DwarfSections& s, DieInfo& d)
{
    d = DieInfo{};
    d.tag = ab.tag;
    const AttrForm* attr_form = u.abbrevs->attr_forms + ab.first;
    for (int i = 0; i < ab.count; ++i, ++attr_form) {
        AttrValue v;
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
        default: break;
        }
    }
    return true;
}

// Reads the entry at the cursor. Returns false when it cannot be read.
bool read_die(ByteReader& r, const InfoUnit& u, const DwarfSections& s, DieInfo& d)
{
    d = DieInfo{};
    const uint64_t code = read_uleb(r);
    if (r.error)
        return false;
    if (code == 0) {
        d.null = true;
        return true;
    }
    const Abbrev* ab = abbrev_of(*u.abbrevs, code);
    return ab != nullptr && read_attributes(r, u, *ab, s, d);
}

// Passes over one value of `form`.
bool skip_value(ByteReader& r, const AttrForm& attr_form, const InfoUnit& u)
{
    const int64_t size = fixed_form_size(attr_form.form, u.ctx.version, u.ctx.offset_size, u.ctx.address_size);
    if (size >= 0) {
        skip(r, static_cast<uint64_t>(size));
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

// Passes over the attributes of an entry of abbreviation `ab`. Sets
// `sibling` to the offset its DW_AT_sibling gives, 0 when it has none.
bool skip_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, uint64_t& sibling)
{
    sibling = 0;
    if (ab.fixed_size >= 0 && !(ab.has_sibling && ab.skip_subtree && ab.children)) {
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

bool is_offset(const AttrValue& v) { return v.kind == ValueKind::sec_offset || v.kind == ValueKind::constant; }

// A reader over the entries of unit `u`, positioned at `offset`.
ByteReader unit_reader(const DwarfSections& s, const InfoUnit& u, uint64_t offset)
{
    ByteReader r = make_reader(s.info.first(u.end <= s.info.size() ? u.end : s.info.size()));
    seek(r, offset);
    return r;
}

// Reads the unit entry of `u` for the bases its other entries rely on, with
// the unit's abbreviations. Leaves `cu` with the unit entry and `r` after it.
bool open_unit(const DwarfSections& s, InfoUnit& u, RoutineTables& t, DieInfo& cu, ByteReader& r)
{
    u.abbrevs = abbrev_set(t, s, u);
    if (u.abbrevs == nullptr)
        return false;
    r = unit_reader(s, u, u.first_die);
    if (!read_die(r, u, s, cu) || cu.null)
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

// A routine holds an address strictly inside its range; a unit holds every
// address of its ranges, bounds included.
enum class Bounds : uint8_t { strict, inclusive };

bool inside(Bounds bounds, uint64_t low, uint64_t high, uint64_t addr)
{
    return bounds == Bounds::strict ? low < addr && addr < high : low <= addr && addr <= high;
}

// DWARF 5 range lists (.debug_rnglists).
bool rnglist_holds(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr, Bounds bounds)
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
        if (have && !r.error && inside(bounds, low, high, addr))
            return true;
    }
    return false;
}

// DWARF 2-4 range lists (.debug_ranges).
bool ranges_hold(const DwarfSections& s, const InfoUnit& u, const AttrValue& v, uint64_t addr, Bounds bounds)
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
        else if (inside(bounds, base + low, base + high, addr))
            return true;
    }
    return false;
}

bool covers(const DwarfSections& s, const InfoUnit& u, const DieInfo& d, uint64_t addr, Bounds bounds = Bounds::strict)
{
    uint64_t low = 0;
    // A unit entry may have a low address (the base of its ranges) and
    // ranges, without a high address.
    if (d.high_pc.kind != ValueKind::none && resolve_address(d.low_pc, u.ctx, s, low)) {
        uint64_t high = 0;
        if (d.high_pc.kind == ValueKind::constant)
            high = low + d.high_pc.u;
        else if (!resolve_address(d.high_pc, u.ctx, s, high))
            return false;
        return inside(bounds, low, high, addr);
    }
    if (d.ranges.kind == ValueKind::none)
        return false;
    return u.ctx.version >= 5 ? rnglist_holds(s, u, d.ranges, addr, bounds) : ranges_hold(s, u, d.ranges, addr, bounds);
}

// Whether the unit entry `cu` says the unit may hold `addr`: it gives its
// code ranges and the address lies in one, or it gives none.
bool unit_may_hold(const DwarfSections& s, const InfoUnit& u, const DieInfo& cu, uint64_t addr)
{
    const bool low_high = cu.low_pc.kind != ValueKind::none && cu.high_pc.kind != ValueKind::none;
    if (!low_high && cu.ranges.kind == ValueKind::none)
        return true;
    return covers(s, u, cu, addr, Bounds::inclusive);
}

// The unit that holds .debug_info offset `offset`, opened.
bool unit_holding(const DwarfSections& s, uint64_t offset, InfoUnit& u, RoutineTables& t)
{
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            return false;
        if (offset >= u.offset && offset < u.end) {
            DieInfo cu;
            ByteReader r;
            return ok && offset >= u.first_die && open_unit(s, u, t, cu, r);
        }
    }
    return false;
}

bool is_reference(const AttrValue& v) { return v.kind == ValueKind::reference || v.kind == ValueKind::sup_reference; }

// Follows the links of `d` (in unit `u` of `main`) to the entry that has a
// name. A link may lead into the supplementary file (a dwz multifile), whose
// own links stay within it.
void routine_name(const DwarfSections& main, DieInfo d, InfoUnit u, RoutineTables& t, ShortString& func)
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
        } else if ((u.abbrevs = abbrev_set(t, *s, u)) == nullptr) {
            break;
        }
        ByteReader r = unit_reader(*s, u, next.u);
        if (!read_die(r, u, *s, d) || d.null)
            break;
    }
    if (!linkage.empty())
        assign_printable(func, linkage);
}

// Searches unit `u` for the routine of `addr`. Returns true when a
// subprogram covers the address (its name, if any, is then in `func`).
bool search_unit(const DwarfSections& s, InfoUnit u, RoutineTables& t, uint64_t addr, ShortString& func)
{
    DieInfo cu;
    ByteReader r;
    if (!open_unit(s, u, t, cu, r) || !unit_may_hold(s, u, cu, addr))
        return false;
    DieInfo d;
    while (!at_end(r)) {
        const uint64_t code = read_uleb(r);
        if (r.error)
            return false;
        if (code == 0)
            continue; // the end of a list of children
        const Abbrev* ab = abbrev_of(*u.abbrevs, code);
        if (ab == nullptr)
            return false;
        if (ab->subprogram) {
            if (!read_attributes(r, u, *ab, s, d))
                return false;
            if (covers(s, u, d, addr)) {
                routine_name(s, d, u, t, func);
                return true;
            }
            continue;
        }
        uint64_t sibling = 0;
        if (!skip_attributes(r, u, *ab, sibling))
            return false;
        // Only forward, within the unit: a damaged sibling cannot loop.
        if (ab->children && ab->skip_subtree && sibling > r.pos && sibling < u.end)
            seek(r, sibling);
    }
    return false;
}

// Whether .debug_aranges lists the unit at `offset`.
bool listed_in_aranges(RoutineTables& t, const DwarfSections& s, uint64_t offset)
{
    if (!t.listed_ready || t.listed_for != s.aranges.data()) {
        std::free(t.listed);
        t.listed = nullptr;
        t.listed_count = 0;
        t.listed_for = s.aranges.data();
        t.listed_ready = true;
        // One pass to count the sets, one to take their units.
        for (int pass = 0; pass < 2; ++pass) {
            uint64_t n = 0;
            ByteReader section = make_reader(s.aranges);
            while (!at_end(section)) {
                unsigned offset_size = 4;
                const uint64_t length = read_initial_length(section, offset_size);
                ByteReader set = sub_reader(section, length);
                if (section.error)
                    break;
                const uint16_t version = read_u16(set);
                const uint64_t unit = read_offset(set, offset_size);
                if (set.error || version < 2 || version > 3)
                    continue;
                if (pass == 1 && n < t.listed_count)
                    t.listed[n] = unit;
                ++n;
            }
            if (pass == 0) {
                t.listed = static_cast<uint64_t*>(std::malloc((n == 0 ? 1 : n) * sizeof(uint64_t)));
                if (t.listed == nullptr)
                    return false; // not known: the unit is searched
                t.listed_count = n;
            }
        }
        // Few units: insertion sort.
        for (uint64_t i = 1; i < t.listed_count; ++i)
            for (uint64_t j = i; j > 0 && t.listed[j - 1] > t.listed[j]; --j) {
                const uint64_t x = t.listed[j];
                t.listed[j] = t.listed[j - 1];
                t.listed[j - 1] = x;
            }
    }
    uint64_t low = 0;
    uint64_t high = t.listed_count;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (t.listed[mid] < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return low < t.listed_count && t.listed[low] == offset;
}

} // namespace

RoutineTables* create_routine_tables() { return new (std::nothrow) RoutineTables; }

void destroy_routine_tables(RoutineTables* tables)
{
    if (tables == nullptr)
        return;
    for (AbbrevSet& set : tables->sets)
        free_set(set);
    std::free(tables->listed);
    delete tables;
}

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
    const uint64_t abbrev_bytes = s.abbrev.size() + (s.sup != nullptr ? s.sup->abbrev.size() : 0);
    tables.budget = 4 * abbrev_bytes + (uint64_t{1} << 20);
    InfoUnit u;
    uint64_t first = 0;
    const bool assigned = find_aranges_unit(s, addr, first);
    if (assigned) {
        ByteReader section = make_reader(s.info);
        seek(section, first);
        if (!section.error && read_unit_header(section, u) && search_unit(s, u, tables, addr, func))
            return true;
    }
    ByteReader section = make_reader(s.info);
    while (!at_end(section)) {
        const uint64_t start = section.pos;
        const bool ok = read_unit_header(section, u);
        if (section.pos <= start)
            break;
        if (!ok || (assigned && u.offset == first) || listed_in_aranges(tables, s, u.offset))
            continue;
        if (search_unit(s, u, tables, addr, func))
            return true;
    }
    return false;
}

} // namespace rtl
