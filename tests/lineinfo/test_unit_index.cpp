// The line search through the units' index against the scan of every
// line-number program in section order: the same answer at every address of
// the samples' and generated programs' code (both compilers, -O0 and -O2,
// compressed sections, dwz), and much less work where the answering
// program comes late in .debug_line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compression_support.h"
#include "elf_fixture.h"
#include "tool_output.h"
#include <consolert/dwarf/dwarf_aranges.h>
#include <consolert/dwarf/dwarf_line.h>
#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/dwarf/dwarf_routine.h>
#include <consolert/lineinfo/debug_file.h>
#include <consolert/lineinfo/lineinfo_detail.h>
#include <consolert/reader/work_budget.h>

namespace {

std::string sample_path(const std::string& name) { return std::string(LINEINFO_SAMPLE_DIR) + "/" + name; }

// The addresses of an image's code: its .text section, with a few bytes to
// spare on each side.
bool code_range(const std::string& image, uint64_t& low, uint64_t& high)
{
    const lineinfo_test::Bytes elf = lineinfo_test::read_bytes(image);
    lineinfo_test::SectionPlace text;
    if (elf.size() < 64 || !lineinfo_test::locate(elf, ".text", text))
        return false;
    const auto address = lineinfo_test::get<uint64_t>(elf, text.header + 16);
    low = address - 16;
    high = address + text.size + 16;
    return true;
}

struct Answer {
    bool found = false;
    int32_t line = 0;
    std::string source;

    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a)
{
    return out << (a.found ? "line " + std::to_string(a.line) + " of " + a.source : std::string("no answer"));
}

// One lookup with a budget of its own, large enough for any scan here.
Answer line_of(const rtl::DwarfSections& s, uint64_t addr, rtl::LineUnits* units, const rtl::UnitIndex* index)
{
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 40);
    Answer a;
    rtl::ShortString source{};
    a.found = rtl::find_line(s, addr, source, a.line, units, index);
    a.source = std::string(source.view());
    return a;
}

struct Program {
    const char* file; // the file looked up
    uint64_t stride;  // every address, or one in this many
};

class IndexAgainstScan : public testing::TestWithParam<Program> {};

// Every address (or every stride-th) of the code: the indexed search, with
// the summaries a report keeps from one lookup to the next, answers as the
// scan without either does.
TEST_P(IndexAgainstScan, SameAnswerAtEveryAddress)
{
    const Program& p = GetParam();
    if (const std::string reason = lineinfo_test::unreadable_compression(p.file); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string path = sample_path(p.file);
    uint64_t low = 0;
    uint64_t high = 0;
    ASSERT_TRUE(code_range(path, low, high)) << path;
    // The scan on sections read whole, the index on sections all read by
    // parts as the lookups touch them; one file open at a time, as the
    // reader's one memory limit holds both.
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    std::vector<Answer> scanned;
    {
        rtl::DebugFile whole;
        const uint64_t threshold = rtl::min_parted_section_size;
        rtl::min_parted_section_size = UINT64_MAX;
        const bool whole_opened = rtl::open_debug_file(path.c_str(), dirs, true, whole);
        rtl::min_parted_section_size = threshold;
        ASSERT_TRUE(whole_opened) << path;
        rtl::grant_work(uint64_t{1} << 40);
        for (uint64_t addr = low; addr < high; addr += p.stride)
            scanned.push_back(line_of(whole.sections, addr, nullptr, nullptr));
        rtl::close_debug_file(whole);
    }
    rtl::DebugFile parted;
    const uint64_t threshold = rtl::min_parted_section_size;
    rtl::min_parted_section_size = 0;
    const bool parted_opened = rtl::open_debug_file(path.c_str(), dirs, true, parted);
    rtl::min_parted_section_size = threshold;
    ASSERT_TRUE(parted_opened) << path;
    rtl::grant_work(uint64_t{1} << 40);
    const rtl::UnitIndex& index = rtl::unit_index(parted.sections, *parted.tables);
    ASSERT_TRUE(index.usable);
    // The index knows the ranges of most programs: else it would pass over
    // nothing and the comparison would show nothing.
    uint64_t named = 0;
    for (uint64_t i = 0; i < index.unit_count; ++i)
        named += index.units[i].line_unit != rtl::kNoLineUnit && index.units[i].gives_ranges ? 1 : 0;
    EXPECT_GT(named * 2, index.line_count);
    rtl::LineUnits units;
    uint64_t compared = 0;
    uint64_t answered = 0;
    int mismatches = 0;
    for (uint64_t addr = low; addr < high && mismatches < 10; addr += p.stride) {
        const Answer& scan = scanned[compared];
        const Answer indexed = line_of(parted.sections, addr, &units, &index);
        ++compared;
        answered += scan.found ? 1 : 0;
        if (!(scan == indexed)) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "at 0x" << addr << ": scan " << scan << ", index " << indexed;
        }
    }
    EXPECT_FALSE(rtl::parts_failed(parted.sections));
    rtl::clear_line_units(units);
    rtl::close_debug_file(parted);
    EXPECT_GT(answered, compared / 2);
    std::printf("%s: %llu addresses compared, %llu with a line\n", p.file, static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(answered));
}

