// The PE/COFF container: against what binutils read from a real MinGW-w64
// image (written out at build time), and on small images made here, whole
// and damaged; its parts on the file's bytes in memory, and the container
// the debug file's loader reads from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/image/pe_container.h>
#include <consolert/lineinfo/lineinfo_detail.h>
#include <consolert/platform/platform.h>
#include <consolert/reader/work_budget.h>

namespace {

using Bytes = std::vector<uint8_t>;

std::string sample_path(const char* name) { return std::string(PE_SAMPLE_DIR) + "/" + name; }

Bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The CRC-32 of .gnu_debuglink, bit by bit (reflected polynomial 0xEDB88320).
uint32_t crc32(const Bytes& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// A PE file's headers and sections, read from its bytes in memory with the
// container's parts.
struct PeImage {
    rtl::PeHeaders headers;
    std::vector<rtl::PeSection> sections;
};

bool read_image(const Bytes& file, PeImage& out)
{
    out = PeImage{};
    // The file's bytes as if read by the reader: they pay for its work.
    rtl::begin_work_budget();
    rtl::grant_work_for_file(file.size());
    rtl::PeHeaders h;
    if (!rtl::read_pe_headers(file, file.size(), h))
        return false;
    rtl::ByteSpan strings;
    if (h.string_table != 0) {
        uint32_t field = 0;
        std::memcpy(&field, file.data() + h.string_table, 4); // in the file: read_pe_headers checked
        uint64_t size = 0;
        if (!rtl::pe_string_table_size(h, field, file.size(), size))
            return false;
        strings = rtl::ByteSpan(file).subspan(h.string_table, size);
    }
    std::vector<rtl::PeSection> sections;
    for (uint16_t i = 0; i < h.section_count; ++i) {
        rtl::PeSection s;
        if (!rtl::read_pe_section(file, strings, file.size(), h, i, s))
            return false;
        sections.push_back(s);
    }
    out.headers = h;
    out.sections = std::move(sections);
    return true;
}

const rtl::PeSection* find(const PeImage& pe, const std::string& name)
{
    for (const rtl::PeSection& s : pe.sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The container that the debug file's loader reads from the file at `path`.
bool read_container_of(const std::string& path, rtl::ContainerInfo& info)
{
    uint64_t size = 0;
    const int64_t fd = rtl::platform::open_file(path.c_str(), size);
    if (fd < 0)
        return false;
    const rtl::SearchWorkScope search; // as the search for a debug file reads it
    const bool ok = rtl::read_pe_container(fd, size, info);
    rtl::platform::close_file(fd);
    return ok;
}

rtl::ByteSpan view(const Bytes& file, const rtl::SectionPlace& place)
{
    return place.present ? rtl::ByteSpan(file).subspan(place.offset, place.size) : rtl::ByteSpan();
}

rtl::DwarfSections dwarf_sections(const Bytes& file, const rtl::ContainerInfo& info)
{
    rtl::DwarfSections s;
    s.line = view(file, info.debug[rtl::kLineSection]);
    s.info = view(file, info.debug[rtl::kInfoSection]);
    s.abbrev = view(file, info.debug[rtl::kAbbrevSection]);
    s.aranges = view(file, info.debug[rtl::kArangesSection]);
    s.str = view(file, info.debug[rtl::kStrSection]);
    s.line_str = view(file, info.debug[rtl::kLineStrSection]);
    s.str_offsets = view(file, info.debug[rtl::kStrOffsetsSection]);
    s.addr = view(file, info.debug[rtl::kAddrSection]);
    s.rnglists = view(file, info.debug[rtl::kRnglistsSection]);
    s.ranges = view(file, info.debug[rtl::kRangesSection]);
    return s;
}

class SampleImage : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PE_HAVE_SAMPLE)
            GTEST_SKIP() << "no MinGW-w64 cross compiler at configure time: no sample image";
    }
};

// Every section as objdump lists it: the name (the long ones resolved
// through the string table), the address, the size without padding, the
// place in the file; and the image base of the optional header.
TEST_F(SampleImage, SectionTableAsObjdumpReadsIt)
{
    const Bytes file = read_bytes(sample_path("sample.exe"));
    PeImage pe;
    ASSERT_TRUE(read_image(file, pe));

    const std::vector<std::string> base = read_lines(sample_path("image_base.txt"));
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(pe.headers.image_base, std::stoull(base[0], nullptr, 16));

    const std::vector<std::string> expected = read_lines(sample_path("sections.txt"));
    ASSERT_EQ(pe.sections.size(), expected.size());
    bool long_name_seen = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        std::istringstream fields(expected[i]);
        std::string name, size, vma, offset;
        int contents = 0;
        ASSERT_TRUE(fields >> name >> size >> vma >> offset >> contents) << expected[i];
        const rtl::PeSection& s = pe.sections[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(s.name, name);
        EXPECT_EQ(pe.headers.image_base + s.virtual_address, std::stoull(vma, nullptr, 16));
        if (contents != 0) {
            EXPECT_EQ(s.size, std::stoull(size, nullptr, 16));
            EXPECT_EQ(s.offset, std::stoull(offset, nullptr, 16));
        } else { // no bytes in the file (.bss)
            EXPECT_EQ(s.size, 0u);
            EXPECT_EQ(s.virtual_size, std::stoull(size, nullptr, 16));
        }
        long_name_seen = long_name_seen || name.size() > 8;
    }
    EXPECT_TRUE(long_name_seen);

    // The loader's container places the debug sections where they are.
    rtl::ContainerInfo info;
    ASSERT_TRUE(read_container_of(sample_path("sample.exe"), info));
    const std::pair<const char*, rtl::DebugSectionIndex> debug[] = {
        {".debug_info", rtl::kInfoSection},        {".debug_line", rtl::kLineSection},
        {".debug_abbrev", rtl::kAbbrevSection},    {".debug_aranges", rtl::kArangesSection},
        {".debug_line_str", rtl::kLineStrSection}, {".debug_rnglists", rtl::kRnglistsSection}};
    for (const auto& [name, index] : debug) {
        const rtl::PeSection* s = find(pe, name);
        ASSERT_NE(s, nullptr) << name;
        const rtl::SectionPlace& place = info.debug[index];
        EXPECT_TRUE(place.present) << name;
        EXPECT_EQ(place.offset, s->offset) << name;
        EXPECT_EQ(place.size, s->size) << name;
        EXPECT_EQ(place.compression, rtl::Compression::none) << name;
    }
    EXPECT_FALSE(info.debuglink.present);
    EXPECT_FALSE(info.debugaltlink.present);
    EXPECT_EQ(info.build_id_size, 0u);
}

// The one DWARF reader on the sections found here gives addr2line's line,
// file and routine for every address of the sample's routines, in the image
// and in its separate debug file alike.
class SampleLines : public SampleImage, public testing::WithParamInterface<const char*> {};

TEST_P(SampleLines, AsAddr2lineGivesThem)
{
    const Bytes file = read_bytes(sample_path(GetParam()));
    rtl::ContainerInfo info;
    ASSERT_TRUE(read_container_of(sample_path(GetParam()), info));
    const rtl::DwarfSections dwarf = dwarf_sections(file, info);

    const std::vector<std::string> rows = read_lines(sample_path("lines.txt"));
    ASSERT_GT(rows.size(), 100u);
    std::vector<std::string> routines_seen;
    for (const std::string& row : rows) {
        std::istringstream fields(row);
        std::string routine, address, file_name, function;
        int32_t line = 0;
        ASSERT_TRUE(fields >> routine >> address >> line >> file_name) << row;
        std::getline(fields >> std::ws, function);
        SCOPED_TRACE(row);
        rtl::ShortString func{}, source{};
        int32_t got = -1;
        rtl::dwarf_lookup(dwarf, std::stoull(address, nullptr, 16), func, source, got);
        EXPECT_EQ(got, line);
        // addr2line puts the compilation directory in front of the name
        // that the line table records relative to the project.
        const std::string src(source.view());
        EXPECT_TRUE(src.rfind("tests/lineinfo/", 0) == 0 && file_name.size() >= src.size() &&
                    file_name.compare(file_name.size() - src.size(), src.size(), src) == 0)
            << src;
        if (function != "-") {
            std::string base = function.substr(0, function.find('('));
            if (base.rfind("::") != std::string::npos)
                base.erase(0, base.rfind("::") + 2);
            EXPECT_EQ(std::string(func.view()), base);
        }
        if (routines_seen.empty() || routines_seen.back() != routine)
            routines_seen.push_back(routine);
    }
    EXPECT_EQ(routines_seen.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleLines, testing::Values("sample.exe", "sample.debug"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param) == "sample.exe" ? "Image" : "SeparateDebugFile";
                         });

// The reader's debug file of a PE image (open_debug_file through
// lookup_in_file): the image itself, and for the stripped image the file
// its .gnu_debuglink names, found beside it. Every tenth row of addr2line's.
class SampleDebugFile : public SampleImage, public testing::WithParamInterface<const char*> {};

TEST_P(SampleDebugFile, GivesAddr2linesLines)
{
    const std::vector<std::string> rows = read_lines(sample_path("lines.txt"));
    ASSERT_GT(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); i += 10) {
        std::istringstream fields(rows[i]);
        std::string routine, address, file_name;
        int32_t line = 0;
        ASSERT_TRUE(fields >> routine >> address >> line >> file_name) << rows[i];
        rtl::ShortString func{}, source{};
        int32_t got = -1;
        ASSERT_TRUE(
            rtl::lookup_in_file(sample_path(GetParam()).c_str(), std::stoull(address, nullptr, 16), func, source, got))
            << rows[i];
        EXPECT_EQ(got, line) << rows[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SampleDebugFile, testing::Values("sample.exe", "sample_stripped.exe"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param) == "sample.exe" ? "Image" : "ThroughItsDebugLink";
                         });

// objcopy's stripped image keeps no DWARF and names its debug file: the
// name, zero-terminated, then at the next multiple of 4 that file's CRC-32.
TEST_F(SampleImage, StrippedImageNamesItsDebugFile)
{
    const Bytes file = read_bytes(sample_path("sample_stripped.exe"));
    rtl::ContainerInfo info;
    ASSERT_TRUE(read_container_of(sample_path("sample_stripped.exe"), info));
    for (int i = 0; i < rtl::kDebugSectionCount; ++i)
        EXPECT_FALSE(info.debug[i].present) << rtl::kDebugSectionNames[i];
    ASSERT_TRUE(info.debuglink.present);
    ASSERT_EQ(info.debuglink.size, 20u); // "sample.debug", its zero, 3 bytes of padding, the CRC
    const uint8_t* link = file.data() + info.debuglink.offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(link)), "sample.debug");
    uint32_t crc = 0;
    std::memcpy(&crc, link + 16, 4);
    EXPECT_EQ(crc, crc32(read_bytes(sample_path("sample.debug"))));
}

