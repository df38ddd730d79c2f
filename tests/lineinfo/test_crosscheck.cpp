// The reader against binutils' addr2line on the sample program, built with
// GCC (DWARF 5 and DWARF 4) and clang, stripped with a .gnu_debuglink, with
// compressed debug sections, and processed by dwz.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "compression_support.h"
#include "crosscheck.h"
#include "elf_fixture.h"
#include <consolert/dwarf/dwarf_lookup.h>
#include <consolert/lineinfo/debug_file.h>
#include <consolert/reader/work_budget.h>

namespace {

using lineinfo_test::check_routine;
using lineinfo_test::find_symbol;
using lineinfo_test::Symbol;

struct Sample {
    const char* file;      // the file looked up
    const char* symbols;   // the file nm reads (the debug file when stripped)
    const char* reference; // the file addr2line reads
};

const Sample kSamples[] = {
    {"sample_gcc_dwarf5", "sample_gcc_dwarf5", "sample_gcc_dwarf5"},
    {"sample_gcc_dwarf4", "sample_gcc_dwarf4", "sample_gcc_dwarf4"},
#if LINEINFO_CLANG_SAMPLE
    {"sample_clang", "sample_clang", "sample_clang"},
#endif
    {"sample_gcc_dwarf5_stripped", "sample_gcc_dwarf5.debug", "sample_gcc_dwarf5.debug"},
#ifdef LINEINFO_SAMPLE_ZLIB
    {"sample_gcc_dwarf5_zlib", "sample_gcc_dwarf5_zlib", "sample_gcc_dwarf5_zlib"},
#endif
#ifdef LINEINFO_SAMPLE_ZSTD
    {"sample_gcc_dwarf5_zstd", "sample_gcc_dwarf5_zstd", "sample_gcc_dwarf5_zstd"},
#endif
#ifdef LINEINFO_SAMPLE_DWZ
    {"sample_dwz_a", "sample_dwz_a", "sample_dwz_a"},
    // binutils does not read the DWARF 5 supplementary forms: the same
    // program before dwz is the reference.
    {"sample_sup_a", "sample_sup_a", "sample_gcc_dwarf5"},
#endif
};

const char* const kRoutines[] = {"main", "_Z6Saisiei", "_ZN6sample5twiceEi", "_Z10helper_addii", "_Z7Checkedi",
                                 // GCC's cold piece of Checked, found through the routine's ranges.
                                 "_Z7Checkedi.cold"};

std::string sample_path(const char* name) { return std::string(LINEINFO_SAMPLE_DIR) + "/" + name; }

class CrossCheck : public testing::TestWithParam<Sample> {};

TEST_P(CrossCheck, EveryAddressOfEveryRoutineMatchesAddr2line)
{
    if (const std::string reason = lineinfo_test::unreadable_compression(GetParam().file); !reason.empty())
        GTEST_SKIP() << reason;
    for (const char* routine : kRoutines) {
        const bool present = check_routine(sample_path(GetParam().file), sample_path(GetParam().symbols),
                                           sample_path(GetParam().reference), routine);
        // clang keeps the routine in one piece
        EXPECT_TRUE(present || std::string(routine).ends_with(".cold")) << routine;
    }
}

// Lecture holds two helpers inlined one inside the other: at each address
// the routines from the innermost outwards, each caller at the line of its
// call. LLVM's addr2line is the reference here: binutils' (2.40) names the
// outer routine at the first byte of an inlined range, and with clang's
// range-list indexes it loses the inlined levels of all but the first
// range.
TEST_P(CrossCheck, InlinedLevelsMatchLlvmAddr2line)
{
    if (std::string(LLVM_ADDR2LINE_PATH).empty())
        GTEST_SKIP() << "no llvm-addr2line (package llvm)";
    if (const std::string reason = lineinfo_test::unreadable_compression(GetParam().file); !reason.empty())
        GTEST_SKIP() << reason;
    // LLVM's (14) reads neither a dwz multifile nor zstd: the same program
    // before dwz or compression stands in.
    const std::string file = GetParam().file;
    const bool unread = file.starts_with("sample_dwz") || file.ends_with("_zstd");
    const std::string reference = sample_path(unread ? "sample_gcc_dwarf5" : GetParam().reference);
    EXPECT_TRUE(check_routine(sample_path(GetParam().file), sample_path(GetParam().symbols), reference, "_Z7Lecturei",
                              nullptr, LLVM_ADDR2LINE_PATH));
}

INSTANTIATE_TEST_SUITE_P(Builds, CrossCheck, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.file); });

