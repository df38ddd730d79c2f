// The code ranges of an entry: DW_AT_low_pc with DW_AT_high_pc, or the range
// list that DW_AT_ranges names (.debug_rnglists in DWARF 5, .debug_ranges
// before).
#pragma once

#include <cstdint>

#include <consolert/dwarf/dwarf_entry.h>

namespace rtl {

// The range-list entries one lookup may test, over all the lists it reads:
// the routines of a unit name a few entries each, a hostile file may have
// thousands of routines name one long list.
struct RangeAllowance {
    uint64_t left = 0;
    bool ran_out = false;
};

inline constexpr uint64_t kRangeEntriesPerLookup = uint64_t{1} << 18;

// The most units one range-list entry is charged: its kind, its two values
// and the two address indexes these may name (DW_RLE_startx_endx: a seek
// and a read each). Overlong values cost more only with their bytes. So one
// lookup's range lists cost at most kRangeEntriesPerLookup times this, on
// top of the bytes read.
inline constexpr uint64_t kMaxWorkPerRangeEntry = 7;

// A routine holds an address strictly inside its range; a unit holds every
// address of its ranges, bounds included; an inlined routine holds a return
// address whose call, the byte before it, lies in its range.
enum class Bounds : uint8_t { strict, inclusive, before };

// Whether entry `d` of unit `u` holds `addr` in one of its ranges. An entry
// of a list read past the allowance counts as holding nothing and marks the
// allowance run out.
bool covers(const DwarfSections& s, const InfoUnit& u, const DieInfo& d, uint64_t addr, RangeAllowance& allowance,
            Bounds bounds = Bounds::strict);

} // namespace rtl