// The string table ends the file: cut anywhere, the file no longer reads,
// and nothing past the cut is touched (the sanitizer builds check that).
TEST_F(SampleImage, EveryTruncationFails)
{
    const Bytes file = read_bytes(sample_path("sample.exe"));
    ASSERT_FALSE(file.empty());
    PeImage pe;
    for (size_t n = 0; n < file.size(); ++n) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_FALSE(read_image(cut, pe)) << "cut at " << n;
        ASSERT_TRUE(pe.sections.empty());
    }
}

// ---- Images made here ----

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(Bytes& b, size_t at, uint64_t v)
{
    for (size_t i = 0; i < 8; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A small PE32+ image: .text, then .debug_info and .debug_line under long
// names, a second .debug_info (ignored), a section without file bytes, and
// a string table with no symbols in front of it.
struct Image {
    static constexpr size_t kPe = 0x40;
    static constexpr size_t kCoff = kPe + 4;
    static constexpr size_t kOptional = kCoff + 20;
    static constexpr size_t kOptionalSize = 240;
    static constexpr size_t kTable = kOptional + kOptionalSize;
    static constexpr size_t kSections = 5;
    static constexpr size_t kData = 0x200;
    static constexpr size_t kRaw = 0x200; // each section's bytes, file-aligned
    static constexpr size_t kStrings = kData + kSections * kRaw;

    Bytes bytes;

    size_t header(size_t i) const { return kTable + 40 * i; }

    Image() : bytes(kStrings + 4 + 24, 0)
    {
        put16(bytes, 0, 0x5A4D);
        put32(bytes, 0x3C, kPe);
        put32(bytes, kPe, 0x00004550);
        put16(bytes, kCoff, 0x8664);
        put16(bytes, kCoff + 2, kSections);
        put32(bytes, kCoff + 8, kStrings); // symbol table, of 0 symbols
        put32(bytes, kCoff + 12, 0);
        put16(bytes, kCoff + 16, kOptionalSize);
        put16(bytes, kOptional, 0x20B);
        put64(bytes, kOptional + 24, 0x140000000ull);
        const char* names[kSections] = {".text", "/4", "/16", "/4", ".bss"};
        const uint32_t virtual_sizes[kSections] = {0x123, 0x1F0, 0, 0x40, 0x1000};
        for (size_t i = 0; i < kSections; ++i) {
            std::memcpy(&bytes[header(i)], names[i], std::strlen(names[i]));
            put32(bytes, header(i) + 8, virtual_sizes[i]);
            put32(bytes, header(i) + 12, static_cast<uint32_t>(0x1000 * (i + 1)));
            if (i + 1 < kSections) {
                put32(bytes, header(i) + 16, kRaw);
                put32(bytes, header(i) + 20, static_cast<uint32_t>(kData + kRaw * i));
            }
        }
        const char strings[] = "\0\0\0\0.debug_info\0.debug_line"; // 28 bytes with the final zero
        std::memcpy(&bytes[kStrings], strings, sizeof strings);
        put32(bytes, kStrings, sizeof strings);
    }
};

TEST(MadeImage, Reads)
{
    const Image image;
    PeImage pe;
    ASSERT_TRUE(read_image(image.bytes, pe));
    EXPECT_EQ(pe.headers.image_base, 0x140000000ull);
    ASSERT_EQ(pe.sections.size(), Image::kSections);
    const char* names[] = {".text", ".debug_info", ".debug_line", ".debug_info", ".bss"};
    for (size_t i = 0; i < Image::kSections; ++i) {
        EXPECT_EQ(pe.sections[i].name, names[i]);
        EXPECT_EQ(pe.sections[i].virtual_address, 0x1000 * (i + 1));
    }
    // VirtualSize below SizeOfRawData is the section's size; 0 leaves the raw size.
    EXPECT_EQ(pe.sections[0].size, 0x123u);
    EXPECT_EQ(pe.sections[1].offset, Image::kData + Image::kRaw);
    EXPECT_EQ(pe.sections[1].size, 0x1F0u);
    EXPECT_EQ(pe.sections[2].offset, Image::kData + 2 * Image::kRaw);
    EXPECT_EQ(pe.sections[2].size, Image::kRaw);
    EXPECT_EQ(pe.sections[4].size, 0u);
    EXPECT_EQ(pe.sections[4].virtual_size, 0x1000u);

    // From a file: the first .debug_info counts, .debug_abbrev is absent.
    const std::string path = sample_path("made.exe");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    rtl::ContainerInfo info;
    ASSERT_TRUE(read_container_of(path, info));
    EXPECT_TRUE(info.debug[rtl::kInfoSection].present);
    EXPECT_EQ(info.debug[rtl::kInfoSection].offset, Image::kData + Image::kRaw);
    EXPECT_EQ(info.debug[rtl::kInfoSection].size, 0x1F0u);
    EXPECT_EQ(info.debug[rtl::kLineSection].offset, Image::kData + 2 * Image::kRaw);
    EXPECT_EQ(info.debug[rtl::kLineSection].size, Image::kRaw);
    EXPECT_FALSE(info.debug[rtl::kAbbrevSection].present);
    std::remove(path.c_str());
}

// An image of `count` sections, each named "/4": the one long name at the
// start of a string table of `names` bytes with no terminator.
Bytes long_names_image(size_t count, size_t names)
{
    const size_t table = Image::kTable;
    const size_t strings = table + 40 * count;
    Bytes b(strings + 4 + names, 'x');
    std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(strings + 4), uint8_t{0});
    put16(b, 0, 0x5A4D);
    put32(b, 0x3C, Image::kPe);
    put32(b, Image::kPe, 0x00004550);
    put16(b, Image::kCoff, 0x8664);
    put16(b, Image::kCoff + 2, static_cast<uint16_t>(count));
    put32(b, Image::kCoff + 8, static_cast<uint32_t>(strings));
    put16(b, Image::kCoff + 16, Image::kOptionalSize);
    put16(b, Image::kOptional, 0x20B);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&b[table + 40 * i], "/4", 2);
    put32(b, strings, static_cast<uint32_t>(4 + names));
    return b;
}

