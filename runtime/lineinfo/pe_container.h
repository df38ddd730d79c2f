// PE/COFF image files (Windows x86-64 executables and DLLs, PE32+): the
// section table with its long names, the preferred image base and where the
// debug sections lie in the file. The DWARF in them is read by the same
// reader as on ELF; only this container differs.
//
// GNU ld keeps the DWARF sections of a -g build in the image, under their
// ELF names; names longer than eight bytes are written as "/NNN", the
// decimal offset of the name in the COFF string table that follows the
// symbol table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/lineinfo/dwarf_reader.h"
#include "runtime/lineinfo/dwarf_sections.h"

namespace rtl {

// A range of bytes of the file. Size 0 for a section that is absent or has
// no bytes in the file.
struct FileRange {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct PeSection {
    std::string_view name;    // resolved: a view into the file's bytes
    uint32_t virtual_address; // relative to the image base
    uint32_t virtual_size;
    FileRange data; // the section's bytes, without the file-alignment padding
};

struct PeContainer {
    uint64_t image_base = 0; // the preferred load address, as the file records it
    std::vector<PeSection> sections;
    // The debug sections, by name (the first section of a name counts).
    FileRange line, info, abbrev, aranges, str, line_str, str_offsets, addr, rnglists, ranges;
    // .gnu_debuglink: a file name, zero-terminated, then at the next multiple
    // of 4 the CRC-32 of that file.
    FileRange debuglink;
};

// Reads the container of the PE32+ file whose bytes are `file`. Fails, with
// `out` left empty, on anything that is not a well-formed PE32+ image: a
// bad signature, a header, section table or string table that runs past the
// end, a long name that is not "/" and decimal digits or that points outside
// the string table, section bytes that lie outside the file.
bool read_pe_container(ByteSpan file, PeContainer& out);

// The debug sections of `pe` as views into `file`, the bytes it was read from.
DwarfSections pe_dwarf_sections(ByteSpan file, const PeContainer& pe);

// The address that the debug sections record for `addr` in an image loaded
// at `load_address`: images are linked for `image_base`, and the loader
// moves one whose preferred range is taken.
inline uint64_t pe_recorded_address(uint64_t addr, uint64_t load_address, uint64_t image_base)
{
    return addr - load_address + image_base;
}

} // namespace rtl
