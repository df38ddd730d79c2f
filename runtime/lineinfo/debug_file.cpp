// ELF64 little-endian files (x86-64): the section table, the debug sections
// and the .gnu_debuglink indirection. All header parsing goes through the
// bounds-checked reader; every read from the file is a pread of a range that
// was checked against the file's size.
#include "runtime/lineinfo/debug_file.h"

#include <cstdlib>
#include <cstring>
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
// A .gnu_debuglink section holds a file name and a CRC; the name must fit
// a path of at most 255 bytes, so anything larger is not one.
inline constexpr uint64_t kMaxDebuglinkSize = 512;

// Limits that keep a report bounded in time and memory whatever the file
// system holds. The debug files of these programs are well below 1 MiB and
// those of the C library below 10 MiB; 1 GiB leaves room for any program's
// debug file, while checksumming it takes about a second. A debug section
// read into memory is at most 256 MiB.
inline constexpr uint64_t kMaxDebugFileSize = uint64_t{1} << 30;
inline constexpr uint64_t kMaxSectionSize = uint64_t{256} << 20;
// Bytes that the process checksums over its whole life, whatever the number
// of lines and candidate files: a few full-size candidates at most.
inline constexpr uint64_t kChecksumBudget = uint64_t{4} << 30;
uint64_t checksum_budget = kChecksumBudget;

// The CRC-32 tables for eight bytes at a time ("slicing by 8"): entry[0] is
// the classic byte table, entry[k] the CRC of a byte followed by k zero
// bytes. A checksum runs at about a byte per cycle.
struct CrcTable {
    uint32_t entry[8][256];
};

constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        t.entry[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t.entry[k][i] = (t.entry[k - 1][i] >> 8) ^ t.entry[0][t.entry[k - 1][i] & 0xFF];
    return t;
}

inline constexpr CrcTable kCrcTable = make_crc_table();

