// Reports of a stop inside inlined routines: each inlined level has a line
// of its own, for the same address, innermost first, each caller at the
// line of its call.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness.h"

namespace {

const char* const kSource = "tests/lineinfo/inlineprobe.cpp";

struct Level {
    const char* routine;
    const char* marker; // the comment on its line in the source
};

// One line of the address captured as \1: the routine, its line, the file.
std::string level_line(const Level& level)
{
    return "  \\$\\1  " + std::string(level.routine) + ",  line " +
           std::to_string(harness::source_line(kSource, level.marker)) + " of " + kSource + "\r\n";
}

std::vector<std::string> probes()
{
    std::vector<std::string> names{"inlineprobe_gcc"};
    if (INLINE_PROBE_CLANG)
        names.push_back("inlineprobe_clang");
    return names;
}

// A line of the recursion's: Pas at the line marked `marker`, or Descente
// at its call of Pas.
std::string pas_line(const char* marker)
{
    return "  \\$[0-9A-F]{16}  Pas,  line " + std::to_string(harness::source_line(kSource, marker)) + " of " + kSource +
           "\r\n";
}

std::string descente_line()
{
    return "  \\$[0-9A-F]{16}  Descente,  line " + std::to_string(harness::source_line(kSource, "call: Pas")) + " of " +
           kSource + "\r\n";
}

} // namespace

// A stop in Borne, inlined into Lire, inlined into main: three lines for the
// one address, then the frame that calls main.
TEST(InlinedRoutines, EachLevelNamedAtItsLine)
{
    const std::string pattern = "Runtime error 201 at \\$([0-9A-F]{16})\r\n" + level_line({"Borne", "stop: Borne"}) +
                                level_line({"Lire", "call: Borne"}) + level_line({"main", "call: Lire"}) +
                                "  \\$[0-9A-F]{16}\r\n\r\n";
    for (const std::string& name : probes()) {
        SCOPED_TRACE(name);
        const harness::Result r = harness::run(harness::build_program("bin", name.c_str()), "");
        EXPECT_EQ(r.status, 201);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << r.err;
    }
}

// Each frame of the recursion gives two lines (Pas inlined into Descente):
// they count toward the frame lines of each report. The stop's report ends
// after nine, the fourth caller's two lines included; the fault's after
// sixteen, the eighth caller's first line being the last.
TEST(InlinedRoutines, LinesCountTowardTheFrameLimits)
{
    std::string stop = "Runtime error 201 at \\$[0-9A-F]{16}\r\n" + pas_line("stop: Pas") + descente_line();
    for (int i = 0; i < 4; ++i)
        stop += pas_line("call: Descente") + descente_line();
    stop += "\r\n";
    std::string fault = "Runtime error 216 at \\$[0-9A-F]{16}\r\n" + pas_line("fault: Pas") + descente_line();
    for (int i = 0; i < 7; ++i)
        fault += pas_line("call: Descente") + descente_line();
    fault += pas_line("call: Descente") + "\r\n";
    for (const std::string& name : probes()) {
        SCOPED_TRACE(name);
        harness::Options options;
        options.args = {"deep"};
        harness::Result r = harness::run(harness::build_program("bin", name.c_str()), "", options);
        EXPECT_EQ(r.status, 201);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(stop))) << r.err;
        options.args = {"fault"};
        r = harness::run(harness::build_program("bin", name.c_str()), "", options);
        EXPECT_EQ(r.status, 216);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(fault))) << r.out;
    }
}
