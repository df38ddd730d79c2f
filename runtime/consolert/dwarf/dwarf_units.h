// The index of a debug file's units: each unit of .debug_info with the code
// ranges its unit entry gives and the line-number program it names by
// DW_AT_stmt_list, and for each program of .debug_line the units that name
// it. Read once per debug file, it tells the line search which programs may
// answer for an address and the routine search which units may hold it, so
// that a lookup runs those programs and walks those units alone.
#pragma once

#include <cstdint>

#include <consolert/dwarf/dwarf_entry.h>
#include <consolert/dwarf/dwarf_ranges.h>
#include <consolert/dwarf/dwarf_sections.h>

namespace rtl {

inline constexpr uint64_t kNoLineUnit = UINT64_MAX;

// The most bytes a unit header of .debug_info takes (a 64-bit length, a
// DWARF 5 type unit's).
inline constexpr uint64_t kMaxUnitHeader = 40;

// The most units the index takes: a file of more is searched as without
// an index (its tables would take more memory than they save work).
inline constexpr uint64_t kMaxIndexedUnits = uint64_t{1} << 17;

// An attribute value as the code ranges need it.
struct RangeValue {
    ValueKind kind = ValueKind::none;
    uint64_t u = 0;
};

// A unit of .debug_info whose header could be read, in 88 bytes.
struct IndexedUnit {
    uint64_t offset = 0; // of its header
    // What its code ranges are read with: the bases its unit entry sets.
    uint64_t addr_base = 0;
    uint64_t rnglists_base = 0;
    uint64_t base_address = 0;
    uint64_t line_unit = kNoLineUnit; // the place in .debug_line of the program it names
    RangeValue ranges;
    // DW_AT_low_pc and DW_AT_high_pc resolved once: the unit holds
    // [low, high], bounds included, when `interval`, nothing when `empty`;
    // otherwise its range list `ranges` tells.
    uint64_t low = 0;
    uint64_t high = 0;
    bool interval = false;
    bool empty = false;
    uint16_t version = 0;
    uint8_t offset_size = 4;
    uint8_t address_size = 8;
    bool entry_read = false; // the unit entry was read: the fields above hold
    bool gives_ranges = false;
};

struct UnitIndex {
    bool built = false;
    bool usable = false;           // false: every program is run and every unit walked, as without an index
    const uint8_t* info = nullptr; // the .debug_info it was read from
    IndexedUnit* units = nullptr;  // in .debug_info order
    uint64_t unit_count = 0;
    uint64_t* line_offsets = nullptr; // of each line-number unit, in section order
    uint64_t line_count = 0;
    // The units that name line unit i are units[by_line[first[i]]] to
    // units[by_line[first[i + 1] - 1]], in .debug_info order.
    uint64_t* first = nullptr;
    uint64_t* by_line = nullptr;
};

// Reads the index of the sections `s`, unless it was read before. A file
// the index cannot be read for (memory refused, the work budget spent)
// leaves it unusable.
void build_unit_index(const DwarfSections& s, UnitIndex& index);

void clear_unit_index(UnitIndex& index);

// Whether the index serves sections `s`.
inline bool index_serves(const UnitIndex& index, const DwarfSections& s)
{
    return index.usable && index.info == s.info.data();
}

// Whether unit `u` of the index may hold `addr`: its unit entry gives no
// code ranges, or one of them holds the address, bounds included. This is
// the routine search's test of a unit entry (an entry that could not be
// read may hold anything).
bool unit_may_hold(const DwarfSections& s, const IndexedUnit& u, uint64_t addr, RangeAllowance& allowance);

// Whether line unit `line_unit` (its place in .debug_line) may give an
// answer for `addr`: true unless every unit that names it gives code ranges
// and none of them holds the address, bounds included (a sequence that ends
// at the address answers for it). A program that no unit names, or whose
// units' ranges cannot be read within `allowance` (the lookup's range
// entries), may.
bool line_unit_may_answer(const DwarfSections& s, const UnitIndex& index, uint64_t line_unit, uint64_t addr,
                          RangeAllowance& allowance);

} // namespace rtl
