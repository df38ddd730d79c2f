// PE32+ image files: DOS stub, "PE\0\0" signature, COFF file header,
// optional header, section table, COFF string table. Every field is read
// through the bounds-checked reader; from a file, the headers and the string
// table are read into blocks of their own, each of a range checked against
// the file's size, and the sections are placed for the debug file's loader.
#include <consolert/image/affix.h>
#include <consolert/image/pe_container.h>

namespace rtl {

namespace {

inline constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr uint64_t kOffNewHeader = 0x3C;       // e_lfanew
inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kPe32PlusMagic = 0x20B;     // optional header of a 64-bit image
inline constexpr uint64_t kOptionalHeaderFixed = 112; // PE32+ fields before the data directories
inline constexpr uint64_t kOffImageBase = 24;         // within the optional header
inline constexpr uint64_t kOffSizeOfImage = 56;       // within the optional header, CheckSum 8 bytes after
inline constexpr uint64_t kSectionHeaderSize = 40;
inline constexpr uint64_t kSymbolSize = 18;
inline constexpr unsigned kShortNameSize = 8;
// A larger string table is not that of a file this reader serves.
inline constexpr uint64_t kMaxStringTableSize = uint64_t{16} << 20;

// The name of a section header: up to eight bytes, padded with zeros, or "/"
// and the decimal offset of a longer name in the string table.
bool section_name(ByteSpan raw, ByteSpan strings, std::string_view& out)
{
    const char* bytes = reinterpret_cast<const char*>(raw.data());
    size_t length = 0;
    while (length < kShortNameSize && bytes[length] != '\0')
        ++length;
    if (length == 0 || bytes[0] != '/') {
        out = std::string_view(bytes, length);
        return true;
    }
    if (length == 1)
        return false;
    uint64_t offset = 0;
    for (size_t i = 1; i < length; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        offset = offset * 10 + static_cast<uint64_t>(bytes[i] - '0');
    }
    // The first four bytes of the table are its size, not a name.
    if (offset < 4 || offset >= strings.size())
        return false;
    ByteReader r = make_reader(strings);
    seek(r, offset);
    out = read_name(r);
    return !r.error;
}

// The role of section `name` for the debug file's loader.
SectionPlace* place_of(std::string_view name, ContainerInfo& out)
{
    if (name == ".gnu_debuglink")
        return &out.debuglink;
    if (name == ".gnu_debugaltlink")
        return &out.debugaltlink;
    if (!has_prefix(name, ".debug_"))
        return nullptr;
    name.remove_prefix(7);
    for (int i = 0; i < kDebugSectionCount; ++i)
        if (name == kDebugSectionNames[i])
            return &out.debug[i];
    return nullptr;
}

} // namespace

bool read_pe_headers(ByteSpan head, uint64_t file_size, PeHeaders& out)
{
    out = PeHeaders{};
    ByteReader r = make_reader(head);
    if (read_u16(r) != kDosMagic)
        return false;
    seek(r, kOffNewHeader);
    seek(r, read_u32(r));
    if (read_u32(r) != kPeSignature || r.error)
        return false;
    skip(r, 2); // machine
    const uint16_t section_count = read_u16(r);
    const uint32_t time_stamp = read_u32(r);
    const uint32_t symbol_table = read_u32(r);
    const uint32_t symbol_count = read_u32(r);
    const uint16_t optional_size = read_u16(r);
    skip(r, 2); // characteristics
    if (r.error || optional_size < kOptionalHeaderFixed)
        return false;
    ByteReader optional = sub_reader(r, optional_size);
    if (r.error || read_u16(optional) != kPe32PlusMagic)
        return false;
    seek(optional, kOffImageBase);
    const uint64_t image_base = read_u64(optional);
    seek(optional, kOffSizeOfImage);
    const uint32_t size_of_image = read_u32(optional);
    skip(optional, 4); // SizeOfHeaders
    const uint32_t checksum = read_u32(optional);
    const uint64_t table = r.pos;
    skip(r, uint64_t{section_count} * kSectionHeaderSize);
    if (r.error || optional.error || head.size() > file_size)
        return false;
    uint64_t strings = 0;
    if (symbol_table != 0) {
        strings = symbol_table + uint64_t{symbol_count} * kSymbolSize;
        if (!in_file(file_size, strings, 4))
            return false;
    }
    out.image_base = image_base;
    out.section_count = section_count;
    out.section_table = table;
    out.string_table = strings;
    out.time_stamp = time_stamp;
    out.size_of_image = size_of_image;
    out.checksum = checksum;
    return true;
}

bool pe_string_table_size(const PeHeaders& h, uint32_t size_field, uint64_t file_size, uint64_t& size)
{
    size = size_field;
    return h.string_table != 0 && size_field >= 4 && in_file(file_size, h.string_table, size_field);
}

bool read_pe_section(ByteSpan head, ByteSpan strings, uint64_t file_size, const PeHeaders& h, uint16_t index,
                     PeSection& out)
{
    out = PeSection{};
    ByteReader table = make_reader(head);
    seek(table, h.section_table + uint64_t{index} * kSectionHeaderSize);
    ByteReader r = sub_reader(table, kSectionHeaderSize);
    if (table.error || index >= h.section_count)
        return false;
    PeSection s{};
    if (!section_name(ByteSpan(r.data, kShortNameSize), strings, s.name))
        return false;
    skip(r, kShortNameSize);
    s.virtual_size = read_u32(r);
    s.virtual_address = read_u32(r);
    const uint32_t raw_size = read_u32(r);
    const uint32_t raw_offset = read_u32(r);
    // The file holds SizeOfRawData bytes, rounded up to the file alignment;
    // VirtualSize, when smaller, is the section's own size.
    const uint32_t size = (s.virtual_size != 0 && s.virtual_size < raw_size) ? s.virtual_size : raw_size;
    if (size != 0) {
        if (!in_file(file_size, raw_offset, size))
            return false;
        s.offset = raw_offset;
        s.size = size;
    }
    out = s;
    return true;
}

bool read_pe_container(int64_t file, uint64_t file_size, ContainerInfo& out)
{
    out = ContainerInfo{};
    const uint64_t head_size = file_size < kMaxPeHeadersSize ? file_size : kMaxPeHeadersSize;
    uint8_t magic[2];
    // Two bytes first: most files handed here are ELF files.
    if (head_size < 2 || !read_exact(file, 0, magic, 2) || (magic[0] | magic[1] << 8) != kDosMagic)
        return false;
    Block head;
    PeHeaders h;
    if (!head.read(file, file_size, 0, head_size) || !read_pe_headers(head.span(), file_size, h))
        return false;
    Block strings;
    if (h.string_table != 0) {
        uint8_t field[4];
        uint64_t size = 0;
        if (!read_exact(file, h.string_table, field, 4))
            return false;
        const uint32_t size_field =
            uint32_t{field[0]} | uint32_t{field[1]} << 8 | uint32_t{field[2]} << 16 | uint32_t{field[3]} << 24;
        if (!pe_string_table_size(h, size_field, file_size, size) || size > kMaxStringTableSize ||
            !strings.read(file, file_size, h.string_table, size))
            return false;
    }
    set_pe_image_stamps(h.time_stamp, h.size_of_image, h.checksum, out);
    for (uint16_t i = 0; i < h.section_count; ++i) {
        PeSection s;
        if (!read_pe_section(head.span(), strings.span(), file_size, h, i, s))
            return false;
        SectionPlace* place = place_of(s.name, out);
        // A section named twice counts once: the first. A section without
        // bytes in the file is absent.
        if (place == nullptr || place->present || s.size == 0)
            continue;
        place->present = true;
        place->offset = s.offset;
        place->size = s.size;
    }
    return true;
}

} // namespace rtl
