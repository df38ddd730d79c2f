// The debug file of an image: an ELF file opened for reading, or the file its
// .gnu_debuglink names, with its debug sections read into memory.
//
// Nothing here throws or aborts: every buffer comes from malloc, and a
// buffer that cannot be had makes the file count as not opened, so that the
// lines of a report made short of memory show addresses alone.
#pragma once

#include <cstdint>

#include "runtime/lineinfo/dwarf_routine.h"
#include "runtime/lineinfo/dwarf_sections.h"

namespace rtl {

// A block of bytes from malloc, or none.
struct OwnedBytes {
    uint8_t* data = nullptr;
    uint64_t size = 0;
};

// Sets `b` to a new block of `size` bytes. False when memory is short.
bool allocate_bytes(OwnedBytes& b, uint64_t size);
void free_bytes(OwnedBytes& b);

enum DebugSectionIndex : uint8_t {
    kLineSection,
    kInfoSection,
    kAbbrevSection,
    kArangesSection,
    kStrSection,
    kLineStrSection,
    kStrOffsetsSection,
    kAddrSection,
    kRnglistsSection,
    kRangesSection,
    kDebugSectionCount
};

struct DebugFile {
    int64_t fd = -1; // a handle of platform::open_file
    OwnedBytes section[kDebugSectionCount];
    DwarfSections sections;          // views of the blocks above
    RoutineTables* tables = nullptr; // the routine search's tables for this file
};

// The CRC-32 (reflected polynomial 0xEDB88320) of `n` more bytes, continuing
// from `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n);

// Opens the debug file of the ELF file at `path`: the file that its
// .gnu_debuglink names when that file's CRC-32 matches (looked for in the
// directory of `path`), `path` itself otherwise. Succeeds when the file used
// holds .debug_line, .debug_info, .debug_abbrev and .debug_aranges,
// uncompressed, all read, and memory was found for everything. A read error
// counts as a failure.
bool open_debug_file(const char* path, DebugFile& file);

// Closes the descriptor and frees the sections and tables.
void close_debug_file(DebugFile& file);

} // namespace rtl
