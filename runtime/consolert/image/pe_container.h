// PE/COFF image files (Windows x86-64 executables and DLLs, PE32+): the
// section table with its long names, the preferred image base and where the
// debug sections lie in the file. The DWARF in them is read by the same
// reader as on ELF; only this container differs.
//
// GNU ld keeps the DWARF sections of a -g build in the image, under their
// ELF names; names longer than eight bytes are written as "/NNN", the
// decimal offset of the name in the COFF string table that follows the
// symbol table at the end of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include <consolert/image/container.h>
#include <consolert/reader/dwarf_reader.h>

namespace rtl {

// The headers of a PE32+ file, as far as its section table.
struct PeHeaders {
    uint64_t image_base = 0; // the preferred load address, as the file records it
    uint16_t section_count = 0;
    uint64_t section_table = 0; // file offset of the first section header
    // File offset of the COFF string table (after the symbol table); 0 for
    // a file without a symbol table, whose names are all short.
    uint64_t string_table = 0;
    // The stamps the loaded module's headers repeat: the link's time stamp,
    // the size of the image in memory and its checksum.
    uint32_t time_stamp = 0;
    uint32_t size_of_image = 0;
    uint32_t checksum = 0;
};

struct PeSection {
    std::string_view name;    // resolved: a view into the headers or the string table
    uint32_t virtual_address; // relative to the image base
    uint32_t virtual_size;
    uint64_t offset; // the section's bytes in the file, without the file-alignment padding
    uint64_t size;   // 0 for a section without bytes in the file
};

// The most bytes of headers read: the section table of a file this reader
// serves ends well before.
inline constexpr uint64_t kMaxPeHeadersSize = 65536;

// Reads the headers of the PE32+ file of `file_size` bytes whose first bytes
// are `head`. Fails on anything that is not a well-formed PE32+ image: a
// bad signature, a header or section table that runs past `head` or the
// file, a symbol table past the end of the file.
bool read_pe_headers(ByteSpan head, uint64_t file_size, PeHeaders& out);

// The size of the string table whose first four bytes (its size, which
// counts itself) read `size_field`. Fails when it is below 4 or the table
// runs past the end of the file.
bool pe_string_table_size(const PeHeaders& h, uint32_t size_field, uint64_t file_size, uint64_t& size);

// Section `index` of the table that `head` holds. `strings` is the string
// table (its size field included), empty when the file has none. Fails on a
// long name that is not "/" and decimal digits or that points outside the
// string table, and on section bytes that lie outside the file.
bool read_pe_section(ByteSpan head, ByteSpan strings, uint64_t file_size, const PeHeaders& h, uint16_t index,
                     PeSection& out);

} // namespace rtl
