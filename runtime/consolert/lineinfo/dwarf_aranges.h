// .debug_aranges: the unit that holds an address.
#pragma once

#include <cstdint>

#include <consolert/lineinfo/dwarf_sections.h>

namespace rtl {

// The .debug_info offset of the unit that .debug_aranges assigns to `addr`.
bool find_aranges_unit(const DwarfSections& s, uint64_t addr, uint64_t& unit_offset);

} // namespace rtl
