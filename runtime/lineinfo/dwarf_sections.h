// The debug sections the line-information reader works on, as byte spans.
// They may come from a file (elf_file.h) or from anywhere in memory; the
// reader never assumes more about them than their bounds.
#pragma once

#include "runtime/lineinfo/dwarf_reader.h"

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
};

} // namespace rtl
