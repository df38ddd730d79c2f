// The DWARF codes of entries and attributes that the routine search reads.
#pragma once

#include <cstdint>

namespace rtl {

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
    DW_AT_MIPS_linkage_name = 0x2007,
};

// The attributes above, each given a place of its own (0 to
// kReadAttributes - 1); -1 for an attribute the reader never looks at.
inline constexpr int kReadAttributes = 15;

inline int read_attribute_place(uint64_t attr)
{
    switch (attr) {
    case DW_AT_sibling: return 0;
    case DW_AT_name: return 1;
    case DW_AT_stmt_list: return 2;
    case DW_AT_low_pc: return 3;
    case DW_AT_high_pc: return 4;
    case DW_AT_abstract_origin: return 5;
    case DW_AT_specification: return 6;
    case DW_AT_call_file: return 7;
    case DW_AT_call_line: return 8;
    case DW_AT_ranges: return 9;
    case DW_AT_linkage_name: return 10;
    case DW_AT_str_offsets_base: return 11;
    case DW_AT_addr_base: return 12;
    case DW_AT_rnglists_base: return 13;
    case DW_AT_MIPS_linkage_name: return 14;
    default: return -1;
    }
}

} // namespace rtl
