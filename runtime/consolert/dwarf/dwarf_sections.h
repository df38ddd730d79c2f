// The debug sections the line-information reader works on, as byte spans.
// They may come from a file (debug_file.h) or from anywhere in memory; the
// reader never assumes more about them than their bounds.
#pragma once

#include <consolert/reader/dwarf_reader.h>
#include <consolert/reader/section_parts.h>

namespace rtl {

struct DwarfSections {
    // The four the lookup requires.
    ByteSpan line;
    ByteSpan info;
    ByteSpan abbrev;
    ByteSpan aranges;
    // Used when the units refer to them.
    ByteSpan str;
    ByteSpan line_str;
    ByteSpan str_offsets;
    ByteSpan addr;
    ByteSpan rnglists;
    ByteSpan ranges;
    // The sections of the supplementary file (a dwz multifile) that the
    // alternate and supplementary forms refer to; nullptr when there is none.
    const DwarfSections* sup = nullptr;
    // Where .debug_line, .debug_info, .debug_str, .debug_rnglists and
    // .debug_ranges are read by parts (by Part); nullptr when every section
    // is in memory whole.
    SectionParts* parts = nullptr;
};

// Makes sure the `size` bytes at `offset` of section `part` of `s` are in
// memory before they are read. False when they cannot be read (the lookup
// then gives up: see parts_failed).
inline bool touch(const DwarfSections& s, Part part, uint64_t offset, uint64_t size)
{
    if (s.parts == nullptr || !s.parts[static_cast<int>(part)].lazy)
        return true;
    return touch_parts(s.parts[static_cast<int>(part)], offset, size);
}

// The whole of section `part`.
inline bool touch_all(const DwarfSections& s, Part part) { return touch(s, part, 0, UINT64_MAX); }

// Whether a read of a part failed: what was looked up since may rest on
// bytes that are not the file's.
inline bool parts_failed(const DwarfSections& s)
{
    if (s.parts == nullptr)
        return false;
    for (int i = 0; i < kPartCount; ++i)
        if (s.parts[i].failed)
            return true;
    return false;
}

} // namespace rtl
