// The units of .debug_info and their entries, as the routine search reads
// them: a unit's header, its unit entry with the bases the other entries
// rely on, and one entry at a time, read in part or passed over.
#pragma once

#include <cstdint>

#include <consolert/dwarf/dwarf_abbrev.h>
#include <consolert/dwarf/dwarf_form.h>
#include <consolert/dwarf/dwarf_sections.h>

namespace rtl {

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
    AttrValue stmt_list, call_file, call_line; // a unit's line program; where an inlined routine was called
};

// Reads the unit header at the cursor and moves the cursor to the next unit.
bool read_unit_header(ByteReader& section, InfoUnit& u);

// A reader over the entries of unit `u`, positioned at `offset`.
ByteReader unit_reader(const DwarfSections& s, const InfoUnit& u, uint64_t offset);

// Reads the attributes of an entry of abbreviation `ab` at the cursor.
bool read_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, const DwarfSections& s, DieInfo& d);

// Reads the entry at the cursor. Returns false when it cannot be read.
bool read_die(ByteReader& r, const InfoUnit& u, const DwarfSections& s, DieInfo& d);

// Passes over the attributes of an entry of abbreviation `ab`. Sets
// `sibling` to the offset its DW_AT_sibling gives, 0 when it has none.
bool skip_attributes(ByteReader& r, const InfoUnit& u, const Abbrev& ab, uint64_t& sibling);

bool is_offset(const AttrValue& v);

enum class UnitOpened : uint8_t {
    opened,   // `cu` holds the unit entry, `r` is after it
    unread,   // damaged, or its abbreviations are unusable
    no_memory // the allocator refused the abbreviation tables
};

// Reads the unit entry of `u` for the bases its other entries rely on, with
// the unit's abbreviations from `store`.
UnitOpened open_unit(const DwarfSections& s, InfoUnit& u, AbbrevStore& store, DieInfo& cu, ByteReader& r);

// The abbreviations of unit `u`, into u.abbrevs.
AbbrevFound unit_abbrevs(const DwarfSections& s, InfoUnit& u, AbbrevStore& store);

} // namespace rtl
