// The debug file of an image: an ELF file opened for reading, or the file its
// .gnu_debuglink names, with its debug sections read into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/lineinfo/dwarf_sections.h"

namespace rtl {

struct DebugFile {
    int64_t fd = -1; // a handle of platform::open_file
    std::vector<uint8_t> line, info, abbrev, aranges, str, line_str, str_offsets, addr, rnglists, ranges;
    DwarfSections sections; // views of the vectors above
};

// The CRC-32 (reflected polynomial 0xEDB88320) of `n` more bytes, continuing
// from `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n);

// Opens the debug file of the ELF file at `path`: the file that its
// .gnu_debuglink names when that file's CRC-32 matches (looked for under the
// recorded name, then under that name in the directory of `path`), `path`
// itself otherwise. Succeeds when the file used holds .debug_line,
// .debug_info, .debug_abbrev and .debug_aranges, uncompressed, all read.
// A read error counts as a failure.
bool open_debug_file(const char* path, DebugFile& file);

// Closes the descriptor and frees the sections.
void close_debug_file(DebugFile& file);

} // namespace rtl
