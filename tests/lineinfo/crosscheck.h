// The reader against binutils' addr2line, routine by routine.
//
// Every address of a routine is looked up. The reader's line for an address
// is that of the last row strictly below it, which is the row addr2line
// gives for the address minus one; the routine must hold the address
// strictly inside its range, so it is compared where addr2line's routine at
// the address minus one does so too; there the routines inlined at the
// address are compared with addr2line -i's, level by level.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_output.h"
#include <consolert/lineinfo/lineinfo_detail.h>

namespace lineinfo_test {

// addr2line names files with the compilation directory in front; the reader
// gives them as the line table records them, relative to the project.
inline bool same_file(const std::string& expected, const std::string& actual)
{
    if (actual.empty() || actual[0] == '/')
        return false;
    return expected == actual || (expected.size() > actual.size() &&
                                  expected.compare(expected.size() - actual.size(), actual.size(), actual) == 0 &&
                                  expected[expected.size() - actual.size() - 1] == '/');
}

// The levels beyond the first, as addr2line -i gives them: each routine
// outwards with the line and file of the call of the one inside it.
inline void check_callers(const std::vector<Location>& expected, const rtl::InlineCallers& callers)
{
    ASSERT_EQ(static_cast<size_t>(callers.count) + 1, expected.size());
    for (int level = 0; level < callers.count; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level + 1);
        const Location& want = expected[static_cast<size_t>(level) + 1];
        const rtl::CallerLine& got = callers.levels[level];
        EXPECT_EQ(std::string(got.func.view()), base_name(want.function));
        EXPECT_EQ(got.line, want.line);
        EXPECT_TRUE(same_file(want.file, std::string(got.source.view()))) << want.file << " vs " << got.source.view();
    }
}

// Looks every address of `routine` up in the image file `file` (its debug
// file found in `dirs`, or the default directories) and compares the answer
// with addr2line's on `reference`; `symbols` is the file nm reads the
// routine's address and size from. Returns false (after a failure) when the
// routine is not in `symbols`. `tool` is the addr2line run.
inline bool check_routine(const std::string& file, const std::string& symbols, const std::string& reference,
                          const std::string& routine, const rtl::DebugDirs* dirs = nullptr,
                          const std::string& tool = ADDR2LINE_PATH)
{
    SCOPED_TRACE(routine);
    Symbol sym;
    if (!find_symbol(symbols, routine, sym))
        return false;
    EXPECT_GT(sym.size, 1u);
    std::vector<uint64_t> previous;
    for (uint64_t a = sym.address + 1; a <= sym.address + sym.size; ++a)
        previous.push_back(a - 1);
    const std::vector<std::vector<Location>> levels = addr2line_inlined(reference, previous, tool);
    EXPECT_EQ(levels.size(), previous.size());
    for (size_t i = 0; i < previous.size() && i < levels.size(); ++i) {
        const uint64_t a = previous[i] + 1;
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << a);
        if (levels[i].empty()) {
            ADD_FAILURE() << "no answer from addr2line";
            continue;
        }
        const Location& expected = levels[i].front();
        rtl::ShortString func{}, source{};
        int32_t line = -1;
        rtl::InlineCallers callers;
        if (!rtl::lookup_in_file(file.c_str(), a, func, source, line, dirs, &callers)) {
            ADD_FAILURE() << "no debug file for " << file;
            return true;
        }
        EXPECT_EQ(line, expected.line);
        EXPECT_TRUE(same_file(expected.file, std::string(source.view()))) << expected.file << " vs " << source.view();
        EXPECT_EQ(std::string(source.view()).rfind("tests/lineinfo/", 0), 0u) << source.view();
        if (a < sym.address + sym.size) {
            EXPECT_EQ(std::string(func.view()), base_name(expected.function));
            check_callers(levels[i], callers);
        } else { // on the high bound: not this routine
            EXPECT_NE(std::string(func.view()), base_name(expected.function));
        }
    }
    // The first instruction of a routine lies on its low bound: no routine.
    rtl::ShortString func{}, source{};
    int32_t line = 0;
    EXPECT_TRUE(rtl::lookup_in_file(file.c_str(), sym.address, func, source, line, dirs));
    EXPECT_EQ(func.length, 0) << func.view();
    return true;
}

} // namespace lineinfo_test
