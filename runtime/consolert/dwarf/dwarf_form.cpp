#include <consolert/dwarf/dwarf_form.h>

namespace rtl {

namespace {

void skip_block(ByteReader& r, uint64_t length, AttrValue& out)
{
    skip(r, length);
    out.kind = ValueKind::none;
}

void set(AttrValue& out, ValueKind kind, uint64_t u)
{
    out.kind = kind;
    out.u = u;
}

} // namespace

bool read_form_value(ByteReader& r, uint64_t form, int64_t implicit, const FormContext& ctx,
                     [[maybe_unused]] const DwarfSections& s, AttrValue& out)
{
    out = AttrValue{};
    // DW_FORM_indirect names the real form in the data; a chain of them is
    // legal but pointless, so a few links are followed at most.
    for (int depth = 0; form == DW_FORM_indirect; ++depth) {
        if (depth == 4) {
            fail(r);
            return false;
        }
        form = read_uleb(r);
    }
    switch (form) {
    case DW_FORM_addr: set(out, ValueKind::address, read_uint(r, ctx.address_size)); break;
    case DW_FORM_addrx:
    case DW_FORM_GNU_addr_index: set(out, ValueKind::addr_index, read_uleb(r)); break;
    case DW_FORM_addrx1: set(out, ValueKind::addr_index, read_uint(r, 1)); break;
    case DW_FORM_addrx2: set(out, ValueKind::addr_index, read_uint(r, 2)); break;
    case DW_FORM_addrx3: set(out, ValueKind::addr_index, read_uint(r, 3)); break;
    case DW_FORM_addrx4: set(out, ValueKind::addr_index, read_uint(r, 4)); break;

    case DW_FORM_data1:
    case DW_FORM_flag: set(out, ValueKind::constant, read_uint(r, 1)); break;
    case DW_FORM_data2: set(out, ValueKind::constant, read_uint(r, 2)); break;
    case DW_FORM_data4: set(out, ValueKind::constant, read_uint(r, 4)); break;
    case DW_FORM_data8: set(out, ValueKind::constant, read_uint(r, 8)); break;
    case DW_FORM_udata: set(out, ValueKind::constant, read_uleb(r)); break;
    case DW_FORM_sdata: set(out, ValueKind::constant, static_cast<uint64_t>(read_sleb(r))); break;
    // These read nothing, but an entry may hold hundreds of them: each is a
    // step of the walk and is charged like a value read.
    case DW_FORM_implicit_const:
        if (charge(r, 1))
            set(out, ValueKind::constant, static_cast<uint64_t>(implicit));
        break;
    case DW_FORM_flag_present:
        if (charge(r, 1))
            set(out, ValueKind::constant, 1);
        break;
    case DW_FORM_data16: skip_block(r, 16, out); break;

    case DW_FORM_string:
        out.kind = ValueKind::string;
        out.str = read_cstr(r);
        break;
    case DW_FORM_strp: set(out, ValueKind::str_offset, read_offset(r, ctx.offset_size)); break;
    case DW_FORM_line_strp: set(out, ValueKind::line_str, read_offset(r, ctx.offset_size)); break;
    case DW_FORM_strx:
    case DW_FORM_GNU_str_index: set(out, ValueKind::str_index, read_uleb(r)); break;
    case DW_FORM_strx1: set(out, ValueKind::str_index, read_uint(r, 1)); break;
    case DW_FORM_strx2: set(out, ValueKind::str_index, read_uint(r, 2)); break;
    case DW_FORM_strx3: set(out, ValueKind::str_index, read_uint(r, 3)); break;
    case DW_FORM_strx4: set(out, ValueKind::str_index, read_uint(r, 4)); break;
    // Strings of the supplementary file (a dwz multifile).
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt: set(out, ValueKind::sup_str, read_offset(r, ctx.offset_size)); break;

    case DW_FORM_ref1: set(out, ValueKind::reference, ctx.unit_offset + read_uint(r, 1)); break;
    case DW_FORM_ref2: set(out, ValueKind::reference, ctx.unit_offset + read_uint(r, 2)); break;
    case DW_FORM_ref4: set(out, ValueKind::reference, ctx.unit_offset + read_uint(r, 4)); break;
    case DW_FORM_ref8: set(out, ValueKind::reference, ctx.unit_offset + read_uint(r, 8)); break;
    case DW_FORM_ref_udata: set(out, ValueKind::reference, ctx.unit_offset + read_uleb(r)); break;
    case DW_FORM_ref_addr:
        set(out, ValueKind::reference,
            ctx.version <= 2 ? read_uint(r, ctx.address_size) : read_offset(r, ctx.offset_size));
        break;
    case DW_FORM_ref_sig8: skip(r, 8); break;
    case DW_FORM_ref_sup4: set(out, ValueKind::sup_reference, read_uint(r, 4)); break;
    case DW_FORM_ref_sup8: set(out, ValueKind::sup_reference, read_uint(r, 8)); break;
    case DW_FORM_GNU_ref_alt: set(out, ValueKind::sup_reference, read_offset(r, ctx.offset_size)); break;

    case DW_FORM_sec_offset: set(out, ValueKind::sec_offset, read_offset(r, ctx.offset_size)); break;
    case DW_FORM_rnglistx: set(out, ValueKind::rnglist_index, read_uleb(r)); break;
    case DW_FORM_loclistx: read_uleb(r); break;

    case DW_FORM_exprloc:
    case DW_FORM_block: skip_block(r, read_uleb(r), out); break;
    case DW_FORM_block1: skip_block(r, read_uint(r, 1), out); break;
    case DW_FORM_block2: skip_block(r, read_uint(r, 2), out); break;
    case DW_FORM_block4: skip_block(r, read_uint(r, 4), out); break;

    default: fail(r); return false;
    }
    if (r.error) {
        out = AttrValue{};
        return false;
    }
    return true;
}

std::string_view string_at(ByteSpan section, uint64_t offset)
{
    ByteReader r = make_reader(section);
    seek(r, offset);
    const std::string_view text = read_name(r);
    return r.error ? std::string_view{} : text;
}

std::string_view resolve_string(const AttrValue& v, const FormContext& ctx, const DwarfSections& s)
{
    switch (v.kind) {
    case ValueKind::string: return v.str;
    case ValueKind::str_offset: touch(s, Part::str, v.u, kMaxNameLength + 1); return string_at(s.str, v.u);
    case ValueKind::line_str: return string_at(s.line_str, v.u);
    case ValueKind::sup_str: return s.sup != nullptr ? string_at(s.sup->str, v.u) : std::string_view{};
    default: break;
    }
    if (v.kind != ValueKind::str_index)
        return {};
    ByteReader r = make_reader(s.str_offsets);
    if (v.u > (UINT64_MAX - ctx.str_offsets_base) / ctx.offset_size)
        return {};
    seek(r, ctx.str_offsets_base + v.u * ctx.offset_size);
    const uint64_t offset = read_offset(r, ctx.offset_size);
    if (r.error)
        return {};
    touch(s, Part::str, offset, kMaxNameLength + 1);
    return string_at(s.str, offset);
}

bool resolve_address(const AttrValue& v, const FormContext& ctx, const DwarfSections& s, uint64_t& addr)
{
    if (v.kind == ValueKind::address) {
        addr = v.u;
        return true;
    }
    if (v.kind != ValueKind::addr_index || ctx.address_size == 0 || ctx.address_size > 8)
        return false;
    if (v.u > (UINT64_MAX - ctx.addr_base) / ctx.address_size)
        return false;
    ByteReader r = make_reader(s.addr);
    seek(r, ctx.addr_base + v.u * ctx.address_size);
    addr = read_uint(r, ctx.address_size);
    return !r.error;
}

} // namespace rtl
