// The debug sections the line-information reader works on, as byte spans.
// They may come from a file (debug_file.h) or from anywhere in memory; the
// reader never assumes more about them than their bounds.
#pragma once

#include <consolert/lineinfo/dwarf_reader.h>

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
};

} // namespace rtl
