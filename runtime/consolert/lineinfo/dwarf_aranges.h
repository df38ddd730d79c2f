// .debug_aranges: the unit that holds an address, and the units it lists.
#pragma once

#include <cstdint>

#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// The .debug_info offset of the unit that .debug_aranges assigns to `addr`.
bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset);

// The units .debug_aranges lists, sorted, made once per set of sections.
struct ListedUnits {
    const uint8_t* made_for = nullptr; // the .debug_aranges they come from
    bool ready = false;
    bool known = false; // false when they could not be had: every unit is searched
    uint64_t* offsets = nullptr;
    uint64_t count = 0;
};

// Whether .debug_aranges lists the unit at `offset`.
bool listed_in_aranges(ListedUnits& listed, const DwarfSections& s, uint64_t offset);

void clear_listed_units(ListedUnits& listed);

} // namespace rtl
