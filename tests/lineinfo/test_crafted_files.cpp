// Reports beside crafted debug files: the program's own debug sections with
// what makes a reader work or allocate far beyond the file's size added to
// them (abbreviation sets that units take in turns, aranges in descending
// order, thousands of routines naming one long range list, compressed
// sections that inflate to far more than a debug file holds, huge sparse
// files where a debug link leads). Each file is made here from the built
// program. Every report ends with the stop's code and all its lines; the
// first line still names the routine where the file's own lines allow it;
// and the work of a report in the reader's unit stays within its budget, a
// fixed multiple of the bytes it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifdef CRAFTED_ZLIB
#include <zlib.h>
#endif

#include "crafted_elf.h"
#include "harness.h"
#include "tool_output.h"
#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/lineinfo/debug_file.h>
#include <consolert/reader/reader_memory.h>
#include <consolert/reader/work_budget.h>

namespace {

namespace fs = std::filesystem;
using lineinfo_test::Bytes;
using lineinfo_test::hex;
using lineinfo_test::MadeSection;
using lineinfo_test::put;
using lineinfo_test::put_uleb;

using Sections = std::map<std::string, Bytes>;

// zlib as an SHF_COMPRESSED section: Elf64_Chdr, then the stream. `zeros`
// more zero bytes follow `bytes` in the section, streamed in.
Bytes zlib_section(const Bytes& bytes, uint64_t zeros = 0)
{
    Bytes out;
#ifdef CRAFTED_ZLIB
    put(out, 1, 4); // ELFCOMPRESS_ZLIB
    put(out, 0, 4);
    put(out, bytes.size() + zeros, 8);
    put(out, 1, 8);
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes zero_block(1 << 20, 0);
    Bytes chunk(1 << 16);
    const auto pump = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(bytes.data(), bytes.size(), Z_NO_FLUSH);
    for (uint64_t left = zeros; left > 0;) {
        const size_t n = left < zero_block.size() ? left : zero_block.size();
        pump(zero_block.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
#else
    (void)bytes;
    (void)zeros;
#endif
    return out;
}

// ---- What each case adds ----

// Six abbreviation sets of `set_size` bytes, and `units` units naming them
// in turn: a unit entry, no code range, so that every one is searched for
// an address no unit lists.
void abbrev_rotation(Sections& s, uint64_t set_size, int units)
{
    Bytes& abbrev = s[".debug_abbrev"];
    std::vector<uint64_t> set_offsets;
    for (int set = 0; set < 6; ++set) {
        set_offsets.push_back(abbrev.size());
        abbrev.insert(abbrev.end(), {0x01, 0x11, 0x00, 0x00, 0x00}); // 1: a unit entry, no attributes
        const uint64_t start = abbrev.size();
        for (uint64_t code = 2; abbrev.size() - start < set_size; ++code) {
            put_uleb(abbrev, code);
            abbrev.insert(abbrev.end(), {0x24, 0x00}); // a base type, no children
            for (int a = 0; a < 250; ++a)
                abbrev.insert(abbrev.end(), {0x03, 0x08}); // DW_AT_name, DW_FORM_string
            abbrev.insert(abbrev.end(), {0x00, 0x00});
        }
        abbrev.push_back(0);
    }
    Bytes& info = s[".debug_info"];
    for (int u = 0; u < units; ++u) {
        put(info, 9, 4); // unit length
        put(info, 4, 2); // DWARF 4
        put(info, set_offsets[u % 6], 4);
        put(info, 8, 1);
        info.push_back(1); // the unit entry
        info.push_back(0);
    }
}

// `count` .debug_aranges sets of descending units, each without tuples.
void descending_aranges(Sections& s, uint32_t count)
{
    Bytes& aranges = s[".debug_aranges"];
    for (uint32_t i = 0; i < count; ++i) {
        put(aranges, 8, 4);
        put(aranges, 2, 2);
        put(aranges, 0x40000000u - i, 4);
        put(aranges, 8, 1);
        put(aranges, 0, 1);
    }
}

// A DWARF 5 unit of `routines` subprograms, each naming one range list of
// `entries` entries that hold no address of the program.
void shared_range_list(Sections& s, uint32_t routines, uint32_t entries)
{
    Bytes& rnglists = s[".debug_rnglists"];
    const uint64_t list = rnglists.size();
    for (uint32_t i = 0; i < entries; ++i)
        rnglists.insert(rnglists.end(), {0x04, 0x01, 0x02}); // DW_RLE_offset_pair 1, 2
    rnglists.push_back(0x00);
    Bytes& abbrev = s[".debug_abbrev"];
    const uint64_t set = abbrev.size();
    abbrev.insert(abbrev.end(), {0x01, 0x11, 0x01, 0x00, 0x00});             // 1: a unit entry with children
    abbrev.insert(abbrev.end(), {0x02, 0x2e, 0x00, 0x55, 0x17, 0x00, 0x00}); // 2: a subprogram, DW_AT_ranges
    abbrev.push_back(0);
    Bytes unit;
    put(unit, 5, 2); // DWARF 5
    put(unit, 1, 1); // DW_UT_compile
    put(unit, 8, 1);
    put(unit, set, 4);
    unit.push_back(1);
    for (uint32_t i = 0; i < routines; ++i) {
        unit.push_back(2);
        put(unit, list, 4);
    }
    unit.push_back(0);
    Bytes& info = s[".debug_info"];
    put(info, unit.size(), 4);
    info.insert(info.end(), unit.begin(), unit.end());
}

// A DWARF 4 unit of `routines` subprograms whose DW_FORM_strp names point
// into `tail` bytes put at the end of .debug_str without a terminator, each
// with a code range that holds no address of the program.
void names_into_unterminated_tail(Sections& s, uint32_t routines, uint64_t tail)
{
    Bytes& str = s[".debug_str"];
    const uint64_t tail_start = str.size();
    str.resize(str.size() + tail, 'x');
    Bytes& abbrev = s[".debug_abbrev"];
    const uint64_t set = abbrev.size();
    abbrev.insert(abbrev.end(), {0x01, 0x11, 0x01, 0x00, 0x00}); // 1: a unit entry with children
    // 2: a subprogram: DW_AT_name strp, DW_AT_low_pc addr, DW_AT_high_pc data4
    abbrev.insert(abbrev.end(), {0x02, 0x2e, 0x00, 0x03, 0x0e, 0x11, 0x01, 0x12, 0x06, 0x00, 0x00});
    abbrev.push_back(0);
    Bytes unit;
    put(unit, 4, 2); // DWARF 4
    put(unit, set, 4);
    put(unit, 8, 1);
    unit.push_back(1);
    for (uint32_t i = 0; i < routines; ++i) {
        unit.push_back(2);
        put(unit, tail_start + (uint64_t{i} * 4099) % tail, 4);
        put(unit, 0x7000000000 + uint64_t{i} * 16, 8);
        put(unit, 8, 4);
    }
    unit.push_back(0);
    Bytes& info = s[".debug_info"];
    put(info, unit.size(), 4);
    info.insert(info.end(), unit.begin(), unit.end());
}

// A DWARF 5 line table of `files` file entries whose names (line_strp) all
// point into one string of `tail` bytes put at the end of .debug_line_str
// without a terminator; its one sequence holds no address of the program.
void line_files_into_one_string(Sections& s, uint32_t files, uint64_t tail)
{
    Bytes& line_str = s[".debug_line_str"];
    const uint64_t tail_start = line_str.size();
    line_str.resize(line_str.size() + tail, 'y');
    // Minimum instruction length, maximum operations, default is_stmt, line
    // base, line range, opcode base and the standard opcodes' lengths.
    Bytes header{1, 1, 1, 0xfb, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    header.insert(header.end(), {1, 0x01, 0x08, 1, '/', 'd', 0}); // one directory: DW_LNCT_path as a string
    header.insert(header.end(), {2, 0x01, 0x1f, 0x02, 0x0b});     // files: path line_strp, directory data1
    put_uleb(header, files);
    for (uint32_t i = 0; i < files; ++i) {
        put(header, tail_start + (uint64_t{i} * 4099) % tail, 4);
        header.push_back(0);
    }
    Bytes unit;
    put(unit, 5, 2); // DWARF 5
    put(unit, 8, 1);
    put(unit, 0, 1);
    put(unit, header.size(), 4);
    unit.insert(unit.end(), header.begin(), header.end());
    unit.insert(unit.end(), {0x00, 0x09, 0x02}); // DW_LNE_set_address
    put(unit, 0x7000000000, 8);
    unit.insert(unit.end(), {0x01, 0x02, 0x04, 0x00, 0x01, 0x01}); // a row, 4 bytes on, the sequence's end
    Bytes& line = s[".debug_line"];
    put(line, unit.size(), 4);
    line.insert(line.end(), unit.begin(), unit.end());
}

// `units` units, each naming an abbreviation set of its own: the sets a
// reader keeps grow with the units, not with the bytes of .debug_abbrev.
void abbrev_set_per_unit(Sections& s, uint32_t units)
{
    Bytes& abbrev = s[".debug_abbrev"];
    Bytes& info = s[".debug_info"];
    for (uint32_t u = 0; u < units; ++u) {
        const uint64_t set = abbrev.size();
        abbrev.insert(abbrev.end(), {0x01, 0x11, 0x00, 0x00, 0x00, 0x00}); // 1: a unit entry, no attributes
        put(info, 8, 4);
        put(info, 4, 2);
        put(info, set, 4);
        put(info, 8, 1);
        info.push_back(1);
    }
}

// A DWARF 4 unit of `entries` entries of one byte, whose abbreviation has
// 256 attributes of `form` (DW_FORM_implicit_const or DW_FORM_flag_present:
// values the abbreviation holds, none in the entry). Either top-level
// subprograms, whose first attribute is DW_AT_low_pc (so each is read in
// full, as a routine with code may be), or routines inlined in one
// subprogram that holds every address the program's own units do not
// (read in full where that subprogram answers).
void zero_byte_entries(Sections& s, uint32_t entries, uint8_t form, bool top_level)
{
    Bytes& abbrev = s[".debug_abbrev"];
    const uint64_t set = abbrev.size();
    abbrev.insert(abbrev.end(), {0x01, 0x11, 0x01, 0x00, 0x00}); // 1: a unit entry with children
    // 2: a subprogram of [0, 2^62), with children: DW_AT_low_pc addr, DW_AT_high_pc data8
    abbrev.insert(abbrev.end(), {0x02, 0x2e, 0x01, 0x11, 0x01, 0x12, 0x07, 0x00, 0x00});
    abbrev.insert(abbrev.end(), {0x03, top_level ? uint8_t{0x2e} : uint8_t{0x1d}, 0x00}); // 3: the entries
    for (int a = 0; a < 256; ++a) {
        abbrev.insert(abbrev.end(), {a == 0 ? uint8_t{0x11} : uint8_t{0x3b}, form}); // DW_AT_low_pc, DW_AT_decl_line
        if (form == 0x21)
            abbrev.push_back(0x05);
    }
    abbrev.insert(abbrev.end(), {0x00, 0x00, 0x00});
    Bytes unit;
    put(unit, 4, 2); // DWARF 4
    put(unit, set, 4);
    put(unit, 8, 1);
    unit.push_back(1);
    if (!top_level) {
        unit.push_back(2);
        put(unit, 0, 8);
        put(unit, uint64_t{1} << 62, 8);
    }
    unit.insert(unit.end(), entries, 3);
    unit.insert(unit.end(), {0x00, 0x00});
    Bytes& info = s[".debug_info"];
    put(info, unit.size(), 4);
    info.insert(info.end(), unit.begin(), unit.end());
}

// `bytes` pseudo-random bytes (which no compressor shrinks) after what
// section `name` holds.
void random_tail(Sections& s, const char* name, uint64_t bytes)
{
    Bytes& b = s[name];
    std::mt19937_64 rng(bytes);
    const size_t start = b.size();
    b.resize(start + bytes);
    for (size_t i = start; i + 8 <= b.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(b.data() + i, &v, 8);
    }
}

// An ELF file of `count` section headers whose names all point into one
// unterminated name table of `names_size` bytes: no build id, so it is
// turned away at the build-id place once its table is read.
Bytes unterminated_section_names(uint32_t count, uint64_t names_size)
{
    Bytes out;
    put(out, 0x464C457F, 4);
    out.insert(out.end(), {2, 1, 1, 0});
    out.resize(16, 0);
    put(out, 1, 2);  // ET_REL
    put(out, 62, 2); // x86-64
    put(out, 1, 4);
    put(out, 0, 8);               // entry
    put(out, 0, 8);               // phoff
    put(out, 64 + names_size, 8); // shoff
    put(out, 0, 4);               // flags
    put(out, 64, 2);              // ehsize
    put(out, 0, 2);               // phentsize
    put(out, 0, 2);               // phnum
    put(out, 64, 2);              // shentsize
    put(out, 0, 2);               // shnum: in header 0
    put(out, 0xFFFF, 2);          // shstrndx: in header 0
    out.resize(64 + names_size, 'x');
    for (uint32_t i = 0; i < count; ++i) {
        const bool first = i == 0;
        const bool names = i == 1;
        put(out, first ? 0 : (uint64_t{i} * 61) % names_size, 4);
        put(out, first ? 0 : names ? 3 : 1, 4); // SHT_STRTAB, SHT_PROGBITS
        put(out, 0, 8);
        put(out, 0, 8);
        put(out, names ? 64 : 0, 8);
        put(out, first ? count : names ? names_size : 0, 8);
        put(out, first ? 1 : 0, 4); // header 0: the name table's index
        put(out, 0, 4);
        put(out, 0, 8);
        put(out, 0, 8);
    }
    return out;
}

// ---- The cases ----

enum class Place {
    build_id,         // the file by build id
    third_link_place, // by debug link, behind 1 GiB files at the first two places
    behind_wrong_crc, // by debug link, behind 60 MiB files of the wrong CRC
    behind_rejected,  // by debug link, behind a 32 MiB file at the build-id place
};

struct Case {
    const char* name;
    std::function<void(Sections&)> add;
    bool compress;          // the large sections zlib-compressed
    uint64_t claimed_zeros; // compressed sections of this many zero bytes added (0: none)
    Place place;
    bool full_first_line; // the file's own lines still fit the reader's limits
    // The lookups of addresses in no unit, which visit every unit the case
    // adds, are finished within the budget (they find nothing) rather than
    // given up: true unless the case holds more work than a report may do.
    bool whole_search;
};

const Case kCases[] = {
    // Each set is scanned once, however the units take turns.
    {"AbbrevSetsInTurn", [](Sections& s) { abbrev_rotation(s, 200 << 10, 3000); }, true, 0, Place::build_id, true,
     true},
    // 120 MiB of abbreviations: more than a section may take.
    {"LargeAbbrevSetsInTurn", [](Sections& s) { abbrev_rotation(s, 20 << 20, 600); }, true, 0, Place::build_id, false,
     false},
    // 100,000 sets, read once into the index of the tuples: the lookups of
    // addresses in no unit search it, and all finish.
    {"DescendingAranges", [](Sections& s) { descending_aranges(s, 100000); }, false, 0, Place::build_id, true, true},
    // 400 million range entries: past what one lookup may test.
    {"RoutinesSharingALongRangeList", [](Sections& s) { shared_range_list(s, 100000, 4096); }, false, 0,
     Place::build_id, true, false},
    {"CompressedSectionsClaimingMuch", [](Sections&) {}, false, uint64_t{256} << 20, Place::build_id, true, true},
    {"SparseFilesAtTheDebugLinkPlaces", [](Sections&) {}, false, 0, Place::third_link_place, true, true},
    {"WrongChecksumFilesAtTheDebugLinkPlaces", [](Sections&) {}, false, 0, Place::behind_wrong_crc, true, true},
    // A quarter of a million section names scanned in a candidate turned
    // away: the file used after it keeps its whole grant.
    {"UnterminatedSectionNamesAtTheBuildIdPlace", [](Sections&) {}, false, 0, Place::behind_rejected, true, true},
    // A million names never used: only the routine that answers has its
    // name resolved, and a name scan stops at 255 bytes.
    {"NamesIntoAnUnterminatedTail", [](Sections& s) { names_into_unterminated_tail(s, 1000000, 28 << 20); }, false, 0,
     Place::build_id, true, true},
    // The same through the file names of a line table: only the entry a
    // row names is read, so the lookups of addresses in no unit all finish.
    {"LineFilesIntoOneString", [](Sections& s) { line_files_into_one_string(s, 1000000, 16 << 20); }, false, 0,
     Place::build_id, true, true},
    // 3.2 million sets: more than a section may take in memory. The index
    // is left out and every unit searched, so the lines still have names.
    {"ArangesPastTheSectionLimit", [](Sections& s) { descending_aranges(s, 3200000); }, false, 0, Place::build_id, true,
     true},
    // A million sets: the memory limit, not the units, bounds what is kept;
    // the lookups of addresses in no unit take more work than a report may.
    {"AbbrevSetPerUnit", [](Sections& s) { abbrev_set_per_unit(s, 1000000); }, false, 0, Place::build_id, true, false},
    // A megabyte of entries of one byte with 256 attributes that read
    // nothing: each attribute is charged, so the lookups that reach them
    // (addresses in no unit of the program's own) run out of budget.
    {"ZeroByteAttributesInlined", [](Sections& s) { zero_byte_entries(s, 1000000, 0x21, false); }, false, 0,
     Place::build_id, true, false},
    {"ZeroByteFlagsInlined", [](Sections& s) { zero_byte_entries(s, 1000000, 0x19, false); }, false, 0, Place::build_id,
     true, false},
    {"ZeroByteAttributesTopLevel", [](Sections& s) { zero_byte_entries(s, 1000000, 0x21, true); }, false, 0,
     Place::build_id, true, false},
    {"ZeroByteFlagsTopLevel", [](Sections& s) { zero_byte_entries(s, 1000000, 0x19, true); }, false, 0, Place::build_id,
     true, false},
    // A debug file of 30 MB, its sections zlib-compressed and two of them
    // holding 14 MiB that do not compress: inflated once per report, within
    // the memory limit.
    {"LargeCompressedDebugFile",
     [](Sections& s) {
         random_tail(s, ".debug_str", 14 << 20);
         random_tail(s, ".debug_line_str", 14 << 20);
     },
     true, 0, Place::build_id, true, true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CraftedFiles : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        root = testing::TempDir() + "lineinfo_crafted_" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/bin");
        const std::string nomalo = harness::program("nomalo");
        program = root + "/bin/nomalo";
        const std::string commands = "cd " + root + "/bin && objcopy --only-keep-debug " + nomalo +
                                     " nomalo.debug && objcopy --strip-debug --add-gnu-debuglink=nomalo.debug " +
                                     nomalo + " nomalo";
        ASSERT_EQ(std::system(commands.c_str()), 0);
        honest = lineinfo_test::read_bytes(root + "/bin/nomalo.debug");
        fs::remove(root + "/bin/nomalo.debug");
        ASSERT_TRUE(lineinfo_test::find_symbol(nomalo, "_ZN8utableau6SaisieERN3rtl8DynArrayIdEE", saisie));
        ASSERT_TRUE(lineinfo_test::find_symbol(nomalo, "main", main_routine));
        ASSERT_TRUE(lineinfo_test::find_symbol(nomalo, "__wrap_main", runtime_routine));
    }
    void TearDown() override { fs::remove_all(root); }

    // The crafted debug file: the program's debug sections with the case's
    // additions, and its build id.
    // `inflated`, when given, receives the bytes of its compressed sections
    // once inflated.
    Bytes crafted(const Case& c, uint64_t* inflated = nullptr) const
    {
        const Bytes id = lineinfo_test::build_id_of(lineinfo_test::read_bytes(program));
        Sections s;
        for (const char* name : {".debug_aranges", ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str",
                                 ".debug_line_str", ".debug_str_offsets", ".debug_addr", ".debug_rnglists"}) {
            Bytes bytes = lineinfo_test::section_bytes(honest, name);
            if (!bytes.empty() || std::string(name) == ".debug_rnglists")
                s[name] = std::move(bytes);
        }
        c.add(s);
        std::vector<MadeSection> sections{{".note.gnu.build-id", lineinfo_test::build_id_note(id), 7, 0}};
        for (const auto& [name, bytes] : s) {
            if (c.compress && bytes.size() > 4096) {
                sections.push_back({name, zlib_section(bytes), 1, 0x800});
                if (inflated != nullptr)
                    *inflated += bytes.size();
            } else {
                sections.push_back({name, bytes, 1, 0});
            }
        }
        // The claims go to sections the program's own file lacks (the first
        // of two sections of one name counts).
        if (c.claimed_zeros != 0)
            for (const char* name : {".debug_ranges", ".debug_addr", ".debug_str_offsets"})
                if (s.count(name) == 0)
                    sections.push_back({name, zlib_section({}, c.claimed_zeros), 1, 0x800});
        return lineinfo_test::make_elf(sections);
    }

    std::string root;
    std::string program;
    Bytes honest;
    lineinfo_test::Symbol saisie, main_routine, runtime_routine;
};

// `bytes`, then holes up to `size` bytes: a file that passes every check
// but its size before a checksum reads all of it.
void make_sparse(const std::string& path, const Bytes& bytes, off_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    lineinfo_test::write_bytes(path, bytes);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

const char* const kStopInput = "1\nx\n";
const char* const kFaultInput = "2\n1E308\n1E308\n\n"; // the median of an overflowing sum: 205

// A run with the peak resident memory of the program's process as the
// system counts it (the child's rusage): the allocator's overhead, the C
// library's and the kernel's pages included.
struct Measured {
    harness::Result result;
    long peak_kib = -1; // -1: not measured
};

bool have_tool(const char* check) { return std::system(check) == 0; }

Measured run_measured(const std::string& program, const char* input)
{
    Measured m;
    m.result = harness::run(program, input);
    m.peak_kib = m.result.peak_kib;
    return m;
}

// How many times the program's run opens `path` (strace); -1 when strace
// cannot trace it here.
int openings(const std::string& program, const char* input, const std::string& path, const std::string& scratch)
{
    static const bool have_strace = have_tool("strace -V >/dev/null 2>&1");
    if (!have_strace)
        return -1;
    const std::string log = scratch + "/openings";
    harness::Options options;
    options.prefix = {"strace", "-qq", "-e", "trace=openat,open", "-o", log};
    harness::run(program, input, options);
    const Bytes bytes = lineinfo_test::read_bytes(log);
    fs::remove(log);
    const std::string text(bytes.begin(), bytes.end());
    if (text.find("open") == std::string::npos)
        return -1;
    int count = 0;
    for (size_t at = text.find("\"" + path + "\""); at != std::string::npos; at = text.find("\"" + path + "\"", at + 1))
        ++count;
    return count;
}

// A whole report at the end of `text`: the code, the report line, three
// lines at least, the empty line.
bool complete_report(const std::string& text, int code)
{
    return std::regex_search(text, std::regex("Runtime error " + std::to_string(code) +
                                              " at \\$[0-9A-F]{16}\r\n(  \\$[0-9A-F]{16}[^\r\n]*\r\n){3,}\r\n$"));
}

TEST_P(CraftedFiles, ReportEndsWithItsCodeWithinTheBudget)
{
    const Case& c = GetParam();
#ifndef CRAFTED_ZLIB
    if (c.compress || c.claimed_zeros != 0)
        GTEST_SKIP() << "no zlib to make the compressed sections with";
#endif
    uint64_t inflated = 0;
    const Bytes file = crafted(c, &inflated);
    const Bytes id = lineinfo_test::build_id_of(lineinfo_test::read_bytes(program));
    const std::string dbg = root + "/lib/debug";
    const std::string by_id = dbg + "/.build-id/" + hex(id).substr(0, 2) + "/" + hex(id).substr(2) + ".debug";
    fs::create_directories(fs::path(by_id).parent_path());

    // The honest run first, its debug file by build id: the peak memory of
    // each report, above which the case's is measured.
    lineinfo_test::write_bytes(by_id, honest);
    const Measured honest_stop = run_measured(program, kStopInput);
    const Measured honest_fault = run_measured(program, kFaultInput);
    fs::remove(by_id);
    ASSERT_EQ(honest_stop.result.status, 106);
    ASSERT_EQ(honest_fault.result.status, 205);

    std::string used = by_id; // where the file the reader should use lies
    if (c.place == Place::build_id) {
        lineinfo_test::write_bytes(by_id, file);
    } else {
        // The file the link names, under the debug directory, with the
        // program's link made to name it by its CRC; at the places looked
        // at before it, what the case puts there.
        const std::string at = dbg + root + "/bin/nomalo.debug";
        used = at;
        fs::create_directories(fs::path(at).parent_path());
        lineinfo_test::write_bytes(at, file);
        Bytes image = lineinfo_test::read_bytes(program);
        lineinfo_test::SectionPlace link;
        ASSERT_TRUE(lineinfo_test::locate(image, ".gnu_debuglink", link));
        const uint32_t crc = rtl::crc32_update(0, file.data(), file.size());
        std::memcpy(image.data() + link.offset + link.size - 4, &crc, 4);
        lineinfo_test::write_bytes(program, image);
        if (c.place == Place::behind_rejected) {
            lineinfo_test::write_bytes(by_id, unterminated_section_names(262143, 16 << 20));
        } else {
            const off_t size = c.place == Place::third_link_place ? off_t{1} << 30 : off_t{60} << 20;
            make_sparse(root + "/bin/nomalo.debug", file, size);
            make_sparse(root + "/bin/.debug/nomalo.debug", file, size);
        }
    }
    SCOPED_TRACE(testing::Message() << c.name << ": a debug file of " << file.size() << " bytes");

    // The program's reports: the stop's code, every line, the first one
    // full; the memory of each no more than 64 MiB above the honest run's.
    const auto begin = std::chrono::steady_clock::now();
    const Measured measured_stop = run_measured(program, kStopInput);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    const Measured fault = run_measured(program, kFaultInput);
    const harness::Result& stop = measured_stop.result;
    EXPECT_LT(ms, 60000) << "a hang"; // not a measure of speed: tools/measure_reports.py is
    EXPECT_EQ(stop.status, 106) << stop.err;
    EXPECT_TRUE(complete_report(stop.err, 106)) << stop.err;
    EXPECT_EQ(fault.result.status, 205) << fault.result.err;
    EXPECT_TRUE(complete_report(fault.result.out, 205)) << fault.result.out;
    const long above_stop = measured_stop.peak_kib - honest_stop.peak_kib;
    const long above_fault = fault.peak_kib - honest_fault.peak_kib;
    // (A sanitized program keeps what it frees for a while: its memory is
    // not the program's.)
#if !defined(__SANITIZE_ADDRESS__)
    const bool measures_memory = honest_stop.peak_kib > 0;
#else
    const bool measures_memory = false;
#endif
    if (measures_memory) {
        EXPECT_LE(above_stop, 64 << 10) << "KiB above the honest run";
        EXPECT_LE(above_fault, 64 << 10) << "KiB above the honest run";
    }
    // The fault's report alternates between the program's frames and the C
    // library's: the debug file is opened once all the same.
    const int opened_times = openings(program, kFaultInput, used, root);
    if (opened_times >= 0) {
        EXPECT_EQ(opened_times, 1);
    }
    const size_t first = stop.err.find("\r\n") + 2;
    const std::string first_line = stop.err.substr(first, stop.err.find("\r\n", first) - first);
    if (c.full_first_line) {
        EXPECT_NE(first_line.find("  Saisie,  line 20 of nomalo/utableau.cpp"), std::string::npos) << stop.err;
    }

    // A report's lookups in this process, counted: the stop's address, the
    // return into main, and 15 addresses of the runtime (in no unit), each
    // as costly as the file makes a lookup.
    rtl::DebugDirs dirs;
    dirs.count = 1;
    rtl::assign(dirs.dir[0], dbg);
    rtl::begin_work_budget();
    rtl::reader_memory_peak = rtl::reader_memory_used;
    const uint64_t memory_before = rtl::reader_memory_used;
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 heap_before = mallinfo2();
#endif
    rtl::DebugFile debug;
    const bool opened = rtl::open_debug_file(program.c_str(), dirs, true, debug);
    std::vector<rtl::LookupOutcome> outcomes;
    if (opened) {
        std::vector<uint64_t> addresses{saisie.address + 0x10, main_routine.address + 0x10};
        for (uint64_t i = 0; i < 15; ++i)
            addresses.push_back(runtime_routine.address + 0x10 + i);
        for (const uint64_t addr : addresses) {
            rtl::ShortString func{}, source{};
            int32_t line = 0;
            outcomes.push_back(rtl::dwarf_lookup(debug.sections, *debug.tables, addr, func, source, line));
        }
    }
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // What the reader counts covers what the allocator holds for it, its
    // headers, alignment and pages included.
    const struct mallinfo2 held = mallinfo2();
    EXPECT_LE(held.uordblks + held.hblkhd, heap_before.uordblks + heap_before.hblkhd +
                                               (rtl::reader_memory_used - memory_before) + (uint64_t{64} << 10));
#endif
    rtl::close_debug_file(debug);
    const rtl::WorkBudget work = rtl::work_budget;
    const uint64_t memory = rtl::reader_memory_peak - memory_before;
    // What a report may take whatever its file: a quarter of a second of
    // the reader's work, and 64 MiB.
    EXPECT_LE(work.spent(), uint64_t{1} << 26);
    // The search's work is the report's: each section of the file used
    // inflated, at its inflated size, and the checksum of each candidate
    // turned away.
    uint64_t searched = opened ? inflated / rtl::kBytesPerUnit : 0;
    if (c.place == Place::behind_wrong_crc)
        searched += 2 * ((uint64_t{60} << 20) / rtl::kBytesPerUnit);
    EXPECT_GE(work.spent(), searched);
    EXPECT_LE(memory, uint64_t{64} << 20);
    EXPECT_EQ(opened, c.full_first_line);
    if (c.full_first_line) {
        ASSERT_EQ(outcomes.size(), 17u);
        EXPECT_EQ(outcomes[0], rtl::LookupOutcome::found);
        EXPECT_EQ(outcomes[1], rtl::LookupOutcome::found);
        const bool all_searched = std::all_of(outcomes.begin() + 2, outcomes.end(),
                                              [](rtl::LookupOutcome o) { return o == rtl::LookupOutcome::nothing; });
        EXPECT_EQ(all_searched, c.whole_search);
    }
    std::printf("%s: %zu bytes, report %lld ms; %llu work units of %llu granted (%llu bytes in memory), "
                "%llu KiB held at most; peak RSS %+ld / %+ld KiB above the honest run (106 / 205)\n",
                c.name, file.size(), static_cast<long long>(ms), static_cast<unsigned long long>(work.spent()),
                static_cast<unsigned long long>(work.granted),
                static_cast<unsigned long long>(work.report_granted / rtl::kWorkPerByte),
                static_cast<unsigned long long>(memory >> 10), above_stop, above_fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedFiles, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A fault ten callbacks deep in qsort: the report's lines alternate between
// the program and the C library, and the program's file, which holds its
// debug sections, is opened once.
TEST(CallbacksInTheCLibrary, ProgramsFileOpenedOncePerReport)
{
    const std::string probe = harness::build_program("bin", "callbackprobe");
    const harness::Result r = harness::run(probe, "");
    EXPECT_EQ(r.status, 216);
    ASSERT_TRUE(complete_report(r.out, 216)) << r.out;
    const std::string fault =
        "  \\$[0-9A-F]{16}  Compare,  line " +
        std::to_string(harness::source_line("tests/lineinfo/callbackprobe.cpp", "fault: Compare")) +
        " of tests/lineinfo/callbackprobe.cpp\r\n";
    const std::string call = "  \\$[0-9A-F]{16}  Compare,  line " +
                             std::to_string(harness::source_line("tests/lineinfo/callbackprobe.cpp", "call: qsort")) +
                             " of tests/lineinfo/callbackprobe.cpp\r\n";
    // (A sanitizer's own qsort, which carries debug information, names
    // itself.)
    const std::string library = "  \\$[0-9A-F]{16}(  (?!Compare)[^\r\n]*)?\r\n";
    EXPECT_TRUE(std::regex_search(r.out, std::regex(fault + "(" + library + ")+" + call + "(" + library + ")+" + call)))
        << r.out;
    const int opened_times = openings(probe, "", "/proc/self/exe", testing::TempDir());
    if (opened_times < 0)
        GTEST_SKIP() << "strace cannot trace the program here";
    EXPECT_EQ(opened_times, 1);
}

} // namespace
