// Attribute forms of DWARF 2 to 5: reading (or skipping) one attribute value
// of any form, and turning string and address indexes into their values.
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/dwarf/dwarf_sections.h>
#include <consolert/reader/dwarf_reader.h>

namespace rtl {

// Form codes.
enum : uint64_t {
    DW_FORM_addr = 0x01,
    DW_FORM_block2 = 0x03,
    DW_FORM_block4 = 0x04,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0a,
    DW_FORM_data1 = 0x0b,
    DW_FORM_flag = 0x0c,
    DW_FORM_sdata = 0x0d,
    DW_FORM_strp = 0x0e,
    DW_FORM_udata = 0x0f,
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref1 = 0x11,
    DW_FORM_ref2 = 0x12,
    DW_FORM_ref4 = 0x13,
    DW_FORM_ref8 = 0x14,
    DW_FORM_ref_udata = 0x15,
    DW_FORM_indirect = 0x16,
    DW_FORM_sec_offset = 0x17,
    DW_FORM_exprloc = 0x18,
    DW_FORM_flag_present = 0x19,
    DW_FORM_strx = 0x1a,
    DW_FORM_addrx = 0x1b,
    DW_FORM_ref_sup4 = 0x1c,
    DW_FORM_strp_sup = 0x1d,
    DW_FORM_data16 = 0x1e,
    DW_FORM_line_strp = 0x1f,
    DW_FORM_ref_sig8 = 0x20,
    DW_FORM_implicit_const = 0x21,
    DW_FORM_loclistx = 0x22,
    DW_FORM_rnglistx = 0x23,
    DW_FORM_ref_sup8 = 0x24,
    DW_FORM_strx1 = 0x25,
    DW_FORM_strx2 = 0x26,
    DW_FORM_strx3 = 0x27,
    DW_FORM_strx4 = 0x28,
    DW_FORM_addrx1 = 0x29,
    DW_FORM_addrx2 = 0x2a,
    DW_FORM_addrx3 = 0x2b,
    DW_FORM_addrx4 = 0x2c,
    DW_FORM_GNU_addr_index = 0x1f01,
    DW_FORM_GNU_str_index = 0x1f02,
    DW_FORM_GNU_ref_alt = 0x1f20,
    DW_FORM_GNU_strp_alt = 0x1f21,
};

// What a value read is, as far as the reader cares.
enum class ValueKind : uint8_t {
    none,          // skipped: blocks, type signatures
    constant,      // data*, udata, sdata, implicit_const, flag
    address,       // addr
    addr_index,    // addrx*: an index into .debug_addr
    string,        // string: the bytes in the entry
    str_offset,    // strp: an offset into .debug_str, resolved where used
    line_str,      // line_strp: an offset into .debug_line_str
    sup_str,       // strp_sup, GNU_strp_alt: an offset into the supplementary file's .debug_str
    str_index,     // strx*: an index into .debug_str_offsets
    reference,     // ref*: an offset into .debug_info (made absolute)
    sup_reference, // ref_sup*, GNU_ref_alt: an offset into the supplementary file's .debug_info
    sec_offset,    // sec_offset: an offset into another section
    rnglist_index,
};

struct AttrValue {
    ValueKind kind = ValueKind::none;
    uint64_t u = 0;         // the number, address, index or offset
    std::string_view str{}; // for ValueKind::string
};

// What a value's form needs to know of its unit.
struct FormContext {
    uint64_t unit_offset = 0; // of the unit header, for unit-relative references
    uint16_t version = 0;
    uint8_t offset_size = 4;
    uint8_t address_size = 8;
    uint64_t str_offsets_base = 0;
    uint64_t addr_base = 0;
};

// Reads one value of `form` at the cursor. `implicit` is the constant an
// abbreviation stores for DW_FORM_implicit_const. Returns false (and fails
// the reader) on an unknown form or an overrun.
bool read_form_value(ByteReader& r, uint64_t form, int64_t implicit, const FormContext& ctx, const DwarfSections& s,
                     AttrValue& out);

// The name at `offset` of `section` (at most kMaxNameLength bytes of it);
// empty when it is not there.
std::string_view string_at(ByteSpan section, uint64_t offset);

// A string value, offset or index resolved: names are resolved only where
// they are used (the routine that answers, the file entry a row names).
std::string_view resolve_string(const AttrValue& v, const FormContext& ctx, const DwarfSections& s);

// An address value or an address index resolved through .debug_addr.
// Returns false when it is neither or the index names nothing.
bool resolve_address(const AttrValue& v, const FormContext& ctx, const DwarfSections& s, uint64_t& addr);

} // namespace rtl