// Each section name is read 255 bytes at most: 1,596 names into one name of
// 15 MiB cost a few units each, not a scan of the table each.
TEST(MadeImage, ManyNamesIntoOneLongNameAreCheap)
{
    const Bytes bytes = long_names_image(1596, size_t{15} << 20);
    const std::string path = sample_path("long_names.exe");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    uint64_t size = 0;
    const int64_t fd = rtl::platform::open_file(path.c_str(), size);
    ASSERT_GE(fd, 0);
    rtl::ContainerInfo info;
    uint64_t spent = 0;
    {
        const rtl::SearchWorkScope search;
        EXPECT_TRUE(rtl::read_pe_container(fd, size, info));
        EXPECT_FALSE(rtl::work_ran_out());
        spent = rtl::work_budget.spent();
    }
    rtl::platform::close_file(fd);
    std::remove(path.c_str());
    EXPECT_FALSE(info.debug[rtl::kInfoSection].present);
    EXPECT_LE(spent, uint64_t{1596} * 64);
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
};

const Damage kDamages[] = {
    {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
    {"no PE signature", [](Bytes& b) { b[Image::kPe + 2] = 1; }},
    {"new header past the end", [](Bytes& b) { put32(b, 0x3C, static_cast<uint32_t>(b.size() - 2)); }},
    {"PE32, not PE32+", [](Bytes& b) { put16(b, Image::kOptional, 0x10B); }},
    {"optional header too short", [](Bytes& b) { put16(b, Image::kCoff + 16, 100); }},
    {"section table past the end", [](Bytes& b) { put16(b, Image::kCoff + 2, 0xFFFF); }},
    {"long name without digits", [](Bytes& b) { std::memcpy(&b[Image::kTable + 40], "/\0\0", 3); }},
    {"long name with a letter", [](Bytes& b) { std::memcpy(&b[Image::kTable + 40], "/1x", 3); }},
    {"long name into the size field", [](Bytes& b) { std::memcpy(&b[Image::kTable + 40], "/3\0", 3); }},
    {"long name past the table", [](Bytes& b) { std::memcpy(&b[Image::kTable + 40], "/28", 3); }},
    {"long name without its zero", [](Bytes& b) { put32(b, Image::kStrings, 27); }},
    {"string table size below 4", [](Bytes& b) { put32(b, Image::kStrings, 3); }},
    {"string table past the end", [](Bytes& b) { put32(b, Image::kStrings, 29); }},
    {"no symbol table for a long name", [](Bytes& b) { put32(b, Image::kCoff + 8, 0); }},
    {"symbol table past the end", [](Bytes& b) { put32(b, Image::kCoff + 12, 0x10000000); }},
    {"section bytes past the end",
     [](Bytes& b) { put32(b, Image::kTable + 40 * 2 + 20, static_cast<uint32_t>(b.size() - 0x100)); }},
    {"section offset past the end", [](Bytes& b) { put32(b, Image::kTable + 20, 0xFFFFFFF0u); }},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class MadeImageDamaged : public testing::TestWithParam<Damage> {};

TEST_P(MadeImageDamaged, DoesNotRead)
{
    Image image;
    GetParam().apply(image.bytes);
    PeImage pe;
    pe.headers.image_base = 1;
    EXPECT_FALSE(read_image(image.bytes, pe));
    EXPECT_EQ(pe.headers.image_base, 0u);
    EXPECT_TRUE(pe.sections.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MadeImageDamaged, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param.what; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
                             return name;
                         });

} // namespace