const Program kPrograms[] = {
    {"sample_gcc_dwarf5", 1},
    {"sample_gcc_dwarf4", 1},
#if LINEINFO_CLANG_SAMPLE
    {"sample_clang", 1},
#endif
    {"sample_gcc_dwarf5_stripped", 1},
#ifdef LINEINFO_SAMPLE_ZLIB
    {"sample_gcc_dwarf5_zlib", 1},
#endif
#ifdef LINEINFO_SAMPLE_ZSTD
    {"sample_gcc_dwarf5_zstd", 1},
#endif
#ifdef LINEINFO_SAMPLE_DWZ
    {"sample_dwz_a", 1},
    {"sample_sup_a", 1},
    {"generated_gcc_O2_dwz", 1},
#endif
    {"generated_gcc_O0", 1},
    {"generated_gcc_O2", 1},
#if LINEINFO_CLANG_SAMPLE
    {"generated_clang_O0", 1},
    {"generated_clang_O2", 1},
#endif
#ifdef LINEINFO_SAMPLE_ZLIB
    {"generated_gcc_O2_zlib", 1},
#endif
#ifdef LINEINFO_SAMPLE_ZSTD
    {"generated_gcc_O2_zstd", 1},
#endif
    // The tests' large program: one address in 151.
    {"large_program", 151},
};

INSTANTIATE_TEST_SUITE_P(Programs, IndexAgainstScan, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.file); });

