// The DWARF codes of entries and attributes that the routine search reads.
#pragma once

#include <cstdint>

namespace rtl {

// Tags are ULEB128 in the abbreviations; 64 bits is the width read_uleb returns, so a decoded code
// compares without narrowing.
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
    DW_AT_stmt_list = 0x10,
    DW_AT_low_pc = 0x11,
    // The form decides the meaning: an address is the end itself, a constant is a length, so
    // low_pc 0x1000 with constant 0x20 ends before 0x1020.
    DW_AT_high_pc = 0x12,
    DW_AT_abstract_origin = 0x31,
    DW_AT_specification = 0x47,
    DW_AT_call_file = 0x58,
    DW_AT_call_line = 0x59,
    DW_AT_ranges = 0x55,
    DW_AT_linkage_name = 0x6e,
    DW_AT_str_offsets_base = 0x72,
    DW_AT_addr_base = 0x73,
    DW_AT_rnglists_base = 0x74,
    // Vendor code for the mangled name, used by producers before DWARF 4 standardized
    // DW_AT_linkage_name.
    DW_AT_MIPS_linkage_name = 0x2007,
};

} // namespace rtl
