// The report of a program of many units (make_large_program.py --console),
// stopped with 106 by a real rejected deep in its last unit: every frame of
// the program is named, with its routine, line and file, as in the
// programs' own reports.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "harness.h"

namespace {

const char* const kSources = "tests/lineinfo/large_report_program_sources/";

// The number of the line of generated source `file` that holds `marker`.
int marker_line(const std::string& file, const std::string& marker)
{
    std::ifstream in(harness::build_file((kSources + file).c_str()));
    std::string text;
    for (int number = 1; std::getline(in, text); ++number)
        if (text.find(marker) != std::string::npos)
            return number;
    return 0;
}

std::string frame_line(const char* routine, const std::string& file)
{
    const int line = marker_line(file, std::string("// frame: ") + routine);
    EXPECT_NE(line, 0) << routine;
    return "  \\$[0-9A-F]{16}  " + std::string(routine) + ",  line " + std::to_string(line) + " of " + kSources + file +
           "\r?\n";
}

} // namespace

TEST(LargeProgramReport, EveryFrameOfTheProgramNamed)
{
    const std::string last = "unit_59.cpp";
    const std::string pattern = "Runtime error 106 at \\$[0-9A-F]{16}\r?\n" + frame_line("Lire", last) +
                                frame_line("Descend_1", last) + frame_line("Descend_2", last) +
                                frame_line("Descend_3", last) + frame_line("main", "main.cpp") +
                                // The runtime's frame that calls main: its address alone.
                                "  \\$[0-9A-F]{16}\r?\n\r?\n";
    const harness::Result r = harness::run(harness::program("large_report_program"), "abc\n");
    EXPECT_EQ(r.status, 106);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << r.err;
}
