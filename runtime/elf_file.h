// The debug file of an image: an ELF file opened for reading, or the file its
// .gnu_debuglink names, with its debug sections read into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "dwarf_sections.h"

namespace rtl {

struct DebugFile {
    int fd = -1;
    std::vector<uint8_t> line, info, abbrev, aranges, str, line_str, str_offsets, addr, rnglists, ranges;
    DwarfSections sections; // views of the vectors above
};

// Opens `path` read-only on a descriptor above 2 (so that a closed standard
// stream is never taken over), close-on-exec. Returns -1 on failure.
int open_readonly(const char* path);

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
