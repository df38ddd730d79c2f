// The abbreviation sets of .debug_abbrev, decoded into tables: each set once
// per debug file, kept for every unit that names it, so that units taking
// turns through many sets never have one scanned twice. A set that cannot be
// decoded (damaged, or beyond the reader's memory limit) is kept as such,
// and is not scanned again either.
#pragma once

#include <cstdint>

#include <consolert/reader/dwarf_reader.h>

namespace rtl {

// One attribute of an abbreviation. Attribute and form codes above 0xFFFF
// (none is defined) are kept as 0xFFFF: an unknown form, which fails.
struct AttrForm {
    uint16_t attr;
    uint16_t form;
    int32_t size;     // of its value when the form gives one, -1 otherwise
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

// What the sizes of forms depend on: the set is decoded for units of one
// version, offset size and address size.
struct AbbrevKey {
    const uint8_t* section = nullptr; // the .debug_abbrev the set belongs to
    uint64_t offset = 0;
    uint16_t version = 0;
    uint8_t offset_size = 0;
    uint8_t address_size = 0;
};

struct AbbrevSet {
    AbbrevKey key;
    bool usable = false;
    Abbrev* abbrevs = nullptr; // by code
    uint64_t abbrev_count = 0;
    AttrForm* attr_forms = nullptr;
};

// Every set decoded for one debug file (and its multifile), found by key
// through an open-addressed index.
struct AbbrevStore {
    AbbrevSet** sets = nullptr; // each a block of its own, so that it stays where it is
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t* slots = nullptr; // indexes into sets; kNoSet where free
    uint32_t slot_count = 0;   // a power of two
};

enum class AbbrevFound : uint8_t {
    set,      // decoded: `out` holds it
    unusable, // damaged, or larger than the tables may grow: its units are not read
    no_memory // the allocator refused: the lookup gives up
};

// The decoded set at `key.offset` of `section`, decoded now when met first.
AbbrevFound find_abbrev_set(AbbrevStore& store, ByteSpan section, const AbbrevKey& key, const AbbrevSet*& out);

// The abbreviation of an entry's code; nullptr when the set has none.
inline const Abbrev* abbrev_of(const AbbrevSet& set, uint64_t code)
{
    if (!set.usable || code >= set.abbrev_count || !set.abbrevs[code].defined)
        return nullptr;
    return &set.abbrevs[code];
}

// The size of a value of `form` when it has one, -1 otherwise.
int64_t fixed_form_size(uint64_t form, uint16_t version, uint8_t offset_size, uint8_t address_size);

void clear_abbrev_store(AbbrevStore& store);

} // namespace rtl