// What the addresses of `routine` in the sample give: how many lookups gave
// up, and the most levels beyond the first one named.
struct Depths {
    int gave_up = 0;
    int most_callers = 0;
};

Depths inlined_depths(const char* sample, const char* routine)
{
    Depths depths;
    Symbol sym;
    EXPECT_TRUE(find_symbol(sample_path(sample), routine, sym)) << routine;
    for (uint64_t a = sym.address + 1; a < sym.address + sym.size; ++a) {
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        rtl::InlineCallers callers;
        if (!rtl::lookup_in_file(sample_path(sample).c_str(), a, func, source, line, nullptr, &callers)) {
            ++depths.gave_up;
            continue;
        }
        depths.most_callers = std::max(depths.most_callers, callers.count);
        if (callers.count == rtl::kMaxInlineCallers) {
            EXPECT_EQ(std::string(func.view()), "Niveau<0>");
            EXPECT_EQ(std::string(callers.levels[rtl::kMaxInlineCallers - 1].func.view()),
                      "Niveau<" + std::to_string(rtl::kMaxInlineCallers) + ">");
        }
    }
    return depths;
}

// Routines inlined deeper than the reader follows make the lookup give up
// (the line shows its address alone); 21 levels are followed, and the 16
// innermost callers are kept, as many as a report shows.
TEST(InlinedDepth, DeepNestingIsBounded)
{
    for (const char* sample : {"sample_gcc_dwarf5", "sample_clang"}) {
        if (!LINEINFO_CLANG_SAMPLE && std::string(sample) == "sample_clang")
            continue;
        SCOPED_TRACE(sample);
        const Depths deep = inlined_depths(sample, "_Z7Profondi");
        EXPECT_GT(deep.gave_up, 0);
        EXPECT_LT(deep.most_callers, rtl::kMaxInlineCallers);
        const Depths shallower = inlined_depths(sample, "_Z13Moins_Profondi");
        EXPECT_EQ(shallower.gave_up, 0);
        EXPECT_EQ(shallower.most_callers, rtl::kMaxInlineCallers);
    }
}

// The second source file lies in a directory of its own: its name comes with
// that include directory in front.
TEST(CrossCheckFiles, SecondSourceFileCarriesItsDirectory)
{
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        Symbol sym;
        ASSERT_TRUE(find_symbol(sample_path(sample.symbols), "_Z10helper_addii", sym));
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        ASSERT_TRUE(rtl::lookup_in_file(sample_path(sample.file).c_str(), sym.address + 1, func, source, line));
        EXPECT_EQ(std::string(source.view()), "tests/lineinfo/sample_lib/helper.cpp");
        EXPECT_EQ(std::string(func.view()), "helper_add");
        EXPECT_NE(line, 0);
    }
}

// The sample with the .debug_aranges tuple that covers `addr` moved to
// where no code lies: its unit is still listed, for its other addresses.
lineinfo_test::Bytes without_aranges_tuple(const lineinfo_test::Bytes& elf, uint64_t addr)
{
    using lineinfo_test::get;
    lineinfo_test::Bytes out = elf;
    lineinfo_test::SectionPlace aranges;
    if (!lineinfo_test::locate(elf, ".debug_aranges", aranges))
        return {};
    bool moved = false;
    for (size_t set = aranges.offset; set + 16 <= aranges.offset + aranges.size;) {
        const size_t end = set + 4 + get<uint32_t>(elf, set);
        for (size_t t = set + 16; t + 16 <= end; t += 16) {
            const auto start = get<uint64_t>(elf, t);
            const auto size = get<uint64_t>(elf, t + 8);
            if (addr >= start && addr - start < size) {
                const uint64_t nowhere = uint64_t{1} << 62;
                std::memcpy(out.data() + t, &nowhere, 8);
                moved = true;
            }
        }
        set = end;
    }
    return moved ? out : lineinfo_test::Bytes{};
}

