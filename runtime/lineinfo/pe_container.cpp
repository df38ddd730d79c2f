// PE32+ image files: DOS stub, "PE\0\0" signature, COFF file header,
// optional header, section table, COFF string table. Every field is read
// through the bounds-checked reader over the file's bytes.
#include "runtime/lineinfo/pe_container.h"

namespace rtl {

namespace {

inline constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr uint64_t kOffNewHeader = 0x3C;       // e_lfanew
inline constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kPe32PlusMagic = 0x20B;     // optional header of a 64-bit image
inline constexpr uint64_t kOptionalHeaderFixed = 112; // PE32+ fields before the data directories
inline constexpr uint64_t kOffImageBase = 24;         // within the optional header
inline constexpr uint64_t kSectionHeaderSize = 40;
inline constexpr uint64_t kSymbolSize = 18;
inline constexpr unsigned kShortNameSize = 8;

struct CoffHeader {
    uint16_t section_count = 0;
    uint32_t symbol_table = 0;
    uint32_t symbol_count = 0;
    uint16_t optional_size = 0;
};

// The COFF string table: a 32-bit size that counts itself, then the names.
// Empty (size 0) when the file has no symbol table.
ByteReader string_table(ByteSpan file, const CoffHeader& coff)
{
    ByteReader none{file.data(), 0, 0, false};
    if (coff.symbol_table == 0)
        return none;
    ByteReader r = make_reader(file);
    seek(r, coff.symbol_table + uint64_t{coff.symbol_count} * kSymbolSize);
    const uint64_t start = r.pos;
    const uint32_t size = read_u32(r);
    if (r.error || size < 4)
        return ByteReader{file.data(), 0, 0, true};
    seek(r, start);
    ByteReader table = sub_reader(r, size);
    // A table cut short by the end of the file names nothing.
    if (r.error)
        table.error = true;
    return table;
}

// The name of a section header: up to eight bytes, padded with zeros, or "/"
// and the decimal offset of a longer name in the string table.
bool section_name(ByteSpan raw, ByteReader strings, std::string_view& out)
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
    if (strings.error || offset < 4 || offset >= strings.size)
        return false;
    seek(strings, offset);
    out = read_cstr(strings);
    return !strings.error;
}

// The named debug section that `name` selects in `pe`, if any.
FileRange* debug_slot(PeContainer& pe, std::string_view name)
{
    struct Slot {
        std::string_view name;
        FileRange PeContainer::*range;
    };
    static constexpr Slot kSlots[] = {
        {".debug_line", &PeContainer::line},
        {".debug_info", &PeContainer::info},
        {".debug_abbrev", &PeContainer::abbrev},
        {".debug_aranges", &PeContainer::aranges},
        {".debug_str", &PeContainer::str},
        {".debug_line_str", &PeContainer::line_str},
        {".debug_str_offsets", &PeContainer::str_offsets},
        {".debug_addr", &PeContainer::addr},
        {".debug_rnglists", &PeContainer::rnglists},
        {".debug_ranges", &PeContainer::ranges},
        {".gnu_debuglink", &PeContainer::debuglink},
    };
    for (const Slot& slot : kSlots)
        if (slot.name == name)
            return &(pe.*slot.range);
    return nullptr;
}

bool read_sections(ByteSpan file, ByteReader table, ByteReader strings, uint16_t count, PeContainer& pe)
{
    pe.sections.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        ByteReader h = sub_reader(table, kSectionHeaderSize);
        if (table.error)
            return false;
        PeSection s{};
        if (!section_name(ByteSpan(h.data, kShortNameSize), strings, s.name))
            return false;
        skip(h, kShortNameSize);
        s.virtual_size = read_u32(h);
        s.virtual_address = read_u32(h);
        const uint32_t raw_size = read_u32(h);
        const uint32_t raw_offset = read_u32(h);
        // The file holds SizeOfRawData bytes, rounded up to the file
        // alignment; VirtualSize, when smaller, is the section's own size.
        const uint32_t size = (s.virtual_size != 0 && s.virtual_size < raw_size) ? s.virtual_size : raw_size;
        if (size != 0) {
            if (raw_offset > file.size() || size > file.size() - raw_offset)
                return false;
            s.data = FileRange{raw_offset, size};
        }
        FileRange* slot = debug_slot(pe, s.name);
        if (slot != nullptr && slot->size == 0)
            *slot = s.data;
        pe.sections.push_back(s);
    }
    return true;
}

ByteSpan view(ByteSpan file, FileRange range)
{
    if (range.size == 0 || range.offset > file.size() || range.size > file.size() - range.offset)
        return {};
    return file.subspan(range.offset, range.size);
}

} // namespace

bool read_pe_container(ByteSpan file, PeContainer& out)
{
    out = PeContainer{};
    ByteReader r = make_reader(file);
    if (read_u16(r) != kDosMagic)
        return false;
    seek(r, kOffNewHeader);
    seek(r, read_u32(r));
    if (read_u32(r) != kPeSignature || r.error)
        return false;

    CoffHeader coff;
    skip(r, 2); // machine
    coff.section_count = read_u16(r);
    skip(r, 4); // time stamp
    coff.symbol_table = read_u32(r);
    coff.symbol_count = read_u32(r);
    coff.optional_size = read_u16(r);
    skip(r, 2); // characteristics
    if (r.error || coff.optional_size < kOptionalHeaderFixed)
        return false;

    ByteReader optional = sub_reader(r, coff.optional_size);
    if (r.error || read_u16(optional) != kPe32PlusMagic)
        return false;
    seek(optional, kOffImageBase);
    const uint64_t image_base = read_u64(optional);

    ByteReader table = sub_reader(r, uint64_t{coff.section_count} * kSectionHeaderSize);
    if (r.error || optional.error)
        return false;

    PeContainer pe;
    pe.image_base = image_base;
    if (!read_sections(file, table, string_table(file, coff), coff.section_count, pe))
        return false;
    out = std::move(pe);
    return true;
}

DwarfSections pe_dwarf_sections(ByteSpan file, const PeContainer& pe)
{
    DwarfSections s;
    s.line = view(file, pe.line);
    s.info = view(file, pe.info);
    s.abbrev = view(file, pe.abbrev);
    s.aranges = view(file, pe.aranges);
    s.str = view(file, pe.str);
    s.line_str = view(file, pe.line_str);
    s.str_offsets = view(file, pe.str_offsets);
    s.addr = view(file, pe.addr);
    s.rnglists = view(file, pe.rnglists);
    s.ranges = view(file, pe.ranges);
    return s;
}

} // namespace rtl
