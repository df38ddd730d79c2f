// Sections read from the debug file by parts, as the lookups touch them:
// the line programs, the entries, the strings and the range lists of a
// large program take tens of megabytes, of which a report needs the few
// units that hold its addresses. Such a section has its block of its full size (which the
// memory limit counts), of which only the parts read are filled; a part is
// read once, with a plain file read, before anything in it is looked at.
#pragma once

#include <cstdint>

namespace rtl {

enum class Part : uint8_t { line, info, str, rnglists, ranges };
inline constexpr int kPartCount = 5;

// Parts are read in granules of this many bytes: a unit's header costs a
// granule or two, not a page.
inline constexpr uint64_t kPartGranule = 64;

struct SectionParts {
    bool lazy = false;   // false: the whole section is in memory
    bool failed = false; // a read failed: the lookups give up
    int64_t fd = -1;     // a handle of platform::open_file
    uint64_t file_offset = 0;
    uint8_t* data = nullptr; // the section's block
    uint64_t size = 0;
    uint8_t* read = nullptr; // a bit per granule read
};

// Reads `n` bytes at `offset` of `file` (a handle of platform::open_file);
// false on an error or an early end.
bool read_exact(int64_t file, uint64_t offset, uint8_t* out, uint64_t n);

// Reads the granules of `size` bytes at `offset` not read yet (bytes past
// the section are left to the readers, which fail on them). False when a
// read fails or the work budget is spent.
bool touch_parts(SectionParts& parts, uint64_t offset, uint64_t size);

} // namespace rtl
