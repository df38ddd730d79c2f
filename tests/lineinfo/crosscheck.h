// The reader against binutils' addr2line, routine by routine.
//
// Every address of a routine is looked up. The reader's line for an address
// is that of the last row strictly below it, which is the row addr2line
// gives for the address minus one; the routine must hold the address
// strictly inside its range, so it is compared where addr2line's routine at
// the address minus one does so too.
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

// Looks every address of `routine` up in the image file `file` (its debug
// file found in `dirs`, or the default directories) and compares the answer
// with addr2line's on `reference`; `symbols` is the file nm reads the
// routine's address and size from. Returns false (after a failure) when the
// routine is not in `symbols`.
inline bool check_routine(const std::string& file, const std::string& symbols, const std::string& reference,
                          const std::string& routine, const rtl::DebugDirs* dirs = nullptr)
{
    SCOPED_TRACE(routine);
    Symbol sym;
    if (!find_symbol(symbols, routine, sym))
        return false;
    EXPECT_GT(sym.size, 1u);
    std::vector<uint64_t> previous;
    for (uint64_t a = sym.address + 1; a <= sym.address + sym.size; ++a)
        previous.push_back(a - 1);
    const std::vector<Location> expected = addr2line(reference, previous);
    EXPECT_EQ(expected.size(), previous.size());
    for (size_t i = 0; i < previous.size() && i < expected.size(); ++i) {
        const uint64_t a = previous[i] + 1;
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << a);
        rtl::ShortString func{}, source{};
        int32_t line = -1;
        if (!rtl::lookup_in_file(file.c_str(), a, func, source, line, dirs)) {
            ADD_FAILURE() << "no debug file for " << file;
            return true;
        }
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
    EXPECT_TRUE(rtl::lookup_in_file(file.c_str(), sym.address, func, source, line, dirs));
    EXPECT_EQ(func.length, 0) << func.view();
    return true;
}

} // namespace lineinfo_test