struct Section {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The section headers and the section names of one file.
struct SectionTable {
    uint64_t file_size = 0;
    uint64_t count = 0;
    uint64_t entry_size = 0;
    OwnedBytes headers;
    OwnedBytes names;
};

void free_table(SectionTable& t)
{
    free_bytes(t.headers);
    free_bytes(t.names);
    t = SectionTable{};
}

ByteSpan span_of(const OwnedBytes& b) { return {b.data, static_cast<size_t>(b.size)}; }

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

bool range_ok(uint64_t file_size, uint64_t offset, uint64_t size)
{
    return offset <= file_size && size <= file_size - offset && size <= kMaxSectionSize;
}

// Reads `size` bytes at `offset` into a new block `out`.
bool read_range(int64_t fd, uint64_t file_size, uint64_t offset, uint64_t size, OwnedBytes& out)
{
    free_bytes(out);
    if (!range_ok(file_size, offset, size) || !allocate_bytes(out, size))
        return false;
    if (read_exact(fd, offset, out.data, size))
        return true;
    free_bytes(out);
    return false;
}

// Reads `size` bytes at `offset` into `out`, a buffer of at least that size.
bool read_small(int64_t fd, uint64_t file_size, uint64_t offset, uint64_t size, uint8_t* out)
{
    return range_ok(file_size, offset, size) && read_exact(fd, offset, out, size);
}

// Field `index` of section header `h` as the reader sees it.
ByteReader header_reader(const SectionTable& t, uint64_t index)
{
    ByteReader r = make_reader(span_of(t.headers));
    seek(r, index * t.entry_size);
    return r;
}

bool read_section_table(int64_t fd, uint64_t file_size, SectionTable& t)
{
    t.file_size = file_size;
    uint8_t header_bytes[kElfHeaderSize];
    if (!read_small(fd, t.file_size, 0, kElfHeaderSize, header_bytes))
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
    uint8_t first[kSectionHeaderSize];
    if (!read_small(fd, t.file_size, shoff, kSectionHeaderSize, first))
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
        ByteReader names = make_reader(span_of(t.names));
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

bool read_named_section(int64_t fd, const SectionTable& t, std::string_view name, OwnedBytes& out)
{
    Section s;
    return find_section(t, name, s) && read_range(fd, t.file_size, s.offset, s.size, out);
}

// The CRC-32 of the `size` bytes of the file, charged to the process's
// checksum budget. A file that grows or shrinks while it is read fails.
bool file_crc32(int64_t fd, uint64_t size, uint32_t& crc)
{
    if (size > checksum_budget)
        return false;
    checksum_budget -= size;
    constexpr uint64_t kBufferSize = 65536; // on the heap: a report may run short of stack
    OwnedBytes buffer;
    if (!allocate_bytes(buffer, kBufferSize))
        return false;
    uint64_t offset = 0;
    crc = 0;
    bool ok = true;
    while (ok && offset < size) {
        const uint64_t want = size - offset < kBufferSize ? size - offset : kBufferSize;
        const int64_t got = platform::read_file(fd, offset, buffer.data, want);
        ok = got > 0;
        if (ok) {
            crc = crc32_update(crc, buffer.data, static_cast<uint64_t>(got));
            offset += static_cast<uint64_t>(got);
        }
    }
    free_bytes(buffer);
    uint8_t past_end = 0;
    return ok && platform::read_file(fd, offset, &past_end, 1) == 0;
}

// Makes a zero-terminated copy of `text` in `out` (256 bytes).
void to_cstr(std::string_view text, char* out)
{
    const size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Opens the candidate debug file `name` when it is a regular file of at
// most kMaxDebugFileSize bytes whose CRC-32 is `crc`. The size is known
// before a byte is read: a huge or endless file is turned away at once.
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
    if (size <= kMaxDebugFileSize && file_crc32(fd, size, actual) && actual == crc)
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
    uint8_t bytes[kMaxDebuglinkSize];
    if (!read_small(fd, t.file_size, s.offset, s.size, bytes))
        return -1;
    ByteReader r = make_reader({bytes, static_cast<size_t>(s.size)});
    const std::string_view name = read_cstr(r);
    seek(r, (r.pos + 3) & ~uint64_t{3});
    const uint32_t crc = read_u32(r);
    // The link is a plain file name, looked for beside the image only: a
    // name with a directory in it, or an image named relative to the
    // working directory, would make the working directory (which anyone may
    // have chosen, /tmp say) a place where debug files are found.
    if (r.error || name.empty() || name.find('/') != std::string_view::npos || path.empty() || path[0] != '/')
        return -1;
    const size_t slash = path.rfind('/');
    ShortString joined{};
    assign(joined, {path.data(), slash + 1});
    if (joined.length + name.size() > kShortStringCapacity)
        return -1;
    append(joined, name);
    return open_if_crc(joined.view(), crc, linked_size);
}

// The section names, in the order of DebugSectionIndex.
inline constexpr std::string_view kSectionNames[kDebugSectionCount] = {
    ".debug_line",     ".debug_info",        ".debug_abbrev", ".debug_aranges",  ".debug_str",
    ".debug_line_str", ".debug_str_offsets", ".debug_addr",   ".debug_rnglists", ".debug_ranges",
};

// The first sections of DebugSectionIndex, which the lookup requires.
inline constexpr int kRequiredSections = 4;

bool read_debug_sections(DebugFile& f, const SectionTable& t)
{
    for (int i = 0; i < kDebugSectionCount; ++i) {
        // The others only when the units use them; absent is empty.
        if (!read_named_section(f.fd, t, kSectionNames[i], f.section[i]) && i < kRequiredSections)
            return false;
    }
    DwarfSections& s = f.sections;
    s.line = span_of(f.section[kLineSection]);
    s.info = span_of(f.section[kInfoSection]);
    s.abbrev = span_of(f.section[kAbbrevSection]);
    s.aranges = span_of(f.section[kArangesSection]);
    s.str = span_of(f.section[kStrSection]);
    s.line_str = span_of(f.section[kLineStrSection]);
    s.str_offsets = span_of(f.section[kStrOffsetsSection]);
    s.addr = span_of(f.section[kAddrSection]);
    s.rnglists = span_of(f.section[kRnglistsSection]);
    s.ranges = span_of(f.section[kRangesSection]);
    f.tables = create_routine_tables();
    return f.tables != nullptr;
}

} // namespace

bool allocate_bytes(OwnedBytes& b, uint64_t size)
{
    free_bytes(b);
    // One byte at least, so that an empty section is a block too.
    void* p = size < SIZE_MAX ? std::malloc(static_cast<size_t>(size == 0 ? 1 : size)) : nullptr;
    if (p == nullptr)
        return false;
    b.data = static_cast<uint8_t*>(p);
    b.size = size;
    return true;
}

void free_bytes(OwnedBytes& b)
{
    std::free(b.data);
    b = OwnedBytes{};
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint64_t n)
{
    const auto& t = kCrcTable.entry;
    crc = ~crc;
    for (; n >= 8; n -= 8, data += 8) {
        const uint32_t lo =
            crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; n > 0; --n, ++data)
        crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool open_debug_file(const char* path, DebugFile& file)
{
    close_debug_file(file);
    uint64_t size = 0;
    file.fd = platform::open_file(path, size);
    if (file.fd < 0 || size > kMaxDebugFileSize) {
        close_debug_file(file);
        return false;
    }
    SectionTable table;
    bool ok = read_section_table(file.fd, size, table);
    uint64_t linked_size = 0;
    const int64_t linked = ok ? open_debuglink(file.fd, table, path, linked_size) : -1;
    if (linked >= 0) {
        platform::close_file(file.fd);
        file.fd = linked;
        free_table(table);
        ok = read_section_table(file.fd, linked_size, table);
    }
    ok = ok && read_debug_sections(file, table);
    free_table(table);
    if (!ok)
        close_debug_file(file);
    return ok;
}

void close_debug_file(DebugFile& file)
{
    platform::close_file(file.fd);
    for (OwnedBytes& b : file.section)
        free_bytes(b);
    destroy_routine_tables(file.tables);
    file = DebugFile{};
}

} // namespace rtl
