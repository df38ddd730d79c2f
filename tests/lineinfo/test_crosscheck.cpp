// The reader against binutils' addr2line on the sample program, built with
// GCC (DWARF 5 and DWARF 4) and clang, and stripped with a .gnu_debuglink.
//
// Every address of each sample routine is looked up. The reader's line for
// an address is that of the last row strictly below it, which is the row
// addr2line gives for the address minus one; the routine must hold the
// address strictly inside its range, so it is compared where addr2line's
// routine at the address minus one does so too.
#include <gtest/gtest.h>

#include <string>

#include "runtime/lineinfo/lineinfo_detail.h"
#include "tool_output.h"

namespace {

using lineinfo_test::addr2line;
using lineinfo_test::base_name;
using lineinfo_test::find_symbol;
using lineinfo_test::Location;
using lineinfo_test::Symbol;

struct Sample {
    const char* file;    // the file looked up
    const char* symbols; // the file nm and addr2line read (the debug file when stripped)
};

const Sample kSamples[] = {
    {"sample_gcc_dwarf5", "sample_gcc_dwarf5"},
    {"sample_gcc_dwarf4", "sample_gcc_dwarf4"},
#if LINEINFO_CLANG_SAMPLE
    {"sample_clang", "sample_clang"},
#endif
    {"sample_gcc_dwarf5_stripped", "sample_gcc_dwarf5.debug"},
};

const char* const kRoutines[] = {"main", "_Z6Saisiei", "_ZN6sample5twiceEi", "_Z10helper_addii", "_Z7Checkedi",
                                 // GCC's cold piece of Checked, found through the routine's ranges.
                                 "_Z7Checkedi.cold"};

std::string sample_path(const char* name) { return std::string(LINEINFO_SAMPLE_DIR) + "/" + name; }

// addr2line names files with the compilation directory in front; the reader
// gives them as the line table records them, relative to the project.
bool same_file(const std::string& expected, const std::string& actual)
{
    if (actual.empty() || actual[0] == '/')
        return false;
    return expected == actual || (expected.size() > actual.size() &&
                                  expected.compare(expected.size() - actual.size(), actual.size(), actual) == 0 &&
                                  expected[expected.size() - actual.size() - 1] == '/');
}

class CrossCheck : public testing::TestWithParam<Sample> {};

TEST_P(CrossCheck, EveryAddressOfEveryRoutineMatchesAddr2line)
{
    const std::string file = sample_path(GetParam().file);
    const std::string symbols = sample_path(GetParam().symbols);
    for (const char* routine : kRoutines) {
        SCOPED_TRACE(routine);
        Symbol sym;
        const bool present = find_symbol(symbols, routine, sym);
        if (!present && std::string(routine).ends_with(".cold"))
            continue; // clang keeps the routine in one piece
        ASSERT_TRUE(present);
        ASSERT_GT(sym.size, 1u);
        std::vector<uint64_t> previous;
        for (uint64_t a = sym.address + 1; a <= sym.address + sym.size; ++a)
            previous.push_back(a - 1);
        const std::vector<Location> expected = addr2line(symbols, previous);
        ASSERT_EQ(expected.size(), previous.size());
        for (size_t i = 0; i < previous.size(); ++i) {
            const uint64_t a = previous[i] + 1;
            SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << a);
            rtl::ShortString func{}, source{};
            int32_t line = -1;
            ASSERT_TRUE(rtl::lookup_in_file(file.c_str(), a, func, source, line));
            EXPECT_EQ(line, expected[i].line);
            EXPECT_TRUE(same_file(expected[i].file, std::string(source.view())))
                << expected[i].file << " vs " << source.view();
            EXPECT_EQ(std::string(source.view()).rfind("tests/lineinfo/", 0), 0u) << source.view();
            if (a < sym.address + sym.size) {
                EXPECT_EQ(std::string(func.view()), base_name(expected[i].function));
            } else { // on the high bound: not this routine
                EXPECT_NE(std::string(func.view()), base_name(expected[i].function));
            }
        }
        // The first instruction of a routine lies on its low bound: no routine.
        rtl::ShortString func{}, source{};
        int32_t line = 0;
        ASSERT_TRUE(rtl::lookup_in_file(file.c_str(), sym.address, func, source, line));
        EXPECT_EQ(func.length, 0) << func.view();
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CrossCheck, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.file); });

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

} // namespace
