// .debug_aranges: the unit that holds an address.
#pragma once

#include <cstdint>

#include <consolert/dwarf/dwarf_sections.h>

namespace rtl {

// One address range of a set, with the set's place among the sets.
struct ArangeTuple {
    uint64_t start;
    uint64_t size;
    uint64_t order; // of the tuple in the section: the first that holds an address answers
    uint64_t unit;  // the .debug_info offset of the set's unit
};

// The tuples of .debug_aranges sorted by their start, read once per debug
// file: a lookup then finds its unit by a binary search, not a pass over
// every set. A section of more tuples than kMaxArangeTuples is read set by
// set at each lookup, as without the index.
inline constexpr uint64_t kMaxArangeTuples = uint64_t{1} << 18;

struct ArangesIndex {
    bool built = false;
    bool usable = false; // false: the sets are read at each lookup
    const uint8_t* section = nullptr;
    ArangeTuple* tuples = nullptr;
    uint64_t* reach = nullptr; // the largest end of tuples[0..i] (UINT64_MAX past the top)
    uint64_t count = 0;
};

void build_aranges_index(const DwarfSections& s, ArangesIndex& index);
void clear_aranges_index(ArangesIndex& index);

// The .debug_info offset of the unit that .debug_aranges assigns to `addr`:
// that of the first tuple in the section that holds it. With `index` (built
// for these sections), found through it.
bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset,
                       const ArangesIndex* index = nullptr);

} // namespace rtl