// An address in the large program's last unit: the scan runs every program
// before that unit's, the index that one alone (and those it cannot tell
// anything of). Counted in work units.
TEST(UnitIndex, RunsTheAnsweringProgramAlone)
{
    const std::string path = sample_path("large_program");
    // routine_<last>_50(long) in namespace unit<last>.
    const std::string ns = "unit" + std::to_string(LARGE_UNITS - 1);
    const std::string name = "routine_" + std::to_string(LARGE_UNITS - 1) + "_50";
    lineinfo_test::Symbol sym;
    ASSERT_TRUE(lineinfo_test::find_symbol(
        path, "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "El", sym));
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    rtl::DebugFile file;
    ASSERT_TRUE(rtl::open_debug_file(path.c_str(), dirs, true, file));
    rtl::grant_work(uint64_t{1} << 40);
    const rtl::UnitIndex& index = rtl::unit_index(file.sections, *file.tables);
    const uint64_t addr = sym.address + sym.size / 2;
    const Answer scan = line_of(file.sections, addr, nullptr, nullptr);
    const uint64_t scan_work = rtl::work_budget.spent();
    const Answer indexed = line_of(file.sections, addr, nullptr, &index);
    const uint64_t index_work = rtl::work_budget.spent();
    rtl::close_debug_file(file);
    EXPECT_TRUE(scan.found);
    EXPECT_EQ(scan, indexed);
    EXPECT_LT(index_work * 20, scan_work) << "index " << index_work << ", scan " << scan_work;
    std::printf("work units: scan %llu, index %llu\n", static_cast<unsigned long long>(scan_work),
                static_cast<unsigned long long>(index_work));
}

// The bytes of a section read by parts so far (all of it when it is held
// whole).
uint64_t part_bytes_read(const rtl::DwarfSections& s, rtl::Part part, uint64_t size)
{
    const rtl::SectionParts& p = s.parts[static_cast<int>(part)];
    if (!p.lazy)
        return size;
    uint64_t granules = 0;
    for (uint64_t i = 0; i < (p.size + rtl::kPartGranule - 1) / rtl::kPartGranule; ++i)
        granules += (p.read[i / 8] >> (i % 8)) & 1;
    return granules * rtl::kPartGranule;
}

// A lookup in the large program's last unit reads that unit's entries and
// line program, and the headers and unit entries of the others: a small
// part of .debug_info and .debug_line. Its copies with compressed sections
// are inflated whole.
TEST(SectionParts, ALookupReadsWhatItTouches)
{
    const std::string path = sample_path("large_program");
    const std::string ns = "unit" + std::to_string(LARGE_UNITS - 1);
    const std::string name = "routine_" + std::to_string(LARGE_UNITS - 1) + "_51";
    lineinfo_test::Symbol sym;
    ASSERT_TRUE(lineinfo_test::find_symbol(
        path, "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "El", sym));
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    rtl::DebugFile file;
    ASSERT_TRUE(rtl::open_debug_file(path.c_str(), dirs, true, file));
    const rtl::DwarfSections& s = file.sections;
    EXPECT_EQ(part_bytes_read(s, rtl::Part::info, s.info.size()), 0u);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    ASSERT_EQ(rtl::dwarf_lookup(s, *file.tables, sym.address + sym.size / 2, func, source, line),
              rtl::LookupOutcome::found);
    EXPECT_EQ(std::string(func.view()), name);
    const uint64_t info = part_bytes_read(s, rtl::Part::info, s.info.size());
    const uint64_t lines = part_bytes_read(s, rtl::Part::line, s.line.size());
    const uint64_t strings = part_bytes_read(s, rtl::Part::str, s.str.size());
    EXPECT_LT(info * 10, s.info.size()) << info;
    EXPECT_LT(lines * 10, s.line.size()) << lines;
    EXPECT_LT(strings * 10, s.str.size()) << strings;
    std::printf("read: .debug_info %llu of %zu, .debug_line %llu of %zu, .debug_str %llu of %zu\n",
                static_cast<unsigned long long>(info), s.info.size(), static_cast<unsigned long long>(lines),
                s.line.size(), static_cast<unsigned long long>(strings), s.str.size());
    rtl::close_debug_file(file);
}

// The lookups of one report keep what they learn of the unit they walked
// and the line program they ran last: lookups in one unit, in any order,
// answer as each lookup alone does.
TEST(UnitIndex, LookupsOfOneReportAnswerAsEachAlone)
{
    const std::string path = sample_path("large_program");
    const std::string ns = "unit" + std::to_string(LARGE_UNITS - 1);
    std::vector<uint64_t> addresses;
    for (int index = 0; index < 100; index += 3) {
        const std::string name = "routine_" + std::to_string(LARGE_UNITS - 1) + "_" + std::to_string(index);
        lineinfo_test::Symbol sym;
        ASSERT_TRUE(lineinfo_test::find_symbol(
            path, "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "El", sym));
        addresses.push_back(sym.address + sym.size / 2);
        addresses.push_back(sym.address + 1);
    }
    // Backwards, then forwards, then in turns from both ends.
    std::vector<uint64_t> order(addresses.rbegin(), addresses.rend());
    order.insert(order.end(), addresses.begin(), addresses.end());
    for (size_t i = 0; i < addresses.size() / 2; ++i) {
        order.push_back(addresses[i]);
        order.push_back(addresses[addresses.size() - 1 - i]);
    }
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    rtl::DebugFile file;
    ASSERT_TRUE(rtl::open_debug_file(path.c_str(), dirs, true, file));
    rtl::grant_work(uint64_t{1} << 40);
    for (const uint64_t addr : order) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << addr);
        rtl::ShortString func{}, source{}, alone_func{}, alone_source{};
        int32_t line = 0;
        int32_t alone_line = 0;
        rtl::InlineCallers callers;
        rtl::InlineCallers alone_callers;
        const rtl::LookupOutcome kept =
            rtl::dwarf_lookup(file.sections, *file.tables, addr, func, source, line, &callers);
        rtl::RoutineTables* fresh = rtl::create_routine_tables();
        ASSERT_NE(fresh, nullptr);
        const rtl::LookupOutcome alone =
            rtl::dwarf_lookup(file.sections, *fresh, addr, alone_func, alone_source, alone_line, &alone_callers);
        rtl::destroy_routine_tables(fresh);
        EXPECT_EQ(kept, rtl::LookupOutcome::found);
        EXPECT_EQ(kept, alone);
        EXPECT_EQ(std::string(func.view()), std::string(alone_func.view()));
        EXPECT_EQ(std::string(source.view()), std::string(alone_source.view()));
        EXPECT_EQ(line, alone_line);
        ASSERT_EQ(callers.count, alone_callers.count);
        for (int level = 0; level < callers.count; ++level) {
            EXPECT_EQ(std::string(callers.levels[level].func.view()),
                      std::string(alone_callers.levels[level].func.view()));
            EXPECT_EQ(callers.levels[level].line, alone_callers.levels[level].line);
        }
    }
    rtl::close_debug_file(file);
}

// The sorted tuples of .debug_aranges give the unit of the first tuple in
// the section that holds an address, as the pass over the sets does:
// overlapping tuples, empty ones, sets ended early and sets passed over.
TEST(ArangesIndex, FirstTupleInTheSectionAnswers)
{
    std::vector<uint8_t> aranges;
    const auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            aranges.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    };
    uint32_t seed = 12345;
    const auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int set = 0; set < 60; ++set) {
        const size_t start = aranges.size();
        put(0, 4);                     // length, set below
        put(set % 17 == 5 ? 4 : 2, 2); // a version this reader does not take now and then
        put(static_cast<uint64_t>(set) * 0x100, 4);
        aranges.push_back(8);
        aranges.push_back(0);
        put(0, 4); // padding to 16
        const uint32_t tuples = 1 + next(6);
        for (uint32_t i = 0; i < tuples; ++i) {
            put(0x1000 + next(0x1000), 8);
            put(next(5) == 0 ? 0 : next(0x100), 8);
        }
        if (set % 7 == 3) {
            put(0, 16); // ended early: the next tuple is not read
            put(0x1800, 8);
            put(0x100, 8);
        }
        put(0, 16);
        const uint32_t length = static_cast<uint32_t>(aranges.size() - start - 4);
        for (int i = 0; i < 4; ++i)
            aranges[start + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    rtl::DwarfSections s;
    s.aranges = aranges;
    rtl::begin_work_budget();
    rtl::grant_work(uint64_t{1} << 30);
    rtl::ArangesIndex index;
    rtl::build_aranges_index(s, index);
    ASSERT_TRUE(index.usable);
    int found = 0;
    for (uint64_t addr = 0xF00; addr < 0x2200; ++addr) {
        uint64_t scanned = UINT64_MAX;
        uint64_t indexed = UINT64_MAX;
        const bool by_scan = rtl::find_aranges_unit(s, addr, scanned);
        ASSERT_EQ(rtl::find_aranges_unit(s, addr, indexed, &index), by_scan) << std::hex << addr;
        EXPECT_EQ(indexed, scanned) << std::hex << addr;
        found += by_scan ? 1 : 0;
    }
    EXPECT_GT(found, 1000);
    rtl::clear_aranges_index(index);
}

// A part that cannot be read when a lookup touches it (the file cut short
// since it was opened) fails that lookup: no line rests on bytes that are
// not the file's.
TEST(SectionParts, AReadThatFailsFailsTheLookup)
{
    const std::string path = testing::TempDir() + "cut_large_program";
    std::filesystem::copy_file(sample_path("large_program"), path, std::filesystem::copy_options::overwrite_existing);
    const std::string ns = "unit" + std::to_string(LARGE_UNITS - 1);
    const std::string name = "routine_" + std::to_string(LARGE_UNITS - 1) + "_51";
    lineinfo_test::Symbol sym;
    ASSERT_TRUE(lineinfo_test::find_symbol(
        path, "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "El", sym));
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    rtl::DebugFile file;
    ASSERT_TRUE(rtl::open_debug_file(path.c_str(), dirs, true, file));
    ASSERT_TRUE(file.sections.parts != nullptr && file.sections.parts[static_cast<int>(rtl::Part::info)].lazy);
    std::filesystem::resize_file(path, 4096);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_EQ(rtl::dwarf_lookup(file.sections, *file.tables, sym.address + sym.size / 2, func, source, line),
              rtl::LookupOutcome::failed);
    EXPECT_EQ(func.length, 0);
    EXPECT_EQ(source.length, 0);
    rtl::close_debug_file(file);
    std::filesystem::remove(path);
}

// An image file past the size a separate debug file may have still gives
// the lines its own debug sections hold: they are read by parts, and the
// image is never checksummed.
TEST(SectionParts, ALargeImageIsRead)
{
    const std::string path = testing::TempDir() + "grown_sample";
    std::filesystem::copy_file(sample_path("sample_gcc_dwarf5"), path,
                               std::filesystem::copy_options::overwrite_existing);
    lineinfo_test::Symbol sym;
    ASSERT_TRUE(lineinfo_test::find_symbol(path, "main", sym));
    // Holes after the last section: the file takes more than a debug file
    // may, its sections unmoved.
    std::filesystem::resize_file(path, rtl::kMaxDebugFileSize + (uint64_t{1} << 20));
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_TRUE(rtl::lookup_in_file(path.c_str(), sym.address + sym.size / 2, func, source, line));
    EXPECT_EQ(std::string(func.view()), "main");
    EXPECT_NE(line, 0);
    std::filesystem::remove(path);
}

} // namespace
