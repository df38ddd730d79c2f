// ELF64 little-endian files (x86-64): the section table, the debug sections
// and the .gnu_debuglink indirection. All header parsing goes through the
// bounds-checked reader; every read from the file is a pread of a range that
// was checked against the file's size.
#include "runtime/lineinfo/debug_file.h"

#include <string_view>

#include "runtime/base/shortstring.h"
#include "runtime/platform/platform.h"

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
inline constexpr uint32_t kShtNobits = 8;
inline constexpr uint64_t kShfCompressed = 0x800;
// A .gnu_debuglink section holds a file name and a CRC: anything large is
// not one.
inline constexpr uint64_t kMaxDebuglinkSize = 4096;

// The CRC-32 of each byte value, for the byte-at-a-time update.
struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.entry[i] = c;
    }
    return t;
}

inline constexpr CrcTable kCrcTable = make_crc_table();

struct Section {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct SectionTable {
    uint64_t file_size = 0;
    uint64_t count = 0;
    uint64_t entry_size = 0;
    std::vector<uint8_t> headers;
    std::vector<uint8_t> names;
};

bool read_exact(int64_t fd, uint64_t offset, uint8_t* out, uint64_t n)
{
    while (n > 0) {
        const int64_t got = platform::read_file(fd, offset, out, n);
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

bool read_range(int64_t fd, uint64_t file_size, uint64_t offset, uint64_t size, std::vector<uint8_t>& out)
{
    out.clear();
    if (offset > file_size || size > file_size - offset)
        return false;
    out.resize(size);
    return read_exact(fd, offset, out.data(), size);
}

// Field `index` of section header `h` as the reader sees it.
ByteReader header_reader(const SectionTable& t, uint64_t index)
{
    ByteReader r = make_reader(t.headers);
    seek(r, index * t.entry_size);
    return r;
}

bool read_section_table(int64_t fd, uint64_t file_size, SectionTable& t)
{
    t.file_size = file_size;
    std::vector<uint8_t> header_bytes;
    if (!read_range(fd, t.file_size, 0, kElfHeaderSize, header_bytes))
        return false;
    ByteReader h = make_reader(header_bytes);
    // Magic, 64-bit class, little-endian data.
    if (read_u32(h) != 0x464C457Fu || read_u8(h) != 2 || read_u8(h) != 1)
        return false;
    seek(h, kOffShoff);
    const uint64_t shoff = read_u64(h);
    seek(h, kOffShentsize);
    t.entry_size = read_u16(h);
    seek(h, kOffShnum);
    t.count = read_u16(h);
    seek(h, kOffShstrndx);
    uint64_t names_index = read_u16(h);
    if (h.error || shoff == 0 || t.entry_size < kSectionHeaderSize)
        return false;
    // With many sections the real count and name-table index are kept in
    // section header 0.
    std::vector<uint8_t> first;
    if (!read_range(fd, t.file_size, shoff, kSectionHeaderSize, first))
        return false;
    ByteReader s0 = make_reader(first);
    if (t.count == 0) {
        seek(s0, 32);
        t.count = read_u64(s0);
    }
    if (names_index == kShnXindex) {
        seek(s0, 40);
        names_index = read_u32(s0);
    }
    if (t.count == 0 || t.count > t.file_size / t.entry_size)
        return false;
    if (!read_range(fd, t.file_size, shoff, t.count * t.entry_size, t.headers))
        return false;
    if (names_index >= t.count)
        return false;
    ByteReader n = header_reader(t, names_index);
    skip(n, 24);
    const uint64_t names_offset = read_u64(n);
    const uint64_t names_size = read_u64(n);
    return !n.error && read_range(fd, t.file_size, names_offset, names_size, t.names);
}

// The section named `name` that has contents in the file.
bool find_section(const SectionTable& t, std::string_view name, Section& out)
{
    for (uint64_t i = 0; i < t.count; ++i) {
        ByteReader h = header_reader(t, i);
        const uint32_t name_offset = read_u32(h);
        const uint32_t type = read_u32(h);
        const uint64_t flags = read_u64(h);
        skip(h, 8); // address
        const uint64_t offset = read_u64(h);
        const uint64_t size = read_u64(h);
        if (h.error)
            return false;
        ByteReader names = make_reader(t.names);
        seek(names, name_offset);
        if (read_cstr(names) != name || names.error)
            continue;
        if (type == kShtNobits || (flags & kShfCompressed) != 0)
            return false;
        if (offset > t.file_size || size > t.file_size - offset)
            return false;
        out = Section{offset, size};
        return true;
    }
    return false;
}

bool read_named_section(int64_t fd, const SectionTable& t, std::string_view name, std::vector<uint8_t>& out)
{
    Section s;
    return find_section(t, name, s) && read_range(fd, t.file_size, s.offset, s.size, out);
}

bool file_crc32(int64_t fd, uint32_t& crc)
{
    uint8_t buffer[16384];
    uint64_t offset = 0;
    crc = 0;
    for (;;) {
        const int64_t got = platform::read_file(fd, offset, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        crc = crc32_update(crc, buffer, static_cast<uint64_t>(got));
        offset += static_cast<uint64_t>(got);
    }
}

// Makes a zero-terminated copy of `text` in `out` (256 bytes).
void to_cstr(std::string_view text, char* out)
{
    const size_t n = text.size() < 255 ? text.size() : 255;
    text.copy(out, n);
    out[n] = '\0';
}

// Opens the candidate debug file `name` when its CRC-32 is `crc`.
int64_t open_if_crc(std::string_view name, uint32_t crc, uint64_t& size)
{
    if (name.empty() || name.size() > kShortStringCapacity)
        return -1;
    char path[256];
    to_cstr(name, path);
    const int64_t fd = platform::open_file(path, size);
    if (fd < 0)
        return -1;
    uint32_t actual = 0;
    if (file_crc32(fd, actual) && actual == crc)
        return fd;
    platform::close_file(fd);
    return -1;
}

// The descriptor of the file .gnu_debuglink names, or -1.
int64_t open_debuglink(int64_t fd, const SectionTable& t, std::string_view path, uint64_t& linked_size)
{
    Section s;
    if (!find_section(t, ".gnu_debuglink", s) || s.size > kMaxDebuglinkSize)
        return -1;
    std::vector<uint8_t> bytes;
    if (!read_range(fd, t.file_size, s.offset, s.size, bytes))
        return -1;
    ByteReader r = make_reader(bytes);
    const std::string_view name = read_cstr(r);
    seek(r, (r.pos + 3) & ~uint64_t{3});
    const uint32_t crc = read_u32(r);
    if (r.error || name.empty())
        return -1;
    const int64_t linked = open_if_crc(name, crc, linked_size);
    if (linked >= 0)
        return linked;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return -1;
    ShortString joined{};
    assign(joined, path.substr(0, slash + 1));
    if (joined.length + name.size() > kShortStringCapacity)
        return -1;
    append(joined, name);
    return open_if_crc(joined.view(), crc, linked_size);
}

bool read_debug_sections(DebugFile& f, const SectionTable& t)
{
    // The four the lookup requires.
    if (!read_named_section(f.fd, t, ".debug_line", f.line) || !read_named_section(f.fd, t, ".debug_info", f.info) ||
        !read_named_section(f.fd, t, ".debug_abbrev", f.abbrev) ||
        !read_named_section(f.fd, t, ".debug_aranges", f.aranges))
        return false;
    // The others only when the units use them; absent is empty.
    read_named_section(f.fd, t, ".debug_str", f.str);
    read_named_section(f.fd, t, ".debug_line_str", f.line_str);
    read_named_section(f.fd, t, ".debug_str_offsets", f.str_offsets);
    read_named_section(f.fd, t, ".debug_addr", f.addr);
    read_named_section(f.fd, t, ".debug_rnglists", f.rnglists);
    read_named_section(f.fd, t, ".debug_ranges", f.ranges);
    DwarfSections& s = f.sections;
    s.line = f.line;
    s.info = f.info;
    s.abbrev = f.abbrev;
    s.aranges = f.aranges;
    s.str = f.str;
    s.line_str = f.line_str;
    s.str_offsets = f.str_offsets;
    s.addr = f.addr;
    s.rnglists = f.rnglists;
    s.ranges = f.ranges;
    return true;
}

} // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n)
{
    crc = ~crc;
    for (uint64_t i = 0; i < n; ++i)
        crc = kCrcTable.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool open_debug_file(const char* path, DebugFile& file)
{
    close_debug_file(file);
    uint64_t size = 0;
    file.fd = platform::open_file(path, size);
    if (file.fd < 0)
        return false;
    SectionTable table;
    if (!read_section_table(file.fd, size, table)) {
        close_debug_file(file);
        return false;
    }
    uint64_t linked_size = 0;
    const int64_t linked = open_debuglink(file.fd, table, path, linked_size);
    if (linked >= 0) {
        platform::close_file(file.fd);
        file.fd = linked;
        table = SectionTable{};
        if (!read_section_table(file.fd, linked_size, table)) {
            close_debug_file(file);
            return false;
        }
    }
    if (!read_debug_sections(file, table)) {
        close_debug_file(file);
        return false;
    }
    return true;
}

void close_debug_file(DebugFile& file)
{
    platform::close_file(file.fd);
    file = DebugFile{};
}

} // namespace rtl
