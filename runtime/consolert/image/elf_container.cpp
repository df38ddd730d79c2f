// ELF64 little-endian files (x86-64): the section table, the debug sections
// with their compression headers, the links and the build-id note. All
// parsing goes through the bounds-checked reader; every read from the file
// is of a range checked against the file's size.
#include <consolert/image/affix.h>
#include <consolert/image/container.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/dwarf_reader.h>

namespace rtl {

namespace {

// Layout of the ELF64 file header and section header.
inline constexpr unsigned kElfHeaderSize = 64;
inline constexpr unsigned kSectionHeaderSize = 64;
inline constexpr unsigned kOffShoff = 40;
inline constexpr unsigned kOffShentsize = 58;
inline constexpr unsigned kOffShnum = 60;
inline constexpr unsigned kOffShstrndx = 62;
inline constexpr uint16_t kShnXindex = 0xFFFF;
inline constexpr uint32_t kShtNote = 7;
inline constexpr uint32_t kShtNobits = 8;
inline constexpr uint64_t kShfCompressed = 0x800;
// The compression header of an SHF_COMPRESSED section (Elf64_Chdr).
inline constexpr unsigned kChdrSize = 24;
inline constexpr uint32_t kElfCompressZlib = 1;
inline constexpr uint32_t kElfCompressZstd = 2;
// The header of a .zdebug_ section: "ZLIB" and the size, big-endian.
inline constexpr unsigned kZdebugHeaderSize = 12;
inline constexpr uint32_t kNtGnuBuildId = 3;
// A larger note section is not that of a file this reader serves.
inline constexpr uint64_t kMaxNoteSize = 4096;

// The role of section `name`, and whether it is a .zdebug_ one.
bool debug_role(std::string_view name, int& role, bool& zdebug)
{
    zdebug = has_prefix(name, ".zdebug_");
    if (!zdebug && !has_prefix(name, ".debug_"))
        return false;
    name.remove_prefix(zdebug ? 8 : 7);
    for (int i = 0; i < kDebugSectionCount; ++i) {
        if (name == kDebugSectionNames[i]) {
            role = i;
            return true;
        }
    }
    return false;
}

// Fills `place` for the section at `offset` of `size` bytes with `flags`,
// reading its compression header if it has one.
bool place_section(int64_t file, uint64_t file_size, uint64_t offset, uint64_t size, uint64_t flags, bool zdebug,
                   SectionPlace& place)
{
    place = SectionPlace{};
    if (!in_file(file_size, offset, size))
        return false;
    if ((flags & kShfCompressed) != 0) {
        uint8_t h[kChdrSize];
        if (size < kChdrSize || !read_exact(file, offset, h, kChdrSize))
            return false;
        ByteReader r = make_reader(h);
        const uint32_t type = read_u32(r);
        skip(r, 4);
        place.uncompressed_size = read_u64(r);
        place.compression = type == kElfCompressZlib   ? Compression::zlib
                            : type == kElfCompressZstd ? Compression::zstd
                                                       : Compression::unsupported;
        offset += kChdrSize;
        size -= kChdrSize;
    } else if (zdebug) {
        uint8_t h[kZdebugHeaderSize];
        if (size < kZdebugHeaderSize || !read_exact(file, offset, h, kZdebugHeaderSize))
            return false;
        const bool magic = h[0] == 'Z' && h[1] == 'L' && h[2] == 'I' && h[3] == 'B';
        uint64_t n = 0;
        for (int i = 4; i < 12; ++i)
            n = n << 8 | h[i];
        place.uncompressed_size = n;
        place.compression = magic ? Compression::zlib : Compression::unsupported;
        offset += kZdebugHeaderSize;
        size -= kZdebugHeaderSize;
    }
    place.present = true;
    place.offset = offset;
    place.size = size;
    return true;
}

// The GNU build-id note of a note section, if it holds one.
void find_build_id(ByteSpan notes, ContainerInfo& out)
{
    ByteReader r = make_reader(notes);
    while (!at_end(r)) {
        const uint32_t name_size = read_u32(r);
        const uint32_t desc_size = read_u32(r);
        const uint32_t type = read_u32(r);
        ByteReader name = sub_reader(r, name_size);
        skip(r, (4 - name_size % 4) % 4);
        ByteReader desc = sub_reader(r, desc_size);
        skip(r, (4 - desc_size % 4) % 4);
        if (r.error)
            return;
        const bool gnu =
            name.size == 4 && name.data[0] == 'G' && name.data[1] == 'N' && name.data[2] == 'U' && name.data[3] == 0;
        if (gnu && type == kNtGnuBuildId && desc.size > 0 && desc.size <= kMaxBuildIdSize) {
            for (uint64_t i = 0; i < desc.size; ++i)
                out.build_id[i] = desc.data[i];
            out.build_id_size = static_cast<uint8_t>(desc.size);
            return;
        }
    }
}

} // namespace

bool read_elf_container(int64_t file, uint64_t file_size, ContainerInfo& out)
{
    out = ContainerInfo{};
    uint8_t header[kElfHeaderSize];
    if (!in_file(file_size, 0, kElfHeaderSize) || !read_exact(file, 0, header, kElfHeaderSize))
        return false;
    ByteReader h = make_reader(header);
    // Magic, 64-bit class, little-endian data.
    if (read_u32(h) != 0x464C457Fu || read_u8(h) != 2 || read_u8(h) != 1)
        return false;
    seek(h, kOffShoff);
    const uint64_t shoff = read_u64(h);
    seek(h, kOffShentsize);
    const uint64_t entry_size = read_u16(h);
    seek(h, kOffShnum);
    uint64_t count = read_u16(h);
    seek(h, kOffShstrndx);
    uint64_t names_index = read_u16(h);
    if (h.error || shoff == 0 || entry_size < kSectionHeaderSize)
        return false;
    // With many sections the real count and name-table index are kept in
    // section header 0.
    uint8_t first[kSectionHeaderSize];
    if (!in_file(file_size, shoff, kSectionHeaderSize) || !read_exact(file, shoff, first, kSectionHeaderSize))
        return false;
    ByteReader s0 = make_reader(first);
    if (count == 0) {
        seek(s0, 32);
        count = read_u64(s0);
    }
    if (names_index == kShnXindex) {
        seek(s0, 40);
        names_index = read_u32(s0);
    }
    if (count == 0 || count > file_size / entry_size || names_index >= count)
        return false;
    Block headers;
    if (!headers.read(file, file_size, shoff, count * entry_size))
        return false;
    const auto header_at = [&](uint64_t index) {
        ByteReader r = make_reader(headers.span());
        seek(r, index * entry_size);
        return r;
    };
    ByteReader n = header_at(names_index);
    skip(n, 24);
    const uint64_t names_offset = read_u64(n);
    const uint64_t names_size = read_u64(n);
    Block names;
    if (n.error || !names.read(file, file_size, names_offset, names_size))
        return false;

    for (uint64_t i = 0; i < count; ++i) {
        ByteReader r = header_at(i);
        const uint32_t name_offset = read_u32(r);
        const uint32_t type = read_u32(r);
        const uint64_t flags = read_u64(r);
        skip(r, 8); // address
        const uint64_t offset = read_u64(r);
        const uint64_t size = read_u64(r);
        if (r.error)
            return false;
        if (type == kShtNobits)
            continue; // no contents in this file (the code, in a debug file)
        ByteReader nr = make_reader(names.span());
        seek(nr, name_offset);
        const std::string_view name = read_name(nr);
        if (nr.error)
            continue;
        int role = 0;
        bool zdebug = false;
        SectionPlace* place = nullptr;
        if (debug_role(name, role, zdebug))
            place = &out.debug[role];
        else if (name == ".gnu_debuglink")
            place = &out.debuglink;
        else if (name == ".gnu_debugaltlink")
            place = &out.debugaltlink;
        if (place != nullptr) {
            // A section named twice counts once: the first.
            if (!place->present && !place_section(file, file_size, offset, size, flags, zdebug, *place))
                *place = SectionPlace{};
        } else if (type == kShtNote && out.build_id_size == 0 && size <= kMaxNoteSize) {
            Block notes;
            if (notes.read(file, file_size, offset, size))
                find_build_id(notes.span(), out);
        }
    }
    return true;
}

} // namespace rtl
