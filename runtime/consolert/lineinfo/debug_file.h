// The debug file of an image: the image's own file when it holds its debug
// sections, else the separate debug file found by its build id or its
// .gnu_debuglink; with the multifile its .gnu_debugaltlink (or DWARF 5
// .debug_sup) names, and every debug section read into memory (inflated
// when compressed), or, for .debug_line, .debug_info and .debug_str stored
// plain, made to be read by parts as the lookups touch them.
//
// Nothing here throws or aborts: every buffer comes from malloc, and a
// buffer that cannot be had makes the file count as not opened, so that the
// lines of a report made short of memory show addresses alone.
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/base/shortstring.h>
#include <consolert/dwarf/dwarf_routine.h>
#include <consolert/dwarf/dwarf_sections.h>
#include <consolert/image/container.h>
#include <consolert/image/crc32.h>
#include <consolert/image/debug_search.h>

namespace rtl {

// A block of bytes from malloc, or none.
struct OwnedBytes {
    uint8_t* data = nullptr;
    uint64_t size = 0;
};

// Sets `b` to a new block of `size` bytes. False when memory is short.
bool allocate_bytes(OwnedBytes& b, uint64_t size);
void free_bytes(OwnedBytes& b);

// Sections of Part stored plain and of at least this many bytes are read by
// parts; a smaller one whole, its few reads costing less than the touches
// of its parts. The tests lower it to read every such section by parts.
inline uint64_t min_parted_section_size = uint64_t{256} << 10;

// One file's debug sections in memory, the large ones of Part (when stored
// plain) read by parts as the lookups touch them.
struct LoadedFile {
    int64_t fd = -1; // a handle of platform::open_file
    OwnedBytes section[kDebugSectionCount];
    SectionParts parts[kPartCount];
};

struct DebugFile {
    LoadedFile main;        // the debug file
    LoadedFile sup;         // the multifile it names, if any
    DwarfSections sections; // views of main's blocks; .sup points at sup_sections when there is one
    DwarfSections sup_sections;
    RoutineTables* tables = nullptr; // the routine search's tables for this file

    DebugFile() = default;
    DebugFile(const DebugFile&) = delete;
    DebugFile& operator=(const DebugFile&) = delete;
};

// Opens the debug file of the image file at `path` (absolute), looking in
// `dirs`. When `running_id` is given (the build id of the image that runs,
// `running_id_size` bytes; a PE image's stamps), the file at `path` must
// have that build id (those stamps): a program replaced on disk while it
// runs is another program.
// 1. the image itself, when it holds its debug sections;
// and, when `separate` (the program's own executable):
// 2. <dir>/.build-id/xx/yyyy.debug for each dir, the image's build id in
//    hexadecimal (its first byte, then the rest), when the file's build id
//    is the image's;
// 3. the name that .gnu_debuglink records, in the image's directory, in its
//    .debug/ subdirectory, and under <dir>/<image's directory>/ for each
//    dir, when the file's CRC-32 is the one recorded.
// The working directory is never searched. A candidate that is not a
// regular file of at most kMaxDebugFileSize bytes is passed over unopened
// (the image itself may take kMaxImageFileSize when it holds its debug
// sections).
// The file used must hold
// .debug_line, .debug_info, .debug_abbrev and .debug_aranges; when it names
// a multifile, that file must be found too (by its recorded name, relative
// to the debug file's directory when not absolute; by its build id; by its
// name moved from /usr/lib/debug to each dir) with the build id recorded.
// Every section present must be readable: a damaged or unreadable section,
// compressed or not, makes the file unusable; a section other than the four
// required that is larger than the limits allow (a section's, or the
// reader's memory limit, which the stored bytes of a compressed section
// count against beside its inflated ones) is left out, as if absent. Returns false when no
// usable debug file is found or memory is short.
// `image_file`, when given, is the name under which the image's file is
// opened (the running program's own, /proc/self/exe); `path` still names
// it for the places of its separate debug file.
bool open_debug_file(const char* path, const DebugDirs& dirs, bool separate, DebugFile& file,
                     const uint8_t* running_id = nullptr, size_t running_id_size = 0, const char* image_file = nullptr);

// Closes the descriptors and frees the sections and tables.
void close_debug_file(DebugFile& file);

} // namespace rtl