// An address that .debug_aranges assigns to no unit is looked for in every
// unit, those it lists for other addresses included.
TEST(RoutineSearch, AddressLeftOutOfArangesIsFoundInItsUnit)
{
    const std::string sample = sample_path("sample_gcc_dwarf5");
    Symbol sym;
    ASSERT_TRUE(find_symbol(sample, "main", sym));
    const lineinfo_test::Bytes crafted = without_aranges_tuple(lineinfo_test::read_bytes(sample), sym.address + 1);
    ASSERT_FALSE(crafted.empty());
    const std::string path = testing::TempDir() + "aranges_" + std::to_string(getpid());
    lineinfo_test::write_bytes(path, crafted);
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    const bool found = rtl::lookup_in_file(path.c_str(), sym.address + 1, func, source, line);
    std::remove(path.c_str());
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(func.view()), "main");
    EXPECT_NE(line, 0);
}

// The large generated program (make_large_program.py): thousands of
// routines in LARGE_UNITS units, -O2 -g.
const std::string kLarge = sample_path("large_program");
constexpr int kLastUnit = LARGE_UNITS - 1;

// routine_<unit>_<index>(long) in namespace unit<unit>, as the linker names it.
std::string large_routine(int unit, int index)
{
    const std::string ns = "unit" + std::to_string(unit);
    const std::string name = "routine_" + std::to_string(unit) + "_" + std::to_string(index);
    return "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "El";
}

// Routines from the first unit to the last: every address matches
// addr2line. (Those into which GCC inlines a helper are left out: addr2line
// names the inlined routine, the reader the subprogram that holds it.)
TEST(LargeProgram, EveryAddressOfRoutinesAcrossTheUnitsMatchesAddr2line)
{
    for (int unit = 0; unit <= kLastUnit; unit += kLastUnit / 6)
        for (int index : {0, 3, 40, 63})
            EXPECT_TRUE(check_routine(kLarge, kLarge, kLarge, large_routine(unit, index)));
}

// A report of 17 lines, all in the large program and each as costly as the
// program allows (routines of the last unit, and code of no unit), in one
// work budget: every line is found and named, none given up, with its
// sections plain or compressed (whose .debug_line compresses over 200:1:
// the grant follows the inflated bytes, not the stored ones).
class LargeProgramCopies : public testing::TestWithParam<const char*> {};

TEST_P(LargeProgramCopies, SeventeenCostlyLinesFitOneReportsBudget)
{
    if (const std::string reason = lineinfo_test::unreadable_compression(GetParam()); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string path = sample_path(GetParam());
    std::vector<uint64_t> addresses;
    for (int index = 47; index < 63; ++index) {
        Symbol sym;
        ASSERT_TRUE(find_symbol(kLarge, large_routine(kLastUnit, index), sym));
        addresses.push_back(sym.address + sym.size / 2);
    }
    Symbol start;
    ASSERT_TRUE(find_symbol(kLarge, "_start", start));
    addresses.push_back(start.address + 1);
    rtl::DebugDirs dirs;
    rtl::begin_work_budget();
    rtl::DebugFile file;
    ASSERT_TRUE(rtl::open_debug_file(path.c_str(), dirs, true, file));
    int named = 0;
    for (const uint64_t addr : addresses) {
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        rtl::InlineCallers callers;
        const rtl::LookupOutcome outcome =
            rtl::dwarf_lookup(file.sections, *file.tables, addr, func, source, line, &callers);
        EXPECT_NE(outcome, rtl::LookupOutcome::failed) << std::hex << addr;
        // Where a helper was inlined, the routine is the outermost level.
        const std::string_view routine =
            callers.count > 0 ? callers.levels[callers.count - 1].func.view() : func.view();
        named += routine.find("routine_") == 0 ? 1 : 0;
    }
    rtl::close_debug_file(file);
    EXPECT_EQ(named, 16);
    EXPECT_FALSE(rtl::work_ran_out());
    std::printf("%s, 17 lines: %llu work units of %llu\n", GetParam(),
                static_cast<unsigned long long>(rtl::work_budget.spent()),
                static_cast<unsigned long long>(rtl::work_budget.granted));
}

INSTANTIATE_TEST_SUITE_P(Copies, LargeProgramCopies,
                         testing::Values("large_program", "large_program_zlib"
#ifdef LINEINFO_SAMPLE_ZSTD
                                         ,
                                         "large_program_zstd"
#endif
                                         ));

} // namespace
