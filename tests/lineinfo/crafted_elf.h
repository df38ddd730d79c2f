// Debug files made in the tests: an ELF64 file of named sections written
// from bytes, with the build-id note of the program they belong to, and the
// pieces of DWARF the crafted cases add to a program's own sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_fixture.h"

namespace lineinfo_test {

struct MadeSection {
    std::string name;
    Bytes bytes;
    uint32_t type = 1;  // SHT_PROGBITS
    uint64_t flags = 0; // SHF_COMPRESSED (0x800) for a section whose bytes begin with its Elf64_Chdr
};

inline void put(Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

inline void put_uleb(Bytes& b, uint64_t v)
{
    do {
        const uint8_t byte = v & 0x7F;
        v >>= 7;
        b.push_back(static_cast<uint8_t>(byte | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
}

// An ELF64 little-endian file holding `sections`, with a section-name table.
inline Bytes make_elf(const std::vector<MadeSection>& sections)
{
    Bytes names{0};
    std::vector<uint32_t> name_at;
    for (const MadeSection& s : sections) {
        name_at.push_back(static_cast<uint32_t>(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const uint32_t names_name = static_cast<uint32_t>(names.size());
    const std::string shstrtab = ".shstrtab";
    names.insert(names.end(), shstrtab.begin(), shstrtab.end());
    names.push_back(0);

    Bytes out(64, 0);
    std::vector<uint64_t> offsets;
    for (const MadeSection& s : sections) {
        while (out.size() % 8 != 0)
            out.push_back(0);
        offsets.push_back(out.size());
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    const uint64_t names_offset = out.size();
    out.insert(out.end(), names.begin(), names.end());
    while (out.size() % 8 != 0)
        out.push_back(0);
    const uint64_t shoff = out.size();
    const uint64_t count = sections.size() + 2; // the null section and the name table
    Bytes header;
    put(header, 0x464C457F, 4); // magic
    put(header, 2, 1);          // 64-bit
    put(header, 1, 1);          // little-endian
    put(header, 1, 1);          // version
    put(header, 0, 9);
    put(header, 2, 2);  // ET_EXEC
    put(header, 62, 2); // x86-64
    put(header, 1, 4);
    put(header, 0, 8); // entry
    put(header, 0, 8); // phoff
    put(header, shoff, 8);
    put(header, 0, 4);  // flags
    put(header, 64, 2); // ehsize
    put(header, 0, 2);
    put(header, 0, 2);
    put(header, 64, 2); // shentsize
    put(header, count, 2);
    put(header, count - 1, 2); // shstrndx
    std::copy(header.begin(), header.end(), out.begin());
    const auto section_header = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t offset, uint64_t size,
                                    uint64_t align) {
        put(out, name, 4);
        put(out, type, 4);
        put(out, flags, 8);
        put(out, 0, 8); // address
        put(out, offset, 8);
        put(out, size, 8);
        put(out, 0, 4); // link
        put(out, 0, 4); // info
        put(out, align, 8);
        put(out, 0, 8); // entsize
    };
    section_header(0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < sections.size(); ++i)
        section_header(name_at[i], sections[i].type, sections[i].flags, offsets[i], sections[i].bytes.size(),
                       sections[i].type == 7 ? 4 : 1);
    section_header(names_name, 3, 0, names_offset, names.size(), 1);
    return out;
}

// The GNU build-id note for `id`.
inline Bytes build_id_note(const Bytes& id)
{
    Bytes note;
    put(note, 4, 4);
    put(note, id.size(), 4);
    put(note, 3, 4); // NT_GNU_BUILD_ID
    note.insert(note.end(), {'G', 'N', 'U', 0});
    note.insert(note.end(), id.begin(), id.end());
    while (note.size() % 4 != 0)
        note.push_back(0);
    return note;
}

// The build id of an ELF file, from its .note.gnu.build-id section.
inline Bytes build_id_of(const Bytes& elf)
{
    SectionPlace p;
    if (!locate(elf, ".note.gnu.build-id", p) || p.size < 16)
        return {};
    const uint32_t n = get<uint32_t>(elf, p.offset + 4);
    return Bytes(elf.begin() + static_cast<long>(p.offset + 16), elf.begin() + static_cast<long>(p.offset + 16 + n));
}

// The bytes of section `name` of an ELF file; empty when it has none.
inline Bytes section_bytes(const Bytes& elf, const std::string& name)
{
    SectionPlace p;
    if (!locate(elf, name, p) || p.offset + p.size > elf.size())
        return {};
    return Bytes(elf.begin() + static_cast<long>(p.offset), elf.begin() + static_cast<long>(p.offset + p.size));
}

} // namespace lineinfo_test
